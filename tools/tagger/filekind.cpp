#include "filekind.h"

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/source.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace tagger {

using namespace ondrel::tags;

namespace {

    constexpr std::size_t kScanSize = 64 * 1024;

    /// The bytes after a leading ID3v2 tag, up to kScanSize of them; nothing when the file cannot be
    /// read or its tag claims more bytes than the file has.
    std::optional<Bytes> body(const std::string& path)
    {
        TagFile file;
        if (file.open(path) != IoError::None)
            return std::nullopt;
        const FileSource src(file);
        const auto start = leadingId3v2End(src);
        if (!start)
            return std::nullopt;
        return src.readSome(*start, kScanSize);
    }

    bool startsWith(const Bytes& b, std::string_view magic, std::size_t at = 0)
    {
        return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
    }

    bool isApeFamily(const Bytes& b)
    {
        return startsWith(b, "MAC ") || startsWith(b, "wvpk") || startsWith(b, "TTA1")
            || startsWith(b, "tBaK") || startsWith(b, "MPCK") || startsWith(b, "MP+");
    }

    bool isOtherContainer(const Bytes& b)
    {
        static constexpr std::uint8_t kAsfHeader[4] = { 0x30, 0x26, 0xB2, 0x75 };
        return isApeFamily(b) || startsWith(b, "fLaC") || startsWith(b, "OggS") || startsWith(b, "RIFF")
            || startsWith(b, "RF64") || startsWith(b, "FORM") || startsWith(b, "DSD ")
            || startsWith(b, "ftyp", 4) || (b.size() >= 4 && std::memcmp(b.data(), kAsfHeader, 4) == 0);
    }

    /// The length of the MPEG audio frame whose header starts at p (ISO 11172-3 and 13818-3: 11 sync
    /// bits, version, layer, protection, bit-rate index, sample-rate index, padding...): 0 for a
    /// header that is not valid, SIZE_MAX for a valid free-format header whose length is unknown.
    std::size_t frameLength(const std::uint8_t* p)
    {
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            return 0;
        const int version = (p[1] >> 3) & 3; // 0 MPEG 2.5, 1 reserved, 2 MPEG 2, 3 MPEG 1
        const int layer = (p[1] >> 1) & 3; // 1 layer III, 2 layer II, 3 layer I
        const int bitrateIndex = p[2] >> 4;
        const int rateIndex = (p[2] >> 2) & 3;
        const int padding = (p[2] >> 1) & 1;
        if (version == 1 || layer == 0 || bitrateIndex == 15 || rateIndex == 3)
            return 0;
        if (bitrateIndex == 0)
            return SIZE_MAX;
        static constexpr int kBitrates[2][3][15] = {
            // MPEG 1: layer I, II, III
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
                { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
                { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            // MPEG 2 and 2.5: layer I, II, III
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
                { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
                { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
        };
        static constexpr int kRates[3] = { 44100, 48000, 32000 };
        const bool mpeg1 = version == 3;
        const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        const int layerNo = 4 - layer; // 1, 2 or 3
        const long bitrate = long(kBitrates[mpeg1 ? 0 : 1][layerNo - 1][bitrateIndex]) * 1000;
        if (layerNo == 1)
            return std::size_t((12 * bitrate / rate + padding) * 4);
        const long factor = (layerNo == 3 && !mpeg1) ? 72 : 144;
        return std::size_t(factor * bitrate / rate + padding);
    }

} // namespace

bool IsMpegAudioFile(const std::string& path)
{
    const auto b = body(path);
    if (!b || isOtherContainer(*b))
        return false;
    const Bytes& d = *b;
    for (std::size_t i = 0; i + 4 <= d.size(); ++i) {
        const std::size_t len = frameLength(d.data() + i);
        if (len == 0)
            continue;
        if (len == SIZE_MAX)
            return true;
        const std::size_t next = i + len;
        if (next == d.size() || (next + 4 <= d.size() && frameLength(d.data() + next) != 0))
            return true;
        if (next + 4 > d.size() && d.size() < kScanSize)
            return true; // a short file that ends inside its only frame
    }
    return false;
}

bool IsApeTaggedAudioFile(const std::string& path)
{
    const auto b = body(path);
    return b && isApeFamily(*b);
}

} // namespace tagger
