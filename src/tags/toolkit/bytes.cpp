/*
 * Implements the bounds-checked ByteReader and the appending ByteWriter, ASCII case helpers and a
 * hex MD5 digest. Every ByteReader read passes through take(), which on a shortfall leaves the
 * reader failed with the cursor at the end. Later reads in the same group then return zero without
 * touching memory. Multi-byte values are put together by hand or with the raw-memory helpers of
 * the header, always after take() has checked the bounds.
 */
#include "tags/toolkit/bytes.h"

#include <array>
#include <cstring>

namespace ondrel::tags {

// Only checks and never advances; each caller moves m_pos itself. Once m_ok is false, every later
// take fails too, even for n = 0.
bool ByteReader::take(std::size_t n)
{
    if (!m_ok || n > remaining()) {
        m_ok = false;
        m_pos = m_data.size();
        return false;
    }
    return true;
}

// A seek inside the data moves the cursor but does not restore ok(): it returns the sticky flag,
// so a failed reader stays failed. Seeking to exactly size() is allowed and leaves the reader at
// the end.
bool ByteReader::seek(std::size_t pos)
{
    if (pos > m_data.size()) {
        m_ok = false;
        m_pos = m_data.size();
        return false;
    }
    m_pos = pos;
    return m_ok;
}

bool ByteReader::skip(std::size_t n)
{
    if (!take(n))
        return false;
    m_pos += n;
    return true;
}

std::uint8_t ByteReader::u8()
{
    if (!take(1))
        return 0;
    return m_data[m_pos++];
}

std::uint16_t ByteReader::u16be()
{
    if (!take(2))
        return 0;
    const auto* p = m_data.data() + m_pos;
    m_pos += 2;
    return std::uint16_t((p[0] << 8) | p[1]);
}

std::uint16_t ByteReader::u16le()
{
    if (!take(2))
        return 0;
    const auto* p = m_data.data() + m_pos;
    m_pos += 2;
    return std::uint16_t((p[1] << 8) | p[0]);
}

std::uint32_t ByteReader::u24be()
{
    if (!take(3))
        return 0;
    const auto* p = m_data.data() + m_pos;
    m_pos += 3;
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

std::uint32_t ByteReader::u32be()
{
    if (!take(4))
        return 0;
    const auto v = readU32be(m_data.data() + m_pos);
    m_pos += 4;
    return v;
}

std::uint32_t ByteReader::u32le()
{
    if (!take(4))
        return 0;
    const auto v = readU32le(m_data.data() + m_pos);
    m_pos += 4;
    return v;
}

std::uint64_t ByteReader::u64be()
{
    // The high half is read in its own statement, so the two reads happen in a fixed order. If
    // either read fails, its half is zero and ok() is false.
    const std::uint64_t hi = u32be();
    return (hi << 32) | u32be();
}

std::uint64_t ByteReader::u64le()
{
    const std::uint64_t lo = u32le();
    return lo | (std::uint64_t(u32le()) << 32);
}

ByteSpan ByteReader::bytes(std::size_t n)
{
    if (!take(n))
        return {};
    auto s = m_data.subspan(m_pos, n);
    m_pos += n;
    return s;
}

// After a short read, bytes() returns an empty span, so the string is empty.
std::string ByteReader::str(std::size_t n)
{
    const auto b = bytes(n);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Leaves m_ok alone. After a failure m_pos already equals size(), so the span is empty.
ByteSpan ByteReader::rest()
{
    auto s = m_data.subspan(m_pos);
    m_pos = m_data.size();
    return s;
}

void ByteWriter::u16be(std::uint16_t v)
{
    u8(std::uint8_t(v >> 8));
    u8(std::uint8_t(v));
}
void ByteWriter::u16le(std::uint16_t v)
{
    u8(std::uint8_t(v));
    u8(std::uint8_t(v >> 8));
}
void ByteWriter::u24be(std::uint32_t v)
{
    u8(std::uint8_t(v >> 16));
    u8(std::uint8_t(v >> 8));
    u8(std::uint8_t(v));
}
void ByteWriter::u32be(std::uint32_t v)
{
    std::uint8_t b[4];
    writeU32be(b, v);
    m_buf.insert(m_buf.end(), b, b + 4);
}
void ByteWriter::u32le(std::uint32_t v)
{
    std::uint8_t b[4];
    writeU32le(b, v);
    m_buf.insert(m_buf.end(), b, b + 4);
}
void ByteWriter::u64be(std::uint64_t v)
{
    u32be(std::uint32_t(v >> 32));
    u32be(std::uint32_t(v));
}
void ByteWriter::u64le(std::uint64_t v)
{
    u32le(std::uint32_t(v));
    u32le(std::uint32_t(v >> 32));
}
// Does nothing when the 4 bytes would run past the end: pos 6 in an 8-byte buffer is dropped,
// since 10 > 8.
void ByteWriter::patch32be(std::size_t pos, std::uint32_t v)
{
    if (pos + 4 <= m_buf.size())
        writeU32be(m_buf.data() + pos, v);
}
void ByteWriter::patch32le(std::size_t pos, std::uint32_t v)
{
    if (pos + 4 <= m_buf.size())
        writeU32le(m_buf.data() + pos, v);
}

// Only A to Z change. Bytes outside ASCII pass through, so UTF-8 letters compare by their exact
// bytes.
static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string toUpperAscii(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return r;
}

std::string toLowerAscii(std::string_view s)
{
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return r;
}

// MD5 after RFC 1321.
std::string md5Hex(ByteSpan data)
{
    static constexpr std::array<std::uint32_t, 64> K = { 0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
        0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
        0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
        0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
        0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
        0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
        0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
        0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391 };
    static constexpr std::array<int, 64> S = { 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5,
        9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4,
        11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21 };
    std::uint32_t h[4] = { 0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476 };
    const std::uint64_t bitLen = std::uint64_t(data.size()) * 8;
    // The padded length is a multiple of 64 that holds the data, the 0x80 marker and an 8-byte bit
    // length. For 55 bytes, (55 + 8) / 64 + 1 = 1 chunk of 64; for 56 bytes it is 2 chunks (128),
    // since 56 + 1 + 8 exceeds 64.
    const std::size_t total = ((data.size() + 8) / 64 + 1) * 64;
    // Yields the byte at position i of the padded message without copying the input. The length is
    // stored low byte first.
    auto byteAt = [&](std::size_t i) -> std::uint8_t {
        if (i < data.size())
            return data[i];
        if (i == data.size())
            return 0x80;
        if (i >= total - 8)
            return std::uint8_t(bitLen >> (8 * (i - (total - 8))));
        return 0;
    };
    for (std::size_t chunk = 0; chunk < total; chunk += 64) {
        std::uint32_t m[16];
        // Whole chunks of input are read directly. Only the last one or two chunks go through
        // byteAt.
        if (chunk + 64 <= data.size()) {
            for (int i = 0; i < 16; ++i)
                m[i] = readU32le(data.data() + chunk + 4 * i);
        } else {
            for (int i = 0; i < 16; ++i) {
                std::uint8_t b[4];
                for (int j = 0; j < 4; ++j)
                    b[j] = byteAt(chunk + 4 * i + j);
                m[i] = readU32le(b);
            }
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        // Runs 64 rounds in four groups of 16. Each group has its own mixing function f and its
        // own order g of message words, and the four state words rotate one place per round.
        for (int i = 0; i < 64; ++i) {
            std::uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            const std::uint32_t tmp = d;
            d = c;
            c = b;
            const std::uint32_t x = a + f + K[i] + m[g];
            b = b + ((x << S[i]) | (x >> (32 - S[i])));
            a = tmp;
        }
        // The chunk's result is added into the running state, which carries over to the next
        // chunk.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each state word is written low byte first, two lowercase hex digits per byte, giving 32
    // characters in all.
    for (auto v : h)
        for (int j = 0; j < 4; ++j) {
            const auto byte = std::uint8_t(v >> (8 * j));
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    return out;
}

} // namespace ondrel::tags
