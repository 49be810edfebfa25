/*
 * Carries out one rename file. readRenameFile loads the text, and RunRenameFile checks the mode
 * line and the two absolute paths, then moves the encoded file and any .wvc file beside it through
 * moveFile. moveFile tries a rename first; across file systems (EXDEV) it copies to a scratch name
 * in the final folder, renames that into place, then removes the source. Modes 1 and 2 move
 * through renameNoReplace, so an existing name is never overwritten there. Mode 1 picks a free
 * indexed name and retries on EEXIST.
 */
#include "renamefile.h"

#include "tools/common/console.h"

#include <cerrno>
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

namespace quillon {

namespace {

    bool exists(const std::string& p)
    {
        struct stat st { };
        // lstat is used, so a dangling symbolic link still counts as existing.
        return ::lstat(p.c_str(), &st) == 0;
    }

    std::string extensionOf(const std::string& path)
    {
        const auto slash = path.rfind('/');
        const auto dot = path.rfind('.');
        // With dot == slash + 1 a hidden name such as "/music/.wav" has no extension. With no
        // slash, npos + 1 wraps to 0, so a bare ".wav" has none either.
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
        // n keeps counting and each new suffix is added to the last name. The loop ends only when
        // taken reports the name free.
        for (int n = 1; taken(path); ++n)
            path = withoutExtension(path) + "_" + std::to_string(n) + ext;
        return path;
    }

    // Puts `from` at `to` unless something already is there (EEXIST then, and nothing changes).
    bool renameNoReplace(const std::string& from, const std::string& to)
    {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // EINVAL or ENOSYS mean the flag or call is not supported. Any other error, EEXIST
        // included, is final.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without the flag: a hard link never replaces; failing that, look and move.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
        // The check-then-rename fallback is used only when hard links are refused as well.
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
        // O_EXCL makes the create fail if the scratch name exists. The copy keeps the source's
        // permission bits.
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
            // write may take only part of the buffer, so each read chunk is written in a loop.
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
        // close runs even when ok is already false, so the descriptor is always released.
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
        // The name is 22 characters, within the 40-byte buffer. A random 32-bit value in hex makes
        // a clash with another run unlikely, and copyFile's O_EXCL refuses a name that exists.
        std::snprintf(scratchName, sizeof scratchName, ".quillon-%08x.part", unsigned(rd()));
        const auto slash = to.rfind('/');
        // The final path is absolute, so slash is found. The scratch file then lies in the final
        // folder, which keeps the last rename within one file system.
        const std::string scratch = to.substr(0, slash + 1) + scratchName;
        if (!copyFile(from, scratch, error)
            || !(replace ? ::rename(scratch.c_str(), to.c_str()) == 0 : renameNoReplace(scratch, to))) {
            // err keeps the failing step's errno so the caller can tell EEXIST apart from other
            // failures.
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
        // O_NONBLOCK keeps open from waiting on a FIFO, which the S_ISREG test then rejects.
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

int RunRenameFile(const char* renameFilePath)
{
    using ondrel::tools::PrintLine;
    std::string text;
    if (!readRenameFile(renameFilePath, text)) {
        PrintLine("Error: cannot read the rename file " + std::string(renameFilePath)
            + " (a regular file of at most 64 KiB)");
        return 2;
    }
    // If the text starts with these three bytes, they are dropped so the mode line is parsed
    // without them.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    // getline splits on \n and trimLineEnd drops a trailing \r, so CRLF text parses too. Lines
    // after the third are ignored.
    while (std::getline(in, line))
        lines.push_back(trimLineEnd(line));
    // "3\n/tmp/a.wv\n/music/a.wv\n" passes. A mode of "10" or "0", a relative path, or a missing
    // line all fail with code 3.
    if (lines.size() < 3 || lines[0].size() != 1 || lines[0][0] < '1' || lines[0][0] > '3' || lines[1].empty()
        || lines[2].empty() || lines[1][0] != '/' || lines[2][0] != '/') {
        PrintLine("Error: the rename file " + std::string(renameFilePath)
            + " is not a mode line and two absolute paths");
        return 3;
    }
    const int mode = lines[0][0] - '0';
    const std::string& out = lines[1];
    std::string final = lines[2];
    if (!exists(out)) {
        PrintLine("Error: cannot find the encoded file " + out);
        return 4;
    }
    if (out == final) {
        PrintLine(final + " is already in place.");
        return 0;
    }
    // A correction file moves with the encoded file, so its final name must be free as well.
    const std::string wvcFrom = withoutExtension(out) + ".wvc";
    // withWvc is decided once, before any move. It also widens what taken treats as occupied.
    const bool withWvc = exists(wvcFrom);
    auto wvcOf = [](const std::string& p) { return withoutExtension(p) + ".wvc"; };
    auto taken = [&](const std::string& p) { return exists(p) || (withWvc && exists(wvcOf(p))); };
    // A skip removes the encoded file and its correction file and leaves the existing final file
    // as it was.
    if (mode == 2 && taken(final)) {
        ::unlink(out.c_str());
        if (withWvc)
            ::unlink(wvcFrom.c_str());
        PrintLine(final + " already exists, so it is skipped.");
        return 0;
    }
    std::string error;
    int err = 0;
    // Only mode 1 with EEXIST retries, each time picking a fresh indexed name. Attempts 0 to 100
    // make at most 101 moves before reporting an error.
    for (int attempt = 0;; ++attempt) {
        if (mode == 1)
            final = indexedName(final, taken);
        // Only "overwrite" may replace a file; otherwise a name taken since the look is not replaced.
        if (moveFile(out, final, mode == 3, error, err))
            break;
        if (err == EEXIST && mode == 1 && attempt < 100)
            continue;
        // Mode 2 gets here only when the final name was created after the taken check.
        if (err == EEXIST && mode == 2) {
            ::unlink(out.c_str());
            if (withWvc)
                ::unlink(wvcFrom.c_str());
            PrintLine(final + " already exists, so it is skipped.");
            return 0;
        }
        PrintLine("Error: cannot move " + out + " to " + final + ": " + error);
        return 5;
    }
    if (withWvc) {
        // The correction file follows the final base name: /music/a_1.wv gives /music/a_1.wvc.
        const std::string wvcTo = wvcOf(final);
        if (!moveFile(wvcFrom, wvcTo, mode == 3, error, err)) {
            PrintLine("Error: cannot move " + wvcFrom + " to " + wvcTo + ": " + error);
            return 5;
        }
    }
    PrintLine("Renamed " + out + " to " + final);
    return 0;
}

} // namespace quillon
