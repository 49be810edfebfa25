// Ogg page layout and the Opus/Vorbis comment header: reading, writing in place and by rewrite,
// and the cases where nothing may be written.
#include "oggcheck.h"
#include "testutil.h"

#include "tags/ogg/oggstream.h"
#include "tags/ogg/opustag.h"
#include "tags/toolkit/base64.h"
#include "tags/toolkit/text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ondrel::tags;
using oggcheck::bytesOf;
using oggcheck::page;

namespace {

// Turns the QByteArray from testutil::readFile into Bytes, so a file on disk can be compared byte
// for byte with the buffers the helpers below build.
Bytes readAll(const QString& path)
{
    const QByteArray b = testutil::readFile(path);
    return Bytes(b.begin(), b.end());
}

// ASSERT_TRUE needs a void function. On a failed write it returns from this helper only and marks
// the test failed, so the caller goes on and its later load fails as well.
void writeAll(const QString& path, const Bytes& b)
{
    ASSERT_TRUE(
        testutil::writeFile(path, QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()))));
}

// Lays out a comment header: the signature, a 32-bit little-endian vendor length and the vendor,
// the field count, then each field with its own length in front. For "test vendor" the vendor
// length is 11. The optional trailing byte 1 is the Vorbis framing bit; makeOpus passes false,
// makeVorbis true.
Bytes commentPacket(std::string_view signature, const std::string& vendor,
    const std::vector<std::string>& fields, bool framing)
{
    ByteWriter w;
    w.str(signature);
    w.u32le(std::uint32_t(vendor.size()));
    w.str(vendor);
    w.u32le(std::uint32_t(fields.size()));
    for (const auto& f : fields) {
        w.u32le(std::uint32_t(f.size()));
        w.str(f);
    }
    if (framing)
        w.u8(1);
    return w.take();
}

// Builds the 19-byte Opus identification header in the standard's field order: version 1, 2
// channels, pre-skip 312, 48000 Hz input rate, gain 0, mapping family 0. ReadsFieldsAndStreamFacts
// checks the 19 bytes and the 2 channels, and uses 312 in the expected duration.
Bytes opusHead()
{
    ByteWriter w;
    w.str("OpusHead");
    w.u8(1);
    w.u8(2);
    w.u16le(312);
    w.u32le(48000);
    w.u16le(0);
    w.u8(0);
    return w.take();
}

// Each byte is n*31 + i, truncated to 8 bits, so packets built with different n differ in content;
// for n = 1 the bytes run 31, 32, 33 and on.
Bytes audioPacket(int n, std::size_t size)
{
    Bytes p(size);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = std::uint8_t(n * 31 + int(i));
    return p;
}

/// A small Opus file: identification page, comment page, then `audioPages` pages of made-up packets.
Bytes makeOpus(const std::vector<std::string>& fields, int audioPages = 6, std::uint32_t serial = 0x1234)
{
    // The identification page is sequence 0, with flag 0x02 (the Ogg beginning-of-stream bit) and
    // granule 0; the comment page follows as sequence 1.
    Bytes f = page(serial, 0, 0x02, 0, { opusHead() });
    const auto c = page(serial, 1, 0, 0, { commentPacket("OpusTags", "test vendor", fields, false) });
    f.insert(f.end(), c.begin(), c.end());
    // Audio pages follow from sequence 2. Each holds a 100-byte and an 80-byte packet, and the
    // last one carries 0x04 (end of stream). Granules grow by 960 per page, so six pages end at
    // 5760.
    for (int i = 0; i < audioPages; ++i) {
        const auto a = page(serial, std::uint32_t(2 + i), i + 1 == audioPages ? 0x04 : 0,
            960u * std::uint32_t(i + 1), { audioPacket(i, 100), audioPacket(i + 100, 80) });
        f.insert(f.end(), a.begin(), a.end());
    }
    return f;
}

Bytes vorbisId()
{
    ByteWriter w;
    // The explicit length keeps the leading packet-type byte 1 in the 7-byte signature. The fields
    // after it follow the Vorbis identification header: version 0, 2 channels, 44100 Hz, three
    // bitrates, the blocksize byte and the framing byte.
    w.str(std::string_view("\x01vorbis", 7));
    w.u32le(0);
    w.u8(2);
    w.u32le(44100);
    w.u32le(0);
    w.u32le(128000);
    w.u32le(0);
    w.u8(0xB8);
    w.u8(1);
    return w.take();
}

/// A small Vorbis file: identification page, a page with the comment and setup packets, audio pages.
Bytes makeVorbis(const std::vector<std::string>& fields, std::size_t setupSize = 3000)
{
    const std::uint32_t serial = 77;
    Bytes f = page(serial, 0, 0x02, 0, { vorbisId() });
    // The setup packet is filler whose first byte is set to 5, the Vorbis setup packet type.
    // VorbisKeepsItsSetupPacketAndDropsPaddingField rebuilds it the same way to compare.
    Bytes setup = audioPacket(5, setupSize);
    setup[0] = 5;
    // The comment and setup packets share page 1, so a save has to take that page apart and carry
    // the setup packet over unchanged.
    const auto c = page(serial, 1, 0, 0,
        { commentPacket(std::string_view("\x03vorbis", 7), "Xiph vendor", fields, true), setup });
    f.insert(f.end(), c.begin(), c.end());
    // Four audio pages of one 200-byte packet each, with granules 1024 up to 4096 and end of
    // stream on the last.
    for (int i = 0; i < 4; ++i) {
        const auto a = page(serial, std::uint32_t(2 + i), i == 3 ? 0x04 : 0, 1024u * std::uint32_t(i + 1),
            { audioPacket(i, 200) });
        f.insert(f.end(), a.begin(), a.end());
    }
    return f;
}

// Reads pages in file order, whatever their serial, up to pageIndex and returns that page's lacing
// values. An empty vector means the buffer held fewer pages.
std::vector<std::uint8_t> lacingOf(const Bytes& pages, std::size_t pageIndex)
{
    MemorySource src(pages);
    TOGGStream s(src);
    OggPageHeader h;
    for (std::size_t i = 0; i <= pageIndex; ++i) {
        if (!s.ReadPage(h))
            return {};
    }
    return h.Lacing;
}

// QTemporaryDir removes the folder when the test ends. entries also lists hidden files, so a
// leftover scratch file whose name starts with a dot would still be counted.
struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST(OggPages, PacketLayoutFollowsTheSegmentRules)
{
    const Bytes opus = makeOpus({});
    MemorySource src(opus);
    TOGGStream stream(src);
    // The pages PacketToPages writes take the serial of the stream read here, 0x1234, as checked
    // below.
    ASSERT_TRUE(stream.HasTemplate());

    Bytes pages;
    // 10000 bytes are 39 full 255-byte segments plus a 55-byte tail. At 17 segments per page that
    // makes 17 + 17 + 6 segments on three pages, the first numbered with the sequence 1 passed in.
    EXPECT_EQ(stream.PacketToPages(Bytes(10000, 7), 1, pages), 3u);
    auto r = oggcheck::checkPages(pages);
    EXPECT_TRUE(r.ok()) << r.problems;
    EXPECT_EQ(lacingOf(pages, 0), std::vector<std::uint8_t>(17, 255));
    EXPECT_EQ(lacingOf(pages, 1), std::vector<std::uint8_t>(17, 255));
    EXPECT_EQ(lacingOf(pages, 2), (std::vector<std::uint8_t> { 255, 255, 255, 255, 255, 55 }));
    MemorySource ps(pages);
    TOGGStream s(ps);
    OggPageHeader h;
    ASSERT_TRUE(s.ReadPage(h));
    // The first page starts the packet in mid-stream, so it carries neither the continued nor the
    // beginning-of-stream flag.
    EXPECT_EQ(h.Flags, 0);
    EXPECT_EQ(h.Serial, 0x1234u);
    EXPECT_EQ(h.Sequence, 1u);
    EXPECT_EQ(h.Granule, ~std::uint64_t(0)); // no packet ends on it
    ASSERT_TRUE(s.ReadPage(h));
    // Pages two and three begin with the rest of the same packet, so each carries the continued
    // flag.
    EXPECT_EQ(h.Flags, TOGGStream::kContinued);
    ASSERT_TRUE(s.ReadPage(h));
    EXPECT_EQ(h.Flags, TOGGStream::kContinued);
    // The last page is the only one where the packet ends, and it gets granule 0.
    EXPECT_EQ(h.Granule, 0u);

    // A packet whose length is a multiple of 255 needs a closing 0 segment: 510 gives 255, 255, 0
    // and an empty packet gives a single 0. 254 ends in its one short segment.
    const struct {
        std::size_t length;
        std::vector<std::uint8_t> lastLacing;
    } cases[] = {
        { 510, { 255, 255, 0 } },
        { 0, { 0 } },
        { 254, { 254 } },
    };
    for (const auto& c : cases) {
        Bytes one;
        EXPECT_EQ(stream.PacketToPages(Bytes(c.length, 1), 0, one), 1u);
        EXPECT_EQ(lacingOf(one, 0), c.lastLacing) << c.length;
    }
    // PagesSize must predict PacketToPages' output size exactly. The lengths sit on both sides of
    // 255 and of one and two pages' worth: 4335 = 17 × 255, and 8670.
    for (const std::size_t n : { 0u, 1u, 254u, 255u, 4334u, 4335u, 4336u, 8670u, 8671u, 100000u }) {
        Bytes out;
        stream.PacketToPages(Bytes(n, 3), 0, out);
        EXPECT_EQ(out.size(), TOGGStream::PagesSize(n)) << n;
    }
}

TEST(OggPages, TwoPacketsShareThePageWhereTheFirstEnds)
{
    const Bytes opus = makeOpus({});
    MemorySource src(opus);
    TOGGStream stream(src);
    Bytes pages;
    // The 5000-byte packet is 19 full segments and a 155-byte one. Seventeen fill page 0. Page 1
    // takes 255, 255, 155, then the 600-byte packet as 255, 255, 90, so both packets end there.
    EXPECT_EQ(stream.PacketsToPages(Bytes(5000, 1), Bytes(600, 2), 1, pages), 2u);
    EXPECT_EQ(lacingOf(pages, 1), (std::vector<std::uint8_t> { 255, 255, 155, 255, 255, 90 }));

    // A second packet that cannot share the page goes on over further pages.
    Bytes big;
    // Page 0 holds the 100-byte packet's one segment and 254 segments of the 70000-byte packet,
    // which makes 255 lacing values, the most an Ogg page header can carry.
    const auto n = stream.PacketsToPages(Bytes(100, 1), Bytes(70000, 2), 1, big);
    EXPECT_EQ(lacingOf(big, 0).size(), 255u);
    auto r = oggcheck::checkPages(big);
    EXPECT_TRUE(r.ok()) << r.problems;
    // checkPages counts the pages in the buffer; that count must equal what PacketsToPages
    // returned.
    EXPECT_EQ(std::size_t(r.pages), std::size_t(n));
    OggPacketReader reader(stream, 0, 1 << 20);
    MemorySource bs(big);
    TOGGStream s2(bs);
    // Reading the pages back for serial 0x1234 joins the split segments into the two original
    // packets.
    OggPacketReader rd(s2, 0x1234, 1 << 20);
    Bytes p1, p2;
    ASSERT_TRUE(rd.NextPacket(p1));
    ASSERT_TRUE(rd.NextPacket(p2));
    EXPECT_EQ(p1, Bytes(100, 1));
    EXPECT_EQ(p2, Bytes(70000, 2));
}

TEST(OggPages, ChecksumMatchesTheStandard)
{
    // Needs the external corpus; without it the test is skipped rather than failed.
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    // A page written by another program carries the standard checksum.
    const Bytes file = readAll(testutil::corpusDir() + "/empty.ogg");
    ASSERT_FALSE(file.empty());
    const auto r = oggcheck::checkPages(file);
    EXPECT_TRUE(r.ok()) << r.problems;
    EXPECT_EQ(r.pages, 3);
}

TEST(OpusTag, ReadsFieldsAndStreamFacts)
{
    TOpusTag tag;
    // Names are stored in upper case. "novalue" has no '=' and is dropped, which leaves three
    // fields. Both ARTIST fields stay, and the first one answers GetText and FieldIndex.
    const Bytes file = makeOpus({ "title=Hello", "Artist=Someone", "novalue", "ARTIST=Second" });
    ASSERT_EQ(tag.LoadFromBytes(file), opusOk);
    EXPECT_EQ(tag.StreamKind, TOpusStreamKind::Opus);
    EXPECT_EQ(tag.VendorString, "test vendor");
    ASSERT_EQ(tag.Comments.size(), 3u);
    EXPECT_EQ(tag.Comments[0].Name, "TITLE");
    EXPECT_EQ(tag.GetText("artist"), "Someone");
    EXPECT_EQ(tag.FieldIndex("Artist"), 1);
    EXPECT_EQ(tag.FieldIndex("missing"), -1);
    EXPECT_EQ(tag.OpusHead().size(), 19u);
    EXPECT_EQ(tag.Channels(), 2);
    // The last granule 6 × 960 = 5760, minus the pre-skip 312, over 48000 Hz: 5448 / 48000 =
    // 0.1135 s.
    EXPECT_NEAR(tag.Duration(), (6 * 960 - 312) / 48000.0, 1e-9);

    TOpusTag vorbis;
    // The same class reads a Vorbis stream and takes the sample rate from the Vorbis
    // identification header.
    ASSERT_EQ(vorbis.LoadFromBytes(makeVorbis({ "TITLE=V" })), opusOk);
    EXPECT_EQ(vorbis.StreamKind, TOpusStreamKind::Vorbis);
    EXPECT_EQ(vorbis.GetText("title"), "V");
    EXPECT_EQ(vorbis.SampleRate(), 44100);
}

TEST(OpusTag, DamagedInputEndsTheLoadQuietly)
{
    // A field count far beyond the data, a vendor length beyond the packet, a file cut short.
    Bytes huge = makeOpus({ "A=1" });
    TOpusTag tag;
    {
        Bytes f = page(1, 0, 2, 0, { opusHead() });
        ByteWriter w;
        w.str("OpusTags");
        w.u32le(0);
        // The field count claims 0xFFFFFFFF fields but only one follows. The load keeps the field
        // it could read and still reports opusOk.
        w.u32le(0xFFFFFFFF);
        w.u32le(3);
        w.str("A=1");
        const auto c = page(1, 1, 0, 0, { w.take() });
        f.insert(f.end(), c.begin(), c.end());
        ASSERT_EQ(tag.LoadFromBytes(f), opusOk);
        EXPECT_EQ(tag.GetText("A"), "1");
    }
    {
        Bytes f = page(1, 0, 2, 0, { opusHead() });
        ByteWriter w;
        w.str("OpusTags");
        // The vendor length runs far past the end of the packet; the load still succeeds, with no
        // fields.
        w.u32le(0x7FFFFFFF);
        const auto c = page(1, 1, 0, 0, { w.take() });
        f.insert(f.end(), c.begin(), c.end());
        EXPECT_EQ(tag.LoadFromBytes(f), opusOk);
        // tag held A=1 from the block above, so the empty list also shows that each load starts
        // from cleared fields.
        EXPECT_TRUE(tag.Comments.empty());
    }
    // Truncated input, down to an empty buffer, makes the load fail with opusFailed rather than
    // return partial data.
    for (std::size_t cut : { 0u, 10u, 30u, 60u, 100u }) {
        const Bytes part(huge.begin(), huge.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(tag.LoadFromBytes(part), opusFailed) << cut;
    }
    EXPECT_EQ(tag.LoadFromBytes(bytesOf("not an ogg file at all")), opusFailed);
}

TEST(OpusTag, PicturesAreStoredAsFlacPictureStructures)
{
    TOpusTag tag;
    TOpusVorbisCoverArtInfo info;
    info.PictureType = 3;
    info.MimeType = "IMAGE/JPEG";
    info.Description = "Cover";
    info.Width = 640;
    info.Height = 480;
    info.ColourDepth = 24;
    const Bytes image(1536, 0xAB);
    // The first picture on an empty tag gets index 0. Its Comments entry stores the base64 text of
    // a FLAC picture block.
    const int index = tag.AddPictureComment(image, info);
    ASSERT_EQ(index, 0);
    EXPECT_EQ(tag.Comments[0].Name, "METADATA_BLOCK_PICTURE");

    Bytes raw;
    // Decoding the field gives the FLAC picture structure: a big-endian 32-bit type, the MIME type
    // and description each with a length in front, then width and height.
    ASSERT_TRUE(base64Decode(toString(tag.Comments[0].Data), raw));
    ByteReader r(raw);
    EXPECT_EQ(r.u32be(), 3u);
    EXPECT_EQ(r.str(r.u32be()), "image/jpeg"); // stored in lower case
    EXPECT_EQ(r.str(r.u32be()), "Cover");
    EXPECT_EQ(r.u32be(), 640u);
    EXPECT_EQ(r.u32be(), 480u);

    TOpusVorbisCoverArtInfo back;
    Bytes picture;
    // GetPictureComment reverses the encoding and reports the image length as DataSize.
    ASSERT_TRUE(tag.GetPictureComment(0, &picture, back));
    EXPECT_EQ(picture, image);
    EXPECT_EQ(back.MimeType, "image/jpeg");
    EXPECT_EQ(back.DataSize, 1536u);
    // 32 + 10 + 5 + 1536 bytes are 2112 base64 characters.
    EXPECT_EQ(tag.GetText("metadata_block_picture"), "COVER ART BINARY 2.06 KB");
    // Appends a second picture field whose text is 12 base64 characters; GetText still describes
    // the first such field.
    tag.Comments.push_back({ "METADATA_BLOCK_PICTURE", TOpusTagFrame::KindPicture, Bytes(12, 'A'), 1 });
    EXPECT_EQ(tag.GetText("metadata_block_picture"), "COVER ART BINARY 2.06 KB");
    tag.DeleteFrame(0);
    // Once the first is deleted, GetText describes the remaining one. The size shown is the length
    // of the stored text, 12, just as 2112 characters gave 2.06 KB.
    EXPECT_EQ(tag.GetText("metadata_block_picture"), "COVER ART BINARY 12 Byte");
    tag.DeleteFrame(0);

    // An empty image is refused with -1 and adds nothing. The list is empty because both pictures
    // were deleted.
    EXPECT_EQ(tag.AddPictureComment({}, info), -1);
    EXPECT_TRUE(tag.Comments.empty());
}

TEST(OpusTag, SetTextValueAppendsAlsoAnEmptyField)
{
    Folder d;
    const QString path = d.path("a.opus");
    writeAll(path, makeOpus({ "TITLE=Old" }));
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    // The existing TITLE is replaced rather than added, so after the empty EMPTY field the count
    // is 2.
    tag.SetTextValue("title", "New");
    tag.SetTextValue("Empty", "");
    EXPECT_EQ(tag.Comments.size(), 2u);
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);

    TOpusTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), opusOk);
    ASSERT_EQ(back.Comments.size(), 2u);
    EXPECT_EQ(back.GetText("TITLE"), "New");
    EXPECT_EQ(back.Comments[1].Name, "EMPTY");
    EXPECT_TRUE(back.Comments[1].Data.empty());
    const Bytes file = readAll(path);
    // std::end minus one leaves out the literal's terminating zero, so the search looks for
    // exactly the six characters EMPTY= in the saved file.
    EXPECT_NE(
        std::search(file.begin(), file.end(), std::begin("EMPTY="), std::end("EMPTY=") - 1), file.end());
}

TEST(OpusTag, SameSizeHeaderIsWrittenInPlace)
{
    Folder d;
    const QString path = d.path("same.opus");
    const Bytes before = makeOpus({ "TITLE=Alpha" });
    writeAll(path, before);
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    // HeaderEnd is taken before the edit; from that offset on, the file must stay byte for byte
    // the same.
    const auto headerEnd = tag.Layout().HeaderEnd;
    // "Omega" is as long as "Alpha", so the comment header keeps its size.
    tag.SetTextValue("TITLE", "Omega");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);

    const Bytes after = readAll(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(
        after.begin() + std::ptrdiff_t(headerEnd), after.end(), before.begin() + std::ptrdiff_t(headerEnd)))
        << "audio pages must keep their bytes and sequence numbers";
    const auto r = oggcheck::checkPages(after);
    EXPECT_TRUE(r.ok()) << r.problems;
    // Only the file itself remains in the folder: this save leaves no scratch file.
    EXPECT_EQ(d.entries(), QStringList { "same.opus" });
}

TEST(OpusTag, GrowingHeaderRewritesAndRenumbers)
{
    Folder d;
    const QString path = d.path("grow.opus");
    writeAll(path, makeOpus({ "TITLE=Alpha" }));
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    tag.SetTextValue("TITLE", "Alpha!"); // one byte more
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);
    auto r = oggcheck::checkPages(readAll(path));
    EXPECT_TRUE(r.ok()) << r.problems;
    EXPECT_EQ(d.entries(), QStringList { "grow.opus" }) << "no scratch file may stay behind";

    // A large picture takes many header pages; the audio pages are renumbered after them.
    TOpusVorbisCoverArtInfo info;
    info.MimeType = "image/png";
    // Base64 turns the 50000-byte picture into about 66700 characters, far more than one comment
    // page holds.
    ASSERT_GE(tag.AddPictureComment(Bytes(50000, 9), info), 0);
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);
    const Bytes after = readAll(path);
    r = oggcheck::checkPages(after);
    EXPECT_TRUE(r.ok()) << r.problems;
    // sequences maps each serial to its page sequence numbers. After renumbering they still start
    // at 0.
    const auto& seq = r.sequences[0x1234];
    EXPECT_GT(seq.size(), 20u);
    EXPECT_EQ(seq.front(), 0u);

    TOpusTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), opusOk);
    EXPECT_EQ(back.GetText("TITLE"), "Alpha!");
    TOpusVorbisCoverArtInfo bi;
    Bytes pic;
    ASSERT_TRUE(back.GetPictureComment(back.FieldIndex("METADATA_BLOCK_PICTURE"), &pic, bi));
    EXPECT_EQ(pic, Bytes(50000, 9));
    // The audio pages keep their granules, so the duration is unchanged.
    EXPECT_NEAR(back.Duration(), tag.Duration(), 1e-9);

    // Shrinking again rewrites back to a single comment page.
    back.DeleteFrame(back.FieldIndex("METADATA_BLOCK_PICTURE"));
    ASSERT_EQ(back.SaveToFile(path.toStdString()), opusOk);
    r = oggcheck::checkPages(readAll(path));
    EXPECT_TRUE(r.ok()) << r.problems;
    // Eight pages: the identification page, one comment page and the six audio pages.
    EXPECT_EQ(r.sequences[0x1234].size(), 8u);
}

TEST(OpusTag, VorbisKeepsItsSetupPacketAndDropsPaddingField)
{
    Folder d;
    const QString path = d.path("v.ogg");
    writeAll(path, makeVorbis({ "TITLE=One", "PADDING=xxxx" }));
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    // Adding ARTIST makes the comment packet longer.
    tag.SetTextValue("ARTIST", "Two");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);

    const Bytes after = readAll(path);
    const auto r = oggcheck::checkPages(after);
    EXPECT_TRUE(r.ok()) << r.problems;
    MemorySource src(after);
    TOGGStream s(src);
    OggPacketReader rd(s, 77, 1 << 20);
    Bytes id, comment, setup;
    ASSERT_TRUE(rd.NextPacket(id));
    ASSERT_TRUE(rd.NextPacket(comment));
    ASSERT_TRUE(rd.NextPacket(setup));
    // The setup packet is rebuilt exactly as makeVorbis made it, and it must come back byte for
    // byte.
    Bytes expectedSetup = audioPacket(5, 3000);
    expectedSetup[0] = 5;
    EXPECT_EQ(setup, expectedSetup);
    EXPECT_EQ(comment.back(), 1) << "framing bit";
    TOpusTag back;
    ASSERT_EQ(back.LoadFromBytes(after), opusOk);
    // The PADDING field read at load is not written back.
    EXPECT_EQ(back.FieldIndex("PADDING"), -1);
    EXPECT_EQ(back.GetText("ARTIST"), "Two");
    EXPECT_EQ(back.VendorString, "Xiph vendor");
}

TEST(OpusTag, LargeSetupPacketSpreadsOverFurtherPages)
{
    Folder d;
    const QString path = d.path("bigsetup.ogg");
    // A 60000-byte setup packet spans many pages, so the rewrite has to carry it over several
    // pages after the comment.
    writeAll(path, makeVorbis({ "TITLE=One" }, 60000));
    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    tag.SetTextValue("TITLE", "Changed title");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);
    const Bytes after = readAll(path);
    EXPECT_TRUE(oggcheck::checkPages(after).ok());
    TOpusTag back;
    ASSERT_EQ(back.LoadFromBytes(after), opusOk);
    EXPECT_EQ(back.GetText("TITLE"), "Changed title");
}

TEST(OpusTag, OtherStreamsKeepTheirPages)
{
    // Two interleaved streams: an Opus stream that is edited and another one left alone.
    const std::uint32_t other = 0x99;
    // The two streams' pages alternate: each header and audio page of serial 0x1234 is followed by
    // one of serial 0x99.
    Bytes f = page(0x1234, 0, 0x02, 0, { opusHead() });
    auto add = [&f](const Bytes& p) { f.insert(f.end(), p.begin(), p.end()); };
    add(page(other, 0, 0x02, 0, { bytesOf("OTHERHEAD") }));
    add(page(0x1234, 1, 0, 0, { commentPacket("OpusTags", "v", { "TITLE=x" }, false) }));
    add(page(other, 1, 0, 0, { bytesOf("OTHERCOMMENT") }));
    for (int i = 0; i < 4; ++i) {
        add(page(0x1234, std::uint32_t(2 + i), i == 3 ? 4 : 0, 960u * std::uint32_t(i + 1),
            { audioPacket(i, 50) }));
        add(page(
            other, std::uint32_t(2 + i), i == 3 ? 4 : 0, std::uint32_t(i + 1), { audioPacket(i + 7, 40) }));
    }
    Folder d;
    const QString path = d.path("multi.ogg");
    writeAll(path, f);

    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    EXPECT_EQ(tag.GetText("TITLE"), "x");
    TOpusVorbisCoverArtInfo info;
    info.MimeType = "image/png";
    // A 20000-byte picture makes the header of serial 0x1234 need more pages, which forces a
    // rewrite of the file.
    ASSERT_GE(tag.AddPictureComment(Bytes(20000, 1), info), 0);
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);

    const Bytes after = readAll(path);
    const auto r = oggcheck::checkPages(after);
    EXPECT_TRUE(r.ok()) << r.problems;
    // The other stream's pages are byte-identical and in the same order.
    auto pagesOf = [](const Bytes& file, std::uint32_t serial) {
        std::vector<Bytes> out;
        MemorySource src(file);
        TOGGStream s(src);
        OggPageHeader h;
        // Collects every page of the given serial as raw bytes, from the header's Offset to End().
        while (s.ReadPage(h)) {
            if (h.Serial == serial)
                out.emplace_back(
                    file.begin() + std::ptrdiff_t(h.Offset), file.begin() + std::ptrdiff_t(h.End()));
        }
        return out;
    };
    // Compared against the original file's pages of serial 0x99, in the same order.
    EXPECT_EQ(pagesOf(after, other), pagesOf(f, other));
    TOpusTag back;
    ASSERT_EQ(back.LoadFromBytes(after), opusOk);
    EXPECT_EQ(back.GetText("TITLE"), "x");
}

TEST(OpusTag, SaveRefusesWhatItCannotWriteSafely)
{
    Folder d;
    TOpusTag tag;
    // No file was loaded, so the tag holds only TITLE=x.
    tag.SetTextValue("TITLE", "x");

    // A missing path is reported before anything is written.
    EXPECT_EQ(tag.SaveToFile(d.path("missing.opus").toStdString()), opusMissing);
    EXPECT_FALSE(QFile::exists(d.path("missing.opus"))) << "a missing file is never created";

    writeAll(d.path("empty.opus"), {});
    EXPECT_EQ(tag.SaveToFile(d.path("empty.opus").toStdString()), opusNotOgg);

    // An Ogg stream that is neither Opus, Vorbis nor Theora.
    Bytes speex = page(5, 0, 2, 0, { bytesOf("Speex   1.2") });
    const auto c = page(5, 1, 0, 0, { bytesOf("comment") });
    speex.insert(speex.end(), c.begin(), c.end());
    writeAll(d.path("speex.ogg"), speex);
    // The file is refused and left exactly as it was.
    EXPECT_EQ(tag.SaveToFile(d.path("speex.ogg").toStdString()), opusNotOgg);
    EXPECT_EQ(readAll(d.path("speex.ogg")), speex);

    // Read-only (honoured also when the tests run as root).
    const QString ro = d.path("ro.opus");
    const Bytes original = makeOpus({ "TITLE=keep" });
    writeAll(ro, original);
    // Only read permission bits remain on the file.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ReadGroup);
    EXPECT_EQ(tag.SaveToFile(ro.toStdString()), opusCannotOpen);
    EXPECT_EQ(readAll(ro), original);

    // Locked by another program: 10 when a rewrite is needed, 4 when it would be written in place.
    const QString locked = d.path("locked.opus");
    writeAll(locked, original);
    // The lock is taken through a separate read-only descriptor of this process.
    const int fd = ::open(locked.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // TITLE=x is shorter than TITLE=keep, so this save needs a rewrite and reports opusLocked.
    EXPECT_EQ(tag.SaveToFile(locked.toStdString()), opusLocked);
    TOpusTag same;
    ASSERT_EQ(same.LoadFromFile(locked.toStdString()), opusOk);
    // "kept" is as long as "keep", so this save would go in place and reports opusCannotOpen
    // instead.
    same.SetTextValue("TITLE", "kept");
    EXPECT_EQ(same.SaveToFile(locked.toStdString()), opusCannotOpen);
    ::close(fd);
    EXPECT_EQ(readAll(locked), original);
    // missing.opus was never created, so the four files are empty.opus, speex.ogg, ro.opus and
    // locked.opus.
    EXPECT_EQ(d.entries().size(), 4) << "and no scratch file stays behind";
}

TEST(OpusTag, BinaryMetadataAfterTheFieldsIsKept)
{
    Folder d;
    const QString path = d.path("bin.opus");
    Bytes packet = commentPacket("OpusTags", "v", { "TITLE=a" }, false);
    // Extra bytes after the last field, beginning with byte 1.
    const Bytes extra { 0x01, 'B', 'I', 'N' };
    packet.insert(packet.end(), extra.begin(), extra.end());
    Bytes f = page(3, 0, 2, 0, { opusHead() });
    const auto c = page(3, 1, 0, 0, { packet });
    const auto a = page(3, 2, 4, 960, { audioPacket(1, 30) });
    f.insert(f.end(), c.begin(), c.end());
    f.insert(f.end(), a.begin(), a.end());
    writeAll(path, f);

    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    // "longer" grows the packet, so the comment header is written anew.
    tag.SetTextValue("TITLE", "longer");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);
    const Bytes saved = readAll(path);
    MemorySource src(saved);
    TOGGStream s(src);
    OggPacketReader rd(s, 3, 1 << 20);
    Bytes id, comment;
    ASSERT_TRUE(rd.NextPacket(id));
    ASSERT_TRUE(rd.NextPacket(comment));
    ASSERT_GE(comment.size(), extra.size());
    // The four extra bytes must still end the rewritten comment packet.
    EXPECT_TRUE(std::equal(extra.begin(), extra.end(), comment.end() - 4));
}
