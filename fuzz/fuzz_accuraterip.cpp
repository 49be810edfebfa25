// AccurateRip database files from anywhere: reading them must never crash or read past the bytes
// given, every record holds as many entries as its head says, and the verdicts stay one per track.
#include "core/accuraterip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<TArPressing> pressings;
    QString error;
    const bool ok = ParseAccurateRipAnswer(bytes, pressings, &error);
    if ((!ok && (error.isEmpty() || !pressings.isEmpty())) || pressings.size() > kArMaxPressings)
        __builtin_trap();
    qsizetype used = 0;
    for (const TArPressing& p : pressings) {
        if (p.Disc.TrackCount < 1 || p.Disc.TrackCount > 255 || p.Tracks.size() != p.Disc.TrackCount)
            __builtin_trap();
        used += 13 + 9 * p.Tracks.size();
    }
    if (ok && used != bytes.size())
        __builtin_trap();
    // Match against the first record's own disc with checksums taken from the input.
    const TArDiscIds disc = pressings.isEmpty() ? TArDiscIds { 2, 1, 2, 3 } : pressings.first().Disc;
    QList<TArChecksums> sums;
    for (int i = 0; i < disc.TrackCount; ++i)
        sums << TArChecksums { quint32(i) * 2654435761U, quint32(size), i % 3 != 2 };
    const QList<TArTrackResult> results = MatchAccurateRip(disc, pressings, sums);
    if (results.size() != sums.size())
        __builtin_trap();
    for (const TArTrackResult& r : results)
        (void)AccurateRipResultText(r);
    return 0;
}
