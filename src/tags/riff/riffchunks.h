#pragma once

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ondrel::tags {

/// The container kinds built from chunks: RIFF and RF64 (little-endian sizes) and FORM (AIFF, AIFC;
/// big-endian sizes).
enum class RiffForm { None, Riff, Rf64, Form };

/// One chunk of a RIFF, RF64 or FORM file.
struct RiffChunk {
    std::string id; ///< the four identifier bytes
    std::uint64_t offset = 0; ///< where the chunk header starts
    std::uint64_t size = 0; ///< the data size (for RF64 taken from ds64 when the 32-bit field is FFFFFFFF)
    std::string listType; ///< the first four data bytes of a LIST chunk
    bool padMissing = false; ///< an odd-sized last chunk whose pad byte is beyond the end of the file

    [[nodiscard]] std::uint64_t dataOffset() const { return offset + 8; }
    /// The end of the chunk including its pad byte (which may be missing at the end of the file).
    [[nodiscard]] std::uint64_t paddedEnd() const { return offset + 8 + size + (size & 1); }
    /// The end of the bytes the file really holds for this chunk.
    [[nodiscard]] std::uint64_t storedEnd() const { return paddedEnd() - (padMissing ? 1 : 0); }
};

/// The chunk layout of a RIFF, RF64 or FORM file, as found by parseRiff().
struct RiffLayout {
    RiffForm form = RiffForm::None;
    std::string formType; ///< "WAVE", "AIFF", "AIFC", "AVI ", ...
    std::uint64_t start = 0; ///< offset of the "RIFF", "RF64" or "FORM" header
    std::uint64_t formSize = 0; ///< the size field of the header (RF64: from ds64)
    std::uint64_t formEnd = 0; ///< start + 8 + formSize, limited to the end of the file
    std::uint64_t chunksEnd = 0; ///< where the last whole chunk ends (bytes up to formEnd are a short tail)
    std::vector<RiffChunk> chunks;
    /// A chunk reaches outside the form or the file, the form is longer than the file, or an RF64
    /// file has no usable ds64 chunk: the layout is not safe to rewrite.
    bool damaged = false;
    // RF64 only: the ds64 fields.
    std::uint64_t ds64DataSize = 0;
    std::uint64_t ds64SampleCount = 0;
    std::vector<std::pair<std::string, std::uint64_t>> ds64Table;

    [[nodiscard]] bool bigEndian() const { return form == RiffForm::Form; }
    /// Index of the first chunk with that identifier (and list type when given), or -1.
    [[nodiscard]] int find(std::string_view id, std::string_view listType = {}) const;
};

/// Reads the chunk list of the form whose header is at `start`. False when there is no RIFF, RF64
/// or FORM header there; a damaged layout still returns true with `damaged` set and the chunks read
/// before the damage.
bool parseRiff(const ByteSource& src, std::uint64_t start, RiffLayout& out);

/// Chunk headers for writing.
Bytes riffChunkHeader(std::string_view id, std::uint32_t size, bool bigEndian);
/// A whole chunk: header, data and the pad byte of an odd size.
Bytes riffChunk(std::string_view id, ByteSpan data, bool bigEndian);

/// A form rebuilt with other chunks: the bytes before the form, the header with the new size
/// (RF64: ds64 with it), new chunks in front (after ds64 in RF64), every old chunk kept byte for
/// byte (with a pad byte where the file lacks it), dropped or replaced, new chunks at the back, the
/// short tail of the form and whatever follows it.
struct RiffRebuild {
    enum class Fate { Keep, Drop, Replace };
    struct ChunkFate {
        Fate fate = Fate::Keep;
        Bytes replacement; ///< Replace: the whole new chunk
    };

    std::vector<ChunkFate> fates; ///< one per chunk of the layout; chunks beyond it are kept
    Bytes front;
    Bytes back;

    // What planRiffRebuild found.
    std::uint64_t formSize = 0; ///< the new size field (4 + everything after the form type)
    std::uint64_t replacedAt = 0; ///< where the first replacement starts in the new file
    std::uint64_t backAt = 0; ///< where the new chunks at the back start
};

/// Plans a rebuild of the form of layout (read from src). Returns 0; 5 when ds64 cannot be read
/// again; 10 when the new size does not fit the 32-bit size field (RIFF and FORM).
int planRiffRebuild(const ByteSource& src, const RiffLayout& layout, RiffRebuild& rebuild, SavePlan& plan);

} // namespace ondrel::tags
