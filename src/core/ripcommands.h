#pragma once

#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "core/conversionsettings.h"
#include "core/encodercommands.h"
#include "core/naming.h"
#include "core/riptracks.h"
#include "core/tagplan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The encoding chain of a ripped track: the encode chain of a converted file without its decode
// and effects stages, since the ripped WAV is already the encoder's input. [lossyWAV], encoding,
// [tag stage or flac pass], [ReplayGain], rename. Paths go through QuoteArg like every command.

/// What planning one track needs besides the track list.
struct RipPlanContext {
    ConversionSettings Settings; ///< the job's settings; SelectedEncoder is the target
    BackendPaths Backends;
    QString TempFolder; ///< the job's own temporary folder (absolute): tag-info, rename and lossyWAV files
    /// The picture switch of a cover for the switch routes (ArtworkSwitch): empty unless the
    /// settings embed artwork and the file exists. Not set: no picture switch.
    std::function<QString(const QString& coverPath)> PictureSwitch;
    /// The built-in ReplayGain scanner's measuring step of a track's OUT, queued after the tag
    /// stage in place of the codec's gain program (nothing for a target whose tags hold no
    /// ReplayGain values). Not set: the scanner does not run and the codec's gain program does.
    std::function<std::optional<TBackendCommand>(const EntryCommandFields& fields, const QString& out)>
        GainMeasureStep;
};

/// "07 - Artist - Album - Title": the progress caption of a ripped track, values as they are.
[[nodiscard]] QString RipCommandCaption(const TTrackInfo& track);

/// The final file name of a ripped track without folder: two-digit track number, then artist,
/// album and title each without the characters a file name cannot hold, " - " between them,
/// then ext. Only the text after its last backslash is kept ("AC\DC" keeps "DC - ...").
[[nodiscard]] QString RipFileName(const TTrackInfo& track, const QString& ext);

/// The values of a track as the tag builders take them: Composer is the artist (a ripped track has
/// no composer), TrackTotal the number of rows of the rip list.
[[nodiscard]] TTagInfo RipTagValues(const TTrackTagInfo& track, int rowCount);

/// Plans how the tags of row r reach its output: on the tag-info route it writes "<T>/<r>tag.txt"
/// (type, the track's tags with TrackTotal = rowCount, and its cover); on the switch route it
/// returns the encoder's tag switches followed by the picture switch of the track's cover.
[[nodiscard]] TagPlan PlanTrackTags(
    const TTrackInfo& track, int rowCount, int r, const RipPlanContext& context);

/// What planning one track gives.
struct RipTrackPlan {
    bool Planned = false; ///< commands were planned (false: skipped or refused; LogLines say why)
    bool Skipped = false; ///< "Skip it" met an existing output
    QString FinalPath;
    QString OutPath; ///< the file the encoder writes, renamed to FinalPath at the end
    CommandQueue Commands;
    QStringList LogLines; ///< lines for the main log
    qint64 DurationSeconds = 0;
    bool Measured = false; ///< the scanner's measuring step is among the commands
};

/// Plans the chain of row r of tracks as job entry entryIndex (every command's FileIndex): names,
/// the existing-output rule (names planned earlier in the job count as taken and are added to
/// planned), the output folder (created), [lossyWAV], encoding, [tag stage or flac pass],
/// [ReplayGain: the codec's gain program, or the scanner's measuring step], and the rename file
/// "<T>/rename<r + 1>.txt" with its quillon command. Unselected rows get nothing. The WAV target
/// copies the ripped WAV to the output folder with ffmpeg.
[[nodiscard]] RipTrackPlan BuildRipCommands(const QList<TTrackInfo>& tracks, int r, int entryIndex,
    const RipPlanContext& context, TPlannedNames& planned);

/// Whether a rip of these settings runs the built-in ReplayGain scanner ("Apply ReplayGain" and
/// "Compute with the built-in scanner"; ripped tracks are always encoded).
[[nodiscard]] bool RipScannerRuns(const ConversionSettings& s);

/// The programs a rip job needs besides its encoder and the ones every job has: lossyWAV, flac
/// for FLACCL's tag pass, and the codec's gain program when the rip runs it (never with the
/// built-in scanner, never for WavPack).
[[nodiscard]] QList<Backend> RipExtraPrograms(const ConversionSettings& s);
