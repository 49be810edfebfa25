// APEv2: items, pictures, where a tag is written and which old tags are replaced.
#include "savefaults.h"
#include "tags/ape/apev2tag.h"
#include "tags/toolkit/text.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace ondrel::tags;

namespace {

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes le32(std::uint32_t v)
{
    return { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24) };
}

Bytes item(std::string_view key, std::string_view value, std::uint32_t flags = 0)
{
    return cat({ le32(std::uint32_t(value.size())), le32(flags), B(key), { 0 }, B(value) });
}

Bytes apeHeader(std::uint32_t version, std::uint32_t size, std::uint32_t count, std::uint32_t flags)
{
    return cat({ B("APETAGEX"), le32(version), le32(size), le32(count), le32(flags), Bytes(8, 0) });
}

// A tag as other writers make it: optional header, items, footer.
Bytes apeTag(const Bytes& items, std::uint32_t count, bool header = true, std::uint32_t version = 2000)
{
    const auto size = std::uint32_t(items.size() + 32);
    const std::uint32_t flags = header ? 0x80000000u : 0;
    return cat({ header ? apeHeader(version, size, count, flags | 0x20000000u) : Bytes(), items,
        apeHeader(version, size, count, flags) });
}

Bytes id3v1(std::string_view title)
{
    Bytes t(128, 0);
    std::memcpy(t.data(), "TAG", 3);
    std::memcpy(&t[3], title.data(), title.size());
    t[127] = 255;
    return t;
}

Bytes audio(std::size_t n = 2000)
{
    Bytes a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = std::uint8_t(i * 13 + 5);
    return a;
}

} // namespace

TEST(ApeRead, ItemsKindsAndText)
{
    const Bytes items = cat({ item("Title", "Song"), item("Artist", std::string_view("A\0B", 3)),
        item("Cover Art (Front)", std::string_view("Cover\0\x89PNG\r\n", 12), 2), item("Link", "http://x", 4),
        item("Key", "\xE9t\xE9") });
    TAPEv2Tag t;
    ASSERT_EQ(t.LoadFromBytes(cat({ audio(), apeTag(items, 5) })), apeOk);
    ASSERT_EQ(t.Count(), 4); // the locator item is skipped
    EXPECT_EQ(t.FieldIndex("Title"), 0);
    EXPECT_EQ(t.FieldIndex("TITLE"), -1); // exact
    EXPECT_EQ(t.GetText("TITLE"), "Song"); // ignoring case
    EXPECT_EQ(t.GetText("Artist"), "A\r\nB");
    EXPECT_EQ(t.GetText("Cover Art (Front)"), "BINARY 12 Byte");
    EXPECT_EQ(t.GetText("Key"), "\xC3\xA9t\xC3\xA9"); // not UTF-8: Windows-1252

    std::string desc;
    TAPEv2PictureFormat format;
    Bytes bytes;
    ASSERT_TRUE(t.GetPictureItem(2, desc, format, bytes));
    EXPECT_EQ(desc, "Cover");
    EXPECT_EQ(format, TAPEv2PictureFormat::PNG);
    EXPECT_EQ(bytes, B("\x89PNG\r\n"));

    // A picture item without bytes, and one without a description's end: no description, no kind.
    TAPEv2Tag odd;
    ASSERT_EQ(
        odd.LoadFromBytes(cat({ audio(),
            apeTag(cat({ item("Cover Art (Front)", "", 2), item("Cover Art (Back)", "GIF8", 2) }), 2) })),
        apeOk);
    ASSERT_EQ(odd.Count(), 2);
    ASSERT_TRUE(odd.GetPictureItem(0, desc, format, bytes));
    EXPECT_EQ(desc, "");
    EXPECT_EQ(format, TAPEv2PictureFormat::Unknown);
    EXPECT_TRUE(bytes.empty());
    ASSERT_TRUE(odd.GetPictureItem(1, desc, format, bytes));
    EXPECT_EQ(desc, "");
    EXPECT_EQ(format, TAPEv2PictureFormat::GIF);
    EXPECT_EQ(bytes, B("GIF8"));

    // Behind an ID3v1 tag; and a tag without header (version 1).
    EXPECT_EQ(t.LoadFromBytes(cat({ audio(), apeTag(items, 5), id3v1("x") })), apeOk);
    EXPECT_EQ(t.Count(), 4);
    EXPECT_EQ(t.LoadFromBytes(cat({ audio(), apeTag(item("Title", "Old"), 1, false, 1000) })), apeOk);
    EXPECT_EQ(t.GetText("Title"), "Old");
}

TEST(ApeRead, DamagedTags)
{
    const Bytes one = item("Title", "Song");
    Bytes overrun = apeTag(one, 1);
    overrun[32] = 200; // the value size runs past the footer
    Bytes sizeTooBig = cat({ apeHeader(2000, 5000, 1, 0x80000000u) });
    Bytes badHeader = apeTag(one, 1);
    badHeader[12] ^= 1; // the header's size disagrees with the footer's
    struct Case {
        const char* what;
        Bytes data;
        int code;
    };
    const Case cases[] = {
        { "no tag", audio(), apeNoTag },
        { "version 3000", cat({ audio(), apeTag(one, 1, true, 3000) }), apeBadVersion },
        { "unknown flags", cat({ audio(), apeHeader(2000, 32, 0, 0x00000100u) }), apeDamaged },
        { "value past the footer", cat({ audio(), overrun }), apeDamaged },
        { "size outside the file", sizeTooBig, apeDamaged },
        { "header does not match", cat({ audio(), badHeader }), apeDamaged },
        { "empty", {}, apeCannotOpen },
    };
    TAPEv2Tag t;
    for (const auto& c : cases)
        EXPECT_EQ(t.LoadFromBytes(c.data), c.code) << c.what;

    // The item count is not trusted: the items end at the footer.
    ASSERT_EQ(
        t.LoadFromBytes(cat({ audio(), apeTag(cat({ one, item("Album", "A") }), 0xFFFFFFF0u) })), apeOk);
    EXPECT_EQ(t.Count(), 2);
}

TEST(ApeWrite, LayoutAndPlacement)
{
    // Title and Comment into a file without tags: header, two items, footer; 64 + item bytes.
    const Bytes a = audio();
    Bytes file = a;
    TAPEv2Tag t;
    t.AddTextItem("Title", "Song");
    t.AddTextItem("Comment", "Nice");
    t.AddTextItem("Empty", "");
    ASSERT_EQ(t.SaveToBytes(file), apeOk);
    const Bytes items = cat({ item("TITLE", "Song"), item("COMMENT", "Nice") });
    EXPECT_EQ(file,
        cat({ a, apeHeader(2000, std::uint32_t(items.size() + 32), 2, 0xA0000000u), items,
            apeHeader(2000, std::uint32_t(items.size() + 32), 2, 0x80000000u) }));
    EXPECT_EQ(t.Count(), 2); // the empty item was dropped

    // Loading and adding a Title again keeps both.
    TAPEv2Tag again;
    ASSERT_EQ(again.LoadFromBytes(file), apeOk);
    again.AddTextItem("Title", "Second");
    ASSERT_EQ(again.SaveToBytes(file), apeOk);
    ASSERT_EQ(again.LoadFromBytes(file), apeOk);
    EXPECT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Items()[2].Name, "TITLE");
    EXPECT_EQ(std::search(file.begin(), file.end(), a.begin(), a.end()), file.begin());

    // Before an ID3v1 tag, which stays byte for byte at the end.
    const Bytes v1 = id3v1("Old title");
    file = cat({ a, v1 });
    ASSERT_EQ(t.SaveToBytes(file), apeOk);
    EXPECT_EQ(Bytes(file.end() - 128, file.end()), v1);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + std::ptrdiff_t(a.size())), a);

    // An old tag without header is replaced from its first item: no audio byte before it moves.
    file = cat({ a, apeTag(item("Title", "Old"), 1, false, 2000) });
    ASSERT_EQ(t.SaveToBytes(file), apeOk);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + std::ptrdiff_t(a.size())), a);
    EXPECT_EQ(
        std::string(file.begin() + std::ptrdiff_t(a.size()), file.begin() + std::ptrdiff_t(a.size()) + 8),
        "APETAGEX");
    TAPEv2Tag back;
    ASSERT_EQ(back.LoadFromBytes(file), apeOk);
    EXPECT_EQ(back.Count(), 2);

    // Pictures: description, 0, image bytes; keys written upper-case unless turned off; keys that
    // are not 2 to 255 printable ASCII characters are not written.
    TAPEv2Tag pic;
    pic.SetUpperCaseKeys(false);
    const int i = pic.AddPictureItem("Cover Art (Front)", B("\xFF\xD8\xFF"), "No description");
    pic.AddTextItem("X", "too short a key");
    file = a;
    ASSERT_EQ(pic.SaveToBytes(file), apeOk);
    ASSERT_EQ(back.LoadFromBytes(file), apeOk);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Items()[0].Name, "Cover Art (Front)");
    EXPECT_EQ(back.Items()[0].Kind, 2);
    EXPECT_EQ(back.Items()[0].Data, cat({ B("No description"), { 0 }, B("\xFF\xD8\xFF") }));
    EXPECT_EQ(i, 0);
}

TEST(ApeWrite, RefusedSavesChangeNothing)
{
    TAPEv2Tag t;
    Bytes file = audio();
    EXPECT_EQ(t.SaveToBytes(file), apeNoItems);
    t.AddTextItem("Title", "");
    EXPECT_EQ(t.SaveToBytes(file), apeNothingToWrite);

    TAPEv2Tag ok;
    ok.AddTextItem("Title", "New");
    Bytes reserved = apeTag(item("Title", "Old"), 1);
    reserved[reserved.size() - 1] = 1;
    Bytes headerless = apeTag(item("Title", "Old"), 1, false);
    headerless[0] = 0xF0; // the items do not run cleanly to the footer
    const std::pair<Bytes, int> cases[] = {
        { cat({ audio(), apeTag(item("Title", "Old"), 1, true, 3000) }), apeBadVersion },
        { cat({ audio(), reserved }), apeBadFooter },
        { cat({ audio(), apeHeader(2000, 32, 0, 0x00000100u) }), apeDamaged },
        { cat({ audio(), headerless }), apeDamaged },
    };
    for (const auto& [data, code] : cases) {
        Bytes copy = data;
        EXPECT_EQ(ok.SaveToBytes(copy), code);
        EXPECT_EQ(copy, data);
    }
}

TEST(ApeWrite, FilesOnDisk)
{
    QTemporaryDir dir;
    const std::string p = dir.path().toStdString() + "/a.wv";
    const Bytes a = audio(100000);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
    auto read = [&] {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    TAPEv2Tag t;
    t.AddTextItem("Title", "Song");
    EXPECT_EQ(t.SaveToFile(dir.path().toStdString() + "/missing.wv"), apeNotWritten);
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing.wv"));
    ASSERT_EQ(t.SaveToFile(p), apeOk);
    const Bytes before = read();

    // Same size: only the tag's bytes change.
    TAPEv2Tag edit;
    ASSERT_EQ(edit.LoadFromFile(p), apeOk);
    EXPECT_EQ(edit.FileName(), p);
    edit.DeleteItem(0);
    edit.AddTextItem("Title", "Tune");
    ASSERT_EQ(edit.SaveToFile(p), apeOk);
    const Bytes after = read();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + std::ptrdiff_t(a.size())), a);

    // A full disk while the tag grows, and a read-only file: nothing changes.
    edit.AddPictureItem("Cover Art (Front)", Bytes(5000, 0xD8), "");
    EXPECT_EQ(testutil::withFileSizeLimit(a.size() + 100, [&] { return edit.SaveToFile(p); }),
        apeNotWritten & 0xFFFF);
    EXPECT_EQ(read(), after);
    const std::string folder = dir.path().toStdString();
    EXPECT_EQ(testutil::asUnprivilegedOnReadOnly(
                  folder.c_str(), p.c_str(), [&] { return edit.SaveToFile(p) == apeNotWritten ? 1 : 0; }),
        1);
    EXPECT_EQ(read(), after);
    ASSERT_EQ(edit.SaveToFile(p), apeOk);
    EXPECT_GT(read().size(), after.size() + 5000);
}
