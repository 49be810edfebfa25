#pragma once

#include "tags/toolkit/bytes.h"

#include <string>

namespace ondrel::tags {

/// Image kinds told apart by their first bytes.
enum class ImageKind { Unknown, Jpeg, Png, Gif, Bmp };

/// The kind of an image from its magic bytes (FF D8, 89 "PNG", "GIF8", "BM").
ImageKind sniffImage(ByteSpan data);

/// "image/jpeg", "image/png", "image/gif", "image/bmp", or an empty text for Unknown.
std::string imageMime(ImageKind kind);

} // namespace ondrel::tags
