/*
 * Routes tool output line by line, either to a sink set for the calling thread or to standard
 * output, flushed after each line. PrintError and the "--version" answer go through PrintLine, so
 * they follow the same route. The help text is written straight to stdout. ExceptionClassName
 * demangles a typeid name.
 */
#include "tools/common/console.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>
#include <utility>

namespace ondrel::tools {

namespace {
    // Each thread has its own sink; an empty one means standard output.
    thread_local LineSink threadSink;
}

void SetThreadLineSink(LineSink sink) { threadSink = std::move(sink); }

void PrintLine(std::string_view line)
{
    if (threadSink) {
        threadSink(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintError(std::string_view message)
{
    std::string line = "Error: ";
    line += message;
    PrintLine(line);
}

bool AnswerStandardOption(int argc, char** argv, std::string_view tool, std::string_view help)
{
    if (argc != 2)
        return false;
    const std::string_view option = argv[1];
    if (option == "--version") {
        std::string line(tool);
        line += " ";
        line += ONDREL_VERSION;
        PrintLine(line);
        return true;
    }
    if (option == "-h" || option == "--help") {
        // This bypasses PrintLine, so the help text ignores the sink and gets no newline added.
        std::fwrite(help.data(), 1, help.size(), stdout);
        std::fflush(stdout);
        return true;
    }
    return false;
}

std::string ExceptionClassName(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    // If demangling fails, the mangled name is returned. The buffer from __cxa_demangle is
    // released with std::free.
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

} // namespace ondrel::tools
