#include "tags/facts/mpegfacts.h"

#include <algorithm>
#include <cstring>

namespace ondrel::tags {

namespace {

    // Bit rates in kb/s by version bits (MPEG-2.5, reserved, MPEG-2, MPEG-1), layer bits (reserved,
    // III, II, I) and bit rate index; 0 for free format and the forbidden index.
    constexpr std::uint16_t kBitRates[4][4][16] = {
        { {}, { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 } },
        {},
        { {}, { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 } },
        { {}, { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
            { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 } },
    };

    constexpr std::uint32_t kSampleRates[4][4] = {
        { 11025, 12000, 8000, 0 },
        { 0, 0, 0, 0 },
        { 22050, 24000, 16000, 0 },
        { 44100, 48000, 32000, 0 },
    };

    // Samples per frame / 8 by version and layer bits.
    constexpr std::uint32_t kCoefficients[4][4] = {
        { 0, 72, 144, 12 },
        { 0, 0, 0, 0 },
        { 0, 72, 144, 12 },
        { 0, 144, 144, 12 },
    };

    struct FrameHeader {
        int Version = 0; // the version bits
        int LayerBits = 0;
        int RateIndex = 0;
        int Mode = 0;
        std::uint32_t KiloBits = 0;
        std::uint32_t Rate = 0;
        std::uint32_t Size = 0;

        [[nodiscard]] bool mono() const { return Mode == 3; }
        [[nodiscard]] bool sameStream(const FrameHeader& o) const
        {
            return Version == o.Version && LayerBits == o.LayerBits && RateIndex == o.RateIndex
                && mono() == o.mono();
        }
    };

    // A Layer II or III frame header (sync, version, layer, protection; bit rate, sampling rate,
    // padding, private; mode, mode extension, copyright, original, emphasis).
    bool parseHeader(const std::uint8_t* p, FrameHeader& h)
    {
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
            return false;
        h.Version = (p[1] >> 3) & 3;
        h.LayerBits = (p[1] >> 1) & 3;
        const int bitRateIndex = p[2] >> 4;
        h.RateIndex = (p[2] >> 2) & 3;
        const int padding = (p[2] >> 1) & 1;
        h.Mode = p[3] >> 6;
        // Layer I (bits 3) is left out: its frames are counted in slots of four bytes.
        if (h.Version == 1 || (h.LayerBits != 1 && h.LayerBits != 2))
            return false;
        h.KiloBits = kBitRates[h.Version][h.LayerBits][bitRateIndex];
        h.Rate = kSampleRates[h.Version][h.RateIndex];
        if (h.KiloBits == 0 || h.Rate == 0)
            return false;
        h.Size = kCoefficients[h.Version][h.LayerBits] * h.KiloBits * 1000 / h.Rate + std::uint32_t(padding);
        return h.Size > 4;
    }

    // Where a Xing or Info header starts in a frame: after the side information.
    std::uint32_t xingOffset(const FrameHeader& h)
    {
        if (h.Version == 3)
            return h.mono() ? 4 + 17 : 4 + 32;
        return h.mono() ? 4 + 9 : 4 + 17;
    }

    // Reads the source in large pieces, so that walking frame headers costs few reads.
    class Window {
    public:
        explicit Window(const ByteSource& src)
            : m_src(src)
            , m_size(src.size())
        {
        }

        // n bytes at pos, or nullptr when they are not all inside the source.
        const std::uint8_t* at(std::uint64_t pos, std::size_t n, std::size_t chunk = 65536)
        {
            if (pos >= m_base && pos - m_base <= m_bytes.size() && m_bytes.size() - (pos - m_base) >= n)
                return m_bytes.data() + (pos - m_base);
            if (pos > m_size || m_size - pos < n)
                return nullptr;
            const std::size_t want = std::size_t(std::min<std::uint64_t>(std::max(n, chunk), m_size - pos));
            if (!m_src.readAt(pos, want, m_bytes)) {
                m_bytes.clear();
                return nullptr;
            }
            m_base = pos;
            return m_bytes.data();
        }

        [[nodiscard]] std::uint64_t size() const { return m_size; }

    private:
        const ByteSource& m_src;
        std::uint64_t m_size;
        std::uint64_t m_base = 0;
        Bytes m_bytes;
    };

    bool isFrameIdChar(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

    // Walks the frames of the ID3v2 tag in front (tagEnd bytes, header included): true when every
    // frame header is well formed and none is a language. A tag that needs undoing first (an
    // unsynchronised or extended one) is not walked.
    bool plainId3v2(Window& w, std::uint64_t tagEnd)
    {
        const std::uint8_t* h = w.at(0, 10);
        if (!h)
            return false;
        const int version = h[3];
        const std::uint8_t flags = h[5];
        if (version < 2 || version > 4 || (flags & 0xC0) != 0)
            return false;
        const std::uint64_t framesEnd = tagEnd - (version == 4 && (flags & 0x10) ? 10 : 0);
        const std::size_t headerSize = version == 2 ? 6 : 10;
        std::uint64_t pos = 10;
        while (pos + headerSize <= framesEnd) {
            const std::uint8_t* f = w.at(pos, headerSize);
            if (!f)
                return false;
            if (f[0] == 0)
                break; // padding
            std::uint64_t size = 0;
            if (version == 2) {
                if (!isFrameIdChar(f[0]) || !isFrameIdChar(f[1]) || !isFrameIdChar(f[2]))
                    return false;
                if (std::memcmp(f, "TLA", 3) == 0)
                    return false;
                size = (std::uint64_t(f[3]) << 16) | (std::uint64_t(f[4]) << 8) | f[5];
            } else {
                if (!isFrameIdChar(f[0]) || !isFrameIdChar(f[1]) || !isFrameIdChar(f[2])
                    || !isFrameIdChar(f[3]))
                    return false;
                if (std::memcmp(f, "TLAN", 4) == 0)
                    return false;
                if (version == 4) {
                    if ((f[4] | f[5] | f[6] | f[7]) & 0x80)
                        return false;
                    size = (std::uint64_t(f[4]) << 21) | (std::uint64_t(f[5]) << 14)
                        | (std::uint64_t(f[6]) << 7) | f[7];
                } else {
                    size = readU32be(f + 4);
                }
            }
            pos += headerSize + size;
        }
        return pos <= framesEnd;
    }

    // An APEv2 tag's items (size bytes ending at end, footer included, header excluded): true when
    // they are well formed and none is a language.
    bool plainApe(const ByteSource& src, std::uint64_t end, std::uint32_t size, std::uint32_t count)
    {
        Bytes items;
        if (size < 32 || !src.readAt(end - size, size - 32, items))
            return false;
        ByteReader r(items);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t valueSize = r.u32le();
            r.skip(4); // flags
            std::string key;
            while (r.ok() && !r.atEnd()) {
                const std::uint8_t c = r.u8();
                if (c == 0)
                    break;
                key += char(c);
            }
            if (!r.ok() || equalsNoCase(key, "language") || !r.skip(valueSize))
                return false;
        }
        return r.ok();
    }

    // The tags at the end of the file: an APEv2 tag, an ID3v1 tag after it, both or neither. Sets
    // the first byte of the end tags; false for tags of other kinds (Lyrics3, an appended ID3v2
    // tag, an extended ID3v1 tag) and for a language in the APEv2 tag.
    bool endTags(Window& w, const ByteSource& src, std::uint64_t begin, std::uint64_t& end)
    {
        end = w.size();
        auto has = [&](std::uint64_t fromEnd, std::string_view what) {
            if (end < begin || end - begin < fromEnd)
                return false;
            const std::uint8_t* p = w.at(end - fromEnd, what.size(), 512);
            return p && std::memcmp(p, what.data(), what.size()) == 0;
        };
        auto foreign = [&]() {
            return has(9, "LYRICS200") || has(9, "LYRICSEND") || has(10, "3DI") || has(128, "TAG");
        };
        if (has(128, "TAG")) {
            end -= 128;
            if (has(227, "TAG+"))
                return false;
        }
        if (has(32, "APETAGEX")) {
            const std::uint8_t* f = w.at(end - 32, 32, 512);
            if (!f)
                return false;
            const std::uint32_t size = readU32le(f + 12);
            const std::uint32_t count = readU32le(f + 16);
            // A tag without its header is not taken for a tag by every reader: left to others.
            const bool header = (readU32le(f + 20) & 0x80000000u) != 0;
            const std::uint64_t total = std::uint64_t(size) + 32;
            if (!header || size < 32 || size > (16u << 20) || end - begin < total
                || !plainApe(src, end, size, count))
                return false;
            end -= total;
            const std::uint8_t* p = w.at(end, 8, 512);
            if (!p || std::memcmp(p, "APETAGEX", 8) != 0)
                return false;
        }
        return !foreign() && !has(32, "APETAGEX");
    }

    // A Xing, Info or VBRI header where a frame other than the first holds one.
    bool holdsVbrHeader(Window& w, std::uint64_t pos, const FrameHeader& h)
    {
        const std::uint8_t* x = w.at(pos + xingOffset(h), 4);
        const std::uint8_t* v = w.at(pos + 36, 4);
        return (x && (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0))
            || (v && std::memcmp(v, "VBRI", 4) == 0);
    }

    // Reads a Xing or Info header and what follows it in the first frame; false for a header the
    // frame cannot hold and for a VBRI header.
    bool readXing(Window& w, std::uint64_t pos, const FrameHeader& h, TMpegFacts& f)
    {
        const std::uint32_t offset = xingOffset(h);
        const std::uint8_t* v = w.at(pos + 36, 4);
        if (v && std::memcmp(v, "VBRI", 4) == 0)
            return false;
        const std::uint8_t* x = w.at(pos + offset, 8);
        if (!x || (std::memcmp(x, "Xing", 4) != 0 && std::memcmp(x, "Info", 4) != 0))
            return true;
        // Header: name, flags (frames, bytes, table of contents, quality, 32 BE), then each field the
        // flags name. The frame must hold the header and 128 bytes after its start.
        const std::uint32_t flags = readU32be(x + 4);
        const std::uint32_t fields
            = ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
        const std::uint32_t size = 8 + fields + ((flags & 16) ? 348 : 0);
        if (offset + 128 >= h.Size || size > h.Size - offset)
            return false;
        const std::uint8_t* p = w.at(pos + offset, size);
        if (!p)
            return false;
        f.Xing = true;
        f.InfoTag = std::memcmp(x, "Info", 4) == 0;
        f.XingFlags = flags;
        std::uint32_t at = 8;
        if (flags & 1) {
            f.XingFrames = readU32be(p + at);
            at += 4;
        }
        if (flags & 2)
            f.XingBytes = readU32be(p + at);
        // The encoder's extension (36 bytes: name and version, revision and method, lowpass, peak,
        // two gains, flags, bit rate, delay and padding, ...); a frame that cuts it short is left
        // to others.
        const std::uint64_t tagAt = pos + offset + 8 + fields;
        if (tagAt + 36 > pos + h.Size)
            return false;
        const std::uint8_t* t = w.at(tagAt, 36);
        if (!t)
            return false;
        f.EncoderTag.assign(reinterpret_cast<const char*>(t), 9);
        f.EncoderFlags = t[9];
        f.EncoderBitRate = t[20];
        return true;
    }

    // Frames read from the start before the rest is taken from the frames near the end.
    constexpr std::uint32_t kLeadingFrames = 130;
    // How much of the end is searched for frames that run to the end tags.
    constexpr std::uint64_t kTail = 24576;

    // Finds frames of the stream near end that run exactly to end; notes their bit rates.
    bool tailRunsToEnd(
        Window& w, std::uint64_t from, std::uint64_t end, const FrameHeader& first, TMpegFacts& f)
    {
        const std::size_t length = std::size_t(end - from);
        const std::uint8_t* b = w.at(from, length, length);
        if (!b)
            return false;
        for (std::size_t p = 0; p + 4 <= length; ++p) {
            FrameHeader h;
            if (b[p] != 0xFF || !parseHeader(b + p, h) || !h.sameStream(first))
                continue;
            std::size_t q = p;
            int frames = 0;
            bool sameRate = true;
            while (q + 4 <= length && parseHeader(b + q, h) && h.sameStream(first) && length - q >= h.Size) {
                sameRate = sameRate && h.KiloBits == first.KiloBits;
                q += h.Size;
                ++frames;
            }
            if (q == length && frames >= 3) {
                if (!sameRate)
                    f.FrameBitRate = 0;
                return true;
            }
        }
        return false;
    }

} // namespace

TMpegFacts ReadMpegFacts(const ByteSource& source)
{
    TMpegFacts f;
    Window w(source);
    const std::optional<std::uint64_t> tagEnd = leadingId3v2End(source);
    if (!tagEnd || (*tagEnd > 0 && !plainId3v2(w, *tagEnd)))
        return f;
    std::uint64_t end = 0;
    if (!endTags(w, source, *tagEnd, end))
        return f;
    const std::uint8_t* p = w.at(*tagEnd, 4);
    FrameHeader first;
    if (!p || !parseHeader(p, first) || *tagEnd + first.Size > end)
        return f;
    f.BeginTagSize = *tagEnd;
    f.EndTagSize = w.size() - end;
    f.VersionBits = first.Version;
    f.Layer = first.LayerBits == 1 ? 3 : 2;
    f.SampleRate = first.Rate;
    f.Channels = first.mono() ? 1 : 2;
    f.FrameBitRate = first.KiloBits;
    f.FirstFrameSize = first.Size;
    if (!readXing(w, *tagEnd, first, f))
        return f;

    // The frames from the start: each one's header must follow the one before.
    std::uint64_t pos = *tagEnd;
    std::uint32_t count = 0;
    while (pos < end) {
        FrameHeader h;
        const std::uint8_t* hp = w.at(pos, 4);
        if (!hp || !parseHeader(hp, h) || !h.sameStream(first) || h.Size > end - pos)
            return f;
        if ((count == 1 || count == 2) && holdsVbrHeader(w, pos, h))
            return f;
        if (h.KiloBits != first.KiloBits)
            f.FrameBitRate = 0;
        pos += h.Size;
        ++count;
        if (count >= kLeadingFrames && end - pos > 32768) {
            // The middle is not read; the frames near the end must run to the end tags.
            if (!tailRunsToEnd(w, end - kTail, end, first, f))
                return f;
            pos = end;
        }
    }
    f.FramesRead = count;
    f.StreamEnd = end;
    f.Whole = pos == end;
    return f;
}

} // namespace ondrel::tags
