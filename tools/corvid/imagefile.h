#pragma once

#include "tags/toolkit/bytes.h"

#include <stdexcept>
#include <string>

namespace corvid {

/// Raised when an image file cannot be written.
class ImageWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Writes bytes to path, replacing a file that is there: the bytes go to a new file beside it,
/// which is then renamed over path (a symbolic link at path is replaced, never followed, so nothing
/// is written outside path's folder). Throws ImageWriteError on failure, leaving no scratch file.
void WriteImageFile(const std::string& path, ondrel::tags::ByteSpan bytes);

} // namespace corvid
