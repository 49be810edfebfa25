// FLAC metadata: reading blocks, the in-place modes that let the padding absorb edits, the
// rewrite, and the files that must not be written.
#include "testutil.h"

#include "tags/flac/flactag.h"
#include "tags/toolkit/text.h"
#include "tools/tagdump/tagdump.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ondrel::tags;
using namespace tagdump;

namespace {

// One metadata block for makeFlac: type is the 7-bit block type without the last flag, which
// makeFlac adds itself, and the size of data becomes the block's 24-bit length field.
struct Block {
    int type;
    Bytes data;
};

// Builds the 34-byte STREAMINFO body. The minimum and maximum block sizes are 0x1000 = 4096, frame
// sizes and the MD5 stay zero, and the sample rate, channels, bit depth and 36-bit sample count
// are packed across bytes 10 to 17.
Bytes streamInfo(std::uint64_t samples, int rate = 44100, int channels = 2, int bits = 16)
{
    Bytes d(34, 0);
    d[0] = 0x10; // block sizes 4096
    d[2] = 0x10;
    // The 20-bit rate spans byte 10, byte 11 and the high nibble of byte 12. For 44100 = 0xAC44,
    // byte 10 gets 0x0A, byte 11 keeps the low byte 0xC4 of 0xAC4, and the nibble 4 goes to byte
    // 12.
    d[10] = std::uint8_t(rate >> 12);
    d[11] = std::uint8_t(rate >> 4);
    // Channels minus one take three bits and the top bit of bits-per-sample minus one takes the
    // lowest bit. With the defaults this is 0x40 | 0x02 | 0 = 0x42.
    d[12] = std::uint8_t(((rate & 0xF) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4));
    // The low four bits of bits-per-sample minus one go in the high nibble, and the top four of
    // the 36 sample-count bits go in the low nibble. For 16 bits and 0x923456789 samples this
    // gives 0xF9, which the wide test reads back.
    d[13] = std::uint8_t((((bits - 1) & 0xF) << 4) | ((samples >> 32) & 0xF));
    writeU32be(d.data() + 14, std::uint32_t(samples));
    return d;
}

// Vorbis comment body with little-endian length prefixes. Fields are written as given, without
// checking for '=', so tests can include malformed entries.
Bytes comments(const std::string& vendor, const std::vector<std::string>& fields)
{
    ByteWriter w;
    w.u32le(std::uint32_t(vendor.size()));
    w.str(vendor);
    w.u32le(std::uint32_t(fields.size()));
    for (const auto& f : fields) {
        w.u32le(std::uint32_t(f.size()));
        w.str(f);
    }
    return w.take();
}

// Made-up frame bytes that open with the 0xFF 0xF8 sync pair. The i*7+3 pattern makes any shifted
// or overwritten byte change the tail that endsWith compares against audio().
Bytes audio(std::size_t n = 3000)
{
    Bytes a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = std::uint8_t(i * 7 + 3);
    a[0] = 0xFF;
    a[1] = 0xF8;
    return a;
}

/// fLaC, STREAMINFO, the blocks (the last one flagged last), then made-up frames.
Bytes makeFlac(
    const std::vector<Block>& blocks, std::uint64_t samples = 441000, const Bytes& frames = audio())
{
    ByteWriter w;
    w.str("fLaC");
    // STREAMINFO carries the last flag only when no other block follows. Its header then sits at
    // offsets 4 to 7, so the first extra block's header starts at 4 + 4 + 34 = 42, which the
    // damage cases patch by offset.
    w.u8(blocks.empty() ? 0x80 : 0);
    w.u24be(34);
    w.bytes(streamInfo(samples));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Only the final block gets 0x80 ORed into its type byte. Every block's length is its data
        // size, so makeFlac can describe a valid chain only up to 24-bit sizes.
        w.u8(std::uint8_t((i + 1 == blocks.size() ? 0x80 : 0) | blocks[i].type));
        w.u24be(std::uint32_t(blocks[i].data.size()));
        w.bytes(blocks[i].data);
    }
    w.bytes(frames);
    return w.take();
}

// PICTURE body, all big-endian: type, MIME length, MIME, an empty description (length 0), width 1,
// height 1, depth 24, zero colours, then the data length and the image. Width therefore sits at 8
// + mime.size() + 4.
Bytes pictureData(std::uint32_t type, const std::string& mime, const Bytes& image)
{
    ByteWriter w;
    w.u32be(type);
    w.u32be(std::uint32_t(mime.size()));
    w.str(mime);
    w.u32be(0);
    w.u32be(1);
    w.u32be(1);
    w.u32be(24);
    w.u32be(0);
    w.u32be(std::uint32_t(image.size()));
    w.bytes(image);
    return w.take();
}

Bytes readAll(const QString& path)
{
    const QByteArray b = testutil::readFile(path);
    return Bytes(b.begin(), b.end());
}

void writeAll(const QString& path, const Bytes& b)
{
    // A fatal assertion here returns only from writeAll, so a failed write is reported but the
    // calling test goes on.
    ASSERT_TRUE(
        testutil::writeFile(path, QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()))));
}

bool endsWith(const Bytes& file, const Bytes& tail)
{
    // A tail longer than the file is never a match. Otherwise the last tail.size() bytes are
    // compared.
    return file.size() >= tail.size()
        && std::equal(tail.begin(), tail.end(), file.end() - std::ptrdiff_t(tail.size()));
}

/// The block list of a native file: type, length and last flag.
struct BlockInfo {
    int type;
    std::uint32_t length;
    bool last;
    bool operator==(const BlockInfo&) const = default;
};

// Walks native block headers from start + 4, skipping "fLaC", so a caller can pass the length of a
// leading ID3 tag. Index 0 is always STREAMINFO, which is why the tests look at blocks from index
// 1.
std::vector<BlockInfo> blockList(const Bytes& file, std::size_t start = 0)
{
    std::vector<BlockInfo> out;
    std::size_t pos = start + 4;
    // The walk stops at the last flag or when fewer than four bytes remain. Lengths are not
    // checked against the file, so a length past the end just ends the loop.
    while (pos + 4 <= file.size()) {
        // The low 7 bits are the type and the high bit is the last flag. The next three bytes are
        // a big-endian length, which the walk adds to pos along with the 4 header bytes.
        const BlockInfo b { file[pos] & 0x7F,
            (std::uint32_t(file[pos + 1]) << 16) | (file[pos + 2] << 8) | file[pos + 3],
            bool(file[pos] & 0x80) };
        out.push_back(b);
        pos += 4 + b.length;
        if (b.last)
            break;
    }
    return out;
}

struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + "/" + name; }
    // Hidden files are listed too, so a dotted scratch file left by a save would make the tests'
    // single-entry checks fail.
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST(FlacTag, ReadsStreamFactsCommentsAndBlocks)
{
    // The four fields mix case and include a tab, a field without '=' and a second ARTIST. Three
    // comments come back, so the field without '=' is dropped, and GetText("artist") gives the
    // first ARTIST. The seek table lands in OtherBlocks, but the padding does not.
    const Bytes file = makeFlac({ { TFlacTag::BlockSeekTable, Bytes(18, 1) },
        { TFlacTag::BlockVorbisComment,
            comments("vendor x", { "title=Tab\there", "Artist=A", "noequals", "ARTIST=B" }) },
        { TFlacTag::BlockPicture, pictureData(3, "image/png", Bytes(20, 5)) },
        { TFlacTag::BlockPadding, Bytes(100) } });
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), flacOk);
    EXPECT_TRUE(tag.IsValid());
    EXPECT_EQ(tag.FileKind, TFlacFileKind::Native);
    EXPECT_EQ(tag.SampleRate, 44100);
    EXPECT_EQ(tag.Channels, 2);
    EXPECT_EQ(tag.BitsPerSample, 16);
    EXPECT_EQ(tag.SampleCount, 441000u);
    EXPECT_EQ(tag.AudioStart, file.size() - 3000);
    // 3000 bytes are 24000 bits, and 441000 samples at 44100 Hz last 10 s, giving 2400 bit/s. The
    // rate is reported as 2, in whole kbit/s.
    EXPECT_EQ(tag.BitRate, 2); // 3000 bytes in 10 s
    EXPECT_EQ(tag.VendorString, "vendor x");
    ASSERT_EQ(tag.Comments.size(), 3u);
    EXPECT_EQ(tag.Comments[0].Name, "TITLE");
    EXPECT_EQ(tag.GetText("Title"), "Tab here"); // a tab reads as a blank
    EXPECT_EQ(tag.GetText("artist"), "A");
    ASSERT_EQ(tag.PictureBlocks.size(), 1u);
    ASSERT_EQ(tag.OtherBlocks.size(), 1u);
    EXPECT_EQ(tag.OtherBlocks[0].BlockType, TFlacTag::BlockSeekTable);
    TFlacTagCoverArtInfo info;
    Bytes pic;
    ASSERT_TRUE(tag.GetPictureInfo(0, info, &pic));
    EXPECT_EQ(info.MimeType, "image/png");
    EXPECT_EQ(pic, Bytes(20, 5));

    // Total samples are 36 bits wide.
    TFlacTag wide;
    ASSERT_EQ(
        wide.LoadFromBytes(makeFlac({ { TFlacTag::BlockPadding, Bytes(10) } }, 0x923456789ull)), flacOk);
    EXPECT_EQ(wide.SampleCount, 0x923456789ull);
}

TEST(FlacTag, DamagedOrForeignFilesGiveCodes)
{
    const Bytes good = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", {}) } });
    struct Case {
        const char* what;
        Bytes file;
        int code;
    };
    Bytes shortInfo = good;
    // Byte 7 is the low byte of STREAMINFO's 24-bit length, so this declares 18 bytes instead of
    // 34.
    shortInfo[7] = 18; // STREAMINFO of 18 bytes
    // With no frames, the comment block ends the file. Adding 10 to its length's low byte at 42 +
    // 3 makes the 9-byte body claim 19.
    Bytes pastEnd = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", {}) } }, 441000, {});
    pastEnd[42 + 3] += 10; // the comment block claims more than the file holds
    Bytes noLast = good;
    // Clearing the last flag sends the scan into the frame bytes, where 0xFF 0xF8 is read as
    // another block header.
    noLast[42] &= 0x7F; // the scan runs into the audio
    Bytes hugeCount = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", {}) } });
    // Offset 42 + 4 + 5 skips the block header, the vendor length and "v" to reach the field
    // count. A count of 0xFFFFFFFF still loads as flacOk.
    writeU32le(hugeCount.data() + 42 + 4 + 5, 0xFFFFFFFF);
    std::vector<Case> cases = {
        { "not flac", Bytes { 'R', 'I', 'F', 'F', 0, 0, 0, 0 }, flacNotFlac },
        { "empty", {}, flacCannotOpen },
        { "short STREAMINFO", shortInfo, flacNotFlac },
        { "block past the end", pastEnd, flacNotFlac },
        { "no last block", noLast, flacNotFlac },
        { "STREAMINFO only", makeFlac({}), flacStreamInfoOnly },
        { "field count beyond the data", hugeCount, flacOk },
    };
    // An Ogg stream is recognised as a mapping it does not read (a real one, from the corpus).
    if (testutil::haveCorpus())
        cases.push_back(
            { "Vorbis in Ogg", readAll(testutil::corpusDir() + "/empty.ogg"), flacNotFlacMapping });
    for (const auto& c : cases) {
        TFlacTag tag;
        EXPECT_EQ(tag.LoadFromBytes(c.file), c.code) << c.what;
    }

    // A block type this reader does not know stops the scan: the tag is not valid and is not saved.
    Folder d;
    const QString path = d.path("unknown.flac");
    // Type 9 follows the comments. Loading still returns flacOk, but IsValid is false, and the
    // save must leave the bytes unchanged.
    const Bytes unknown
        = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", { "A=1" }) }, { 9, Bytes(8) } });
    writeAll(path, unknown);
    TFlacTag tag;
    EXPECT_EQ(tag.LoadFromFile(path.toStdString()), flacOk);
    EXPECT_FALSE(tag.IsValid());
    tag.SetTextValue("TITLE", "x");
    EXPECT_EQ(tag.SaveToFile(path.toStdString()), flacFailed);
    EXPECT_EQ(readAll(path), unknown);

    // Only STREAMINFO: nothing can be saved.
    writeAll(path, makeFlac({}));
    EXPECT_EQ(tag.SaveToFile(path.toStdString()), flacFailed);
    writeAll(path, Bytes { 'n', 'o', 'p', 'e' });
    EXPECT_EQ(tag.SaveToFile(path.toStdString()), flacNotFlac);
    EXPECT_EQ(tag.LoadFromFile(d.path("missing.flac").toStdString()), flacCannotOpen);
    EXPECT_EQ(tag.SaveToFile(d.path("missing.flac").toStdString()), flacCannotOpen);
    EXPECT_FALSE(QFile::exists(d.path("missing.flac")));
}

TEST(FlacTag, SetTextValueReplacesDeletesAndAppends)
{
    TFlacTag tag;
    // Names match without regard to case, so the second call replaces the first. An empty value
    // deletes a field, and for an absent name it adds nothing.
    tag.SetTextValue("Title", "One");
    tag.SetTextValue("TITLE", "Two");
    tag.SetTextValue("Missing", "");
    ASSERT_EQ(tag.Comments.size(), 1u);
    EXPECT_EQ(tag.GetText("title"), "Two");
    tag.AddComment("NOVALUE");
    // Deleting TITLE leaves NOVALUE, renumbered to index 0. Index 3 is out of range and is
    // refused.
    tag.SetTextValue("title", "");
    ASSERT_EQ(tag.Comments.size(), 1u);
    EXPECT_EQ(tag.Comments[0].Name, "NOVALUE");
    EXPECT_EQ(tag.Comments[0].Index, 0);
    EXPECT_FALSE(tag.DeleteComment(3));
    EXPECT_TRUE(tag.DeleteComment(0));
}

TEST(FlacTag, SmallEditGoesIntoThePadding)
{
    Folder d;
    const QString path = d.path("pad.flac");
    const Bytes before = makeFlac({ { TFlacTag::BlockVorbisComment, comments("vendor", { "TITLE=a" }) },
        { TFlacTag::BlockPadding, Bytes(4092) } });
    writeAll(path, before);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), flacOk);
    // "a longer title" is 13 characters longer than "a". The comment block grows by 13 and the
    // padding shrinks from 4092 to 4079, so the file size and the frame bytes stay the same.
    tag.SetTextValue("TITLE", "a longer title");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), flacOk);

    const Bytes after = readAll(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(endsWith(after, audio()));
    const auto blocks = blockList(after);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1],
        (BlockInfo { TFlacTag::BlockVorbisComment,
            std::uint32_t(comments("vendor", { "TITLE=a" }).size() + 13), false }));
    EXPECT_EQ(blocks[2], (BlockInfo { TFlacTag::BlockPadding, 4092 - 13, true }));
    // No scratch file is left, since the edit was written into the existing file.
    EXPECT_EQ(d.entries(), QStringList { "pad.flac" });

    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), flacOk);
    EXPECT_EQ(back.GetText("TITLE"), "a longer title");
    EXPECT_EQ(back.VendorString, "vendor");
}

TEST(FlacTag, BlockBetweenCommentsAndPaddingIsRebuiltInPlace)
{
    Folder d;
    const QString path = d.path("between.flac");
    const Bytes cue(400, 0x33);
    // Comments, cue sheet, picture, then padding. The 18 bytes of the new ARTIST field (a 4-byte
    // length plus 14 characters) fit in the 1000 bytes of padding, so the file keeps its size even
    // though the block order changes.
    const Bytes before = makeFlac(
        { { TFlacTag::BlockVorbisComment, comments("v", { "TITLE=a" }) }, { TFlacTag::BlockCueSheet, cue },
            { TFlacTag::BlockPicture, pictureData(3, "image/jpeg", Bytes(50, 1)) },
            { TFlacTag::BlockPadding, Bytes(1000) } });
    writeAll(path, before);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), flacOk);
    tag.SetTextValue("ARTIST", "Someone");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), flacOk);

    const Bytes after = readAll(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(endsWith(after, audio()));
    const auto blocks = blockList(after);
    ASSERT_EQ(blocks.size(), 5u);
    // After the in-place save the order is picture, cue sheet, comments, padding. The cue sheet's
    // bytes survive untouched.
    EXPECT_EQ(blocks[1].type, TFlacTag::BlockPicture);
    EXPECT_EQ(blocks[2].type, TFlacTag::BlockCueSheet);
    EXPECT_EQ(blocks[3].type, TFlacTag::BlockVorbisComment);
    EXPECT_EQ(blocks[4].type, TFlacTag::BlockPadding);
    EXPECT_TRUE(blocks[4].last);
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), flacOk);
    EXPECT_EQ(back.GetText("ARTIST"), "Someone");
    ASSERT_EQ(back.OtherBlocks.size(), 1u);
    EXPECT_EQ(back.OtherBlocks[0].Data, cue);
    EXPECT_EQ(back.PictureBlocks.size(), 1u);
}

TEST(FlacTag, ReplacedPictureOfTheSameSizeIsWritten)
{
    Folder d;
    const QString path = d.path("pic.flac");
    // Here the padding is not the last block; the picture follows it. A replacement with the same
    // size must still reach the file.
    writeAll(path,
        makeFlac(
            { { TFlacTag::BlockVorbisComment, comments("v", {}) }, { TFlacTag::BlockPadding, Bytes(500) },
                { TFlacTag::BlockPicture, pictureData(3, "image/png", Bytes(64, 1)) } }));
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), flacOk);
    TFlacTagCoverArtInfo info;
    info.PictureType = 3;
    info.MimeType = "image/png";
    info.Width = 1;
    info.Height = 1;
    info.ColourDepth = 24;
    ASSERT_TRUE(tag.SetPictureBlock(0, Bytes(64, 2), info));
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), flacOk);
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), flacOk);
    Bytes pic;
    ASSERT_TRUE(back.GetPictureInfo(0, info, &pic));
    EXPECT_EQ(pic, Bytes(64, 2));
}

TEST(FlacTag, LargePictureRewritesWithFreshPadding)
{
    Folder d;
    const QString path = d.path("big.flac");
    const Bytes before = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", { "TITLE=t" }) },
        { TFlacTag::BlockPadding, Bytes(4092) } });
    writeAll(path, before);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), flacOk);
    // 640 x 480 travel as 32-bit big-endian numbers.
    Bytes jpeg(200 * 1024, 0x5A);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    const int index = tag.AddPictureBlock();
    TFlacTagCoverArtInfo info;
    info.PictureType = 3;
    info.MimeType = "image/jpeg";
    info.Width = 640;
    info.Height = 480;
    info.ColourDepth = 24;
    ASSERT_TRUE(tag.SetPictureBlock(index, jpeg, info));
    const Bytes& raw = tag.PictureBlocks[0].Data;
    // 8 bytes of type and MIME length, the 10 characters of "image/jpeg" and the 4-byte empty
    // description length come before the width, which is at offset 22. The height follows at 26.
    EXPECT_EQ(readU32be(raw.data() + 8 + 10 + 4), 640u);
    EXPECT_EQ(readU32be(raw.data() + 8 + 10 + 8), 480u);
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), flacOk);
    EXPECT_EQ(d.entries(), QStringList { "big.flac" }) << "the scratch file is renamed over the original";

    const Bytes after = readAll(path);
    EXPECT_TRUE(endsWith(after, audio()));
    const auto blocks = blockList(after);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[1].type, TFlacTag::BlockPicture);
    // The rewrite puts the picture first and ends with fresh padding of 4092 bytes, 4096 with its
    // header, whatever the old padding was.
    EXPECT_EQ(blocks[3], (BlockInfo { TFlacTag::BlockPadding, 4092, true }));
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), flacOk);
    TFlacTagCoverArtInfo bi;
    Bytes pic;
    ASSERT_TRUE(back.GetPictureInfo(0, bi, &pic));
    EXPECT_EQ(bi.Width, 640);
    EXPECT_EQ(bi.Height, 480);
    EXPECT_EQ(pic, jpeg);
    EXPECT_EQ(back.GetText("TITLE"), "t");

    // Saved through a symbolic link, the link stays a link and its target gets the new file.
    const QString link = d.path("link.flac");
    ASSERT_TRUE(QFile::link(path, link));
    // A 5000-byte comment exceeds the padding, so this save through the link is a rewrite too.
    back.SetTextValue("COMMENT", std::string(5000, 'c'));
    ASSERT_EQ(back.SaveToFile(link.toStdString()), flacOk);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    TFlacTag viaTarget;
    ASSERT_EQ(viaTarget.LoadFromFile(path.toStdString()), flacOk);
    EXPECT_EQ(viaTarget.GetText("COMMENT"), std::string(5000, 'c'));
}

TEST(FlacTag, LeadingId3TagIsKeptByteForByte)
{
    Folder d;
    const QString path = d.path("id3.flac");
    // Sync-safe size 0x0F, 0x76 is 15 * 128 + 118 = 2038 bytes of body after the 10-byte header.
    Bytes id3 { 'I', 'D', '3', 3, 0, 0, 0, 0, 0x0F, 0x76 }; // 2038 bytes follow the header
    for (int i = 0; i < 2038; ++i)
        id3.push_back(std::uint8_t(i));
    Bytes file = id3;
    const Bytes flac = makeFlac(
        { { TFlacTag::BlockVorbisComment, comments("v", {}) }, { TFlacTag::BlockPadding, Bytes(10) } });
    file.insert(file.end(), flac.begin(), flac.end());
    writeAll(path, file);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), flacOk);
    tag.SetTextValue("COMMENT", std::string(500, 'c')); // does not fit the padding: rewrite
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), flacOk);
    const Bytes after = readAll(path);
    ASSERT_GT(after.size(), id3.size());
    EXPECT_TRUE(std::equal(id3.begin(), id3.end(), after.begin()));
    // blockList starts after the ID3 tag. The rewrite ends with 4092 bytes of fresh padding, and
    // the leading tag's bytes are compared one by one just above.
    EXPECT_EQ(blockList(after, id3.size()).back(), (BlockInfo { TFlacTag::BlockPadding, 4092, true }));
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), flacOk);
    EXPECT_EQ(back.GetText("COMMENT"), std::string(500, 'c'));

    // A leading tag that claims more than the file holds is damage, not a place to skip to.
    Bytes bad { 'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F };
    bad.insert(bad.end(), flac.begin(), flac.end());
    EXPECT_EQ(back.LoadFromBytes(bad), flacNotFlac);
}

TEST(FlacTag, ExtraCommentBlocksAreDroppedByARewrite)
{
    Folder d;
    const QString path = d.path("two.flac");
    writeAll(path,
        makeFlac({ { TFlacTag::BlockVorbisComment, comments("", { "ARTIST=first" }) },
            { TFlacTag::BlockVorbisComment, comments("", { "ARTIST=second" }) },
            { TFlacTag::BlockPadding, Bytes(4000) } }));
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), flacOk);
    // Only the first comment block is read, so the second ARTIST is never seen.
    ASSERT_EQ(tag.Comments.size(), 1u);
    EXPECT_EQ(tag.GetText("ARTIST"), "first");
    tag.SetTextValue("TITLE", "t");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), flacOk);
    const auto blocks = blockList(readAll(path));
    // Type 4 is the comment block. After the rewrite exactly one remains.
    EXPECT_EQ(std::count_if(blocks.begin(), blocks.end(), [](const BlockInfo& b) { return b.type == 4; }), 1);
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), flacOk);
    EXPECT_EQ(back.GetText("TITLE"), "t");
    EXPECT_EQ(back.VendorString, "reference libFLAC 1.1.0 20030126") << "an empty vendor is replaced";
}

TEST(FlacTag, FreshTagReplacesCommentsAndPicturesButKeepsOtherBlocks)
{
    Folder d;
    const QString path = d.path("fresh.flac");
    writeAll(path,
        makeFlac({ { TFlacTag::BlockSeekTable, Bytes(36, 7) },
            { TFlacTag::BlockVorbisComment, comments("old vendor", { "TITLE=old", "GENRE=x" }) },
            { TFlacTag::BlockPicture, pictureData(3, "image/png", Bytes(30, 1)) },
            { TFlacTag::BlockPadding, Bytes(200) } }));
    // A tag that was never loaded replaces the file's comments and pictures: GENRE and the picture
    // are gone. The seek table and the old vendor string are kept.
    TFlacTag tag; // never loaded, as the tag writer uses it
    tag.SetTextValue("TITLE", "new");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), flacOk);
    TFlacTag back;
    ASSERT_EQ(back.LoadFromFile(path.toStdString()), flacOk);
    ASSERT_EQ(back.Comments.size(), 1u);
    EXPECT_EQ(back.GetText("TITLE"), "new");
    EXPECT_TRUE(back.PictureBlocks.empty());
    ASSERT_EQ(back.OtherBlocks.size(), 1u);
    EXPECT_EQ(back.OtherBlocks[0].Data, Bytes(36, 7));
    EXPECT_EQ(back.VendorString, "old vendor");
}

TEST(FlacTag, TooLargeBlocksAreRefused)
{
    TFlacTag tag;
    const int index = tag.AddPictureBlock();
    TFlacTagCoverArtInfo info;
    info.MimeType = "image/png";
    // 0xFFFFFF image bytes plus the picture header exceed the 24-bit block length, so the call is
    // refused. Index 5 names no block.
    EXPECT_FALSE(tag.SetPictureBlock(index, Bytes(0xFFFFFF), info));
    EXPECT_FALSE(tag.SetPictureBlock(5, Bytes(10), info));

    Folder d;
    const QString path = d.path("huge.flac");
    const Bytes before = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", {}) } });
    writeAll(path, before);
    TFlacTag big;
    // 0x1000000 characters cannot fit a 24-bit block length. The save fails and the file must be
    // byte-for-byte unchanged.
    big.SetTextValue("COMMENT", std::string(0x1000000, 'x'));
    EXPECT_EQ(big.SaveToFile(path.toStdString()), flacFailed);
    EXPECT_EQ(readAll(path), before);
}

TEST(FlacTag, ReadOnlyAndLockedFilesAreLeftAlone)
{
    Folder d;
    const Bytes before = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", { "TITLE=a" }) },
        { TFlacTag::BlockPadding, Bytes(100) } });

    const QString ro = d.path("ro.flac");
    writeAll(ro, before);
    // Owner and group may only read. The save reports flacCannotOpen and the file is unchanged.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ReadGroup);
    TFlacTag tag;
    ASSERT_EQ(tag.LoadFromFile(ro.toStdString()), flacOk);
    tag.SetTextValue("TITLE", "b");
    EXPECT_EQ(tag.SaveToFile(ro.toStdString()), flacCannotOpen);
    EXPECT_EQ(readAll(ro), before);

    const QString locked = d.path("locked.flac");
    writeAll(locked, before);
    const int fd = ::open(locked.toLocal8Bit().constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // flock locks on separate open descriptions conflict even within one process, so this
    // descriptor blocks the tag's own save.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // "b" replaces "a" and fits the 100 bytes of padding. That is an in-place save, which fails to
    // open the file.
    EXPECT_EQ(tag.SaveToFile(locked.toStdString()), flacCannotOpen)
        << "an in-place save that cannot open the file";
    // 300 extra bytes exceed the padding, so the next save takes the rewrite path, which reports
    // flacLocked.
    tag.SetTextValue("COMMENT", std::string(300, 'x'));
    EXPECT_EQ(tag.SaveToFile(locked.toStdString()), flacLocked) << "a rewrite that cannot lock the file";
    ::close(fd);
    EXPECT_EQ(readAll(locked), before);
    // Only ro.flac and locked.flac remain, so neither failed save left a scratch file.
    EXPECT_EQ(d.entries().size(), 2);
}

TEST(FlacTag, TagDumpFindsFlacByContentThenByName)
{
    Folder d;
    // An ID3v2.4 header declaring a 20-byte body, padded with zeros to 30 bytes, so the FLAC
    // stream starts at 30.
    Bytes id3 { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20 };
    id3.resize(30, 0);
    Bytes file = id3;
    const Bytes flac = makeFlac({ { TFlacTag::BlockVorbisComment, comments("v", { "TITLE=In disguise" }) },
        { TFlacTag::BlockPicture, pictureData(3, "image/png", Bytes(10, 1)) } });
    file.insert(file.end(), flac.begin(), flac.end());
    // The .mp3 name is misleading on purpose. The dump must detect FLAC from the content after the
    // ID3 tag and report the one title and the picture's MD5.
    writeAll(d.path("disguised.mp3"), file);
    const TagDump dump = dumpTags(d.path("disguised.mp3").toStdString());
    EXPECT_EQ(dump.kind, "flac");
    EXPECT_EQ(dump.error, 0);
    ASSERT_EQ(dump.fields.size(), 1u);
    EXPECT_EQ(dump.fields[0].second, "In disguise");
    ASSERT_EQ(dump.pictures.size(), 1u);
    EXPECT_EQ(dump.pictures[0].md5, md5Hex(Bytes(10, 1)));
    EXPECT_NE(dumpToJson(dump).find("\"kind\": \"flac\""), std::string::npos);

    // Damaged content with the right name still goes to the FLAC reader, which refuses it.
    writeAll(d.path("broken.flac"), Bytes { 'f', 'L', 'a', 'X', 0, 0 });
    // "fLaX" is not a FLAC marker, but the .flac name still sends the file to the FLAC reader,
    // whose refusal appears as error 8.
    EXPECT_EQ(dumpTags(d.path("broken.flac").toStdString()).error, 8);
    writeAll(d.path("noise.bin"), Bytes(100, 0x42));
    // Content that no reader recognises, with a name that names no format, gives kind "unknown".
    EXPECT_EQ(dumpTags(d.path("noise.bin").toStdString()).kind, "unknown");
}
