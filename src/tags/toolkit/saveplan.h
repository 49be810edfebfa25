#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/fileio.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ondrel::tags {

/// One piece of a file being rebuilt: literal bytes, or a byte range of the original file.
struct FilePiece {
    Bytes literal;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool fromSource = false;

    static FilePiece bytes(Bytes b)
    {
        FilePiece p;
        p.literal = std::move(b);
        return p;
    }
    static FilePiece range(std::uint64_t offset, std::uint64_t length)
    {
        FilePiece p;
        p.offset = offset;
        p.length = length;
        p.fromSource = true;
        return p;
    }
};

/// How a save changes a file: either a few byte ranges written in place (the file then cut or
/// extended to newSize), or the whole file rebuilt from pieces through rewriteFile().
struct SavePlan {
    enum class Kind { Nothing, InPlace, Rewrite };
    Kind kind = Kind::Nothing;
    std::vector<std::pair<std::uint64_t, Bytes>> patches; ///< InPlace: offset and bytes, in write order
    std::optional<std::uint64_t> newSize; ///< InPlace: the file's size afterwards, when it changes
    std::vector<FilePiece> pieces; ///< Rewrite: the new file, in order

    /// The size of the rebuilt file (Rewrite) or after the patches (InPlace, given the old size).
    [[nodiscard]] std::uint64_t resultSize(std::uint64_t oldSize) const;
};

/// Carries out a plan on a file opened forWrite. In-place writes first keep the bytes they will
/// overwrite; when a write or the size change fails, those bytes and the old size are put back, so a
/// failed save (a full disk, a size limit) leaves the file as it was. A rewrite goes through
/// rewriteFile(). The file's size() is updated; after a rewrite the TagFile still refers to the old
/// inode and should be closed.
[[nodiscard]] IoError applySavePlan(TagFile& file, const SavePlan& plan);

/// The same on bytes in memory (tests and fuzzers); false when the plan reaches outside the data.
[[nodiscard]] bool applySavePlan(Bytes& data, const SavePlan& plan);

} // namespace ondrel::tags
