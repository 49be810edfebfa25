#pragma once

namespace quillon {

/// Carries out one rename file (the mode line, the encoded file, the final file; see main.cpp),
/// prints what it did through the console output and returns the exit code.
int RunRenameFile(const char* renameFilePath);

} // namespace quillon
