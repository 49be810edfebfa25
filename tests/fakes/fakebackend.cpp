// A stand-in backend for tests of the backend slots. It acts out its arguments in order:
//   --print TEXT         writes TEXT to stdout at once (escapes: \r \n \b \t \e \\)
//   --stderr TEXT        the same on stderr
//   --sleep MS           waits
//   --touch FILE         creates FILE (an output)
//   --write-pid FILE     writes its own process ID to FILE
//   --grandchild FILE    starts a child of its own that sleeps 60 s, and writes the child's ID to FILE
//   --argv-out FILE      writes every argument after "--" to FILE, each followed by a NUL byte
//   --signal N           raises signal N
//   --exit N             ends with exit code N (default 0)
//   --                   ends the actions; what follows is only data
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

static std::string unescape(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (*s != '\\' || !s[1]) {
            out += *s;
            continue;
        }
        ++s;
        switch (*s) {
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 'b':
            out += '\b';
            break;
        case 't':
            out += '\t';
            break;
        case 'e':
            out += '\x1b';
            break;
        default:
            out += *s;
        }
    }
    return out;
}

static void writeAll(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

static void writeFile(const char* path, const std::string& data)
{
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
}

int main(int argc, char** argv)
{
    int exitCode = 0;
    const char* argvOut = nullptr;
    int dataStart = argc;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--") {
            dataStart = i + 1;
            break;
        } else if (a == "--print") {
            writeAll(1, unescape(v));
            ++i;
        } else if (a == "--stderr") {
            writeAll(2, unescape(v));
            ++i;
        } else if (a == "--sleep") {
            ::usleep(useconds_t(std::atoi(v)) * 1000);
            ++i;
        } else if (a == "--touch") {
            writeFile(v, "output");
            ++i;
        } else if (a == "--write-pid") {
            writeFile(v, std::to_string(::getpid()));
            ++i;
        } else if (a == "--grandchild") {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::sleep(60);
                ::_exit(0);
            }
            writeFile(v, std::to_string(pid));
            ++i;
        } else if (a == "--argv-out") {
            argvOut = v;
            ++i;
        } else if (a == "--signal") {
            std::raise(std::atoi(v));
            ++i;
        } else if (a == "--exit") {
            exitCode = std::atoi(v);
            ++i;
        }
    }
    if (argvOut) {
        std::string data;
        for (int i = dataStart; i < argc; ++i) {
            data += argv[i];
            data += '\0';
        }
        writeFile(argvOut, data);
    }
    return exitCode;
}
