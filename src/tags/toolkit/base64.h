#pragma once

#include "tags/toolkit/bytes.h"

#include <string>
#include <string_view>

namespace ondrel::tags {

/// Base64 with the standard alphabet and "=" padding.
std::string base64Encode(ByteSpan data);
/// Decodes base64 (standard alphabet; padding optional; blanks and line breaks skipped). False when
/// another character appears or the length cannot be base64.
[[nodiscard]] bool base64Decode(std::string_view text, Bytes& out);

} // namespace ondrel::tags
