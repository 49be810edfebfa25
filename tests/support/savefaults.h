#pragma once

// Faults for testing saves: a full disk (a file size limit with SIGXFSZ ignored) and a file the
// saving process may not write (run as "nobody" when the tests run as root).

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

/// Runs fn while no file may grow beyond `limit` bytes (SIGXFSZ ignored), as on a full disk.
inline int withFileSizeLimit(rlim_t limit, const std::function<int()>& fn)
{
    struct rlimit old { };
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    const int rc = fn();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return rc;
}

/// Makes `file` read-only (and its folder readable) and runs fn in a child process that has no
/// right to write it: as "nobody" when the tests run as root. Returns fn's result (0..255) or -1.
inline int asUnprivilegedOnReadOnly(const char* folder, const char* file, const std::function<int()>& fn)
{
    ::chmod(folder, 0755);
    ::chmod(file, 0444);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(254);
        ::_exit(fn() & 0xFF);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod(file, 0644);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace testutil
