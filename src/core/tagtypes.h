#pragma once

#include <QString>

/// The four ReplayGain texts of an entry.
struct TRGInfo {
    QString AlbumGain;
    QString AlbumPeak;
    QString TrackGain;
    QString TrackPeak;
    bool operator==(const TRGInfo&) const = default;
};

/// An entry's tags and properties.
struct TTagInfo {
    QString Title;
    QString Artist;
    QString Genre;
    QString TrackNo;
    QString Performer;
    QString Date;
    QString Composer;
    QString Album;
    QString Comment;
    QString ArtistSort;
    QString AlbumSort;
    QString ComposerSort;
    QString AlbumArtistSort;
    QString TitleSort;
    QString TrackTotal;
    QString AlbumArtist;
    QString DiscNo;
    QString DiscTotal;
    QString EntryKind; ///< "audio" or "cue"
    QString AlbumComposer;
    QString FileArtist; ///< Artist made safe for file names
    QString FileTitle;
    QString FileAlbum;
    QString CoverKind; ///< "jpg", "png", "bmp", "gif" or "fff" (none)
    TRGInfo ReplayGain;
    bool LosslessSource = false;
    QString Reserved; ///< kept for the record's layout; neither filled nor read
    /// The MusicBrainz release id the file is tagged with (MUSICBRAINZ_ALBUMID and its names in
    /// the other tag kinds); read by the tag reader, used by "Look up album".
    QString MusicBrainzAlbumId;

    bool operator==(const TTagInfo&) const = default;
};
