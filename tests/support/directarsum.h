#pragma once
// The AccurateRip checksums of CD audio computed the slow and obvious way, one sample at a time
// straight from the database's description, for comparing with what the program computes.

#include "core/accuraterip.h"

#include <QByteArray>

namespace testutil {

/// pcm: 16-bit little-endian stereo. Every sample (left value in the low half of a 32-bit word,
/// right value in the high half) is multiplied by its position from 1; v1 sums the products modulo
/// 2^32, v2 sums their low and high halves. The disc's first track leaves out positions below
/// 2940, its last track positions within 2940 of its end.
inline TArChecksums directArSums(const QByteArray& pcm, bool first, bool last)
{
    const auto* b = reinterpret_cast<const unsigned char*>(pcm.constData());
    const quint64 n = quint64(pcm.size()) / 4;
    quint64 v1 = 0;
    quint64 v2 = 0;
    for (quint64 k = 0; k < n; ++k) {
        const quint64 position = k + 1;
        if ((first && position < 2940) || (last && position + 2940 > n))
            continue;
        const quint64 left = quint64(b[4 * k]) + 256 * quint64(b[4 * k + 1]);
        const quint64 right = quint64(b[4 * k + 2]) + 256 * quint64(b[4 * k + 3]);
        const quint64 product = (left + 65536 * right) * position;
        v1 = (v1 + product) % 0x100000000ULL;
        v2 = (v2 + product % 0x100000000ULL + product / 0x100000000ULL) % 0x100000000ULL;
    }
    return TArChecksums { quint32(v1), quint32(v2), true };
}

} // namespace testutil
