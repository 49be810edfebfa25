/*
 * Writes bytes to a path so that it never holds a half-written image. A scratch file is created
 * beside the target, given the usual create permissions, filled and flushed, then renamed over the
 * target. On any failure the scratch file is removed and ImageWriteError is thrown.
 */
#include "imagefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvid {

namespace {

    [[noreturn]] void fail(const std::string& path, int error)
    {
        throw ImageWriteError("Cannot create file \"" + path + "\". " + std::strerror(error));
    }

} // namespace

void WriteImageFile(const std::string& path, ondrel::tags::ByteSpan bytes)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "out/cover.jpg" the template is "out/.cover.jpg.XXXXXX". mkstemp fills in the Xs and
    // creates the file with owner-only permission.
    std::string scratch = folder + "." + name + ".XXXXXX";
    const int fd = ::mkstemp(scratch.data());
    if (fd < 0)
        fail(path, errno);
    // The umask can only be read by setting it, so it is set to 0 and restored at once. The file
    // then gets 0666 minus the mask, as a plain create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int error = 0;
    if (::fchmod(fd, 0666 & ~mask) != 0)
        error = errno;
    std::size_t done = 0;
    while (!error && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is taken as EIO, which ends the loop instead of spinning.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += std::size_t(n);
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(scratch.c_str(), path.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlink(scratch.c_str());
        fail(path, error);
    }
}

} // namespace corvid
