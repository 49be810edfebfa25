/*
 * Adds a clamped read to ByteSource on top of each subclass's exact readAt, and implements readAt
 * for bytes held in memory.
 */
#include "tags/toolkit/bytesource.h"

namespace ondrel::tags {

Bytes ByteSource::readSome(std::uint64_t offset, std::size_t n) const
{
    Bytes out;
    const std::uint64_t total = size();
    if (offset >= total)
        return out;
    // Clamps the request to the end of the data: with size 10, offset 8 and n 5, n becomes 2.
    if (n > total - offset)
        n = std::size_t(total - offset);
    if (!readAt(offset, n, out))
        out.clear();
    return out;
}

bool MemorySource::readAt(std::uint64_t offset, std::size_t n, Bytes& out) const
{
    out.clear();
    // Comparing n with size minus offset keeps offset + n from wrapping.
    if (offset > m_data.size() || n > m_data.size() - offset)
        return false;
    out.assign(m_data.begin() + std::ptrdiff_t(offset), m_data.begin() + std::ptrdiff_t(offset + n));
    return true;
}

} // namespace ondrel::tags
