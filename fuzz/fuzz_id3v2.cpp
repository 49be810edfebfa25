// Loads ID3v2 (plain, RIFF, RF64, AIFF, DSF) and ID3v1 tags from any bytes, decodes every frame,
// then saves into the same bytes and checks that the tag reads back unchanged.
#include "tags/id3v1/id3v1tag.h"
#include "tags/id3v2/id3v2tag.h"

#include <cstddef>
#include <cstdint>

using namespace ondrel::tags;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

std::vector<const TID3v2Frame*> written(const TID3v2Tag& t)
{
    std::vector<const TID3v2Frame*> out;
    for (const auto& f : t.Frames()) {
        if (f.IDValid() && !f.Data.empty())
            out.push_back(&f);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteSpan input(data, size);
    TID3v1Tag v1;
    (void)v1.LoadFromBytes(input);

    TID3v2Tag tag;
    if (tag.LoadFromBytes(input) != id3Ok)
        return 0;
    for (int i = 0; i < tag.FrameCount(); ++i) {
        (void)tag.GetUnicodeText(tag.Frame(i)->IDText());
        std::string mime, desc;
        int type = 0;
        Bytes picture;
        (void)tag.GetPictureFrame(i, mime, type, desc, picture);
    }
    (void)tag.GetUnicodeText("COMM");
    (void)tag.GetUnicodeComment("iTunNORM");
    (void)tag.GetUserText("replaygain_track_gain");

    Bytes file(input.begin(), input.end());
    const int major = tag.MajorVersion() == 2 ? 3 : tag.MajorVersion();
    if (tag.SaveToBytes(file) != id3Ok)
        return 0;
    TID3v2Tag back;
    check(back.LoadFromBytes(file) == id3Ok);
    check(back.MajorVersion() == major);
    const auto a = written(tag);
    const auto b = written(back);
    check(a.size() == b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        check(a[i]->ID == b[i]->ID && a[i]->Data == b[i]->Data);
        check(a[i]->Compression == b[i]->Compression && a[i]->Encryption == b[i]->Encryption);
    }
    // Saving the tag just read again is done in place and changes nothing.
    Bytes again = file;
    check(back.SaveToBytes(again) == id3Ok);
    check(again == file);
    return 0;
}
