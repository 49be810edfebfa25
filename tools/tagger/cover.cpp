/*
 * Reads a cover image file into a TCoverImage for a writer to embed. The file is checked with stat
 * first, then opened, rechecked for size, read whole and sniffed by its magic bytes. Missing
 * covers a path that is empty, absent or not a regular file, Unusable covers files that exist but
 * are not embedded, and Ready means data, MIME type and dimensions are filled. Open failures other
 * than empty or absent files throw ImageReadError, as does a failed read.
 */
#include "cover.h"

#include "tags/toolkit/fileio.h"
#include "tools/common/imgsize.h"

#include <sys/stat.h>

namespace tagger {

using namespace ondrel::tags;
using namespace ondrel::tools;

TCoverImage PrepareCover(const std::string& path)
{
    TCoverImage cover;
    if (path.empty())
        return cover;
    struct stat st { };
    // A failed stat or a non-regular file leaves the state Missing; from here on the default
    // outcome is Unusable.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return cover;
    cover.state = TCoverImage::State::Unusable;
    // The limit is 16u << 20 = 16,777,216 bytes; a larger file stays Unusable without being
    // opened.
    if (std::uint64_t(st.st_size) > kMaxCoverSize)
        return cover;
    TagFile file;
    const IoError opened = file.open(path);
    switch (opened) {
    case IoError::None:
        break;
    // An empty file stays Unusable rather than Missing.
    case IoError::Empty:
        return cover;
    case IoError::NotFound:
    case IoError::NotRegular:
        cover.state = TCoverImage::State::Missing;
        return cover;
    default:
        throw ImageReadError("Cannot open file \"" + path + "\". " + ioErrorText(opened));
    }
    // The size is checked again on the open file, so a file that grew past the limit since stat is
    // not read.
    if (file.size() > kMaxCoverSize)
        return cover; // grew since it was looked at
    Bytes data;
    if (!file.readAt(0, std::size_t(file.size()), data))
        throw ImageReadError("Cannot read file \"" + path + "\".");
    cover.kind = sniffImage(data);
    if (cover.kind == ImageKind::Unknown)
        return cover;
    cover.mime = imageMime(cover.kind);
    (void)ReadImageDimensions(data, cover.width, cover.height);
    cover.data = std::move(data);
    cover.state = TCoverImage::State::Ready;
    return cover;
}

} // namespace tagger
