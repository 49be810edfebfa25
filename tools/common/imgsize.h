#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>

namespace ondrel::tools {

using tags::ByteSource;
using tags::ByteSpan;

/// Pixel size of a JPEG image: walks the marker segments from the start of image up to the first
/// baseline (C0) or extended sequential (C1) frame header and sets width and height from it. The walk
/// stops at a segment length below 2, at the start of scan, at the end of image and at the end of the
/// data; any other frame kind (progressive, lossless...) and anything that is no JPEG leave width and
/// height unchanged. Returns whether they were set.
bool ReadJpegDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height);
/// The same on a file, opened read-only.
bool ReadJpegDimensions(const std::string& path, std::uint16_t& width, std::uint16_t& height);

/// Pixel size of a PNG image: after the eight signature bytes, the low 16 bits of the IHDR width
/// (offset 18) and height (offset 22). Anything else leaves width and height unchanged.
bool ReadPngDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height);
bool ReadPngDimensions(const std::string& path, std::uint16_t& width, std::uint16_t& height);

/// Pixel size of a GIF image (the logical screen) or a BMP image (its info header); sizes that do not
/// fit 16 bits leave width and height unchanged.
bool ReadGifDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height);
bool ReadBmpDimensions(const ByteSource& src, std::uint16_t& width, std::uint16_t& height);

/// The size reader of the image's kind (found from its magic bytes) applied to data.
bool ReadImageDimensions(ByteSpan data, std::uint16_t& width, std::uint16_t& height);

} // namespace ondrel::tools
