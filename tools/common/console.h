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

} // namespace ondrel::tools
