// MusicBrainz answers from anywhere: reading them must never crash, every count and value stays
// within its bound, and no release id can make a cover address leave the cover path.
#include "core/musicbrainz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<TMbRelease> releases;
    QString error;
    const bool ok = ParseMusicBrainzReleases(
        bytes, QStringLiteral("JgMQ4YZYgzK5YrzebAo5QHKqg98-"), int(size % 6), releases, &error);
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
    return 0;
}
