// RIFF WAV: INFO items, bext and cart, chunk order, what is kept, and refused saves.
#include "savefaults.h"
#include "tags/riff/riffchunks.h"
#include "tags/riff/wavtag.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/source.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ondrel::tags;

namespace {

// The text's bytes, with no terminating zero.
Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Low byte first: 8000 becomes 0x40, 0x1F, 0, 0.
Bytes le32(std::uint32_t v)
{
    return { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24) };
}
// The low 32 bits come first.
Bytes le64(std::uint64_t v) { return cat({ le32(std::uint32_t(v)), le32(std::uint32_t(v >> 32)) }); }

// Chunk id, 32-bit little-endian data size, the data, then a zero pad byte when the size is odd;
// the size field leaves the pad out. "odd" makes 8 + 3 + 1 = 12 bytes.
Bytes chunk(std::string_view id, const Bytes& data)
{
    Bytes c = cat({ B(id), le32(std::uint32_t(data.size())), data });
    if (data.size() & 1)
        c.push_back(0);
    return c;
}

// A 16-byte PCM format chunk: format 1, 1 channel, 8000 Hz, 8000 bytes per second, block align 1,
// 8 bits.
const Bytes kFmt = chunk("fmt ", cat({ { 1, 0, 1, 0 }, le32(8000), le32(8000), { 1, 0, 8, 0 } }));
// Five data bytes, so the chunk ends with a pad byte.
const Bytes kData = chunk("data", { 9, 8, 7, 6, 5 });

// The RIFF size counts the four-byte form type plus the body.
Bytes riff(const Bytes& body, std::string_view type = "WAVE")
{
    return cat({ B("RIFF"), le32(std::uint32_t(4 + body.size())), B(type), body });
}

// Chunk ids in file order, with LIST shown with its list type. "DAMAGED" is added when parseRiff
// flags damage. An empty list means the parse failed.
std::vector<std::string> chunkIds(const Bytes& file)
{
    RiffLayout layout;
    std::vector<std::string> ids;
    MemorySource src(file);
    if (parseRiff(src, 0, layout)) {
        for (const auto& c : layout.chunks)
            ids.push_back(c.id == "LIST" ? "LIST/" + c.listType : c.id);
        if (layout.damaged)
            ids.push_back("DAMAGED");
    }
    return ids;
}

} // namespace

TEST(WavTag, InfoItemLayoutAndOrder)
{
    Bytes file = riff(cat({ kFmt, kData }));
    TWAVTag t;
    t.SetTextValue("INAM", "Song");
    // SaveToBytes replaces the buffer's contents, and the new INFO list goes in front of "fmt ".
    ASSERT_EQ(t.SaveToBytes(file), wavOk);
    // RIFF header, LIST (INFO, INAM of size 5: four letters, 0, pad byte), "fmt ", "data".
    EXPECT_EQ(file,
        riff(cat(
            { chunk("LIST", cat({ B("INFO"), B("INAM"), le32(5), B("Song"), { 0, 0 } })), kFmt, kData })));
    EXPECT_EQ(chunkIds(file), (std::vector<std::string> { "LIST/INFO", "fmt ", "data" }));

    TWAVTag back;
    ASSERT_EQ(back.LoadFromBytes(file), wavOk);
    EXPECT_TRUE(back.Loaded());
    EXPECT_EQ(back.GetText("INAM"), "Song");
    EXPECT_EQ(back.GetText("inam"), ""); // case matters

    // "ENCODING" is written as ENCO; an empty text is a single 0 byte and is written.
    TWAVTag e;
    // The name ENCODING is stored as the INFO id ENCO.
    e.SetTextValue("ENCODING", "tool");
    e.SetTextValue("ICMT", "");
    // Saved over the buffer that already holds an INAM list; the old INFO list is replaced, not
    // kept beside the new one.
    ASSERT_EQ(e.SaveToBytes(file), wavOk);
    ASSERT_EQ(back.LoadFromBytes(file), wavOk);
    ASSERT_EQ(back.Items().size(), 2u);
    EXPECT_EQ(back.Items()[0].Name, "ENCO");
    EXPECT_EQ(back.Items()[1].Data, Bytes({ 0 }));
    EXPECT_EQ(
        chunkIds(file), (std::vector<std::string> { "LIST/INFO", "fmt ", "data" })); // old INFO replaced
}

TEST(WavTag, TextEncoding)
{
    struct Case {
        const char* text;
        Bytes stored;
    };
    const Case cases[] = {
        { "Plain", B(std::string_view("Plain\0", 6)) },
        { "Caf\xC3\xA9 \xE2\x82\xAC", B(std::string_view("Caf\xE9 \x80\0", 7)) }, // fits Windows-1252
        { "\xE6\x97\xA5\xE6\x9C\xAC", B(std::string_view("\xE6\x97\xA5\xE6\x9C\xAC\0", 7)) }, // UTF-8
        // Windows-1252 bytes that would read back as other UTF-8 text are stored as UTF-8.
        { "\xC3\x83\xC2\xA9", B(std::string_view("\xC3\x83\xC2\xA9\0", 5)) },
    };
    for (const auto& c : cases) {
        // EncodeValue appends a terminating zero. It uses Windows-1252 when every character fits,
        // otherwise UTF-8.
        EXPECT_EQ(TWAVTag::EncodeValue(c.text), c.stored) << c.text;
        TWAVTag t;
        t.SetTextValue("INAM", c.text);
        Bytes file = riff(cat({ kFmt, kData }));
        ASSERT_EQ(t.SaveToBytes(file), wavOk);
        TWAVTag back;
        ASSERT_EQ(back.LoadFromBytes(file), wavOk);
        // Each value must read back unchanged, whichever encoding was chosen.
        EXPECT_EQ(back.GetText("INAM"), c.text);
    }
}

TEST(WavTag, OtherChunksAreKept)
{
    const Bytes adtl = chunk("LIST", cat({ B("adtl"), chunk("labl", cat({ le32(1), B("cue"), { 0 } })) }));
    const Bytes odd = chunk("afsp", B("odd"));
    const Bytes oldInfo = chunk("LIST", cat({ B("INFO"), chunk("IART", B(std::string_view("Old\0", 4))) }));
    // 610 bytes leave 8 bytes of coding history after the 602-byte fixed part of bext.
    const Bytes oldBext = chunk("bext", Bytes(610, 0x20));
    const Bytes trailing = B("trailing bytes");
    // The trailing bytes sit outside the RIFF chunk.
    Bytes file = cat({ riff(cat({ kFmt, oldBext, adtl, kData, odd, oldInfo })), trailing });

    TWAVTag t;
    ASSERT_EQ(t.LoadFromBytes(file), wavOk);
    EXPECT_EQ(t.GetText("IART"), "Old");
    ASSERT_TRUE(t.BEXT().HasContent());
    EXPECT_EQ(t.BEXT().CodingHistory.size(), 8u);

    // A fresh tag replaces INFO, bext and cart; the adtl list, odd chunks and trailing bytes stay.
    TWAVTag fresh;
    fresh.SetTextValue("INAM", "New");
    fresh.CART().TagText = B("tag text");
    // fresh has no bext, so the old bext goes. The new INFO and cart chunks come first, and the
    // old INFO list at the end is removed.
    ASSERT_EQ(fresh.SaveToBytes(file), wavOk);
    EXPECT_EQ(chunkIds(file),
        (std::vector<std::string> { "LIST/INFO", "cart", "fmt ", "LIST/adtl", "data", "afsp" }));
    const std::string s(file.begin(), file.end());
    EXPECT_NE(s.find(std::string(adtl.begin(), adtl.end())), std::string::npos);
    EXPECT_NE(s.find(std::string(odd.begin(), odd.end())), std::string::npos);
    EXPECT_EQ(s.substr(s.size() - trailing.size()), "trailing bytes");
    // The RIFF size plus its 8 header bytes covers the file up to the trailing bytes, which are
    // not counted.
    EXPECT_EQ(readU32le(&file[4]) + 8, file.size() - trailing.size());
    TWAVTag back;
    ASSERT_EQ(back.LoadFromBytes(file), wavOk);
    // The writer sets cart version 0101.
    EXPECT_EQ(back.CART().Version(), "0101");
    // TagText is stored with a terminating zero.
    EXPECT_EQ(back.CART().TagText, B(std::string_view("tag text\0", 9)));
    EXPECT_FALSE(back.BEXT().HasContent());

    // Same length in the same place: written in place (only the tag chunk's bytes change).
    back.SetTextValue("INAM", "Old");
    SavePlan plan;
    ASSERT_EQ(back.PlanSave(MemorySource(file), plan), 0);
    EXPECT_EQ(plan.kind, SavePlan::Kind::InPlace);
}

TEST(WavTag, Rf64NewChunksFollowDs64)
{
    // The data size field holds 0xFFFFFFFF; the real size, 5, is in ds64.
    const Bytes body = cat({ kFmt, B("data"), le32(0xFFFFFFFF), { 9, 8, 7, 6, 5, 0 } });
    // ds64 holds the 64-bit RIFF size (4 for WAVE, 36 for this chunk, plus the body), the data
    // size 5, the sample count 5 and a table count 0.
    const Bytes ds64 = chunk("ds64", cat({ le64(4 + 36 + body.size()), le64(5), le64(5), le32(0) }));
    Bytes file = cat({ B("RF64"), le32(0xFFFFFFFF), B("WAVE"), ds64, body });
    TWAVTag t;
    ASSERT_EQ(t.LoadFromBytes(file), wavOk);
    t.SetTextValue("INAM", "Big");
    ASSERT_EQ(t.SaveToBytes(file), wavOk);
    // ds64 stays first, and the new INFO list follows it.
    EXPECT_EQ(chunkIds(file), (std::vector<std::string> { "ds64", "LIST/INFO", "fmt ", "data" }));
    // The 64-bit RIFF size sits at offset 20: the 12-byte file header plus ds64's 8-byte chunk
    // header.
    const std::uint64_t riffSize = readU32le(&file[20]) | (std::uint64_t(readU32le(&file[24])) << 32);
    EXPECT_EQ(riffSize + 8, file.size());
    TWAVTag back;
    ASSERT_EQ(back.LoadFromBytes(file), wavOk);
    EXPECT_EQ(back.GetText("INAM"), "Big");
}

TEST(WavTag, RefusedFiles)
{
    TWAVTag t;
    t.SetTextValue("INAM", "x");
    const Bytes cut = [] {
        Bytes f = riff(cat({ kFmt, kData }));
        f.erase(f.end() - 4, f.end()); // the data chunk reaches past the end
        return f;
    }();
    // The ISTt chunk claims 1000000 bytes that are not there.
    const Bytes overrun = riff(cat({ kFmt, kData, B("ISTt"), le32(1000000) }));
    const std::pair<Bytes, int> cases[] = {
        { riff(cat({ kFmt, kData }), "AVI "), wavNotWave },
        { cat({ B("FORM"), le32(4), B("AIFF") }), wavNotRiff },
        { B("not a riff file at all"), wavNotRiff },
        { cut, wavDamaged },
        { overrun, wavDamaged },
    };
    // Each refused save leaves the buffer unchanged, and a load reports the same code.
    for (const auto& [data, code] : cases) {
        Bytes copy = data;
        EXPECT_EQ(t.SaveToBytes(copy), code);
        EXPECT_EQ(copy, data);
        TWAVTag load;
        EXPECT_EQ(load.LoadFromBytes(data), code);
    }
}

TEST(WavTag, FilesOnDisk)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    const std::string p = folder + "/a.wav";
    // 200000 bytes of data, more than the 100000-byte file size limit used below.
    Bytes pcm(200000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = std::uint8_t(i);
    const Bytes original = riff(cat({ kFmt, chunk("data", pcm) }));
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(original.data()), std::streamsize(original.size()));
    auto read = [&] {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    TWAVTag t;
    t.SetTextValue("INAM", "Song");
    // A missing file is reported and not created.
    EXPECT_EQ(t.SaveToFile(folder + "/missing.wav"), wavCannotWrite);
    EXPECT_FALSE(QFile::exists(dir.path() + "/missing.wav"));
    // Under a 100000-byte limit the write fails and the original stays intact.
    EXPECT_EQ(testutil::withFileSizeLimit(100000, [&] { return t.SaveToFile(p); }), wavNotWritten);
    EXPECT_EQ(read(), original);
    EXPECT_EQ(testutil::asUnprivilegedOnReadOnly(folder.c_str(), p.c_str(), [&] { return t.SaveToFile(p); }),
        wavCannotWrite);
    EXPECT_EQ(read(), original);
    // Only a.wav is left; no scratch file remains from the refused saves.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    ASSERT_EQ(t.SaveToFile(p), wavOk);
    const Bytes saved = read();
    // 26 bytes: LIST header 8, "INFO" 4, INAM header 8, five value bytes and a pad byte.
    EXPECT_EQ(saved.size(), original.size() + 26); // LIST, INFO, INAM and "Song", 0, pad

    // A RIFF size beyond 32 bits is refused (a sparse file of 4 GiB holds the data chunk).
    const std::string big = folder + "/big.wav";
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The header claims a RIFF size of 4 + 24 + 8 + dataSize + 1 = 0xFFFFFFFF, the most a 32-bit
    // field holds, so any added tag would go past it.
    const std::uint32_t dataSize = 0xFFFFFFFFu - 4 - 24 - 8 - 1;
    const Bytes head
        = cat({ B("RIFF"), le32(4 + 24 + 8 + dataSize + 1), B("WAVE"), kFmt, B("data"), le32(dataSize) });
    ASSERT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
    // ftruncate extends the file without writing the data, so it stays sparse.
    ASSERT_EQ(::ftruncate(fd, off_t(head.size()) + dataSize + 1), 0);
    ::close(fd);
    EXPECT_EQ(t.SaveToFile(big), wavTooLarge);
    ::unlink(big.c_str());
}

// Scratch files that killed saves left go when their file is saved, each name's own only, also when
// the folder's listing is remembered from an earlier save; a file a running save holds stays.
TEST(ScratchFiles, StaleOnesGoPerFile)
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    auto make = [&](const std::string& name) {
        FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    };
    auto exists = [&](const std::string& name) {
        return QFileInfo::exists(QString::fromStdString(folder + "/" + name));
    };
    for (const char* name : { "a.flac", "b.flac", "a.flac.0badf00d.ondrel-tmp", "a.flac.12345678.ondrel-tmp",
             "b.flac.cafebabe.ondrel-tmp", "a.flac.zzzzzzzz.ondrel-tmp", "xa.flac.0badf00d.ondrel-tmp",
             "b.flac.deadbeef.ondrel-tmp" })
        make(name);
    // A save of b.flac that is still writing holds its scratch file.
    const int held = ::open((folder + "/b.flac.deadbeef.ondrel-tmp").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // LOCK_NB makes the call fail at once instead of waiting if the lock were taken.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    // Removes a.flac's scratch files whose middle part is hexadecimal. The zzzzzzzz one, the one
    // for xa.flac and those for b.flac stay.
    removeStaleScratchFiles(folder + "/a.flac");
    EXPECT_FALSE(exists("a.flac.0badf00d.ondrel-tmp"));
    EXPECT_FALSE(exists("a.flac.12345678.ondrel-tmp"));
    EXPECT_TRUE(exists("a.flac.zzzzzzzz.ondrel-tmp"));
    EXPECT_TRUE(exists("xa.flac.0badf00d.ondrel-tmp"));
    EXPECT_TRUE(exists("b.flac.cafebabe.ondrel-tmp"));

    removeStaleScratchFiles(folder + "/b.flac"); // from the remembered listing
    EXPECT_FALSE(exists("b.flac.cafebabe.ondrel-tmp"));
    // The scratch file held under the lock is left alone.
    EXPECT_TRUE(exists("b.flac.deadbeef.ondrel-tmp"));
    ::close(held);
    EXPECT_TRUE(exists("a.flac") && exists("b.flac"));
}
