// Loads arbitrary bytes as an ASF file, edits the attributes and saves in memory; a file that saved
// must read back with what it was given and keep everything behind its header byte for byte.
#include "tags/asf/wmatag.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace ondrel::tags;

// Loads the input as an ASF tag, reads every attribute, then edits and saves in memory. Inputs
// that do not load or save are ignored; a saved file that breaks the round trip aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteSpan in(data, size);
    TWMATag tag;
    if (tag.LoadFromBytes(in) != wmaOk)
        return 0;
    for (const auto& f : tag.Attributes()) {
        (void)f->GetText();
        Bytes image;
        std::string mime, description;
        std::uint8_t type = 0;
        (void)tag.GetPictureAttribute(std::size_t(f->Index), image, mime, description, type);
    }
    (void)tag.GetTrackNumber();

    tag.SetTextValue("Title", "Fuzz");
    // Odd input sizes set the album to an empty text and even sizes set it to "Album".
    tag.SetTextValue("WM/AlbumTitle", size & 1 ? "" : "Album");
    // Sixteen bytes: the PNG signature and the start of an IHDR chunk. The final check compares
    // only the picture's length with sizeof png.
    static const std::uint8_t png[]
        = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R' };
    auto& pic = tag.AddAttribute("WM/Picture");
    // The attribute was just added, so refusing a picture on it is treated as a failure.
    if (!tag.SetPictureAttribute(std::size_t(pic.Index), ByteSpan(png, sizeof png), "Cover", 3, "image/png"))
        std::abort();

    Bytes file(in.begin(), in.end());
    // Reads bytes 16 to 19 as a little-endian number, the old header length. For example, 34 12 00
    // 00 gives 0x1234, which is 4660.
    const std::size_t oldHeader = std::size_t(std::uint64_t(data[16]) | std::uint64_t(data[17]) << 8
        | std::uint64_t(data[18]) << 16 | std::uint64_t(data[19]) << 24);
    if (tag.SaveToBytes(file) != wmaOk)
        return 0;
    const std::size_t newHeader = std::size_t(std::uint64_t(file[16]) | std::uint64_t(file[17]) << 8
        | std::uint64_t(file[18]) << 16 | std::uint64_t(file[19]) << 24);
    // Everything after the header must come through unchanged in both length and content, whatever
    // the new header grew or shrank to.
    if (file.size() - newHeader != size - oldHeader
        || !std::equal(file.begin() + std::ptrdiff_t(newHeader), file.end(), data + oldHeader))
        std::abort();

    TWMATag again;
    if (again.LoadFromBytes(file) != wmaOk)
        std::abort();
    bool title = false, picture = false;
    for (const auto& f : again.Attributes()) {
        // The title's name is matched without regard to case, while the picture's name must match
        // exactly.
        title = title || (equalsNoCase(f->Name, "Title") && f->GetText() == "Fuzz");
        Bytes image;
        std::string mime, description;
        std::uint8_t type = 0;
        if (f->Name == "WM/Picture"
            && again.GetPictureAttribute(std::size_t(f->Index), image, mime, description, type))
            picture = picture
                || (mime == "image/png" && description == "Cover" && type == 3 && image.size() == sizeof png);
    }
    if (!title || !picture)
        std::abort();
    return 0;
}
