#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/fileio.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ondrel::tags {

/// One piece of a file being rebuilt: literal bytes, a byte range of the original file, or bytes
/// that a function produces while the file is rebuilt (from the source the plan was made from).
struct FilePiece {
    enum class Kind { Literal, Range, Stream };
    Kind kind = Kind::Literal;
    Bytes literal;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::function<bool(RewriteSink&)> produce;

    static FilePiece bytes(Bytes b)
    {
        FilePiece p;
        p.literal = std::move(b);
        return p;
    }
    static FilePiece range(std::uint64_t offset, std::uint64_t length)
    {
        FilePiece p;
        p.kind = Kind::Range;
        p.offset = offset;
        p.length = length;
        return p;
    }
    /// The function writes into the sink; it may use only RewriteSink::write.
    static FilePiece stream(std::function<bool(RewriteSink&)> produce)
    {
        FilePiece p;
        p.kind = Kind::Stream;
        p.produce = std::move(produce);
        return p;
    }
};

/// How a save changes a file: either a few byte ranges written in place (the file then cut or
/// extended to newSize), or the whole file rebuilt from pieces through rewriteFile(). Every format
/// plans its save as one of these; applySavePlan() carries it out.
struct SavePlan {
    enum class Kind { Nothing, InPlace, Rewrite };
    Kind kind = Kind::Nothing;
    std::vector<std::pair<std::uint64_t, Bytes>> patches; ///< InPlace: offset and bytes, in write order
    std::optional<std::uint64_t> newSize; ///< InPlace: the file's size afterwards, when it changes
    std::vector<FilePiece> pieces; ///< Rewrite: the new file, in order

    /// A plan that writes bytes over the file at offset.
    static SavePlan inPlace(std::uint64_t offset, Bytes bytes);
    /// A plan that rebuilds the file from pieces.
    static SavePlan rewrite(std::vector<FilePiece> pieces);
};

/// Makes a plan old-or-new: whatever stops the save (a kill, a crash, a full disk), the file holds
/// either its old bytes or its new ones. In-place writes are kept only when the bytes they really
/// change form one run of at most 4 KiB inside one page of the file and the size stays; such a plan
/// is cut down to that run (nothing when no byte changes). Any other in-place plan becomes a
/// rewrite through a scratch file. Rewrites and empty plans are returned as they are.
[[nodiscard]] SavePlan settleInPlace(const TagFile& file, SavePlan plan);

/// Carries out a plan on a file opened forWrite. In-place writes first keep the bytes they will
/// overwrite; when a write or the size change fails, those bytes and the old size are put back, so a
/// failed save (a full disk, a size limit) leaves the file as it was. A rewrite goes through
/// rewriteFile() (scratch file beside the target, created exclusively, synced, renamed over it).
/// The file's size() is updated; after a rewrite the TagFile still refers to the old inode and
/// should be closed.
[[nodiscard]] IoError applySavePlan(TagFile& file, const SavePlan& plan);

/// The same on bytes in memory (tests and fuzzers); false when the plan reaches outside the data.
[[nodiscard]] bool applySavePlan(Bytes& data, const SavePlan& plan);

} // namespace ondrel::tags
