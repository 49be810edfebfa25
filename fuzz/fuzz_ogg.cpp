// Fuzzes the Ogg page reader and the Opus/Vorbis comment reader, and the writer on what it accepts:
// a save that reports success must leave a file that loads again with the new fields.
#include "fuzz_support.h"
#include "tags/ogg/opustag.h"

#include <cstdlib>

using namespace ondrel::tags;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TOpusTag tag;
    const int rc = tag.LoadFromBytes(ByteSpan(data, size));
    for (int i = 0; i < int(tag.Comments.size()); ++i) {
        (void)tag.GetText(tag.Comments[std::size_t(i)].Name);
        TOpusVorbisCoverArtInfo info;
        Bytes picture;
        (void)tag.GetPictureComment(i, &picture, info);
    }
    if (rc != opusOk || size == 0)
        return 0;

    const std::string& path = fuzzsupport::scratchPath(".ogg");
    if (!fuzzsupport::writeScratch(path, data, size))
        return 0;
    tag.SetTextValue("TITLE", "fuzzed title");
    const std::uint8_t image[] = { 0x89, 'P', 'N', 'G', 1, 2, 3 };
    TOpusVorbisCoverArtInfo info;
    info.PictureType = 3;
    info.MimeType = "IMAGE/PNG";
    (void)tag.AddPictureComment(ByteSpan(image, sizeof image), info);
    const int saved = tag.SaveToFile(path);
    if (saved == opusOk) {
        TOpusTag back;
        if (back.LoadFromFile(path) != opusOk || back.GetText("TITLE") != "fuzzed title"
            || back.StreamKind != tag.StreamKind) {
            std::fprintf(stderr, "saved file does not read back\n");
            std::abort();
        }
    }
    ::unlink(path.c_str());
    return 0;
}
