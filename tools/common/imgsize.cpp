#include "tools/common/imgsize.h"

#include "tags/toolkit/fileio.h"

namespace ondrel::tools {

using namespace ondrel::tags;

namespace {

    /// Reads the source front to back; a read past the end stops the reader for good.
    class Cursor {
    public:
        explicit Cursor(const ByteSource& src)
            : m_src(src)
            , m_size(src.size())
        {
        }

        [[nodiscard]] bool ok() const { return m_ok; }

        std::uint8_t u8()
        {
            if (!m_ok || m_pos >= m_size) {
                m_ok = false;
                return 0;
            }
            if (m_pos < m_bufStart || m_pos >= m_bufStart + m_buf.size()) {
                m_bufStart = m_pos;
                m_buf = m_src.readSome(m_pos, kChunk);
                if (m_buf.empty()) {
                    m_ok = false;
                    return 0;
                }
            }
            return m_buf[std::size_t(m_pos++ - m_bufStart)];
        }

        std::uint16_t u16be()
        {
            const std::uint16_t hi = u8();
            const std::uint16_t lo = u8();
            return std::uint16_t((hi << 8) | lo);
        }

        void skip(std::uint64_t n)
        {
            if (!m_ok || n > m_size - m_pos) {
                m_ok = false;
                m_pos = m_size;
                return;
            }
            m_pos += n;
        }

    private:
        static constexpr std::size_t kChunk = 4096;
        const ByteSource& m_src;
        std::uint64_t m_size;
        std::uint64_t m_pos = 0;
        std::uint64_t m_bufStart = 0;
        Bytes m_buf;
        bool m_ok = true;
    };

    template <typename Reader>
    bool onFile(const std::string& path, Reader read, std::uint16_t& width, std::uint16_t& height)
    {
        TagFile file;
        if (file.open(path) != IoError::None)
            return false;
        const FileSource src(file);
        return read(src, width, height);
    }

    bool setIfFits(std::uint64_t w, std::uint64_t h, std::uint16_t& width, std::uint16_t& height)
    {
        if (w > 0xFFFF || h > 0xFFFF)
            return false;
        width = std::uint16_t(w);
        height = std::uint16_t(h);
        return true;
    }

} // namespace

bool ReadJpegDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height)
{
    // ITU T.81 annex B: SOI (FF D8), then marker segments FF xx, each but the stand-alone markers
    // (TEM 01, RST0-7 D0-D7) followed by a 16-bit length that counts itself. Any number of FF fill
    // bytes may precede a marker. A SOF0/SOF1 segment holds precision (1 byte), height, width.
    Cursor in(src);
    if (in.u8() != 0xFF || in.u8() != 0xD8 || !in.ok())
        return false;
    std::uint8_t marker = in.u8();
    while (marker == 0xFF && in.ok()) {
        const std::uint8_t code = in.u8();
        if (!in.ok())
            return false;
        if (code == 0xFF)
            continue;
        if (code == 0xC0 || code == 0xC1) {
            in.skip(3);
            const std::uint16_t h = in.u16be();
            const std::uint16_t w = in.u16be();
            if (!in.ok())
                return false;
            width = w;
            height = h;
            return true;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            marker = 0xFF;
            continue;
        }
        if (code == 0xD9 || code == 0xDA)
            return false; // end of image, or entropy-coded data follows: no frame header before it
        const std::uint16_t length = in.u16be();
        if (!in.ok() || length < 2)
            return false;
        in.skip(length - 2u);
        marker = in.u8();
    }
    return false;
}

bool ReadJpegDimensions(const std::string& path, std::uint16_t& width, std::uint16_t& height)
{
    return onFile(
        path,
        [](const ByteSource& s, std::uint16_t& w, std::uint16_t& h) { return ReadJpegDimensions(s, w, h); },
        width, height);
}

bool ReadPngDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height)
{
    // PNG signature, then the IHDR chunk: length (4), type (4), width (4), height (4), all big-endian.
    static constexpr std::uint8_t kSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
    Bytes head;
    if (!src.readAt(0, 24, head))
        return false;
    for (int i = 0; i < 8; ++i) {
        if (head[std::size_t(i)] != kSignature[i])
            return false;
    }
    width = std::uint16_t((head[18] << 8) | head[19]);
    height = std::uint16_t((head[22] << 8) | head[23]);
    return true;
}

bool ReadPngDimensions(const std::string& path, std::uint16_t& width, std::uint16_t& height)
{
    return onFile(
        path,
        [](const ByteSource& s, std::uint16_t& w, std::uint16_t& h) { return ReadPngDimensions(s, w, h); },
        width, height);
}

bool ReadGifDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height)
{
    // "GIF87a" or "GIF89a", then the logical screen width and height, little-endian.
    Bytes head;
    if (!src.readAt(0, 10, head) || sniffImage(head) != ImageKind::Gif)
        return false;
    return setIfFits(head[6] | (head[7] << 8), head[8] | (head[9] << 8), width, height);
}

bool ReadBmpDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height)
{
    // "BM", the 14-byte file header, then the info header: its size (4 bytes), and for the OS/2 core
    // header (size 12) a 16-bit width and height, for every later one a 32-bit signed width and height
    // (a negative height marks a top-down image).
    Bytes head;
    if (!src.readAt(0, 26, head) || head[0] != 'B' || head[1] != 'M')
        return false;
    const std::uint32_t infoSize = readU32le(head.data() + 14);
    if (infoSize == 12)
        return setIfFits(head[18] | (head[19] << 8), head[20] | (head[21] << 8), width, height);
    if (infoSize < 40)
        return false;
    const auto w = std::int32_t(readU32le(head.data() + 18));
    const auto h = std::int32_t(readU32le(head.data() + 22));
    if (w < 0 || h == INT32_MIN)
        return false;
    return setIfFits(std::uint64_t(w), std::uint64_t(h < 0 ? -std::int64_t(h) : h), width, height);
}

bool ReadImageDimensions(ByteSpan data, std::uint16_t& width, std::uint16_t& height)
{
    const MemorySource src(data);
    switch (sniffImage(data)) {
    case ImageKind::Jpeg:
        return ReadJpegDimensions(src, width, height);
    case ImageKind::Png:
        return ReadPngDimensions(src, width, height);
    case ImageKind::Gif:
        return ReadGifDimensions(src, width, height);
    case ImageKind::Bmp:
        return ReadBmpDimensions(src, width, height);
    case ImageKind::Unknown:
        break;
    }
    return false;
}

} // namespace ondrel::tools
