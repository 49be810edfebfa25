#include "renamefile.h"

#include "tools/common/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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
    std::string indexedName(std::string path)
    {
        const std::string ext = extensionOf(path);
        for (int n = 1; exists(path); ++n)
            path = withoutExtension(path) + "_" + std::to_string(n) + ext;
        return path;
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

    // Moves one file; replaces `to` when it exists.
    bool moveFile(const std::string& from, const std::string& to, std::string& error)
    {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return true;
        if (errno != EXDEV) {
            error = std::strerror(errno);
            return false;
        }
        std::random_device rd;
        const std::string scratch = to + ".quillon-" + std::to_string(rd()) + ".part";
        if (!copyFile(from, scratch, error) || ::rename(scratch.c_str(), to.c_str()) != 0) {
            if (error.empty())
                error = std::strerror(errno);
            ::unlink(scratch.c_str());
            return false;
        }
        ::unlink(from.c_str());
        return true;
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
    std::ifstream f(renameFilePath, std::ios::binary);
    if (!f) {
        PrintLine("Error: cannot read the rename file " + std::string(renameFilePath));
        return 2;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    std::string text = ss.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(trimLineEnd(line));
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
    const std::string wvcFrom = withoutExtension(out) + ".wvc";
    if (exists(final)) {
        if (mode == 2) {
            ::unlink(out.c_str());
            ::unlink(wvcFrom.c_str());
            PrintLine(final + " already exists, so it is skipped.");
            return 0;
        }
        if (mode == 1)
            final = indexedName(final);
    }
    std::string error;
    if (!moveFile(out, final, error)) {
        PrintLine("Error: cannot move " + out + " to " + final + ": " + error);
        return 5;
    }
    if (exists(wvcFrom)) {
        const std::string wvcTo = withoutExtension(final) + ".wvc";
        if (!moveFile(wvcFrom, wvcTo, error)) {
            PrintLine("Error: cannot move " + wvcFrom + " to " + wvcTo + ": " + error);
            return 5;
        }
    }
    PrintLine("Renamed " + out + " to " + final);
    return 0;
}

} // namespace quillon
