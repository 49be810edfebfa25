/*
 * Tells an image's kind from its leading magic bytes and names its MIME type; each test checks the
 * length first, so short or empty data gives Unknown.
 */
#include "tags/toolkit/image.h"

namespace ondrel::tags {

ImageKind sniffImage(ByteSpan d)
{
    if (d.size() >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
        return ImageKind::Jpeg;
    if (d.size() >= 8 && d[0] == 0x89 && d[1] == 'P' && d[2] == 'N' && d[3] == 'G' && d[4] == 0x0D
        && d[5] == 0x0A && d[6] == 0x1A && d[7] == 0x0A)
        return ImageKind::Png;
    if (d.size() >= 6 && d[0] == 'G' && d[1] == 'I' && d[2] == 'F' && d[3] == '8'
        && (d[4] == '7' || d[4] == '9') && d[5] == 'a')
        return ImageKind::Gif;
    // Only the "BM" signature is tested; the 14-byte minimum is the size of a BMP file header, so
    // shorter data is never taken for one.
    if (d.size() >= 14 && d[0] == 'B' && d[1] == 'M')
        return ImageKind::Bmp;
    return ImageKind::Unknown;
}

std::string imageMime(ImageKind kind)
{
    switch (kind) {
    case ImageKind::Jpeg:
        return "image/jpeg";
    case ImageKind::Png:
        return "image/png";
    case ImageKind::Gif:
        return "image/gif";
    case ImageKind::Bmp:
        return "image/bmp";
    case ImageKind::Unknown:
        break;
    }
    // Unknown, and any value outside the enum, ends here with an empty text.
    return {};
}

} // namespace ondrel::tags
