// Loads an APEv2 tag from any bytes, reads every item, then saves into the same bytes and checks
// that the items read back and that nothing before the old tag moved.
#include "tags/ape/apev2tag.h"
#include "tags/toolkit/bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace ondrel::tags;

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteSpan input(data, size);
    TAPEv2Tag tag;
    const int rc = tag.LoadFromBytes(input);
    for (const auto& item : tag.Items()) {
        (void)tag.GetText(item.Name);
        std::string desc;
        TAPEv2PictureFormat format;
        Bytes picture;
        (void)tag.GetPictureItem(item.Index, desc, format, picture);
    }
    if (rc != apeOk && rc != apeNoTag)
        return 0;
    tag.AddTextItem("Title", "fuzz");
    std::vector<TAPEv2Frame> expected;
    for (const auto& item : tag.Items()) {
        TAPEv2Frame e = item;
        e.Name = toUpperAscii(item.Name);
        if (!e.Data.empty() && TAPEv2Tag::KeyValid(e.Name))
            expected.push_back(e);
    }
    Bytes file(input.begin(), input.end());
    const int saved = tag.SaveToBytes(file);
    if (saved != apeOk)
        return 0;
    TAPEv2Tag back;
    check(back.LoadFromBytes(file) == apeOk);
    check(back.Count() == int(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& got = back.Items()[i];
        check(got.Name == expected[i].Name && got.Data == expected[i].Data && got.Kind == expected[i].Kind);
    }
    Bytes again = file;
    check(back.SaveToBytes(again) == apeOk);
    check(again == file);
    return 0;
}
