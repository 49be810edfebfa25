#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace ondrel::tools {

// Console output of the tools: one message per line on standard output, flushed at once so that a
// reader of the pipe sees every line even if the tool ends abruptly.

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
