// Loads arbitrary bytes as an MP4 file, edits the item list and saves it in memory; a file that
// saved must read back with the items it was given.
#include "tags/mp4/mp4tag.h"

#include <cstdint>
#include <cstdlib>

using namespace ondrel::tags;

static std::size_t itemsWithData(const TMP4Tag& tag)
{
    std::size_t n = 0;
    for (const auto& item : tag.Items())
        n += item->Datas.empty() ? 0 : 1;
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteSpan in(data, size);
    TMP4Tag lenient;
    (void)lenient.LoadFromBytes(in, false);

    TMP4Tag tag;
    const int r = tag.LoadFromBytes(in, true);
    (void)tag.GetTextAtom("\u00A9nam");
    (void)tag.GetGenre();
    std::uint16_t a = 0, b = 0;
    tag.GetTrack(a, b);
    for (const auto& item : tag.Items())
        for (const auto& d : item->Datas)
            (void)d.GetText();
    if (r != mp4Ok && r != mp4NoItems)
        return 0;

    tag.SetTextAtom("\u00A9nam", "Fuzz title");
    tag.SetGenre(size & 2 ? "rock" : "Fuzzcore");
    tag.SetTrack(3, 12);
    tag.SetFreeformText("com.apple.iTunes", "replaygain_track_gain", "-1.00 dB");
    tag.DefaultFreeSize = size & 4 ? 4096 : 0;
    Bytes file(in.begin(), in.end());
    if (tag.SaveToBytes(file, (size & 1) != 0) != mp4Ok)
        return 0;

    TMP4Tag again;
    if (again.LoadFromBytes(file, true) != mp4Ok)
        std::abort();
    if (again.GetTextAtom("\u00A9nam") != "Fuzz title" || itemsWithData(again) != itemsWithData(tag))
        std::abort();
    std::uint16_t t = 0, n = 0;
    again.GetTrack(t, n);
    if (t != 3 || n != 12 || again.GetFreeformText("com.apple.iTunes", "replaygain_track_gain") != "-1.00 dB")
        std::abort();
    // Saving the same items again must give a file of the same length when space may be reused.
    Bytes second = file;
    if (again.SaveToBytes(second, true) != mp4Ok || second.size() != file.size())
        std::abort();
    return 0;
}
