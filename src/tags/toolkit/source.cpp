/*
 * Lets parsers read bytes the same way from an open TagFile or from memory, and finds where an
 * ID3v2 tag at the start ends. readSome is built on each source's readAt, so clipping at the end
 * of the data is shared by both.
 */
#include "tags/toolkit/source.h"

#include "tags/toolkit/fileio.h"

#include <cstring>

namespace ondrel::tags {

Bytes ByteSource::readSome(std::uint64_t offset, std::size_t n) const
{
    Bytes out;
    const auto total = size();
    if (offset >= total)
        return out;
    // Clamps the count to what is left, so a range running off the end still yields its leading
    // part.
    if (n > total - offset)
        n = std::size_t(total - offset);
    // A failed read gives an empty result, never a partial one.
    if (!readAt(offset, n, out))
        out.clear();
    return out;
}

std::uint64_t FileSource::size() const { return m_file.size(); }

bool FileSource::readAt(std::uint64_t offset, std::size_t n, Bytes& out) const
{
    return m_file.readAt(offset, n, out);
}

bool MemorySource::readAt(std::uint64_t offset, std::size_t n, Bytes& out) const
{
    out.clear();
    // Compares n with what is left after offset, so offset + n cannot overflow.
    if (offset > m_data.size() || n > m_data.size() - offset)
        return false;
    out.assign(m_data.begin() + std::ptrdiff_t(offset), m_data.begin() + std::ptrdiff_t(offset + n));
    return true;
}

std::uint64_t ID3v2TagLength(ByteSpan h)
{
    if (h.size() < 10 || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF)
        return 0;
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return 0;
    // Each of the four bytes carries 7 bits: 00 00 02 01 gives (2 << 7) | 1 = 257, a tag length of
    // 267.
    const std::uint64_t size
        = (std::uint64_t(h[6]) << 21) | (std::uint64_t(h[7]) << 14) | (std::uint64_t(h[8]) << 7) | h[9];
    const bool footer = h[3] == 4 && (h[5] & 0x10);
    return 10 + size + (footer ? 10 : 0);
}

std::optional<std::uint64_t> leadingId3v2End(const ByteSource& src)
{
    // ID3v2 header: "ID3", version (2 bytes), flags, 28-bit sync-safe size of what follows the header.
    Bytes h;
    // A source shorter than ten bytes or without "ID3" has no tag, which is 0 rather than damage.
    if (!src.readAt(0, 10, h) || std::memcmp(h.data(), "ID3", 3) != 0)
        return std::uint64_t(0);
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80)
        return std::uint64_t(0); // not a sync-safe size: no ID3v2 header after all
    std::uint64_t end = 10 + ((std::uint64_t(h[6]) << 21) | (std::uint64_t(h[7]) << 14) | (h[8] << 7) | h[9]);
    if (h[3] == 4 && (h[5] & 0x10))
        end += 10; // v2.4 footer
    // A tag claiming more bytes than the source holds gives nullopt.
    if (end > src.size())
        return std::nullopt;
    return end;
}

} // namespace ondrel::tags
