// Cover service answers from anywhere: the image address taken from one must never crash the
// parser, and the picture check must only ever pass JPEG and PNG data.
#include "core/coverservice.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString url = ParseAlbumInfoImageUrl(bytes);
    if (url.contains(QLatin1Char('\n')) || url.contains(QLatin1Char('\r')) || url != url.trimmed())
        __builtin_trap();
    (void)IsAllowedImageUrl(url);
    const CoverImageKind kind = CoverImageKindOf(bytes);
    if (kind == CoverImageKind::Jpeg && !bytes.startsWith("\xFF\xD8\xFF"))
        __builtin_trap();
    if (kind == CoverImageKind::Png && !bytes.startsWith("\x89PNG"))
        __builtin_trap();
    return 0;
}
