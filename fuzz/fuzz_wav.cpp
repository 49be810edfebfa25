// Loads the INFO, bext and cart chunks of a RIFF/RF64 WAVE from any bytes, saves a tag into it and
// checks that the tag reads back and that every other chunk is kept byte for byte.
#include "tags/id3v2/id3v2frame.h"
#include "tags/riff/riffchunks.h"
#include "tags/riff/wavtag.h"

#include <cstddef>
#include <cstdint>

using namespace ondrel::tags;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The chunks that a tag save must keep: everything but INFO lists, bext and cart.
std::vector<Bytes> keptChunks(const Bytes& file)
{
    std::vector<Bytes> out;
    MemorySource src(file);
    std::uint64_t start = 0;
    if (file.size() >= 10 && file[0] == 'I' && file[1] == 'D' && file[2] == '3')
        start = ID3v2TagLength(file);
    RiffLayout layout;
    if (!parseRiff(src, start, layout))
        return out;
    for (const auto& c : layout.chunks) {
        if (c.id == "bext" || c.id == "cart" || c.id == "ds64" || (c.id == "LIST" && c.listType == "INFO"))
            continue;
        Bytes b;
        (void)src.readAt(c.offset + 8, std::size_t(c.size), b);
        b.insert(b.begin(), c.id.begin(), c.id.end());
        out.push_back(b);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteSpan input(data, size);
    TWAVTag tag;
    const int rc = tag.LoadFromBytes(input);
    for (const auto& item : tag.Items())
        (void)tag.GetText(item.Name);
    (void)tag.BEXT().Description();
    (void)tag.CART().Title();
    if (rc != wavOk)
        return 0;
    tag.SetTextValue("INAM", "fuzz \xC3\xA9");
    Bytes file(input.begin(), input.end());
    const auto before = keptChunks(file);
    if (tag.SaveToBytes(file) != wavOk)
        return 0;
    TWAVTag back;
    check(back.LoadFromBytes(file) == wavOk);
    check(back.GetText("INAM") == "fuzz \xC3\xA9");
    check(back.Items().size() == tag.Items().size());
    check(keptChunks(file) == before);
    Bytes again = file;
    check(back.SaveToBytes(again) == wavOk);
    check(again == file);
    return 0;
}
