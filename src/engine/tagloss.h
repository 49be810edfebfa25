#pragma once

#include "core/conversionsettings.h"
#include "core/fileentry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

/// The tag fields and the picture of one list entry that its output will not carry.
struct TagLoss {
    int EntryIndex = -1;
    QString SourcePath;
    /// The lost fields under the tag editor's captions ("Album Artist", "Composer", ...), with
    /// "ArtistSort", "ReplayGain" and "Picture" for what that window does not show; in that order.
    QStringList Fields;

    bool operator==(const TagLoss&) const = default;
};

/// The fields of the entry's tag record (and its embedded picture) that hold a value and that the
/// job's target and tag route will not put into the output. "Carried" is found by running the
/// entry through the same planning as the job (PlanTags: the encoder's tag switches or the
/// tag-info file) with every filled field replaced by a marker, and by what `tagger` writes of
/// each tag-info key for the target's tag kind. A value the custom tag window replaces counts as
/// carried, and so do an album artist or album artist sort name that the file list filled in from
/// the artist when the artist itself is carried. A picture extracted beside the output is carried.
/// Copy and merge jobs give nothing.
[[nodiscard]] QStringList LostTagFields(const TFileEntry& entry, const ConversionSettings& settings);

/// LostTagFields for every entry, keeping only the entries that lose something. The indexes in
/// `skipped` (the entries another shard converts) are left out.
[[nodiscard]] QList<TagLoss> TagLossFor(
    const QList<TFileEntry>& entries, const ConversionSettings& settings, const QSet<int>& skipped = {});

/// One line for a console: "Tags not carried: 3 files lose Composer, Picture; see `ondrel-cli plan`".
/// Empty when nothing is lost.
[[nodiscard]] QString TagLossSummary(const QList<TagLoss>& losses);
