// Fuzzes the FLAC metadata reader on native and Ogg FLAC input, and the writer on what it accepts:
// a save that reports success must leave a file that loads again with the new comment and picture.
#include "fuzz_support.h"
#include "tags/flac/flactag.h"

#include <cstdlib>
#include <cstring>

using namespace ondrel::tags;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFlacTag tag;
    const int rc = tag.LoadFromBytes(ByteSpan(data, size));
    (void)tag.IsValid();
    for (const auto& c : tag.Comments)
        (void)tag.GetText(c.Name);
    for (int i = 0; i < int(tag.PictureBlocks.size()); ++i) {
        TFlacTagCoverArtInfo info;
        Bytes picture;
        (void)tag.GetPictureInfo(i, info, &picture);
    }
    if (rc != flacOk || size == 0)
        return 0;

    const std::string& path = fuzzsupport::scratchPath(".flac");
    if (!fuzzsupport::writeScratch(path, data, size))
        return 0;
    tag.SetTextValue("TITLE", "fuzzed title");
    const int index = tag.AddPictureBlock();
    const std::uint8_t image[] = { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4 };
    TFlacTagCoverArtInfo info;
    info.PictureType = 3;
    info.MimeType = "image/jpeg";
    (void)tag.SetPictureBlock(index, ByteSpan(image, sizeof image), info);
    const int saved = tag.SaveToFile(path);
    if (saved == flacOk) {
        TFlacTag back;
        if (back.LoadFromFile(path) != flacOk || back.GetText("TITLE") != "fuzzed title"
            || back.PictureBlocks.empty()) {
            std::fprintf(stderr, "saved file does not read back\n");
            std::abort();
        }
    }
    ::unlink(path.c_str());
    return 0;
}
