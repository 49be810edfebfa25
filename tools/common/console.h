#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace ondrel::tools {

// Console output of the tools: one message per line on standard output, flushed at once so that a
// reader of the pipe sees every line even if the tool ends abruptly.

/// Where the lines of the calling thread go instead of standard output while a program runs a
/// tool's code in its own process; an empty sink gives standard output back.
using LineSink = std::function<void(std::string_view line)>;
void SetThreadLineSink(LineSink sink);

/// One line, as it is.
void PrintLine(std::string_view line);
/// One error line: "Error: " and the message.
void PrintError(std::string_view message);
/// The readable (demangled) name of an exception's class.
std::string ExceptionClassName(const std::exception& e);

/// The answer to "--version" or "-h"/"--help" given as the only argument: prints "TOOL VERSION" or
/// the help text on standard output and returns true (the tool then ends with exit code 0). Any
/// other command line returns false and prints nothing, so the tool's own usage messages stay as
/// they are. (A file really named "--help" is reached as "./--help".)
bool AnswerStandardOption(int argc, char** argv, std::string_view tool, std::string_view help);

} // namespace ondrel::tools
