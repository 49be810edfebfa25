#pragma once

#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "core/conversionsettings.h"
#include "core/mergetags.h"

#include <QString>
#include <QStringList>

// The second phase of a merge: the merge slot's commands, which join the decoded pieces listed in
// "mergelist.txt" into one WAV with ffmpeg's concat reader, encode it into the file the user chose
// and write its tags.

/// What the merge slot is to do.
struct MergePlan {
    QString FinalPath; ///< the merged output; empty when the job is skipped
    bool Skip = false; ///< "Skip it" and the output exists: nothing is queued
    QStringList LogLines; ///< lines for the main log
    CommandQueue Commands;
};

/// "mergelist.txt" in the job's temporary folder.
[[nodiscard]] QString MergeListFileName(const QString& tempFolder);
/// "merge.wav" in the job's temporary folder.
[[nodiscard]] QString MergedWavFileName(const QString& tempFolder);
/// The text of "mergelist.txt": the lines, each ended by CR LF, as UTF-8.
[[nodiscard]] QByteArray MergeListText(const QStringList& lines);

/// The merged output's name: chosen with the extension of the selected encoder (appended when it
/// has none), then the existing-output rule.
[[nodiscard]] MergePlan PlanMergeOutput(const QString& chosenPath, const ConversionSettings& settings);

/// Fills plan.Commands for plan.FinalPath: the concat command, the encoding command (none for the
/// WAV target, whose concat writes the output itself) and, when the merge tag window asks for it,
/// tagging is on and the output has a tag kind, the tag command over "mergetag.txt" (written here).
/// mergeSeconds is the sum of the pieces' whole seconds. Every command has FileIndex "-1"; the encoder and
/// tag commands have the output as their partial output.
void BuildMergeCommands(MergePlan& plan, const QString& chosenPath, const ConversionSettings& settings,
    const MergeTags& tags, const BackendPaths& backends, const QString& tempFolder, qint64 mergeSeconds);
