/*
 * Opens, reads and writes tag files on a POSIX system, and keeps a text saying why an operation
 * failed. TagFile owns one descriptor and the file size. Its open() checks the path with stat,
 * opens it and, when writing, takes an exclusive non-blocking flock; readAt, writeAt and truncate
 * then work by offset. rewriteFile builds a whole new file through a RewriteSink, writing into a
 * locked scratch file beside the target, and then renames that file over the target.
 * removeStaleScratchFiles deletes scratch files left behind by dead saves, using a folder listing
 * that is cached for a minute.
 */
#include "tags/toolkit/fileio.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace ondrel::tags {

namespace {
    constexpr const char* kScratchSuffix = ".ondrel-tmp";

    // Kept per thread, so failures in other threads do not overwrite it. open() clears it first.
    thread_local std::string lastFailure;

    /// Keeps the reason of a failure in words and passes the result on.
    template <typename T> T noted(T result, const std::string& path, int err)
    {
        // With err 0 the text reads "failed" instead of the text for error 0.
        lastFailure = path + ": " + (err != 0 ? std::strerror(err) : "failed");
        return result;
    }
} // namespace

const std::string& lastFileFailure() { return lastFailure; }

const char* ioErrorText(IoError e)
{
    switch (e) {
    case IoError::None:
        return "no error";
    case IoError::NotFound:
        return "file not found";
    case IoError::NotRegular:
        return "not a regular file";
    case IoError::Empty:
        return "file is empty";
    case IoError::CannotOpen:
        return "cannot open file";
    case IoError::ReadOnly:
        return "file is read-only";
    case IoError::Locked:
        return "file is in use";
    case IoError::ReadFailed:
        return "read failed";
    case IoError::WriteFailed:
        return "write failed";
    }
    return "unknown error";
}

// A file without any write permission bit is read-only for everybody, root included: a tag writer
// running with privileges must not write a file its owner marked read-only.
static bool isMarkedReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// The moved-from file gets fd -1, so its destructor does not close the descriptor that this file
// now owns.
TagFile::TagFile(TagFile&& o) noexcept
    : m_fd(o.m_fd)
    , m_size(o.m_size)
    , m_path(std::move(o.m_path))
{
    o.m_fd = -1;
}

TagFile& TagFile::operator=(TagFile&& o) noexcept
{
    // Without this guard, a self-move would close the very descriptor it is meant to keep.
    if (this != &o) {
        close();
        m_fd = o.m_fd;
        m_size = o.m_size;
        m_path = std::move(o.m_path);
        o.m_fd = -1;
    }
    return *this;
}

TagFile::~TagFile() { close(); }

void TagFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // also releases the flock
    m_fd = -1;
    // A closed file reports size 0.
    m_size = 0;
}

IoError TagFile::open(const std::string& path, bool forWrite)
{
    close();
    m_path = path;
    lastFailure.clear();
    struct stat st { };
    // Only a missing path, or a path component that is not a folder, counts as NotFound. Any other
    // stat error becomes CannotOpen.
    if (::stat(path.c_str(), &st) != 0)
        return noted(
            errno == ENOENT || errno == ENOTDIR ? IoError::NotFound : IoError::CannotOpen, path, errno);
    if (!S_ISREG(st.st_mode)) {
        lastFailure = path + ": not a regular file (a folder, device or pipe)";
        return IoError::NotRegular;
    }
    // Empty files are refused before anything is opened.
    if (st.st_size == 0) {
        lastFailure = path + ": the file is empty";
        return IoError::Empty;
    }
    if (forWrite && isMarkedReadOnly(st)) {
        lastFailure = path + ": the file is marked read-only";
        return IoError::ReadOnly;
    }
    const int fd = ::open(path.c_str(), (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        // When writing, permission-like errors become ReadOnly; ETXTBSY means the file is being
        // executed.
        if (forWrite && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY))
            return noted(IoError::ReadOnly, path, errno);
        return noted(IoError::CannotOpen, path, errno);
    }
    // The lock is advisory: it stops only others who also use flock. One example is a second
    // TagFile opened for writing. The descriptor is closed on failure so that it does not leak.
    if (forWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        lastFailure = path + ": another program is writing the file";
        return IoError::Locked;
    }
    m_fd = fd;
    // The size comes from the stat taken before the open, and every later readAt is checked
    // against it.
    m_size = std::uint64_t(st.st_size);
    return IoError::None;
}

// pread may return fewer bytes than asked, so the loop keeps going. EINTR is retried. A return of
// 0, meaning the end of the file came early, counts as failure.
static bool preadAll(int fd, std::uint8_t* buf, std::size_t n, std::uint64_t offset)
{
    while (n > 0) {
        const ssize_t r = ::pread(fd, buf, n, off_t(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        buf += r;
        n -= std::size_t(r);
        offset += std::uint64_t(r);
    }
    return true;
}

static bool pwriteAll(int fd, const std::uint8_t* buf, std::size_t n, std::uint64_t offset)
{
    while (n > 0) {
        const ssize_t r = ::pwrite(fd, buf, n, off_t(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        buf += r;
        n -= std::size_t(r);
        offset += std::uint64_t(r);
    }
    return true;
}

bool TagFile::readAt(std::uint64_t offset, std::size_t n, Bytes& out) const
{
    out.clear();
    // The subtraction avoids overflow in offset + n. A range ending exactly at m_size is accepted.
    if (m_fd < 0 || offset > m_size || n > m_size - offset)
        return false;
    out.resize(n);
    if (!preadAll(m_fd, out.data(), n, offset)) {
        out.clear();
        return false;
    }
    return true;
}

Bytes TagFile::readSome(std::uint64_t offset, std::size_t n) const
{
    Bytes out;
    // Unlike readAt, an offset at or past the end yields an empty result instead of a failure.
    if (m_fd < 0 || offset >= m_size)
        return out;
    if (n > m_size - offset)
        n = std::size_t(m_size - offset);
    if (!readAt(offset, n, out))
        out.clear();
    return out;
}

IoError TagFile::writeAt(std::uint64_t offset, ByteSpan data)
{
    if (m_fd < 0)
        return IoError::WriteFailed;
    // Every write is followed by fsync, so success means the data reached storage. The errno of
    // whichever call failed goes into the failure text.
    if (!pwriteAll(m_fd, data.data(), data.size(), offset) || ::fsync(m_fd) != 0)
        return noted(IoError::WriteFailed, m_path, errno);
    // A write past the end grows the recorded size. A write inside the file leaves the size
    // unchanged.
    if (offset + data.size() > m_size)
        m_size = offset + data.size();
    return IoError::None;
}

IoError TagFile::truncate(std::uint64_t newSize)
{
    if (m_fd < 0 || ::ftruncate(m_fd, off_t(newSize)) != 0 || ::fsync(m_fd) != 0)
        return noted(IoError::WriteFailed, m_path, errno);
    m_size = newSize;
    return IoError::None;
}

IoError overwriteInPlace(TagFile& file, std::uint64_t offset, ByteSpan data)
{
    // Writes only inside the current file and never grows it.
    if (!file.isOpen() || offset > file.size() || data.size() > file.size() - offset)
        return IoError::WriteFailed;
    // The old bytes are read first so that a failed write can be undone by writing them back. The
    // result of that restore is ignored, and the call still reports WriteFailed.
    Bytes old;
    if (!file.readAt(offset, data.size(), old))
        return IoError::ReadFailed;
    if (file.writeAt(offset, data) == IoError::None)
        return IoError::None;
    (void)file.writeAt(offset, old);
    return IoError::WriteFailed;
}

namespace {
    // The scratch files of the folders this process has listed, by the name of the file they belong
    // to. A folder is read again after a minute at most: saving every file of a folder of
    // thousands must not read the whole folder each time, and a save killed meanwhile by another
    // process leaves a file that the next process to save there takes away.
    struct ScratchListing {
        // Listed is when the folder was last read. ByName maps a target's base name to its scratch
        // entries.
        std::chrono::steady_clock::time_point Listed;
        std::unordered_map<std::string, std::vector<std::string>> ByName;
    };
    std::mutex scratchMutex;
    std::unordered_map<std::string, ScratchListing> scratchListings;
    constexpr auto kListingLife = std::chrono::seconds(60);

    // "<name>.<8 hex digits>.ondrel-tmp", nothing else: the name, or nothing.
    std::optional<std::string_view> scratchOwner(std::string_view entry)
    {
        // The suffix is 11 characters, so an entry needs more than 20. For
        // "song.flac.0a1b2c3d.ondrel-tmp" the owner is "song.flac". A bare ".0a1b2c3d.ondrel-tmp"
        // would have an empty owner and is refused by the length check.
        const std::size_t suffixLen = std::strlen(kScratchSuffix);
        if (entry.size() <= 9 + suffixLen || entry.substr(entry.size() - suffixLen) != kScratchSuffix
            || entry[entry.size() - suffixLen - 9] != '.')
            return std::nullopt;
        const std::string_view hex = entry.substr(entry.size() - suffixLen - 8, 8);
        if (!std::all_of(
                hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        return entry.substr(0, entry.size() - suffixLen - 9);
    }

    // The scratch file names of a folder that belong to base, taken out of the listing.
    std::vector<std::string> takeScratchNames(const std::string& folder, const std::string& base)
    {
        const std::lock_guard lock(scratchMutex);
        const auto now = std::chrono::steady_clock::now();
        auto it = scratchListings.find(folder);
        // On a miss or an expired entry, all expired folders are dropped first, so the map only
        // keeps recent folders; then this folder is read again. A folder that cannot be opened
        // still gets an empty listing, which is kept for the minute.
        if (it == scratchListings.end() || now - it->second.Listed > kListingLife) {
            std::erase_if(
                scratchListings, [&](const auto& l) { return now - l.second.Listed > kListingLife; });
            ScratchListing listing;
            listing.Listed = now;
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (const dirent* e = ::readdir(dir))
                    if (const auto owner = scratchOwner(e->d_name))
                        listing.ByName[std::string(*owner)].emplace_back(e->d_name);
                ::closedir(dir);
            }
            it = scratchListings.insert_or_assign(folder, std::move(listing)).first;
        }
        // The names are moved out and erased, so another save of the same file within the minute
        // does not try them again.
        std::vector<std::string> names;
        if (auto found = it->second.ByName.find(base); found != it->second.ByName.end()) {
            names = std::move(found->second);
            it->second.ByName.erase(found);
        }
        return names;
    }
} // namespace

void removeStaleScratchFiles(const std::string& path)
{
    // Links are resolved the same way rewriteFile does, so the folder scanned is the one where
    // scratch files are created.
    const std::string target = resolveLinks(path);
    const auto slash = target.rfind('/');
    // "/a" gives folder "/" and base "a"; "a" gives "." and "a".
    const std::string folder
        = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (const std::string& name : takeScratchNames(folder, base)) {
        const std::string p = folder + "/" + name;
        // O_NOFOLLOW refuses a symlink under a scratch name, and O_NONBLOCK keeps the open from
        // waiting on a FIFO. The fstat check below then accepts only regular files.
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st { };
        // A save that is still writing holds the lock: only a dead one's file is removed.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(p.c_str());
        ::close(fd);
    }
}

std::string resolveLinks(const std::string& path)
{
    // When realpath fails, for example on a missing file, the path is returned as given.
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf))
        return buf;
    return path;
}

namespace {

    class FdSink : public RewriteSink {
    public:
        explicit FdSink(int fd)
            : m_fd(fd)
        {
        }
        bool write(ByteSpan data) override
        {
            // Output is sequential from offset 0 of the scratch file, tracked in m_pos rather than
            // the descriptor offset.
            if (!pwriteAll(m_fd, data.data(), data.size(), m_pos)) {
                m_errno = errno;
                return false;
            }
            m_pos += data.size();
            return true;
        }
        bool copyFrom(const TagFile& src, std::uint64_t offset, std::uint64_t length) override
        {
            if (offset > src.size() || length > src.size() - offset)
                return false;
            // The kernel copies (or shares the blocks, where the file system can) without the data
            // passing through here; a file system that cannot gets the plain copy below.
            while (length > 0 && m_kernelCopy) {
                // copy_file_range advances in and out, not the descriptor offsets. Each call asks
                // for at most 1 GiB.
                loff_t in = loff_t(offset), out = loff_t(m_pos);
                const ssize_t n = ::copy_file_range(
                    src.fd(), &in, m_fd, &out, std::size_t(std::min<std::uint64_t>(length, 1u << 30)), 0);
                if (n < 0 && errno == EINTR)
                    continue;
                // These errors mean that kernel copying is not available for this pair. Clearing
                // m_kernelCopy makes this call and later calls on this sink use the buffered loop,
                // which resumes from the progress already counted.
                if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                    m_kernelCopy = false;
                    break;
                }
                // A return of 0 before length is used up means the source ended early, which is
                // reported as EIO.
                if (n <= 0) {
                    m_errno = n < 0 ? errno : EIO;
                    return false;
                }
                offset += std::uint64_t(n);
                length -= std::uint64_t(n);
                m_pos += std::uint64_t(n);
            }
            // The buffer holds at most 1 MiB, and it is empty when the kernel copy already did
            // everything.
            Bytes buf(std::size_t(std::min<std::uint64_t>(length, 1 << 20)));
            while (length > 0) {
                const auto n = std::size_t(std::min<std::uint64_t>(length, buf.size()));
                if (!preadAll(src.fd(), buf.data(), n, offset) || !write(ByteSpan(buf.data(), n)))
                    return false;
                offset += n;
                length -= n;
            }
            return true;
        }
        /// The system error of the write that failed, 0 when none did.
        [[nodiscard]] int error() const { return m_errno; }

    private:
        int m_fd;
        std::uint64_t m_pos = 0;
        bool m_kernelCopy = true;
        int m_errno = 0;
    };

    // Splits the path the same way removeStaleScratchFiles does.
    std::string dirOf(const std::string& path)
    {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos)
            return ".";
        return slash == 0 ? "/" : path.substr(0, slash);
    }

} // namespace

IoError rewriteFile(const std::string& path, const std::function<bool(RewriteSink&)>& produce)
{
    const std::string target = resolveLinks(path);
    struct stat st { };
    if (::stat(target.c_str(), &st) != 0)
        return noted(IoError::NotFound, target, errno);
    if (!S_ISREG(st.st_mode))
        return IoError::NotRegular;
    // The mode check refuses files without write bits even for root. access() refuses files that
    // this process cannot write. Without these checks, the rename would replace a file that could
    // not be written.
    if (isMarkedReadOnly(st) || ::access(target.c_str(), W_OK) != 0)
        return noted(IoError::ReadOnly, target, isMarkedReadOnly(st) ? EACCES : errno);

    // A scratch name beside the target, created exclusively so that no other file is ever reused.
    // It stays locked while it is written, so that removeStaleScratchFiles() leaves it alone.
    std::random_device rd;
    std::string scratch;
    int fd = -1;
    // Tries up to 16 random names. O_EXCL fails with EEXIST on a clash, which is retried; any
    // other error ends the save at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        // The 8 hex digits match the pattern that scratchOwner recognises.
        std::snprintf(suffix, sizeof suffix, ".%08x%s", unsigned(rd()), kScratchSuffix);
        scratch = target + suffix;
        // Mode 0600 holds until fchmod copies the original's mode.
        fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return noted(errno == EACCES || errno == EROFS || errno == EPERM ? IoError::ReadOnly
                                                                             : IoError::WriteFailed,
                scratch, errno);
    }
    if (fd < 0)
        return noted(IoError::WriteFailed, scratch, EEXIST);
    (void)::flock(fd, LOCK_EX | LOCK_NB);

    // The new file takes the original's owner (possible only with privileges; otherwise it is
    // ours anyway) and then its mode, so that set-id bits are not cleared by the owner change.
    (void)::fchown(fd, st.st_uid, st.st_gid);
    int err = 0;
    // The (err = errno, false) form records the errno of the first failing step and keeps ok
    // false. The && chain then skips every later step.
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0 || (err = errno, false);
    FdSink sink(fd);
    // produce writes the whole new content. If it returns false, err takes the sink's error, which
    // stays 0 when no write failed.
    ok = ok && (produce(sink) || (err = sink.error(), false));
    ok = ok && (::fsync(fd) == 0 || (err = errno, false));
    // rename replaces the target's directory entry in one step, so readers see either the old file
    // or the new one. Renaming onto the resolved path leaves symlinks that point at it intact.
    ok = ok && (::rename(scratch.c_str(), target.c_str()) == 0 || (err = errno, false));
    // On failure the scratch file is unlinked while its lock is still held.
    if (!ok)
        ::unlink(scratch.c_str());
    ::close(fd);
    if (!ok) {
        // Called only to set the failure text; the error code comes from the return below.
        if (err != 0)
            noted(0, scratch, err);
        return IoError::WriteFailed;
    }
    // Syncing the folder makes the rename itself durable. A failure here is ignored, because the
    // file has already been replaced.
    const int dfd = ::open(dirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return IoError::None;
}

} // namespace ondrel::tags
