#pragma once

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/source.h"

#include <cstdint>

namespace ondrel::tags::id3v2detail {

/// The parts of a DSF file that place its ID3v2 tag.
struct DsfLayout {
    Bytes dsdChunk; ///< the 28-byte "DSD " chunk
    std::uint64_t pointer = 0; ///< the metadata pointer (0: no tag)
    std::uint64_t dataEnd = 0; ///< where the audio data ends
};

/// False when the file is not a whole DSF file or its pointer lies outside end-of-data..file-size.
bool parseDsf(const ByteSource& src, DsfLayout& out);

} // namespace ondrel::tags::id3v2detail
