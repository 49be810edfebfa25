// CUE sheet parser.
#include "core/cuesplitter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

struct Span {
    qint32 start, end;
};

// Builds a splitter from sheet bytes, resolves the audio path, sets the total length the last
// track ends at and then parses; the default 420000 ms is the end the album sheet expects.
TCueSplitter parsed(const QByteArray& sheet, qint32 total = 420000, const QString& path = "/music/x.cue")
{
    TCueSplitter cue(path, sheet);
    (void)cue.AudioFilePath();
    cue.SetTotalDurationMs(total);
    cue.Parse();
    return cue;
}

void writeAll(const QString& path, const QByteArray& data)
{
    // Parent folders are made first, so nested paths such as "Disc 1/Track.wav" can be written.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // ASSERT returns only from this helper, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Holds three REM lines before the first TRACK, a track with an INDEX 00 pre-gap, nested quotes in
// a PERFORMER value and a REM inside a track.
const QByteArray kAlbum = "REM GENRE Rock\n"
                          "REM DATE \"1999\"\n"
                          "REM COMMENT\n"
                          "PERFORMER \"The Band\"\n"
                          "TITLE \"Live\"\n"
                          "FILE \"album.flac\" WAVE\n"
                          "  TRACK 01 AUDIO\n"
                          "    TITLE \"Intro\"\n"
                          "    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n"
                          "    TITLE \"Two: Part/One\"\n"
                          "    PERFORMER \"Guest \"Star\"\"\n"
                          "    REM COMPOSER Someone\n"
                          "    INDEX 00 03:28:00\n"
                          "    INDEX 01 03:30:37\n";

} // namespace

TEST(Cue, AlbumSheet)
{
    const TCueSplitter cue = parsed(kAlbum);
    ASSERT_EQ(cue.ErrorCode(), 0) << cue.ErrorMessage().toStdString();
    EXPECT_EQ(cue.Info().AudioFileName, "album.flac");
    EXPECT_EQ(cue.Info().Performer, "The Band");
    EXPECT_EQ(cue.Info().Title, "Live");
    // Comments come from the lines before the first TRACK.
    EXPECT_EQ(cue.Info().Comments,
        QList<TExtraComments>({ { "GENRE", "Rock" }, { "DATE", "1999" }, { "COMMENT", "" } }));
    ASSERT_EQ(cue.TrackCount(), 2);
    const auto& t = cue.Tracks();
    EXPECT_EQ(t[0].StartMs, 0);
    // 03:30:37 is 210 s plus 37 frames; 37 × 1000 / 75 = 493.3, so 210493 ms.
    EXPECT_EQ(t[0].EndMs, 210493); // 37 frames are 493 ms
    EXPECT_EQ(t[0].DurationMs, 210493);
    EXPECT_EQ(t[1].StartMs, 210493); // INDEX 01, not the pre-gap
    EXPECT_EQ(t[1].EndMs, 420000);
    // The last track runs to the total: 420000 − 210493 = 209507.
    EXPECT_EQ(t[1].DurationMs, 209507);
    EXPECT_EQ(t[0].Tag.Title, "Intro");
    EXPECT_EQ(t[0].Tag.Performer, "The Band");
    EXPECT_EQ(t[1].Tag.Title, "Two: Part/One");
    // The ':' and '/' are removed for the file name and the blank is kept.
    EXPECT_EQ(t[1].Tag.FileTitle, "Two PartOne");
    // The value runs from the first quote to the last, so the inner quotes stay in Performer and
    // are stripped in FilePerformer.
    EXPECT_EQ(t[1].Tag.Performer, "Guest \"Star\"");
    EXPECT_EQ(t[1].Tag.FilePerformer, "Guest Star");
    EXPECT_EQ(t[1].Tag.Album, "Live");
    EXPECT_EQ(t[1].Tag.FileAlbum, "Live");
    // A REM COMPOSER line inside a track does not fill Composer.
    EXPECT_EQ(t[1].Tag.Composer, "");
}

TEST(Cue, TrackFields)
{
    // "Unkown" is the placeholder the tag fields get, spelled as the code spells it; a title of
    // forbidden characters only makes CleanName return "Unknown" for FileTitle. 01:02:00 gives
    // 62000; INDEX 02 is ignored; "INDEX 1 12:00:00" gives 720000; 00:00:75 reads as 75 frames,
    // which is 1000 ms; MODE tracks are dropped; a track's performer carries on to the next track,
    // but its title does not.
    const struct {
        const char* what;
        QByteArray sheet;
        QList<qint32> starts;
        QStringList titles, performers, fileTitles;
        QString album;
    } cases[] = {
        { "pre-gap: INDEX 01 wins", "FILE a WAVE\nTRACK 01 AUDIO\nINDEX 00 01:00:00\nINDEX 01 01:02:00\n",
            { 62000 }, { "Unkown" }, { "Unkown" }, { "Unkown" }, "Unkown" },
        { "sub-index after INDEX 01", "TRACK 01 AUDIO\nINDEX 01 00:01:00\nINDEX 02 00:05:00\n", { 1000 },
            { "Unkown" }, { "Unkown" }, { "Unkown" }, "Unkown" },
        { "time is the last word", "TRACK 01 AUDIO\nINDEX 1 12:00:00\n", { 720000 }, { "Unkown" },
            { "Unkown" }, { "Unkown" }, "Unkown" },
        { "no album title keeps track 1",
            "PERFORMER A\nTRACK 01 AUDIO\nTITLE One\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE Two\nINDEX 01 "
            "00:10:00\n",
            { 0, 10000 }, { "One", "Two" }, { "A", "A" }, { "One", "Two" }, "Unkown" },
        { "performer carries on, title does not",
            "TITLE X\nTRACK 01 AUDIO\nTITLE \"One\"\nPERFORMER P1\nINDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\nINDEX 01 00:10:00\n",
            { 0, 10000 }, { "One", "Unkown" }, { "P1", "P1" }, { "One", "Unkown" }, "X" },
        { "only forbidden characters", "TRACK 01 AUDIO\nTITLE \"<>:/\\|?*\"\nINDEX 01 00:00:00\n", { 0 },
            { "<>:/\\|?*" }, { "Unkown" }, { "Unknown" }, "Unkown" },
        { "unquoted, lower case, tabs and double blanks",
            "\ttitle   Some Album \r\nTRACK  01   AUDIO\r\n\tTitle Unquoted words\r\n\tindex 01 00:00:75\r\n",
            { 1000 }, { "Unquoted words" }, { "Unkown" }, { "Unquoted words" }, "Some Album" },
        { "data tracks are no tracks",
            "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE A\nINDEX 01 00:02:00\n"
            "TRACK 03 MODE2/2352\nINDEX 01 00:09:00\n",
            { 2000 }, { "A" }, { "Unkown" }, { "A" }, "Unkown" },
    };
    for (const auto& c : cases) {
        // Every case gets 800000 ms, which the last track must end at.
        const TCueSplitter cue = parsed(c.sheet, 800000);
        ASSERT_EQ(cue.ErrorCode(), 0) << c.what << ": " << cue.ErrorMessage().toStdString();
        ASSERT_EQ(cue.Tracks().size(), c.starts.size()) << c.what;
        for (int i = 0; i < c.starts.size(); ++i) {
            const auto& t = cue.Tracks()[i];
            EXPECT_EQ(t.StartMs, c.starts[i]) << c.what;
            EXPECT_EQ(t.Tag.Title, c.titles[i]) << c.what;
            EXPECT_EQ(t.Tag.Performer, c.performers[i]) << c.what;
            EXPECT_EQ(t.Tag.FileTitle, c.fileTitles[i]) << c.what;
            EXPECT_EQ(t.Tag.Album, c.album) << c.what;
        }
        EXPECT_EQ(cue.Tracks().last().EndMs, 800000) << c.what;
    }
}

TEST(Cue, Encodings)
{
    const QString expectTitle = QString::fromUtf8("Café “Noël” ß");
    const QByteArray utf8
        = "TITLE \"Caf\xc3\xa9 \xe2\x80\x9cNo\xc3\xabl\xe2\x80\x9d \xc3\x9f\"\nTRACK 01 AUDIO\nINDEX 01 "
          "00:00:00\n";
    // UTF-16 little-endian is built by hand: the byte order mark, then each character's low byte
    // and then its high byte, since every character here fits in 16 bits.
    QByteArray utf16 = "\xff\xfe";
    for (const QChar c : QString::fromUtf8(utf8)) {
        utf16 += char(c.unicode() & 0xff);
        utf16 += char(c.unicode() >> 8);
    }
    QByteArray crlf = utf8;
    crlf.replace("\n", "\r\n");
    QByteArray cr = utf8;
    cr.replace("\n", "\r");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "UTF-8", utf8 },
        { "UTF-8 with BOM", "\xef\xbb\xbf" + utf8 },
        { "Windows-1252", "TITLE \"Caf\xe9 \x93No\xebl\x94 \xdf\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n" },
        { "UTF-16 LE with BOM", utf16 },
        { "CR LF", crlf },
        { "CR", cr },
    };
    for (const auto& c : cases) {
        const TCueSplitter cue = parsed(c.bytes, 1000);
        ASSERT_EQ(cue.ErrorCode(), 0) << c.what;
        EXPECT_EQ(cue.Info().Title, expectTitle) << c.what;
        // The sheet title must also reach each track's Album under every encoding and line end.
        EXPECT_EQ(cue.Tracks().first().Tag.Album, expectTitle) << c.what;
    }
}

TEST(Cue, Errors)
{
    // A lower-case "track" line is not taken as a track; an index time needs three unsigned parts
    // that fit in 32 bits once in milliseconds; a track needs an INDEX 01; starts must strictly
    // increase and lie before the total; a total of 0 leaves the end unknown; a second FILE before
    // a track's INDEX 01 splits the sheet.
    const struct {
        const char* what;
        QByteArray sheet;
        qint32 total;
        int code;
    } cases[] = {
        { "empty sheet", "", 1000, CueError::NoLines },
        { "no audio track", "FILE a.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", 1000,
            CueError::NoAudioTrack },
        { "lower-case track line", "track 01 audio\nINDEX 01 00:00:00\n", 1000, CueError::NoAudioTrack },
        { "time not a number", "TRACK 01 AUDIO\nINDEX 01 00:0x:00\n", 1000, CueError::BadIndex },
        { "two-part time", "TRACK 01 AUDIO\nINDEX 01 12:00\n", 1000, CueError::BadIndex },
        { "negative part", "TRACK 01 AUDIO\nINDEX 01 -1:00:00\n", 1000, CueError::BadIndex },
        { "beyond 32 bits", "TRACK 01 AUDIO\nINDEX 01 99999999:00:00\n", 1000, CueError::BadIndex },
        { "no INDEX", "TRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nTITLE x\n", 100000,
            CueError::BadIndex },
        { "starts go backwards", "TRACK 01 AUDIO\nINDEX 01 00:09:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
            100000, CueError::BadRange },
        { "two tracks, one start", "TRACK 01 AUDIO\nINDEX 01 00:05:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n",
            100000, CueError::BadRange },
        { "file shorter than the last start", "TRACK 01 AUDIO\nINDEX 01 00:05:00\n", 4000,
            CueError::BadRange },
        { "unknown duration", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 0, CueError::UnknownEnd },
        { "tracks in two files",
            "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"b.wav\" WAVE\nTRACK 02 AUDIO\n"
            "INDEX 01 00:00:00\n",
            1000, CueError::SeveralFiles },
        { "a track running on into a second file",
            "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:00:50\n"
            "FILE \"b.wav\" WAVE\nINDEX 01 00:00:00\n",
            100000, CueError::SeveralFiles },
    };
    for (const auto& c : cases) {
        const TCueSplitter cue = parsed(c.sheet, c.total);
        EXPECT_EQ(cue.ErrorCode(), c.code) << c.what;
        EXPECT_FALSE(cue.ErrorMessage().isEmpty()) << c.what;
        // Every error leaves no tracks at all, not the tracks read before the failure.
        EXPECT_TRUE(cue.Tracks().isEmpty()) << c.what;
        EXPECT_EQ(cue.TrackCount(), 0) << c.what;
    }
    // A FILE line that no track follows does not split the sheet.
    EXPECT_EQ(parsed("FILE a WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE b WAVE\n", 1000).ErrorCode(), 0);

    QTemporaryDir tmp;
    // A splitter given only a path reads the file itself; a missing one gives NoSheet, and after
    // AudioFilePath the code reads NoLines, so ErrorCode reports the latest step.
    TCueSplitter missing(tmp.path() + "/missing.cue");
    EXPECT_EQ(missing.ErrorCode(), CueError::NoSheet);
    EXPECT_EQ(missing.AudioFilePath(), "");
    EXPECT_EQ(missing.ErrorCode(), CueError::NoLines); // a missing sheet has no lines either
    EXPECT_TRUE(missing.ErrorMessage().contains("not found"));
    // A folder at the path is refused as NoSheet, just like a missing file.
    TCueSplitter folder(tmp.path());
    EXPECT_EQ(folder.ErrorCode(), CueError::NoSheet);
}

TEST(Cue, AudioFileLookup)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/Sheets";
    writeAll(dir + "/album.flac", "x");
    writeAll(dir + "/Disc 1/Track.wav", "x");
    writeAll(dir + "/a b.wav", "x");
    writeAll(dir + "/a.wav", "x");
    // Names match the files regardless of letter case, backslashes act as folder separators, and a
    // leading '/' still resolves below the sheet's folder; a file that does not exist still gives
    // its path there, while an empty name or no FILE line gives "".
    const struct {
        const char* what;
        QByteArray fileLine;
        QString expected;
    } cases[] = {
        { "quoted", "FILE \"album.flac\" WAVE", dir + "/album.flac" },
        { "other letter case", "FILE \"ALBUM.Flac\" WAVE", dir + "/album.flac" },
        { "backslash folders, any case", "FILE \"disc 1\\TRACK.WAV\" WAVE", dir + "/Disc 1/Track.wav" },
        { "quoted with a blank", "FILE \"a b.wav\" WAVE", dir + "/a b.wav" },
        { "unquoted", "FILE a.wav WAVE", dir + "/a.wav" },
        { "unquoted without type", "file a b.wav", dir + "/a b.wav" },
        { "absolute name stays below the sheet", "FILE \"/Disc 1/track.wav\" WAVE",
            dir + "/Disc 1/Track.wav" },
        { "missing file", "FILE \"none.flac\" WAVE", dir + "/none.flac" },
        { "empty name", "FILE \"\" WAVE", "" },
        { "no FILE line", "REM x", "" },
    };
    for (const auto& c : cases) {
        // The same x.cue is written again for each case, with \r\n line ends.
        writeAll(dir + "/x.cue", c.fileLine + "\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n");
        TCueSplitter cue(dir + "/x.cue");
        EXPECT_EQ(cue.AudioFilePath(), c.expected) << c.what;
    }
    EXPECT_EQ(parsed("FILE \"a b.wav\" WAVE\n").Info().AudioFileName, "a b.wav");
    // Without quotes, the last word is taken as the type and dropped, so the name keeps its blank.
    EXPECT_EQ(parsed("FILE a b.wav WAVE\n").Info().AudioFileName, "a b.wav");
}

TEST(Cue, IndexToMsAndCleanName)
{
    EXPECT_EQ(TCueSplitter::IndexToMs("00:00:00"), 0);
    // Frames are 1/75 s and rounded to the nearest millisecond: 1 frame is 13.3 → 13 and 2 frames
    // are 26.7 → 27.
    EXPECT_EQ(TCueSplitter::IndexToMs("03:30:37"), 210493);
    EXPECT_EQ(TCueSplitter::IndexToMs("00:00:01"), 13);
    EXPECT_EQ(TCueSplitter::IndexToMs("00:00:02"), 27);
    // 35791:23 is 2147483 s, or 2147483000 ms, which is below 2^31 − 1 = 2147483647; one more
    // second exceeds that limit and is refused.
    EXPECT_EQ(TCueSplitter::IndexToMs("35791:23:00"), 2147483000);
    EXPECT_EQ(TCueSplitter::IndexToMs("35791:24:00"), std::nullopt);
    EXPECT_EQ(TCueSplitter::IndexToMs(""), std::nullopt);
    EXPECT_EQ(TCueSplitter::IndexToMs("1:2:3:4"), std::nullopt);
    // Four parts and a leading '+' are both refused.
    EXPECT_EQ(TCueSplitter::IndexToMs("+1:00:00"), std::nullopt);
    EXPECT_EQ(TCueSplitter::CleanName("a<b>c:d\"e/f\\g|h?i*j"), "abcdefghij");
    // When every character is removed, CleanName returns "Unknown".
    EXPECT_EQ(TCueSplitter::CleanName("???"), "Unknown");
}
