#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/image.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tagger {

/// The cover image named by the tag-info file, read once before a writer stores it.
struct TCoverImage {
    enum class State {
        Missing, ///< no path, no such file, or not a regular file
        Unusable, ///< a regular file that is no image we embed (unknown magic bytes, empty, too large)
        Ready,
    };
    State state = State::Missing;
    ondrel::tags::Bytes data;
    ondrel::tags::ImageKind kind = ondrel::tags::ImageKind::Unknown;
    std::string mime; ///< from the magic bytes
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

/// The largest cover embedded.
inline constexpr std::uint64_t kMaxCoverSize = 16u << 20;

/// Raised when an existing cover file cannot be read.
class ImageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads the cover at path: only a regular file of at most kMaxCoverSize bytes whose magic bytes
/// name a JPEG, PNG, GIF or BMP image is Ready; its MIME type and pixel size come from its bytes.
/// Throws ImageReadError when the file exists but cannot be read.
TCoverImage PrepareCover(const std::string& path);

} // namespace tagger
