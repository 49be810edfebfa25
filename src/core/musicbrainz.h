#pragma once

#include "core/cddb.h"
#include "core/tagtypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The MusicBrainz side of a disc lookup as pure functions: the disc id of a table of contents,
// the addresses of the web service's disc id lookup and of the Cover Art Archive, and the
// reading of the service's JSON answer into releases. Answers are outside input: every count and
// length is bounded, and only the values listed here are taken from them.

/// The first track a MusicBrainz disc id covers, the last one, the lead-out and the offset of
/// every track, all in frames with the 150-frame lead-in. A data track at the end of the disc (an
/// enhanced CD) is left out, and the lead-out then lies 11,400 frames before it, as the service
/// counts it. Empty (First = 0) when the table has no audio track.
struct TMbDiscLayout {
    int First = 0;
    int Last = 0;
    int LeadOut = 0;
    QList<int> Offsets; ///< one per track from First to Last
};
[[nodiscard]] TMbDiscLayout MusicBrainzLayout(const TCdToc& toc);

/// The MusicBrainz disc id: the SHA-1 of the layout written as upper-case hexadecimal (first and
/// last track in two digits, then 100 offsets in eight, the lead-out first and 0 for every track
/// that is not on the disc) in the service's Base64 form ("." "_" "-" for "+" "/" "="). 28
/// characters; empty for a table without audio tracks.
[[nodiscard]] QString MusicBrainzDiscId(const TCdToc& toc);

/// The "toc" value the service also takes (for a near match when the id is unknown): first and
/// last track, lead-out, then the offsets, separated by blanks.
[[nodiscard]] QString MusicBrainzTocText(const TCdToc& toc);

/// True for a text that has the form of a disc id (28 characters of the service's alphabet).
[[nodiscard]] bool IsMusicBrainzDiscId(const QString& id);
/// True for a text that has the form of a MusicBrainz id (a UUID in lower-case hexadecimal).
[[nodiscard]] bool IsMusicBrainzId(const QString& id);

/// The base address of a server setting: "https://" is added when no scheme is given and a
/// trailing "/" dropped. nullopt for an empty setting, a scheme other than http and https, or an
/// address with a query or fragment.
[[nodiscard]] std::optional<QUrl> MusicBrainzBaseUrl(const QString& server);

/// "<server>/ws/2/discid/<id>?toc=<toc>&inc=artist-credits+recordings&fmt=json". nullopt when the
/// server setting is unusable or the id does not have the form of a disc id.
[[nodiscard]] std::optional<QUrl> MusicBrainzDiscIdUrl(const QString& server, const TCdToc& toc);

/// "<server>/ws/2/release/<id>?inc=artist-credits+recordings&fmt=json": one release with every
/// medium and track. nullopt when the server setting is unusable or the id is not a MusicBrainz id.
[[nodiscard]] std::optional<QUrl> MusicBrainzReleaseUrl(const QString& server, const QString& releaseId);

/// "<server>/ws/2/release?query=release:"<album>" AND artist:"<artist>"&limit=10&fmt=json": the
/// releases of that title by that artist (the artist part only when given). Each value is one
/// quoted phrase of the search syntax, its quotes and backslashes escaped, so a tag value can
/// only be searched for, never add to the query. nullopt when the server setting is unusable or
/// the album is empty.
[[nodiscard]] std::optional<QUrl> MusicBrainzReleaseSearchUrl(
    const QString& server, const QString& album, const QString& artist);

/// "<server>/release/<id>/front-500": the front cover of a release, about 500 pixels wide.
/// nullopt when the server setting is unusable or the id is not a MusicBrainz id.
[[nodiscard]] std::optional<QUrl> CoverArtArchiveUrl(const QString& server, const QString& releaseId);

/// The User-Agent the service asks every client to send: "name/version ( contact )".
[[nodiscard]] QString MusicBrainzUserAgent(
    const QString& name, const QString& version, const QString& contact);

/// One track of the chosen medium.
struct TMbTrack {
    QString Title;
    QString Artist;
    bool operator==(const TMbTrack&) const = default;
};

/// One release of an answer, with the medium that holds the disc.
struct TMbRelease {
    QString Id; ///< the release's MusicBrainz id (checked to be one)
    QString Title;
    QString Artist; ///< the release's artist credit, names joined by their join phrases
    QString Date; ///< as given ("2001", "2001-05" or "2001-05-14")
    QString Country;
    QString Disambiguation;
    QString Format; ///< the medium's format ("CD")
    int DiscNumber = 0; ///< the medium's position in the release (1 for a single disc)
    int DiscTotal = 0; ///< the number of media of the release
    QList<TMbTrack> Tracks; ///< the medium's tracks in their order
    bool operator==(const TMbRelease&) const = default;
};

/// The most releases read from one answer, the most tracks of a medium, the longest value kept.
inline constexpr int kMbMaxReleases = 64;
inline constexpr int kMbMaxTracks = 99;
inline constexpr int kMbMaxValueLength = 4096;

/// Reads the releases of a disc id answer. Of each release the medium that lists the disc id is
/// taken, else the first medium with as many tracks as trackCount (a near match by the table of
/// contents), else the release is left out. False with a reason for an answer that is not a JSON
/// object; an object without releases gives true and no release.
[[nodiscard]] bool ParseMusicBrainzReleases(const QByteArray& json, const QString& discId, int trackCount,
    QList<TMbRelease>& releases, QString* error = nullptr);

/// Reads the answer of a release lookup (MusicBrainzReleaseUrl): one entry per medium of the
/// release, in their order, each with the release's values, its own position as DiscNumber, the
/// number of media as DiscTotal and its tracks. False with a reason for an answer that is not a
/// JSON object or names no valid release id.
[[nodiscard]] bool ParseMusicBrainzRelease(
    const QByteArray& json, QList<TMbRelease>& media, QString* error = nullptr);

/// Reads the answer of a release search (MusicBrainzReleaseSearchUrl): the releases found, in the
/// service's order, without tracks (Format is their first medium's, DiscTotal the number of
/// media). False with a reason for an answer that is not a JSON object.
[[nodiscard]] bool ParseMusicBrainzSearch(
    const QByteArray& json, QList<TMbRelease>& releases, QString* error = nullptr);

/// How a release is shown when the user chooses between several: "Artist - Title (2001, GB, CD
/// 1/2, disambiguation)", the parts in brackets only where given.
[[nodiscard]] QString MusicBrainzReleaseCaption(const TMbRelease& release);

/// The release as the album the rip list is filled from: disc title and artist, the year (the
/// first four characters of the date), the tracks' titles and artists. The album artist and the
/// disc number and total are read from the release itself.
[[nodiscard]] TCDDBAlbum AlbumOfRelease(const TMbRelease& release);

/// An entry's tags filled from a looked-up release (the media of ParseMusicBrainzRelease): album,
/// album artist, year and release id from the release; disc number and total from the medium
/// that the entry's disc number names (the only one when there is one); title and track total
/// from that medium's track of the entry's track number. A value the release does not give keeps
/// the entry's own; the names used for file names follow the new values.
[[nodiscard]] TTagInfo TagsOfRelease(const TTagInfo& tags, const QList<TMbRelease>& media);
