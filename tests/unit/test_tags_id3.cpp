// ID3v2 and ID3v1: reading literal tags, the save placement rules, containers and failed saves.
#include "savefaults.h"
#include "tags/id3v1/id3v1tag.h"
#include "tags/id3v2/id3v2tag.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/text.h"

#include <QTemporaryDir>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>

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

Bytes syncsafe(std::uint32_t v)
{
    return { std::uint8_t((v >> 21) & 0x7F), std::uint8_t((v >> 14) & 0x7F), std::uint8_t((v >> 7) & 0x7F),
        std::uint8_t(v & 0x7F) };
}

Bytes be32(std::uint32_t v)
{
    return { std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v) };
}
Bytes le32(std::uint32_t v)
{
    return { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24) };
}
Bytes le64(std::uint64_t v) { return cat({ le32(std::uint32_t(v)), le32(std::uint32_t(v >> 32)) }); }

Bytes tagOf(int major, std::uint8_t flags, const Bytes& body)
{
    return cat({ B("ID3"), { std::uint8_t(major), 0, flags }, syncsafe(std::uint32_t(body.size())), body });
}
Bytes frame2(const char* id, const Bytes& c)
{
    const auto n = std::uint32_t(c.size());
    return cat({ B(id), { std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n) }, c });
}
Bytes frame3(const char* id, const Bytes& c, std::uint8_t status = 0, std::uint8_t format = 0)
{
    return cat({ B(id), be32(std::uint32_t(c.size())), { status, format }, c });
}
Bytes frame4(const char* id, const Bytes& c, std::uint8_t format = 0)
{
    return cat({ B(id), syncsafe(std::uint32_t(c.size())), { 0, format }, c });
}
Bytes latin1Text(std::string_view s) { return cat({ { 0 }, B(s) }); }

// Stand-in audio: MPEG-like sync bytes and a pattern, so that any misplaced write shows.
Bytes audio(std::size_t n = 3000)
{
    Bytes a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = std::uint8_t(i * 7 + 1);
    a[0] = 0xFF;
    a[1] = 0xFB;
    return a;
}

class Id3Files : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }
    std::string write(const std::string& name, const Bytes& data) const
    {
        const std::string p = path(name);
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return p;
    }
    static Bytes read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    QTemporaryDir m_dir;
};

std::uint32_t headerSize(const Bytes& file)
{
    return (file[6] << 21) | (file[7] << 14) | (file[8] << 7) | file[9];
}

} // namespace

// --- reading ---

TEST(Id3v2Read, FramesOfEachVersionDecode)
{
    // 2.4: TPE1 with two UTF-16 strings (each with its BOM) reads back joined with CR LF.
    const Bytes twoStrings = cat(
        { { 1 }, utf8ToUtf16("One", false, true), { 0, 0 }, utf8ToUtf16("Two", false, true), { 0, 0 } });
    TID3v2Tag t;
    ASSERT_EQ(t.LoadFromBytes(tagOf(4, 0, frame4("TPE1", twoStrings))), id3Ok);
    EXPECT_EQ(t.GetUnicodeText("TPE1"), "One\r\nTwo");

    // 2.2: three-character frames become their 2.3 names; PIC's format becomes a MIME type; an
    // identifier outside the table keeps its three characters and is never written.
    const Bytes pic = cat({ { 0 }, B("PNG"), { 3 }, B("desc"), { 0 }, { 0x89, 'P', 'N', 'G', 1, 2 } });
    const Bytes v22 = tagOf(2, 0,
        cat({ frame2("TT2", latin1Text("Title")), frame2("PIC", pic), frame2("XYZ", latin1Text("x")) }));
    ASSERT_EQ(t.LoadFromBytes(v22), id3Ok);
    EXPECT_EQ(t.MajorVersion(), 2);
    EXPECT_EQ(t.GetUnicodeText("TIT2"), "Title");
    const int apic = t.FrameIndex("APIC");
    ASSERT_GE(apic, 0);
    std::string mime, desc;
    int type = 0;
    Bytes bytes;
    ASSERT_TRUE(t.GetPictureFrame(apic, mime, type, desc, bytes));
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(type, 3);
    EXPECT_EQ(desc, "desc");
    EXPECT_EQ(bytes, Bytes({ 0x89, 'P', 'N', 'G', 1, 2 }));
    ASSERT_EQ(t.FrameCount(), 3);
    EXPECT_FALSE(t.Frame(2)->IDValid());

    // A 2.3 tag that switches to 2.2-style frames part-way keeps reading them.
    ASSERT_EQ(t.LoadFromBytes(tagOf(
                  3, 0, cat({ frame3("TALB", latin1Text("Album")), frame2("TT2", latin1Text("Late")) }))),
        id3Ok);
    EXPECT_EQ(t.GetUnicodeText("TALB"), "Album");
    EXPECT_EQ(t.GetUnicodeText("TIT2"), "Late");

    // Encodings: 0 is ISO-8859-1, 2 is UTF-16BE without BOM, 3 is UTF-8.
    const Bytes enc
        = cat({ frame3("TIT1", { 0, 0xE9 }), frame3("TIT2", cat({ { 2 }, utf8ToUtf16("Zoë", true) })),
            frame3("TIT3", cat({ { 3 }, B("\xE2\x82\xAC") })) });
    ASSERT_EQ(t.LoadFromBytes(tagOf(3, 0, enc)), id3Ok);
    EXPECT_EQ(t.GetUnicodeText("TIT1"), "\xC3\xA9");
    EXPECT_EQ(t.GetUnicodeText("TIT2"), "Zoë");
    EXPECT_EQ(t.GetUnicodeText("TIT3"), "\xE2\x82\xAC");
}

TEST(Id3v2Read, CommentsAndUserTextDecodePastTheirHeads)
{
    const Bytes norm = cat({ { 0 }, B("eng"), B("iTunNORM"), { 0 }, B(" 0000") });
    const Bytes user = cat({ { 1 }, B("eng"), utf8ToUtf16("", false, true), { 0, 0 },
        utf8ToUtf16("Nice", false, true), { 0, 0 } });
    const Bytes lyrics = cat({ { 3 }, B("deu"), { 0 }, B("La la") });
    const Bytes txxx = cat({ { 0 }, B("replaygain_track_gain"), { 0 }, B("-1.5 dB") });
    TID3v2Tag t;
    ASSERT_EQ(t.LoadFromBytes(tagOf(3, 0,
                  cat({ frame3("COMM", norm), frame3("COMM", user), frame3("USLT", lyrics),
                      frame3("TXXX", txxx) }))),
        id3Ok);
    EXPECT_EQ(t.GetUnicodeText("COMM"), "Nice"); // the comment without a description wins
    EXPECT_EQ(t.GetUnicodeComment("iTunNORM"), " 0000");
    EXPECT_EQ(t.GetUnicodeText("USLT"), "La la");
    EXPECT_EQ(t.GetUserText("REPLAYGAIN_TRACK_GAIN"), "-1.5 dB");
}

TEST(Id3v2Read, UnsynchronisationIsUndone)
{
    // 2.3: the whole tag (frame headers included) is unsynchronised.
    const Bytes content = { 0, 'a', 0xFF, 'b' };
    Bytes raw = frame3("TIT2", content);
    Bytes coded;
    for (auto c : raw) {
        coded.push_back(c);
        if (c == 0xFF)
            coded.push_back(0);
    }
    TID3v2Tag t;
    ASSERT_EQ(t.LoadFromBytes(tagOf(3, 0x80, coded)), id3Ok);
    EXPECT_EQ(t.GetUnicodeText("TIT2"),
        "a\xC3\xBF"
        "b");

    // 2.4: only the flagged frame; its size counts the stored (unsynchronised) bytes.
    const Bytes stored = { 0, 'x', 0xFF, 0x00, 0xE0 };
    ASSERT_EQ(t.LoadFromBytes(
                  tagOf(4, 0, cat({ frame4("TIT2", stored, 0x02), frame4("TALB", { 0, 0xFF, 0x00 }) }))),
        id3Ok);
    ASSERT_EQ(t.Frame(0)->Data, Bytes({ 0, 'x', 0xFF, 0xE0 }));
    EXPECT_FALSE(t.Frame(0)->Unsynchronisation);
    EXPECT_EQ(t.Frame(1)->Data, Bytes({ 0, 0xFF, 0x00 })); // not flagged: kept as it is

    // What is held is decoded, so a save writes no unsynchronisation flag.
    Bytes file = audio();
    ASSERT_EQ(t.SaveToBytes(file), id3Ok);
    EXPECT_EQ(file[5], 0);
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromBytes(file), id3Ok);
    EXPECT_EQ(back.Frame(0)->Data, Bytes({ 0, 'x', 0xFF, 0xE0 }));
}

TEST(Id3v2Read, DamageIsContained)
{
    TID3v2Tag t;
    struct Case {
        const char* what;
        Bytes data;
        int code;
    };
    const Bytes title = frame3("TIT2", latin1Text("T"));
    Bytes bigTag = tagOf(3, 0, title);
    bigTag[9] += 50; // the size reaches past the end of the file
    Bytes badSize = tagOf(3, 0, title);
    badSize[7] = 0x80; // not sync-safe
    const Case cases[] = {
        { "no tag", audio(), id3NoTag },
        { "version 5", tagOf(5, 0, title), id3BadVersion },
        { "tag larger than the file", bigTag, id3Damaged },
        { "size not sync-safe", badSize, id3Damaged },
        { "empty", {}, id3CannotOpen },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(t.LoadFromBytes(c.data), c.code) << c.what;
        EXPECT_EQ(t.FrameCount(), 0) << c.what;
    }
    // A v2.4 footer adds 10 bytes to the tag's length: without them in the file the tag is damaged.
    Bytes footerTag = tagOf(4, 0x10, title);
    EXPECT_EQ(t.LoadFromBytes(footerTag), id3Damaged);
    footerTag.insert(footerTag.end(), { '3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, std::uint8_t(title.size()) });
    EXPECT_EQ(t.LoadFromBytes(footerTag), id3Ok);
    EXPECT_EQ(t.GetUnicodeText("TIT2"), "T");

    // A frame larger than what is left ends the frames; the ones before it stay.
    const Bytes cut = cat({ title, B("TALB"), be32(500), { 0, 0 }, latin1Text("x") });
    ASSERT_EQ(t.LoadFromBytes(tagOf(3, 0, cut)), id3Ok);
    EXPECT_EQ(t.FrameCount(), 1);
    // A zero-sized frame is dropped and reading goes on; a 2.4 frame too short for its data-length
    // bytes is dropped.
    ASSERT_EQ(
        t.LoadFromBytes(tagOf(4, 0,
            cat({ frame4("TENC", {}), frame4("TENC", { 0 }, 0x01), frame4("TIT2", latin1Text("ok")) }))),
        id3Ok);
    ASSERT_EQ(t.FrameCount(), 1);
    EXPECT_EQ(t.GetUnicodeText("TIT2"), "ok");
}

TEST(Id3v2Read, V24SizesWrittenAsPlainNumbers)
{
    // Some writers stored 2.4 frame sizes as plain 32-bit numbers: 200 plain is 00 00 00 C8.
    Bytes text(200, 'a');
    text[0] = 0;
    const Bytes body = cat({ B("TIT2"), be32(200), { 0, 0 }, text, frame4("TALB", latin1Text("After")) });
    TID3v2Tag t;
    ASSERT_EQ(t.LoadFromBytes(tagOf(4, 0, body)), id3Ok);
    EXPECT_EQ(t.GetUnicodeText("TIT2").size(), 199u);
    EXPECT_EQ(t.GetUnicodeText("TALB"), "After");
}

TEST(Id3v2Read, CompressedFramesAreKeptNotDecoded)
{
    const Bytes stored = { 'z', 'l', 'i', 'b' };
    const Bytes body
        = cat({ frame3("TIT2", cat({ be32(40), stored }), 0, 0x80), frame3("TALB", latin1Text("A")) });
    TID3v2Tag t;
    ASSERT_EQ(t.LoadFromBytes(tagOf(3, 0, body)), id3Ok);
    ASSERT_TRUE(t.Frame(0)->Compression);
    EXPECT_EQ(t.Frame(0)->DataLength, 40u);
    EXPECT_EQ(t.GetUnicodeText("TIT2"), "");

    // Written back as it was read.
    Bytes file = audio();
    ASSERT_EQ(t.SaveToBytes(file), id3Ok);
    EXPECT_EQ(Bytes(file.begin() + 10, file.begin() + 10 + std::ptrdiff_t(body.size())), body);

    // New content replaces the old storage flags.
    t.SetUnicodeTextFrame("TIT2", "Plain");
    EXPECT_FALSE(t.Frame(0)->Compression);
    ASSERT_EQ(t.SaveToBytes(file), id3Ok);
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromBytes(file), id3Ok);
    EXPECT_EQ(back.GetUnicodeText("TIT2"), "Plain");
}

// --- writing ---

TEST(Id3v2Write, FrameContentsAsSpecified)
{
    TID3v2Tag t;
    t.SetUnicodeTextFrame("TIT2", "Ab");
    EXPECT_EQ(t.Frame(0)->Data, Bytes({ 1, 0xFF, 0xFE, 'A', 0, 'b', 0, 0, 0 }));
    t.SetUnicodeTextFrame("TIT2", "");
    EXPECT_EQ(t.Frame(0)->Data, Bytes({ 1, 0xFF, 0xFE, 0, 0 }));
    t.SetUnicodeCommentFrame("COMM", "x", "d", "eng");
    EXPECT_EQ(
        t.Frame(1)->Data, Bytes({ 1, 'e', 'n', 'g', 0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 'x', 0, 0, 0 }));
    const int pic = t.AddFrame("APIC");
    ASSERT_TRUE(t.SetPictureFrame(pic, "F", 3, "image/png", Bytes({ 9, 8 })));
    EXPECT_EQ(t.Frame(pic)->Data, cat({ { 1 }, B("image/png"), { 0, 3, 0xFF, 0xFE, 'F', 0, 0, 0, 9, 8 } }));
    EXPECT_FALSE(t.SetPictureFrame(99, "", 3, "", {}));

    // TYER holds the year of a full date.
    t.SetUnicodeTextFrame("TYER", "2021-05-03");
    EXPECT_EQ(t.GetUnicodeText("TYER"), "2021");
    t.SetUnicodeTextFrame("TYER", "3 May 1999");
    EXPECT_EQ(t.GetUnicodeText("TYER"), "1999");
    // Frames of the same identifier are kept by AddFrame; Set changes the first.
    t.AddFrame("TIT2");
    EXPECT_EQ(t.FrameIndex("TIT2"), 0);
}

TEST(Id3v2Write, SaveCodesBeforeTouchingTheFile)
{
    Bytes file = audio();
    const Bytes original = file;
    TID3v2Tag t;
    EXPECT_EQ(t.SaveToBytes(file), id3NoFrames);
    t.AddFrame("TIT2");
    EXPECT_EQ(t.SaveToBytes(file), id3NothingToWrite); // only an empty frame
    TID3v2Tag three;
    three.SetUnicodeTextFrame("TT2", "never written");
    EXPECT_EQ(three.SaveToBytes(file), id3NothingToWrite);
    TID3v2Tag v5;
    v5.SetUnicodeTextFrame("TIT2", "x");
    v5.SetVersion(5);
    EXPECT_EQ(v5.SaveToBytes(file), id3BadVersion);
    EXPECT_EQ(file, original);
    // A text frame set to an empty text is not empty and is written.
    t.SetUnicodeTextFrame("TIT2", "");
    EXPECT_EQ(t.SaveToBytes(file), id3Ok);
}

TEST_F(Id3Files, SaveRewritesThenWritesInPlace)
{
    const Bytes a = audio();
    const std::string p = write("song.mp3", a);
    TID3v2Tag t;
    t.SetUnicodeTextFrame("TIT2", "Song");
    ASSERT_EQ(t.SaveToFile(p), id3Ok);
    Bytes f = read(p);
    // Header, one frame of 13 content bytes, 4096 zero bytes, then all of the old file.
    const std::size_t tagLen = 10 + 10 + 13;
    ASSERT_EQ(f.size(), tagLen + 4096 + a.size());
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), Bytes({ 'I', 'D', '3', 3, 0, 0 }));
    EXPECT_EQ(headerSize(f), 10 + 13 + 4096u);
    EXPECT_TRUE(std::all_of(f.begin() + tagLen, f.begin() + tagLen + 4096, [](auto c) { return c == 0; }));
    EXPECT_EQ(Bytes(f.begin() + tagLen + 4096, f.end()), a);

    // Saving again writes in place: same size; an edit that fits the padding too.
    ASSERT_EQ(t.SaveToFile(p), id3Ok);
    EXPECT_EQ(read(p), f);
    t.SetUnicodeTextFrame("TPE1", "An artist");
    ASSERT_EQ(t.SaveToFile(p), id3Ok);
    Bytes g = read(p);
    ASSERT_EQ(g.size(), f.size());
    EXPECT_EQ(Bytes(g.end() - std::ptrdiff_t(a.size()), g.end()), a);

    // Growth beyond the padding rewrites with 4096 bytes of padding again.
    const int pic = t.AddFrame("APIC");
    t.SetPictureFrame(pic, "Front", 3, "image/jpeg", Bytes(6000, 0xAB));
    ASSERT_EQ(t.SaveToFile(p), id3Ok);
    Bytes h = read(p);
    EXPECT_EQ(headerSize(h) + 10, t.RenderedSize() + 4096);
    EXPECT_EQ(Bytes(h.end() - std::ptrdiff_t(a.size()), h.end()), a);

    // Shrinking by more than the padding allows rewrites too, so slack never grows beyond 4096.
    t.DeleteFrame(pic);
    ASSERT_EQ(t.SaveToFile(p), id3Ok);
    EXPECT_EQ(read(p).size(), t.RenderedSize() + 4096 + a.size());
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromFile(p), id3Ok);
    EXPECT_EQ(back.GetUnicodeText("TPE1"), "An artist");
}

TEST_F(Id3Files, FailedSavesLeaveTheFileAlone)
{
    TID3v2Tag t;
    t.SetUnicodeTextFrame("TIT2", "Title");
    // A missing file is not created; an empty file is refused.
    EXPECT_EQ(t.SaveToFile(path("missing.mp3")), id3CannotOpen);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("missing.mp3"))));
    EXPECT_EQ(t.SaveToFile(write("empty.mp3", {})), id3CannotOpen);
    // An existing tag that reaches past the end of the file is not replaced.
    Bytes damaged = tagOf(3, 0, frame3("TIT2", latin1Text("old")));
    damaged[9] += 100;
    const std::string d = write("damaged.mp3", damaged);
    EXPECT_EQ(t.SaveToFile(d), id3Damaged);
    EXPECT_EQ(read(d), damaged);

    // Prepare a file with a tag and padding for the in-place and rewrite cases.
    const std::string p = write("song.mp3", audio(200000));
    ASSERT_EQ(t.SaveToFile(p), id3Ok);
    const Bytes before = read(p);

    // Another save holds the lock.
    {
        TagFile other;
        ASSERT_EQ(other.open(p, true), IoError::None);
        EXPECT_EQ(t.SaveToFile(p), id3CannotOpen);
    }
    // Read-only.
    const std::string dir = m_dir.path().toStdString();
    EXPECT_EQ(testutil::asUnprivilegedOnReadOnly(dir.c_str(), p.c_str(), [&] { return t.SaveToFile(p); }),
        id3CannotOpen);
    EXPECT_EQ(read(p), before);

    // A full disk during an in-place write and during a rewrite.
    t.SetUnicodeTextFrame("TIT2", "Another title");
    EXPECT_EQ(testutil::withFileSizeLimit(20, [&] { return t.SaveToFile(p); }), id3NotWritten);
    EXPECT_EQ(read(p), before);
    const int pic = t.AddFrame("APIC");
    t.SetPictureFrame(pic, "", 3, "image/png", Bytes(9000, 1));
    EXPECT_EQ(testutil::withFileSizeLimit(100000, [&] { return t.SaveToFile(p); }), id3NotWritten);
    EXPECT_EQ(read(p), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 3); // no scratch file left
    ASSERT_EQ(t.SaveToFile(p), id3Ok);
}

// --- containers ---

namespace {

Bytes wavFile(const Bytes& extraChunks = {}, bool rf64 = false)
{
    const Bytes fmt = cat({ B("fmt "), le32(16), { 1, 0, 1, 0 }, le32(8000), le32(8000), { 1, 0, 8, 0 } });
    const Bytes data = cat({ B("data"), le32(5), { 1, 2, 3, 4, 5, 0 } });
    Bytes body = cat({ fmt, extraChunks, data });
    if (!rf64)
        return cat({ B("RIFF"), le32(std::uint32_t(4 + body.size())), B("WAVE"), body });
    const Bytes ds64 = cat({ B("ds64"), le32(28), le64(4 + 36 + body.size()), le64(5), le64(5), le32(0) });
    return cat({ B("RF64"), le32(0xFFFFFFFF), B("WAVE"), ds64, body });
}

} // namespace

TEST(Id3v2Containers, WaveChunkAppendedThenRewrittenInPlace)
{
    for (const bool rf64 : { false, true }) {
        Bytes file = wavFile({}, rf64);
        TID3v2Tag t;
        EXPECT_EQ(t.LoadFromBytes(file), id3NoTag);
        t.SetUnicodeTextFrame("TIT2", "In a chunk");
        ASSERT_EQ(t.SaveToBytes(file), id3Ok);
        EXPECT_EQ(t.ContainerKind(), rf64 ? TID3v2ContainerKind::Rf64 : TID3v2ContainerKind::RiffWave);
        // The "id3 " chunk ends the form; the sizes add up.
        const std::string s(file.begin(), file.end());
        const auto at = s.find("id3 ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_GT(at, s.find("data"));
        const std::uint64_t formSize = rf64
            ? (readU32le(&file[20]) | (std::uint64_t(readU32le(&file[24])) << 32))
            : readU32le(&file[4]);
        EXPECT_EQ(formSize + 8, file.size());
        EXPECT_EQ(s.substr(s.find("data") + 8, 5), "\x01\x02\x03\x04\x05");

        TID3v2Tag back;
        ASSERT_EQ(back.LoadFromBytes(file), id3Ok);
        EXPECT_EQ(back.GetUnicodeText("TIT2"), "In a chunk");
        // A small growth fits the padding: written in place. (A tag that shrinks so far that more
        // than 4096 bytes would be left over is rewritten with 4096 bytes of padding instead.)
        back.SetUnicodeTextFrame("TIT2", "In a chunk too");
        const std::size_t size = file.size();
        ASSERT_EQ(back.SaveToBytes(file), id3Ok);
        EXPECT_EQ(file.size(), size);
        ASSERT_EQ(t.LoadFromBytes(file), id3Ok);
        EXPECT_EQ(t.GetUnicodeText("TIT2"), "In a chunk too");
    }
    // A RIFF file that is not WAVE is refused.
    Bytes avi = wavFile();
    std::memcpy(&avi[8], "AVI ", 4);
    const Bytes original = avi;
    TID3v2Tag t;
    t.SetUnicodeTextFrame("TIT2", "x");
    EXPECT_EQ(t.SaveToBytes(avi), id3WrongForm);
    EXPECT_EQ(avi, original);
}

TEST(Id3v2Containers, AiffChunkGrowsWhereItIs)
{
    const Bytes comm = cat({ B("COMM"), be32(18), Bytes(18, 0) });
    const Bytes oldTag = tagOf(3, 0, frame3("TIT2", latin1Text("Old")));
    Bytes id3 = cat({ B("ID3 "), be32(std::uint32_t(oldTag.size())), oldTag });
    if (id3.size() & 1)
        id3.push_back(0);
    const Bytes ssnd = cat({ B("SSND"), be32(12), Bytes(12, 7) });
    const Bytes body = cat({ comm, id3, ssnd });
    Bytes file = cat({ B("FORM"), be32(std::uint32_t(4 + body.size())), B("AIFF"), body });

    TID3v2Tag t;
    ASSERT_EQ(t.LoadFromBytes(file), id3Ok);
    EXPECT_EQ(t.ContainerKind(), TID3v2ContainerKind::Aiff);
    EXPECT_EQ(t.GetUnicodeText("TIT2"), "Old");
    t.SetUnicodeTextFrame("TIT2", "A longer title than before");
    ASSERT_EQ(t.SaveToBytes(file), id3Ok);
    const std::string s(file.begin(), file.end());
    EXPECT_LT(s.find("ID3 "), s.find("SSND")); // the chunk kept its place
    EXPECT_EQ(readU32be(&file[4]) + 8, file.size());
    EXPECT_EQ(s.substr(s.size() - 12), std::string(12, '\x07'));
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromBytes(file), id3Ok);
    EXPECT_EQ(back.GetUnicodeText("TIT2"), "A longer title than before");
}

TEST(Id3v2Containers, DsfMetadataPointer)
{
    const Bytes fmt = cat({ B("fmt "), le64(52), Bytes(40, 0) });
    const Bytes data = cat({ B("data"), le64(12 + 16), Bytes(16, 0x69) });
    const std::uint64_t size = 28 + fmt.size() + data.size();
    Bytes file = cat({ B("DSD "), le64(28), le64(size), le64(0), fmt, data });

    TID3v2Tag t;
    EXPECT_EQ(t.LoadFromBytes(file), id3NoTag);
    t.SetUnicodeTextFrame("TIT2", "DSD");
    ASSERT_EQ(t.SaveToBytes(file), id3Ok);
    EXPECT_EQ(readU32le(&file[20]), size); // the pointer names the appended tag
    EXPECT_EQ(readU32le(&file[12]), file.size());
    TID3v2Tag back;
    ASSERT_EQ(back.LoadFromBytes(file), id3Ok);
    EXPECT_EQ(back.ContainerKind(), TID3v2ContainerKind::Dsf);
    EXPECT_EQ(back.GetUnicodeText("TIT2"), "DSD");

    // A pointer into the audio data is an error, for loading and for saving.
    Bytes bad = file;
    bad[20] = 40;
    bad[21] = bad[22] = bad[23] = 0;
    EXPECT_EQ(back.LoadFromBytes(bad), id3Damaged);
    const Bytes badCopy = bad;
    EXPECT_EQ(t.SaveToBytes(bad), id3Damaged);
    EXPECT_EQ(bad, badCopy);
}

// --- ID3v1 ---

TEST(Id3v1, FieldsTrackGenreAndLyrics)
{
    Bytes v1(128, 0);
    std::memcpy(v1.data(), "TAG", 3);
    std::memcpy(&v1[3], "Title   ", 8);
    std::memcpy(&v1[33], "Artist", 6);
    std::memcpy(&v1[63], "Album", 5);
    std::memcpy(&v1[93], "2004", 4);
    std::memcpy(&v1[97], "Comment", 7);
    v1[126] = 7;
    v1[127] = 50;
    const std::string lyrics = "LYRICSBEGININD00002"
                               "10LYR00005hello";
    char size[8];
    std::snprintf(size, sizeof size, "%06zu", lyrics.size());
    const Bytes file = cat({ audio(500), B(lyrics), B(size), B("LYRICS200"), v1 });

    TID3v1Tag t;
    ASSERT_EQ(t.LoadFromBytes(file), id3v1Ok);
    EXPECT_EQ(t.Title(), "Title");
    EXPECT_EQ(t.Artist(), "Artist");
    EXPECT_EQ(t.Album(), "Album");
    EXPECT_EQ(t.Year(), "2004");
    EXPECT_EQ(t.Comment(), "Comment");
    EXPECT_EQ(t.Track(), 7);
    EXPECT_EQ(t.GenreName(), "Darkwave");
    ASSERT_EQ(t.LyricsFrames().size(), 2u);
    EXPECT_EQ(t.LyricsFrames()[1].ID, "LYR");
    EXPECT_EQ(t.LyricsFrames()[1].Data, "hello");

    EXPECT_EQ(t.LoadFromBytes(audio()), id3v1NoTag);
    EXPECT_EQ(t.LoadFromFile("/nonexistent/file.mp3"), id3v1Missing);
}
