#include "tags/id3v2/id3v2dsf.h"

#include <cstring>

namespace ondrel::tags::id3v2detail {

// DSF file layout: "DSD " chunk of 28 bytes (chunk size, total file size,
// metadata pointer), then "fmt " and "data" chunks whose 64-bit sizes include their 12-byte headers.
bool parseDsf(const ByteSource& src, DsfLayout& out)
{
    if (!src.readAt(0, 28, out.dsdChunk) || std::memcmp(out.dsdChunk.data(), "DSD ", 4) != 0
        || readU64le(out.dsdChunk.data() + 4) != 28)
        return false;
    out.pointer = readU64le(out.dsdChunk.data() + 20);
    Bytes fmt, data;
    if (!src.readAt(28, 12, fmt) || std::memcmp(fmt.data(), "fmt ", 4) != 0)
        return false;
    const std::uint64_t fmtSize = readU64le(fmt.data() + 4);
    if (fmtSize < 12 || fmtSize > src.size() - 28)
        return false;
    const std::uint64_t dataAt = 28 + fmtSize;
    if (!src.readAt(dataAt, 12, data) || std::memcmp(data.data(), "data", 4) != 0)
        return false;
    const std::uint64_t dataSize = readU64le(data.data() + 4);
    if (dataSize < 12 || dataSize > src.size() - dataAt)
        return false;
    out.dataEnd = dataAt + dataSize;
    return out.pointer == 0 || (out.pointer >= out.dataEnd && out.pointer <= src.size());
}

} // namespace ondrel::tags::id3v2detail
