// quillon: moves an encoded file to its final name, the last command of every file of a job.
//
//   quillon FILE
//
// FILE is a UTF-8 text of three lines: the overwrite mode (1 add an index to the new name,
// 2 skip when the final name exists, 3 overwrite), the encoded file, the final file. A WavPack
// correction file beside the encoded file (same base name, ".wvc") moves with it.
//
// The move never leaves both files or neither: within a file system it is one rename; across file
// systems the data is copied beside the final name, flushed, renamed into place, and only then is
// the encoded file removed. With "skip" and an existing final file the encoded file is removed.
// Exit codes: 0 done (also skipped), 1 usage, 2 unreadable rename file, 3 malformed rename file,
// 4 encoded file missing, 5 the move failed.
#include "tags/toolkit/utf8locale.h"
#include "tools/common/console.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool exists(const std::string& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

std::string extensionOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return {};
    return path.substr(dot);
}

std::string withoutExtension(const std::string& path)
{
    return path.substr(0, path.size() - extensionOf(path).size());
}

// song.m4a -> song_1.m4a -> song_1_2.m4a, the same rule as the planner's "Add index to new files".
template <class Taken> std::string indexedName(std::string path, const Taken& taken)
{
    const std::string ext = extensionOf(path);
    for (int n = 1; taken(path); ++n)
        path = withoutExtension(path) + "_" + std::to_string(n) + ext;
    return path;
}

// Puts `from` at `to` unless something already is there (EEXIST then, and nothing changes).
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link never replaces; failing that, look and move.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool copyFile(const std::string& from, const std::string& to, std::string& error)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st { };
    ::fstat(in, &st);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        error = std::strerror(errno);
        ::close(in);
        return false;
    }
    std::vector<char> buf(1 << 20);
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
    }
    if (!ok)
        error = std::strerror(errno);
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// Moves one file. With replace, an existing `to` is replaced; without, it never is (the move
// fails with EEXIST in `err`).
bool moveFile(const std::string& from, const std::string& to, bool replace, std::string& error, int& err)
{
    err = 0;
    if (replace ? ::rename(from.c_str(), to.c_str()) == 0 : renameNoReplace(from, to))
        return true;
    if (errno != EXDEV) {
        err = errno;
        error = std::strerror(errno);
        return false;
    }
    // The scratch name is short whatever the final name is (a name may have at most 255 bytes).
    std::random_device rd;
    char scratchName[40];
    std::snprintf(scratchName, sizeof scratchName, ".quillon-%08x.part", unsigned(rd()));
    const auto slash = to.rfind('/');
    const std::string scratch = to.substr(0, slash + 1) + scratchName;
    if (!copyFile(from, scratch, error)
        || !(replace ? ::rename(scratch.c_str(), to.c_str()) == 0 : renameNoReplace(scratch, to))) {
        err = errno;
        if (error.empty())
            error = std::strerror(errno);
        ::unlink(scratch.c_str());
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

// The rename file: a regular file of at most 64 KiB (a few lines of paths), never a device or pipe.
bool readRenameFile(const char* path, std::string& text)
{
    constexpr std::size_t kMax = 64 * 1024;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= kMax;
    text.clear();
    char buf[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buf, std::size_t(n));
        ok = text.size() <= kMax; // a file that grew since it was looked at
    }
    ::close(fd);
    return ok;
}

std::string trimLineEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN); // a file size limit fails the copy instead of ending the program
    ondrel::tags::UseUtf8Locale();
    if (ondrel::tools::AnswerStandardOption(argc, argv, "quillon",
            "Usage: quillon RENAMEFILE\n\n"
            "Moves an encoded file to its final name. RENAMEFILE holds three UTF-8 lines: the\n"
            "overwrite mode (1 add an index to the new name, 2 skip when the final name exists,\n"
            "3 overwrite), the encoded file and the final file. A WavPack correction file (.wvc)\n"
            "beside the encoded file moves with it.\n\n"
            "Exit status: 0 done (also skipped), 1 usage, 2 unreadable rename file, 3 malformed\n"
            "rename file, 4 encoded file missing, 5 the move failed.\n\n"
            "  -h, --help   this text\n"
            "  --version    the version\n"))
        return 0;
    if (argc != 2) {
        std::printf("Usage: quillon RENAMEFILE\n");
        return 1;
    }
    std::string text;
    if (!readRenameFile(argv[1], text)) {
        std::printf("Error: cannot read the rename file %s (a regular file of at most 64 KiB)\n", argv[1]);
        return 2;
    }
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(trimLineEnd(line));
    if (lines.size() < 3 || lines[0].size() != 1 || lines[0][0] < '1' || lines[0][0] > '3' || lines[1].empty()
        || lines[2].empty() || lines[1][0] != '/' || lines[2][0] != '/') {
        std::printf("Error: the rename file %s is not a mode line and two absolute paths\n", argv[1]);
        return 3;
    }
    const int mode = lines[0][0] - '0';
    const std::string& out = lines[1];
    std::string final = lines[2];
    if (!exists(out)) {
        std::printf("Error: cannot find the encoded file %s\n", out.c_str());
        return 4;
    }
    if (out == final) {
        std::printf("%s is already in place.\n", final.c_str());
        return 0;
    }
    // A correction file moves with the encoded file, so its final name must be free as well.
    const std::string wvcFrom = withoutExtension(out) + ".wvc";
    const bool withWvc = exists(wvcFrom);
    auto wvcOf = [](const std::string& p) { return withoutExtension(p) + ".wvc"; };
    auto taken = [&](const std::string& p) { return exists(p) || (withWvc && exists(wvcOf(p))); };
    if (mode == 2 && taken(final)) {
        ::unlink(out.c_str());
        if (withWvc)
            ::unlink(wvcFrom.c_str());
        std::printf("%s already exists, so it is skipped.\n", final.c_str());
        return 0;
    }
    std::string error;
    int err = 0;
    for (int attempt = 0;; ++attempt) {
        if (mode == 1)
            final = indexedName(final, taken);
        // Only "overwrite" may replace a file; otherwise a name taken since the look is not replaced.
        if (moveFile(out, final, mode == 3, error, err))
            break;
        if (err == EEXIST && mode == 1 && attempt < 100)
            continue;
        if (err == EEXIST && mode == 2) {
            ::unlink(out.c_str());
            if (withWvc)
                ::unlink(wvcFrom.c_str());
            std::printf("%s already exists, so it is skipped.\n", final.c_str());
            return 0;
        }
        std::printf("Error: cannot move %s to %s: %s\n", out.c_str(), final.c_str(), error.c_str());
        return 5;
    }
    if (withWvc) {
        const std::string wvcTo = wvcOf(final);
        if (!moveFile(wvcFrom, wvcTo, mode == 3, error, err)) {
            std::printf("Error: cannot move %s to %s: %s\n", wvcFrom.c_str(), wvcTo.c_str(), error.c_str());
            return 5;
        }
    }
    std::printf("Renamed %s to %s\n", out.c_str(), final.c_str());
    return 0;
}
