#pragma once

#include "core/cddb.h"

#include <QList>
#include <QString>

// The rip list: one record per track of the disc with its tags, the WAV it is ripped to and how
// its rip went, built from the table of contents and the CDDB album; and the texts the rip
// progress shows.

/// The tags of one track, as the rip page edits them.
struct TTrackTagInfo {
    QString Title;
    QString Artist;
    QString Album;
    QString TrackNo;
    QString AlbumArtist;
    QString Date;
    QString Genre;
    QString Comment;
    QString CoverPath; ///< the cover image of the track, or empty
    QString DiscNo; ///< the disc's place in a set, when the lookup gave one
    QString DiscTotal;
    QString MusicBrainzAlbumId; ///< the MusicBrainz release the disc was found as, or empty

    bool operator==(const TTrackTagInfo&) const = default;
};

/// How the rip of a track went (the values are those the progress list shows).
enum class RipState : quint8 {
    Waiting = 0,
    Ripped = 1,
    Error = 3,
    Ripping = 5,
};

/// One row of the rip list.
struct TTrackInfo {
    TTrackTagInfo TagInfo;
    qint32 DurationSeconds = 0; ///< minutes × 60 + seconds of the length (frames dropped)
    QString WavPath; ///< the WAV the track is ripped to: the rip folder, the track number, ".wav"
    RipState State = RipState::Waiting;
    bool Selected = false; ///< checked when ripping started
    qint32 DiscTrack = 0; ///< the track number on the disc
    // Where the track lies on the disc (not shown; the ripper reads these sectors).
    int FirstSector = 0;
    int LastSector = -1;
    bool Audio = true; ///< data tracks are listed unchecked and never ripped

    bool operator==(const TTrackInfo&) const = default;
};

/// A checked track: its number on the disc and its row.
struct TTrackIndexes {
    qint32 DiscTrack = 0;
    qint32 ListIndex = 0;
    bool operator==(const TTrackIndexes&) const = default;
};

/// The tag value of every field the disc's record does not give.
inline constexpr const char* kUnknownTag = "Unkown";

/// The rows of a disc read: one per track of the table of contents. With an album (the lookup
/// code is 200, 210 or 211 and the record has a track title) the tags come from the album, and
/// "Unkown" stands where the record is short; without one every tag is "Unkown". Every row gets
/// TrackNo = its disc track number, an empty comment and cover, its duration, WavPath
/// "<ripFolder>/<disc track>.wav" and state Waiting. Audio tracks are checked, data tracks not.
[[nodiscard]] QList<TTrackInfo> BuildTrackRows(
    const TCdToc& toc, int lookupCode, const TCDDBAlbum& album, const QString& ripFolder);

/// True when a lookup gave an album the rows can use.
[[nodiscard]] bool LookupHasAlbum(int lookupCode, const TCDDBAlbum& album);

/// The length of a number of sectors as "mm:ss:ff" (each at least two digits).
[[nodiscard]] QString CdDurationText(int sectors);

/// The total rip percent: item percent div selected + ripped × 100 div selected.
[[nodiscard]] int RipTotalPercent(int itemPercent, int rippedCount, int selectedCount);
/// "Ripping to wav [ripped/selected] | Progress: [item%/total%]".
[[nodiscard]] QString RipStatusText(int itemPercent, int rippedCount, int selectedCount);
/// "Waiting", "Ripping", "Ripped" or "Ripping error".
[[nodiscard]] QString RipStateText(RipState state);
/// The progress list caption of a track: two-digit track number, album, artist and title, " - "
/// between them.
[[nodiscard]] QString RipProgressCaption(const TTrackInfo& track);

/// The track number of a row as an integer: TrackNo when it reads as a number, else the disc
/// track number.
[[nodiscard]] int TrackNumberOf(const TTrackInfo& track);

/// Parses a track choice such as "1,3-5" into disc track numbers in ascending order without
/// repeats. False with a reason for a malformed text.
[[nodiscard]] bool ParseTrackChoice(const QString& text, QList<int>& tracks, QString* error = nullptr);
