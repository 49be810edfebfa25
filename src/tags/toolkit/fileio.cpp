#include "tags/toolkit/fileio.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::tags {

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

TagFile::TagFile(TagFile&& o) noexcept
    : m_fd(o.m_fd)
    , m_size(o.m_size)
    , m_path(std::move(o.m_path))
{
    o.m_fd = -1;
}

TagFile& TagFile::operator=(TagFile&& o) noexcept
{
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
    m_size = 0;
}

IoError TagFile::open(const std::string& path, bool forWrite)
{
    close();
    m_path = path;
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? IoError::NotFound : IoError::CannotOpen;
    if (!S_ISREG(st.st_mode))
        return IoError::NotRegular;
    if (st.st_size == 0)
        return IoError::Empty;
    if (forWrite && isMarkedReadOnly(st))
        return IoError::ReadOnly;
    const int fd = ::open(path.c_str(), (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        if (forWrite && (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY))
            return IoError::ReadOnly;
        return IoError::CannotOpen;
    }
    if (forWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return IoError::Locked;
    }
    m_fd = fd;
    m_size = std::uint64_t(st.st_size);
    return IoError::None;
}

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
    if (!pwriteAll(m_fd, data.data(), data.size(), offset) || ::fsync(m_fd) != 0)
        return IoError::WriteFailed;
    if (offset + data.size() > m_size)
        m_size = offset + data.size();
    return IoError::None;
}

IoError TagFile::truncate(std::uint64_t newSize)
{
    if (m_fd < 0 || ::ftruncate(m_fd, off_t(newSize)) != 0 || ::fsync(m_fd) != 0)
        return IoError::WriteFailed;
    m_size = newSize;
    return IoError::None;
}

IoError overwriteInPlace(TagFile& file, std::uint64_t offset, ByteSpan data)
{
    if (!file.isOpen() || offset > file.size() || data.size() > file.size() - offset)
        return IoError::WriteFailed;
    Bytes old;
    if (!file.readAt(offset, data.size(), old))
        return IoError::ReadFailed;
    if (file.writeAt(offset, data) == IoError::None)
        return IoError::None;
    (void)file.writeAt(offset, old);
    return IoError::WriteFailed;
}

std::string resolveLinks(const std::string& path)
{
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
            if (!pwriteAll(m_fd, data.data(), data.size(), m_pos))
                return false;
            m_pos += data.size();
            return true;
        }
        bool copyFrom(const TagFile& src, std::uint64_t offset, std::uint64_t length) override
        {
            if (offset > src.size() || length > src.size() - offset)
                return false;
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

    private:
        int m_fd;
        std::uint64_t m_pos = 0;
    };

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
        return IoError::NotFound;
    if (!S_ISREG(st.st_mode))
        return IoError::NotRegular;
    if (isMarkedReadOnly(st) || ::access(target.c_str(), W_OK) != 0)
        return IoError::ReadOnly;

    // A scratch name beside the target, created exclusively so that no other file is ever reused.
    std::random_device rd;
    std::string scratch;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.ondrel-tmp", unsigned(rd()));
        scratch = target + suffix;
        fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return errno == EACCES || errno == EROFS || errno == EPERM ? IoError::ReadOnly
                                                                       : IoError::WriteFailed;
    }
    if (fd < 0)
        return IoError::WriteFailed;

    // The new file takes the original's owner (possible only with privileges; otherwise it is
    // ours anyway) and then its mode, so that set-id bits are not cleared by the owner change.
    (void)::fchown(fd, st.st_uid, st.st_gid);
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    FdSink sink(fd);
    ok = ok && produce(sink);
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(scratch.c_str(), target.c_str()) != 0) {
        ::unlink(scratch.c_str());
        return IoError::WriteFailed;
    }
    const int dfd = ::open(dirOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return IoError::None;
}

} // namespace ondrel::tags
