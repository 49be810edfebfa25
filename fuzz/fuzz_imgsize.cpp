// Image headers from anywhere: the size readers must never crash or read outside the data, and the
// JPEG walk must agree with a plain array-indexed walk of the same rules.
#include "tags/toolkit/source.h"
#include "tools/common/imgsize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

using ondrel::tags::ByteSpan;

// Walks JPEG markers by plain indexing and returns (width, height) from the first SOF0 or SOF1
// segment. It returns nothing for any input the walk cannot finish.
std::optional<std::pair<std::uint16_t, std::uint16_t>> referenceJpeg(ByteSpan d)
{
    const std::size_t n = d.size();
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8)
        return std::nullopt;
    std::size_t i = 2;
    if (i >= n)
        return std::nullopt;
    // After the start-of-image marker the next byte must be 0xFF. Any other byte ends the loop
    // with no result.
    std::uint8_t marker = d[i++];
    while (marker == 0xFF) {
        if (i >= n)
            return std::nullopt;
        const std::uint8_t code = d[i++];
        // Extra 0xFF bytes are fill between markers and are skipped.
        if (code == 0xFF)
            continue;
        if (code == 0xC0 || code == 0xC1) {
            if (n - i < 7)
                return std::nullopt;
            // The segment holds its length (2 bytes) and precision (1), then height and width. For
            // example, 00 11 08 01 E0 02 80 gives height 480 and width 640.
            return std::make_pair(
                std::uint16_t((d[i + 5] << 8) | d[i + 6]), std::uint16_t((d[i + 3] << 8) | d[i + 4]));
        }
        // TEM and RST0 to RST7 carry no length field, so the walk moves straight to the next
        // marker.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (code == 0xD9 || code == 0xDA || n - i < 2)
            return std::nullopt;
        const std::size_t length = std::size_t((d[i] << 8) | d[i + 1]);
        i += 2;
        // The length counts its own two bytes, and the rest of the segment must fit in what
        // remains.
        if (length < 2 || length - 2 > n - i)
            return std::nullopt;
        i += length - 2;
        if (i >= n)
            return std::nullopt;
        marker = d[i++];
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteSpan bytes(data, size);
    const ondrel::tags::MemorySource src(bytes);
    // These starting values must stay untouched when no size is found.
    std::uint16_t w = 7;
    std::uint16_t h = 9;
    const bool set = ondrel::tools::ReadJpegDimensions(src, w, h);
    const auto want = referenceJpeg(bytes);
    if (set != want.has_value() || (set && (w != want->first || h != want->second)))
        std::abort();
    if (!set && (w != 7 || h != 9))
        std::abort();
    (void)ondrel::tools::ReadPngDimensions(src, w, h);
    (void)ondrel::tools::ReadGifDimensions(src, w, h);
    (void)ondrel::tools::ReadBmpDimensions(src, w, h);
    (void)ondrel::tools::ReadImageDimensions(bytes, w, h);
    return 0;
}
