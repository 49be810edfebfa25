#pragma once

#include "core/tagtypes.h"

#include <QString>

/// One row of the file list. Numbers are kept as decimal text, as the list stores them.
struct TFileEntry {
    QString SourcePath; ///< the source file; for a CUE track, the audio file the sheet names
    QString AudioTrackId = "0"; ///< stream ID of the chosen audio track; "0" without video
    QString AudioTrackLines; ///< descriptions of all audio tracks joined with "|"
    QString TrackCodecs; ///< codec names of all audio tracks joined with ","
    QString AudioCodec; ///< codec of the chosen track
    QString StartMs = "0";
    QString EndMs = "0";
    QString DurationMs = "0";
    TTagInfo Tags;

    /// A non-CUE entry is trimmed exactly when EndMs - StartMs differs from DurationMs.
    [[nodiscard]] bool isTrimmed() const;
    /// DurationMs / 1000 with the fraction dropped, as decimal text (the parsers' argument).
    [[nodiscard]] QString durationSecondsText() const;

    bool operator==(const TFileEntry&) const = default;
};
