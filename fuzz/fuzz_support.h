#pragma once
// Helpers shared by the tag fuzz targets: a scratch file on a memory file system.

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

/// A per-process scratch path, on /dev/shm when it exists.
inline const std::string& scratchPath(const char* suffix)
{
    static const std::string path = [suffix] {
        const char* dir = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/ondrel-fuzz-" + std::to_string(::getpid()) + suffix;
    }();
    return path;
}

/// Writes the bytes to path (replacing it); false on failure.
inline bool writeScratch(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < size) {
        const auto n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    return done == size;
}

} // namespace fuzzsupport
