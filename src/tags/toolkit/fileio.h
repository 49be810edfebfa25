#pragma once

#include "tags/toolkit/bytes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ondrel::tags {

/// What went wrong at the file edge. Each tag class maps these to its own integer codes.
enum class IoError {
    None,
    NotFound, ///< no such file
    NotRegular, ///< a folder, device, fifo...
    Empty, ///< zero bytes: never a valid audio file, never written to
    CannotOpen, ///< other open failure (permissions on read)
    ReadOnly, ///< the file (or its folder, for a rewrite) cannot be written
    Locked, ///< another process holds the advisory lock
    ReadFailed,
    WriteFailed, ///< includes a full disk; the original is untouched
};

const char* ioErrorText(IoError e);

/// The reason of the last failure at the file edge in this thread, in words with the file's path
/// ("/music/a.wv.0badf00d.ondrel-tmp: File too large"); empty when the last opening succeeded and
/// nothing failed since. Opening a TagFile clears it.
const std::string& lastFileFailure();

/// An open audio file. Reading is positional and bounds-checked; opening for writing takes an
/// advisory exclusive flock that is held until the object is destroyed.
class TagFile {
public:
    TagFile() = default;
    TagFile(const TagFile&) = delete;
    TagFile& operator=(const TagFile&) = delete;
    TagFile(TagFile&& o) noexcept;
    TagFile& operator=(TagFile&& o) noexcept;
    ~TagFile();

    /// Opens path. A missing, empty or non-regular file is an error; forWrite also fails with
    /// ReadOnly when the file cannot be opened for writing (it is never chmod-ed).
    [[nodiscard]] IoError open(const std::string& path, bool forWrite = false);
    void close();

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] std::uint64_t size() const { return m_size; }
    [[nodiscard]] const std::string& path() const { return m_path; }

    /// Reads exactly n bytes at offset; false when the range is not wholly inside the file.
    [[nodiscard]] bool readAt(std::uint64_t offset, std::size_t n, Bytes& out) const;
    /// Reads up to n bytes at offset (fewer at the end of the file).
    [[nodiscard]] Bytes readSome(std::uint64_t offset, std::size_t n) const;
    /// Writes bytes in place (file opened forWrite) and syncs. Growing the file is allowed.
    [[nodiscard]] IoError writeAt(std::uint64_t offset, ByteSpan data);
    /// Cuts or extends the file to newSize (forWrite) and syncs.
    [[nodiscard]] IoError truncate(std::uint64_t newSize);

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::string m_path;
};

/// Where a rewrite sends the new file's bytes.
class RewriteSink {
public:
    virtual ~RewriteSink() = default;
    virtual bool write(ByteSpan data) = 0;
    /// Copies a byte range of the source file (audio data) without loading it whole.
    virtual bool copyFrom(const TagFile& src, std::uint64_t offset, std::uint64_t length) = 0;
};

/// Rewrites a file safely: the new content is produced into a fresh file beside the target
/// (unique name, created exclusively, the original's mode), flushed to disk and renamed over the
/// target; the folder is synced. A symbolic link is followed so that the link stays a link. On any
/// failure the scratch file is removed and the original is left exactly as it was.
/// `produce` returns false to abandon the rewrite (the result is then WriteFailed).
[[nodiscard]] IoError rewriteFile(const std::string& path, const std::function<bool(RewriteSink&)>& produce);

/// Overwrites bytes inside an open file (opened forWrite) without changing its size: the range must
/// lie wholly inside the file, so that no block has to be allocated and a full disk cannot cut the
/// write short. The old bytes are kept in memory and put back when the write or the flush fails.
[[nodiscard]] IoError overwriteInPlace(TagFile& file, std::uint64_t offset, ByteSpan data);

/// Removes the scratch files that rewrites of path left behind when they were killed
/// ("<name>.<8 hex digits>.ondrel-tmp" beside the file a link points to). A scratch file that a
/// running save still holds is kept. The folder is read once a minute at most in a process (its
/// scratch files are remembered by the file they belong to), so that saving every file of a large
/// folder costs the same for the last file as for the first.
void removeStaleScratchFiles(const std::string& path);

/// The path a symbolic link finally points to (the path itself when it is no link).
std::string resolveLinks(const std::string& path);

} // namespace ondrel::tags
