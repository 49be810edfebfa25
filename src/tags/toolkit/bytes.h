#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

/// A bounds-checked cursor over bytes. A read past the end returns zero (or an empty span), moves
/// the cursor to the end and clears ok(); callers check ok() once after a group of reads.
class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(ByteSpan data)
        : m_data(data)
    {
    }
    ByteReader(const std::uint8_t* data, std::size_t size)
        : m_data(data, size)
    {
    }

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] std::size_t pos() const { return m_pos; }
    [[nodiscard]] std::size_t size() const { return m_data.size(); }
    [[nodiscard]] std::size_t remaining() const { return m_data.size() - m_pos; }
    [[nodiscard]] bool has(std::size_t n) const { return n <= remaining(); }
    [[nodiscard]] bool atEnd() const { return m_pos >= m_data.size(); }
    [[nodiscard]] ByteSpan data() const { return m_data; }

    bool seek(std::size_t pos);
    bool skip(std::size_t n);

    std::uint8_t u8();
    std::uint16_t u16be();
    std::uint16_t u16le();
    std::uint32_t u24be();
    std::uint32_t u32be();
    std::uint32_t u32le();
    std::uint64_t u64be();
    std::uint64_t u64le();
    /// n bytes as a view into the data; empty and !ok() when fewer remain.
    ByteSpan bytes(std::size_t n);
    /// n bytes as a string of raw bytes.
    std::string str(std::size_t n);
    /// The rest of the data.
    ByteSpan rest();

private:
    bool take(std::size_t n);

    ByteSpan m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

/// Builds a byte block with big- and little-endian writes.
class ByteWriter {
public:
    void u8(std::uint8_t v) { m_buf.push_back(v); }
    void u16be(std::uint16_t v);
    void u16le(std::uint16_t v);
    void u24be(std::uint32_t v);
    void u32be(std::uint32_t v);
    void u32le(std::uint32_t v);
    void u64be(std::uint64_t v);
    void u64le(std::uint64_t v);
    void bytes(ByteSpan b) { m_buf.insert(m_buf.end(), b.begin(), b.end()); }
    void str(std::string_view s) { m_buf.insert(m_buf.end(), s.begin(), s.end()); }
    void zeros(std::size_t n) { m_buf.insert(m_buf.end(), n, 0); }
    /// Overwrites 4 bytes at pos (which must lie inside what was written).
    void patch32be(std::size_t pos, std::uint32_t v);
    void patch32le(std::size_t pos, std::uint32_t v);

    [[nodiscard]] std::size_t size() const { return m_buf.size(); }
    [[nodiscard]] const Bytes& buffer() const { return m_buf; }
    Bytes take() { return std::move(m_buf); }

private:
    Bytes m_buf;
};

/// Endian helpers on raw memory (the caller has checked the bounds).
inline std::uint32_t readU32be(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint32_t readU32le(const std::uint8_t* p)
{
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}
inline std::uint64_t readU64be(const std::uint8_t* p)
{
    return (std::uint64_t(readU32be(p)) << 32) | readU32be(p + 4);
}
inline std::uint64_t readU64le(const std::uint8_t* p)
{
    return (std::uint64_t(readU32le(p + 4)) << 32) | readU32le(p);
}
inline void writeU32be(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}
inline void writeU32le(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

inline void writeU64be(std::uint8_t* p, std::uint64_t v)
{
    writeU32be(p, std::uint32_t(v >> 32));
    writeU32be(p + 4, std::uint32_t(v));
}
inline void writeU64le(std::uint8_t* p, std::uint64_t v)
{
    writeU32le(p, std::uint32_t(v));
    writeU32le(p + 4, std::uint32_t(v >> 32));
}

/// True when data holds the bytes of magic at offset at (never reading outside data).
inline bool startsWith(ByteSpan data, std::string_view magic, std::size_t at = 0)
{
    if (at > data.size() || data.size() - at < magic.size())
        return false;
    for (std::size_t i = 0; i < magic.size(); ++i) {
        if (data[at + i] != std::uint8_t(magic[i]))
            return false;
    }
    return true;
}

/// ASCII case-insensitive comparison (field names of Vorbis comments, APE keys).
bool equalsNoCase(std::string_view a, std::string_view b);
std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);

/// Lower-case hex MD5 of bytes (tagdump and tests compare pictures with it).
std::string md5Hex(ByteSpan data);

} // namespace ondrel::tags
