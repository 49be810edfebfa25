// The tag editor's rows and what Apply makes of them, the digits-only rows, the one-line display
// of odd values, and the information window's report tree and exports.
#include "core/filereports.h"
#include "core/tageditfields.h"

#include <gtest/gtest.h>

namespace {

// A CUE entry that holds fields the editor rows do not show, so the test can see Apply keep them.
TTagInfo cueTrack()
{
    TTagInfo t;
    t.Title = "Old";
    t.Artist = "A";
    t.Album = "B";
    t.Date = "1999-05-01";
    t.TrackNo = "3";
    t.ArtistSort = "Sorted, The";
    t.EntryKind = "cue";
    t.CoverKind = "png";
    t.ReplayGain = { "-1.0 dB", "0.9", "-2.0 dB", "0.8" };
    t.LosslessSource = true;
    t.FileTitle = "Old";
    return t;
}

TEST(TagEditorFields, RowsApplyAndKeepTheOtherFields)
{
    const QStringList captions = TagEditorCaptions();
    // Eighteen rows in a fixed order, and the sort artist has no row.
    ASSERT_EQ(captions.size(), 18);
    EXPECT_EQ(captions.first(), "Title");
    EXPECT_EQ(captions[8], "Track");
    EXPECT_EQ(captions.last(), "AlbumComposer");
    EXPECT_FALSE(captions.contains("ArtistSort"));

    const TTagInfo before = cueTrack();
    // Values follow the captions' order, so index 4 is the date and 17 the album composer.
    QStringList values = TagEditorValues(before);
    EXPECT_EQ(values[4], "1999-05-01");
    // Characters such as ':', '?', '/' and '*' go into the tags as typed but are dropped from the
    // File* fields, so "New: Title?" gives "New Title".
    values[0] = "New: Title?";
    values[1] = "Art/ist";
    values[2] = "Al*bum";
    values[17] = "Composer of the album";
    const TTagInfo after = ApplyTagEditorValues(before, values);
    EXPECT_EQ(after.Title, "New: Title?");
    EXPECT_EQ(after.AlbumComposer, "Composer of the album");
    // The file-name fields follow the edited values, made safe for names.
    EXPECT_EQ(after.FileTitle, "New Title");
    EXPECT_EQ(after.FileArtist, "Artist");
    EXPECT_EQ(after.FileAlbum, "Album");
    // A CUE track stays a CUE track with its cover kind, gains, flag and sort artist.
    EXPECT_EQ(after.EntryKind, "cue");
    EXPECT_EQ(after.CoverKind, "png");
    EXPECT_EQ(after.ReplayGain, before.ReplayGain);
    EXPECT_TRUE(after.LosslessSource);
    EXPECT_EQ(after.ArtistSort, "Sorted, The");
    // Applying what was read changes nothing but the file-name fields.
    TTagInfo same = ApplyTagEditorValues(before, TagEditorValues(before));
    // Apply derives FileArtist and FileAlbum anew while the cue track left them empty, so they are
    // copied back before comparing; FileTitle already matches.
    same.FileArtist = before.FileArtist;
    same.FileAlbum = before.FileAlbum;
    EXPECT_EQ(same, before);
    // A wrong number of values changes nothing.
    EXPECT_EQ(ApplyTagEditorValues(before, { "x" }), before);

    const auto rows = TagInfoRows(before);
    // There is one more row than there are captions, and the last one shows CoverKind as the
    // artwork type.
    ASSERT_EQ(rows.size(), 19);
    EXPECT_EQ(rows.last(), std::make_pair(QString("Artwork type"), QString("png")));
}

TEST(TagEditorFields, DigitsOnlyRows)
{
    // Matching is exact, so the lower-case "date" and the empty caption are refused.
    for (const char* c : { "Date", "Track", "Total Track", "Disc", "Total Disc" })
        EXPECT_TRUE(IsDigitsOnlyCaption(c)) << c;
    for (const char* c : { "Title", "Comment", "date", "" })
        EXPECT_FALSE(IsDigitsOnlyCaption(c)) << c;

    struct Case {
        const char* original;
        const char* edited;
        bool accepted;
    };
    // Digits may be added anywhere, but each other character must already be in the original.
    // Removing one is fine, while "2014-0-5" fails because of its second '-'.
    const Case cases[] = {
        { "", "2014", true },
        { "", "20a4", false },
        { "", "", true },
        { "2014-05", "2014-05", true }, // a source's value is kept as it came
        { "2014-05", "2014", true }, // characters may be removed
        { "2014-05", "201405", true },
        { "2014-05", "2014-0-5", false }, // but no other character added
        { "2014-05", "2014-05x", false },
        { "1/12", "1/12/", false },
        { "1/12", "21/12", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcceptsDigitsEdit(c.original, c.edited), c.accepted) << c.original << " -> " << c.edited;
}

TEST(TagEditorFields, OddValuesShowOnOneLine)
{
    EXPECT_EQ(SingleLineDisplay("plain"), "plain");
    // Each control character, and the line separator below, becomes one printable symbol, so the
    // text keeps its length and stays on one line.
    EXPECT_EQ(SingleLineDisplay(QString("a\nb\r\tc") + QChar(0x7f)),
        QString("a") + QChar(0x240A) + "b" + QChar(0x240D) + QChar(0x2409) + "c" + QChar(0x2421));
    EXPECT_EQ(SingleLineDisplay(QString("x") + QChar(0x2028) + "y"), QString("x") + QChar(0x2424) + "y");
    // Ordinary non-ASCII text, the replacement character included, is left alone.
    const QString replacement = QString(QChar(0xFFFD)) + "é";
    EXPECT_EQ(SingleLineDisplay(replacement), replacement);
}

TEST(FileReports, ReportTreeSplitsAtTheFirstColon)
{
    // Lines end at CRLF, LF or a lone CR. The inner blank line is kept and the final LF adds no
    // empty line, which gives 8 lines.
    const QStringList lines = SplitReportLines("General\r\n"
                                               "Complete name                            : /m/a:b.flac\r\n"
                                               "Recorded date                            : 12:30:45\n"
                                               "\n"
                                               "Audio #1\n"
                                               "Format   :  FLAC\r"
                                               "Audio #2\n"
                                               "Format : AAC\n");
    ASSERT_EQ(lines.size(), 8);
    // A line without a colon starts a heading, and blank lines are skipped. Key lines split at the
    // first colon only, so "a:b" and "12:30:45" stay whole. The key loses its padding while the
    // value keeps its text after the colon, as "Format:  FLAC" shows.
    const QList<ReportNode> tree = BuildReportTree(lines);
    ASSERT_EQ(tree.size(), 3);
    EXPECT_EQ(tree[0].Text, "General");
    ASSERT_EQ(tree[0].Children.size(), 2);
    EXPECT_EQ(tree[0].Children[0].Text, "Complete name: /m/a:b.flac");
    EXPECT_EQ(tree[0].Children[1].Text, "Recorded date: 12:30:45");
    EXPECT_EQ(tree[1].Text, "Audio #1");
    EXPECT_EQ(tree[1].Children[0].Text, "Format:  FLAC");
    EXPECT_EQ(tree[2].Text, "Audio #2");
    EXPECT_EQ(tree[2].Children.size(), 1);

    // Lines before the first heading are top-level nodes.
    const QList<ReportNode> loose = BuildReportTree({ "Key : value", "", "Head" });
    // The blank line is dropped and "Head" opens a second top-level node.
    ASSERT_EQ(loose.size(), 2);
    EXPECT_EQ(loose[0].Text, "Key: value");
    EXPECT_TRUE(loose[0].Children.isEmpty());
    EXPECT_TRUE(BuildReportTree({}).isEmpty());
}

TEST(FileReports, ExportNamesAndBytes)
{
    EXPECT_EQ(InfoExportFileName(InfoPage::MediaInfo), "mediainfo.txt");
    EXPECT_EQ(InfoExportFileName(InfoPage::FFProbe), "ffprobe.txt");
    EXPECT_EQ(InfoExportFileName(InfoPage::Tags), "tags.txt");
    EXPECT_EQ(
        TagRowsExportLines({ { "Title", "Ça" }, { "Date", "" } }), QStringList({ "Title: Ça", "Date: " }));
    // A byte-order mark comes first, then each line in UTF-8 ended by LF, the last one included.
    // No lines give the mark alone.
    EXPECT_EQ(ExportTextBytes({ "a", "é" }),
        QByteArray("\xEF\xBB\xBF"
                   "a\n\xC3\xA9\n"));
    EXPECT_EQ(ExportTextBytes({}), QByteArray("\xEF\xBB\xBF"));
}

} // namespace
