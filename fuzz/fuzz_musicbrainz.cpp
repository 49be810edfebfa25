// MusicBrainz answers from anywhere: reading them must never crash, every count and value stays
// within its bound, and no release id can make a cover address leave the cover path. The same
// bytes are read as a disc id answer, a release answer and a search answer, and a release's media
// fill a tag record.
#include "core/musicbrainz.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkReleases(bool ok, const QString& error, const QList<TMbRelease>& releases)
{
    if ((!ok && (error.isEmpty() || !releases.isEmpty())) || releases.size() > kMbMaxReleases)
        __builtin_trap();
    for (const TMbRelease& r : releases) {
        if (r.Tracks.size() > kMbMaxTracks || !IsMusicBrainzId(r.Id))
            __builtin_trap();
        for (const QString& v : { r.Title, r.Artist, r.Date, r.Country, r.Disambiguation, r.Format })
            if (v.size() > kMbMaxValueLength)
                __builtin_trap();
        for (const TMbTrack& t : r.Tracks)
            if (t.Title.size() > kMbMaxValueLength || t.Artist.size() > kMbMaxValueLength)
                __builtin_trap();
        const auto cover = CoverArtArchiveUrl(QStringLiteral("http://caa.example"), r.Id);
        if (!cover || cover->path() != QStringLiteral("/release/") + r.Id + QStringLiteral("/front-500"))
            __builtin_trap();
        const TCDDBAlbum album = AlbumOfRelease(r);
        if (album.TrackTitles.size() != r.Tracks.size())
            __builtin_trap();
        (void)MusicBrainzReleaseCaption(r);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<TMbRelease> releases;
    QString error;
    bool ok = ParseMusicBrainzReleases(
        bytes, QStringLiteral("JgMQ4YZYgzK5YrzebAo5QHKqg98-"), int(size % 6), releases, &error);
    checkReleases(ok, error, releases);

    error.clear();
    ok = ParseMusicBrainzSearch(bytes, releases, &error);
    checkReleases(ok, error, releases);

    error.clear();
    ok = ParseMusicBrainzRelease(bytes, releases, &error);
    checkReleases(ok, error, releases);
    TTagInfo tags;
    tags.TrackNo = QString::number(size % 5);
    tags.DiscNo = QString::number(size % 3);
    const TTagInfo filled = TagsOfRelease(tags, releases);
    if (!releases.isEmpty() && filled.MusicBrainzAlbumId != releases.first().Id)
        __builtin_trap();
    return 0;
}
