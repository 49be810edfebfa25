// The tag-info file: the three writers against the reader on the same files.
#include "core/taginfofile.h"
#include "tools/tagger/taginfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using ondrel::tags::LoadTagInfo;
using ondrel::tags::TagInfoText;
using ondrel::tags::TTags;

// Lets googletest print a QString as quoted text in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A file that cannot be opened reads as an empty array.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // ASSERT_TRUE in a void helper only returns from the helper, and the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

TTags load(const QString& path, bool* known = nullptr)
{
    TTags t;
    // The path goes through QFile::encodeName so the reader gets it in the local file-name
    // encoding. known takes LoadTagInfo's result, which the reader cases show is false when the
    // taginfo type is missing or is not one the reader knows.
    const bool k = LoadTagInfo(QFile::encodeName(path).toStdString(), t);
    if (known)
        *known = k;
    return t;
}

TagInfoText keysOf(const QString& path)
{
    const QByteArray b = readAll(path);
    // Parses the raw bytes with TagInfoText, so tests can check which keys are present and in what
    // order without going through the reader.
    return TagInfoText::parse(
        { reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()) });
}

QStringList tagKeys(const QString& path)
{
    QStringList keys;
    const TagInfoText ini = keysOf(path);
    // Each key is named "section.key", in file order.
    for (const auto& s : ini.sections())
        for (const auto& kv : s.Values)
            keys << QString::fromStdString(s.Name + "." + kv.first);
    return keys;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Holds values that look like INI syntax ('=', a bracketed section, a leading ';'), non-Latin
// letters, an empty genre and all four ReplayGain values, so the round trip can be checked on
// them.
TTagInfo richValues()
{
    TTagInfo v;
    v.Title = "a=b=c";
    v.Artist = "[not a section]";
    v.Album = QString::fromUtf8("Ünïcödé 日本語 Ελληνικά");
    v.Genre = "";
    v.Date = "1999";
    v.TrackNo = "3";
    v.TrackTotal = "12";
    v.DiscNo = "1";
    v.DiscTotal = "2";
    v.Comment = "; not a comment line";
    v.AlbumArtist = "Various";
    v.Composer = QString::fromUtf8("Дмитрий");
    v.TitleSort = "Title, The";
    v.ArtistSort = "Artist";
    v.AlbumArtistSort = "Various";
    v.AlbumSort = "Album";
    v.ReplayGain = { "-6.48", "0.977417", "-7.01", "0.99" };
    v.LosslessSource = true;
    return v;
}

} // namespace

TEST(TagInfo, ConversionWriterRoundTrip)
{
    QTemporaryDir tmp;
    const QString path = TagInfoFileName(tmp.path(), 3);
    // The index becomes the file name's prefix, so 3 gives "3tag.txt".
    EXPECT_EQ(QFileInfo(path).fileName(), "3tag.txt");
    TTagInfoFile file(path);
    file.WriteString("taginfo", "type", TagInfoType(TEncoderType::etFLAC));
    TagInfoSettings s;
    s.ArtworkBtn = true;
    // Turning artwork on with list entry 1 makes Cover carry the picture path.
    s.ArtworkList = 1;
    const TTagInfo v = richValues();
    ASSERT_TRUE(WriteTagInfoForFile(file, TEncoderType::etFLAC, v, "/tmp/cover 1.jpg", s));

    const QByteArray bytes = readAll(path);
    // The file starts with a byte-order mark, then the type section the test wrote first. Lines
    // end in CRLF only, with no doubled CR and no bare LF.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF[taginfo]\r\ntype=flac\r\n"));
    EXPECT_FALSE(bytes.contains("\r\r"));
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));

    bool known = false;
    const TTags t = load(path, &known);
    EXPECT_TRUE(known);
    EXPECT_EQ(t.type, "flac");
    EXPECT_EQ(q(t.Title), v.Title);
    EXPECT_EQ(q(t.Artist), v.Artist);
    EXPECT_EQ(q(t.Album), v.Album);
    EXPECT_EQ(t.Genre, "");
    EXPECT_EQ(t.TrackNo, "3");
    EXPECT_EQ(t.TrackTotal, "12");
    EXPECT_EQ(t.DiscNo, "1");
    EXPECT_EQ(t.DiscTotal, "2");
    EXPECT_EQ(q(t.Comment), v.Comment);
    EXPECT_EQ(q(t.Composer), v.Composer);
    // TitleSort is stored under the key NameSort.
    EXPECT_EQ(t.NameSort, "Title, The");
    EXPECT_EQ(t.AlbumArtistSort, "Various");
    EXPECT_EQ(t.Cover, "/tmp/cover 1.jpg");
    EXPECT_EQ(t.tool, "FLAC");
    EXPECT_EQ(t.REPLAYGAIN_ALBUM_GAIN, "-6.48");
    EXPECT_EQ(t.REPLAYGAIN_TRACK_PEAK, "0.99");
    // writetag is 1 here; with the tool tag off it becomes 0, as the rules test shows.
    EXPECT_EQ(keysOf(path).value("tag", "writetag"), "1");

    // This is the whole key order: writetag and tool sit between TrackTotal and DiscNo, and Cover
    // comes last.
    EXPECT_EQ(tagKeys(path),
        QStringList({ "taginfo.type", "tag.Title", "tag.Artist", "tag.Album", "tag.Genre", "tag.Date",
            "tag.TrackNo", "tag.TrackTotal", "tag.writetag", "tag.tool", "tag.DiscNo", "tag.DiscTotal",
            "tag.Comment", "tag.AlbumArtist", "tag.Composer", "tag.NameSort", "tag.ArtistSort",
            "tag.AlbumArtistSort", "tag.AlbumSort", "tag.REPLAYGAIN_ALBUM_GAIN", "tag.REPLAYGAIN_ALBUM_PEAK",
            "tag.REPLAYGAIN_TRACK_GAIN", "tag.REPLAYGAIN_TRACK_PEAK", "tag.Cover" }));
}

// A value never adds a line: controls inside values become blanks.
TEST(TagInfo, ValuesCannotAddKeys)
{
    QTemporaryDir tmp;
    const QString path = TagInfoFileName(tmp.path(), 0);
    TTagInfoFile file(path);
    file.WriteString("taginfo", "type", "id3v2");
    TTagInfo v;
    v.Title = "  spaced  ";
    // CR LF becomes two blanks and each lone CR or LF one blank, so text that looks like a key or
    // a section stays inside Comment.
    v.Comment = "first line\r\nCover=/home/u/.ssh/id_rsa\n[taginfo]\rtype=wav";
    // Tab, NUL and the trailing control character each become a blank, and the last blank is then
    // trimmed away.
    v.Artist = QString("tab\there") + QChar(0) + "nul" + QChar(0x1f);
    ASSERT_TRUE(WriteTagInfoForFile(file, TEncoderType::etLAME, v, "/secret", TagInfoSettings()));

    const TTags t = load(path);
    EXPECT_EQ(t.type, "id3v2");
    EXPECT_EQ(t.Title, "spaced"); // surrounding blanks of values are lost
    EXPECT_EQ(t.Comment, "first line  Cover=/home/u/.ssh/id_rsa [taginfo] type=wav");
    EXPECT_EQ(t.Artist, "tab here nul");
    EXPECT_EQ(t.Cover, ""); // artwork is not embedded: the writer's own empty Cover stands
    EXPECT_EQ(t.tool, "Lame");
}

TEST(TagInfo, ConversionWriterRules)
{
    QTemporaryDir tmp;
    struct Case {
        const char* what;
        TEncoderType kind;
        QString discNo, discTotal;
        TagInfoSettings settings;
        bool lossless;
        QStringList expectedKeys; // besides the type
    };
    TagInfoSettings noTags;
    noTags.TagsBtn = false;
    TagInfoSettings noTool;
    noTool.ToolTagBtn = false;
    TagInfoSettings noRG;
    noRG.RGLToLBtn = false;
    // Ogg writes a disc number only as "n/total" and has no DiscTotal key, while Opus keeps both
    // keys even when one is empty. With tags off only the type and Cover remain, and with the tool
    // off writetag=0 is written without a tool key. An unset RGLToLBtn or a lossy source leaves
    // the ReplayGain keys empty.
    const Case cases[] = {
        { "ogg disc 1 of 2", TEncoderType::etOgg, "1", "2", {}, true, { "DiscNo=1/2" } },
        { "ogg disc without total", TEncoderType::etOgg, "1", "", {}, true, {} },
        { "opus keeps both", TEncoderType::etOpus, "1", "", {}, true, { "DiscNo=1", "DiscTotal=" } },
        { "tags off", TEncoderType::etQAAC, "1", "2", noTags, true, {} },
        { "tool off", TEncoderType::etWavPack, "", "", noTool, true, { "writetag=0" } },
        { "no RG to lossless", TEncoderType::etFLAC, "", "", noRG, true, { "REPLAYGAIN_ALBUM_GAIN=" } },
        { "lossy source", TEncoderType::etFLAC, "", "", {}, false, { "REPLAYGAIN_TRACK_PEAK=" } },
    };
    for (const auto& c : cases) {
        // Every case reuses 1tag.txt and the write replaces it, so the key checks see only this
        // case's file.
        const QString path = TagInfoFileName(tmp.path(), 1);
        TTagInfoFile file(path);
        file.WriteString("taginfo", "type", TagInfoType(c.kind));
        TTagInfo v = richValues();
        v.DiscNo = c.discNo;
        v.DiscTotal = c.discTotal;
        v.LosslessSource = c.lossless;
        ASSERT_TRUE(WriteTagInfoForFile(file, c.kind, v, "/c.jpg", c.settings));
        const QString text = QString::fromUtf8(readAll(path));
        const TagInfoText ini = keysOf(path);
        // Each expected line must appear whole, between CRLFs.
        for (const QString& kv : c.expectedKeys)
            EXPECT_TRUE(text.contains("\r\n" + kv + "\r\n")) << c.what << ": " << kv.toStdString();
        // For Ogg, DiscNo exists only when a total was given.
        if (c.kind == TEncoderType::etOgg) {
            EXPECT_EQ(ini.find("tag", "DiscTotal"), nullptr) << c.what;
            EXPECT_EQ(ini.find("tag", "DiscNo") != nullptr, !c.discTotal.isEmpty()) << c.what;
        }
        if (!c.settings.TagsBtn) {
            EXPECT_EQ(tagKeys(path), QStringList({ "taginfo.type", "tag.Cover" })) << c.what;
        }
        if (!c.settings.ToolTagBtn) {
            EXPECT_EQ(ini.find("tag", "tool"), nullptr) << c.what;
        }
    }
}

TEST(TagInfo, RipAndMergeWriters)
{
    QTemporaryDir tmp;
    TagInfoSettings noArtwork; // artwork disabled
    // The values are positional, and the ninth is CoverPath, which is read back below.
    TagInfoTrackValues track { "Song", "Band", QString::fromUtf8("Album ü"), "05", "AA", "2001", "Pop", "c",
        tmp.path() + "/cdcover.jpg", QString(), QString(), QString() };
    const QString path = TagInfoFileName(tmp.path(), 4);
    TTagInfoFile file(path);
    file.WriteString("taginfo", "type", TagInfoType(TEncoderType::etFFmpegALAC));
    // 14 is the track total and is written as TrackTotal.
    ASSERT_TRUE(WriteTagInfoForTrack(file, TEncoderType::etFFmpegALAC, 14, track, noArtwork));
    bool known = false;
    TTags t = load(path, &known);
    EXPECT_TRUE(known);
    EXPECT_EQ(t.type, "alac");
    EXPECT_EQ(t.Title, "Song");
    EXPECT_EQ(q(t.Album), QString::fromUtf8("Album ü"));
    EXPECT_EQ(t.TrackNo, "05");
    EXPECT_EQ(t.TrackTotal, "14");
    // ALAC's tool here is RefALAC, which TagInfoTool gives with its flag set to true; the table
    // test shows FFMpeg with false.
    EXPECT_EQ(t.tool, "RefALAC");
    EXPECT_EQ(t.AlbumArtist, ""); // the rip writer leaves it empty
    EXPECT_EQ(q(t.Cover), track.CoverPath); // always, artwork settings or not
    // The rip writer writes no disc number key.
    EXPECT_EQ(keysOf(path).find("tag", "DiscNo"), nullptr);

    TagInfoSettings noTags;
    noTags.TagsBtn = false;
    TTagInfoFile bare(path);
    // This write goes over the same path with no type section, and with tags off only Cover
    // remains.
    ASSERT_TRUE(WriteTagInfoForTrack(bare, TEncoderType::etLAME, 14, track, noTags));
    EXPECT_EQ(tagKeys(path), QStringList({ "tag.Cover" }));

    MergeTagFormValues merge;
    merge.TitleEdit = "Merged";
    merge.ArtworkPathEdit = "/art.png";
    TagInfoSettings embed;
    embed.ArtworkBtn = true;
    embed.ArtworkList = 1;
    // Each target's type and tool in the merge file; an empty type is one the reader does not
    // know.
    const struct {
        TEncoderType kind;
        const char* type;
        const char* tool;
    } kinds[] = {
        { TEncoderType::etMPC, "apev2", "MPC" },
        { TEncoderType::etFFmpegALAC, "alac", "RefALAC" },
        { TEncoderType::etOpus, "ogg", "OpusEnc" },
        { TEncoderType::etWAV, "", "FFMpeg" },
        { TEncoderType::etAIFF, "", "FFMpeg" },
    };
    for (const auto& k : kinds) {
        // WriteMergeTagInfo takes a folder and writes mergetag.txt there, over the previous kind's
        // file.
        ASSERT_TRUE(WriteMergeTagInfo(tmp.path(), k.kind, merge, embed));
        const QString mpath = MergeTagInfoFileName(tmp.path());
        EXPECT_EQ(QFileInfo(mpath).fileName(), "mergetag.txt");
        t = load(mpath, &known);
        EXPECT_EQ(t.type, k.type);
        EXPECT_EQ(known, *k.type != 0);
        EXPECT_EQ(t.tool, k.tool);
        EXPECT_EQ(t.Title, "Merged");
        EXPECT_EQ(t.Artist, ""); // one blank, trimmed away
        // The merge form's defaults give 2014 as the date.
        EXPECT_EQ(t.Date, "2014");
        EXPECT_EQ(t.Cover, "/art.png");
    }
}

TEST(TagInfo, TypeAndToolTables)
{
    // Both tables follow encoderTypeFromOrdinal's order and need kTargetCodecCount entries each.
    const char* types[] = { "mp4", "mp4", "mp4", "mp4", "mp4", "", "id3v2", "", "ogg", "ogg", "wma", "alac",
        "flac", "flac", "apev2", "apev2", "apev2", "apev2", "", "wav", "" };
    const char* tools[] = { "FDKAAC", "FFMpeg", "FHGAAC", "NeroAAC", "QAAC", "FFMpeg", "Lame", "MPC",
        "OggEnc2", "OpusEnc", "WMAEncode", "FFMpeg", "FLAC", "FLACCL", "MAC", "TAKc", "TTAenc", "WavPack",
        "FFMpeg", "FFMpeg", "dcaenc" };
    for (int i = 0; i < kTargetCodecCount; ++i) {
        // Every ordinal below kTargetCodecCount must map to a type, because the optional is
        // dereferenced without a check.
        const auto kind = *encoderTypeFromOrdinal(i);
        EXPECT_EQ(TagInfoType(kind), types[i]) << i;
        EXPECT_EQ(TagInfoTool(kind, false), tools[i]) << i;
    }
    EXPECT_EQ(TagInfoTool(TEncoderType::etFFmpegALAC, true), "RefALAC");
    // etFFMpeg with false and etQuillon with true get no tool.
    EXPECT_EQ(TagInfoTool(TEncoderType::etFFMpeg, false), "");
    EXPECT_EQ(TagInfoTool(TEncoderType::etQuillon, true), "");
    // For MPC the merge file's type matches the conversion table, and WAV has no type there
    // either.
    EXPECT_EQ(MergeTagInfoType(TEncoderType::etMPC), "apev2");
    EXPECT_EQ(MergeTagInfoType(TEncoderType::etWAV), "");
}

// Files that the writers do not make, but that the reader must take as the INI rules say.
TEST(TagInfo, ReaderRules)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/x.txt";
    // Section and key names match in any letter case, while values keep their own case and lose
    // their surrounding blanks. An unknown type is kept but makes the file unknown. Lines before a
    // section, ';' lines and lines without '=' are ignored, and across repeated sections the first
    // value of a key wins. The last line needs no line end, and without a byte-order mark, bytes
    // that are not UTF-8 are read as Windows-1252.
    const struct {
        const char* what;
        QByteArray bytes;
        bool known;
        std::string type, title, comment;
    } cases[] = {
        { "other letter cases", "[TAGINFO]\r\nTYPE=MP4\r\n[TAG]\r\ntitle = x \r\n", true, "MP4", "x", "" },
        { "no taginfo section", "[tag]\r\nTitle=t\r\n", false, "", "t", "" },
        { "unknown type", "[taginfo]\ntype=mp5\n[tag]\nTitle=t\n", false, "mp5", "t", "" },
        { "lines before a section, comments, no =", "Title=no\n;x\n[tag]\n;Title=no\nTitle\nTitle=yes\n",
            false, "", "yes", "" },
        { "first key wins, sections merge",
            "[tag]\nTitle=1\n[taginfo]\ntype=ogg\n[tag]\nTitle=2\nComment=c\n", true, "ogg", "1", "c" },
        { "CR only and LF only", "[taginfo]\rtype=wav\r[tag]\nComment=a\n\nTitle=b", true, "wav", "b", "a" },
        { "Windows-1252 without BOM", "[tag]\r\nTitle=Caf\xe9 \x93q\x94\r\n", false, "", "Café “q”", "" },
        { "UTF-8 without BOM", "[tag]\r\nTitle=Caf\xc3\xa9\r\n", false, "", "Café", "" },
        { "UTF-16 LE with BOM", QByteArray("\xff\xfe[\0t\0a\0g\0]\0\n\0T\0i\0t\0l\0e\0=\0\xe9\0", 28), false,
            "", "é", "" },
        { "empty file", "", false, "", "", "" },
    };
    for (const auto& c : cases) {
        // Each case overwrites the same path; the UTF-16 bytes give their length because they
        // contain NULs.
        writeAll(path, c.bytes);
        bool known = false;
        const TTags t = load(path, &known);
        EXPECT_EQ(known, c.known) << c.what;
        EXPECT_EQ(t.type, c.type) << c.what;
        EXPECT_EQ(t.Title, c.title) << c.what;
        EXPECT_EQ(t.Comment, c.comment) << c.what;
    }

    TTags t;
    // A missing file and a folder both throw TagInfoError instead of returning false.
    EXPECT_THROW(LoadTagInfo((tmp.path() + "/missing.txt").toStdString(), t), ondrel::tags::TagInfoError);
    EXPECT_THROW(LoadTagInfo(tmp.path().toStdString(), t), ondrel::tags::TagInfoError);
}

// The file is written whole over an older one, private to the user, with no scratch file left
// beside it; a folder that is not there gives the reason and writes nothing.
TEST(TagInfo, FileIsReplacedWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("3tag.txt");
    TTagInfoFile older(path);
    // A long older file goes first, so a shorter write that did not replace it whole would leave a
    // tail.
    older.WriteString("tag", "Title", QString(5000, 'x'));
    ASSERT_TRUE(older.UpdateFile());
    TTagInfoFile file(path);
    file.WriteString("tag", "Title", "Short");
    QString error;
    ASSERT_TRUE(file.UpdateFile(&error)) << error.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file holds exactly the new object's bytes.
    EXPECT_EQ(written.readAll(), file.toBytes());
    // Neither the group nor others may read it.
    EXPECT_EQ(written.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Hidden files are listed too, so a left-over scratch file would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ "3tag.txt" }));

    TTagInfoFile nowhere(dir.filePath("missing/1tag.txt"));
    EXPECT_FALSE(nowhere.UpdateFile(&error));
    EXPECT_FALSE(error.isEmpty());
    // The missing folder is not created.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}
