// The file list's operations (move, remove, clear, sort, choose the audio track), with rows and
// entries kept together, and the text rules of adding files that the rows are made of.
#include "core/intakerules.h"
#include "engine/entrylist.h"
#include "engine/intakebatch.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TAdmittedRow makeRow(const QString& name, const QString& bitrate = "320 kb/s", const QString& title = {})
{
    TAdmittedRow r;
    r.Entry.SourcePath = "/music/" + name;
    r.Entry.Tags.Title = title.isEmpty() ? name.toUpper() : title;
    r.Entry.AudioTrackLines = "0, flac, " + bitrate + ", 2 channels, 44.1 kHz, unk, 00:00:05, 16 bit, 1 MiB";
    r.Entry.TrackCodecs = "flac";
    r.Entry.AudioCodec = "flac";
    r.Row.Caption = name;
    r.Row.Bitrate = bitrate;
    return r;
}

// A list of rows "a", "b", "c", ... (as many as names).
void fill(TEntryList& list, const QStringList& names)
{
    QList<TAdmittedRow> rows;
    for (const QString& n : names)
        rows << makeRow(n);
    list.Append(rows);
}

QStringList order(const TEntryList& list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i) {
        // Row i always shows entry i.
        EXPECT_EQ(list.Entry(i).SourcePath, "/music/" + list.Row(i).Caption);
        EXPECT_EQ(list.data(list.index(i, 0)).toString(), list.Row(i).Caption);
        names << list.Row(i).Caption;
    }
    return names;
}

} // namespace

TEST(EntryList, MoveUpAndDown)
{
    const QStringList six { "a", "b", "c", "d", "e", "f" };
    const struct {
        bool up;
        QList<int> selected;
        QStringList expected;
        QList<int> selectedAfter;
    } cases[] = {
        // The first row cannot move; the second moves above it.
        { true, { 0, 1 }, { "b", "a", "c", "d", "e", "f" }, { 0, 1 } },
        // A block moves as a block and keeps its order.
        { true, { 2, 3 }, { "a", "c", "d", "b", "e", "f" }, { 1, 2 } },
        { true, { 1, 3 }, { "b", "a", "d", "c", "e", "f" }, { 0, 2 } },
        { true, { 0 }, six, { 0 } },
        // Only the last row selected: nothing changes.
        { false, { 5 }, six, { 5 } },
        { false, { 4, 5 }, { "a", "b", "c", "d", "f", "e" }, { 4, 5 } },
        { false, { 1, 2 }, { "a", "d", "b", "c", "e", "f" }, { 2, 3 } },
        { false, {}, six, {} },
    };
    for (const auto& c : cases) {
        TEntryList list;
        fill(list, six);
        const TEntryList::TSelection sel = c.up ? list.MoveUp(c.selected) : list.MoveDown(c.selected);
        EXPECT_EQ(order(list), c.expected) << (c.up ? "up " : "down ") << c.selected.size();
        EXPECT_EQ(sel.Rows, c.selectedAfter);
    }
}

TEST(EntryList, ViewSelectionFollowsMovedAndSortedRows)
{
    TEntryList list;
    fill(list, { "c", "a", "d", "b" });
    QItemSelectionModel selection(&list);
    selection.select(list.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.MoveUp({ 2 });
    EXPECT_TRUE(selection.isRowSelected(1));
    EXPECT_FALSE(selection.isRowSelected(2));

    list.ColumnClick(1); // another column: ascending by Start (all equal, order kept)
    list.ColumnClick(0);
    EXPECT_EQ(order(list), (QStringList { "a", "b", "c", "d" }));
    EXPECT_TRUE(selection.isRowSelected(3)); // "d" is still the selected row
}

TEST(EntryList, SortTogglesAndRestarts)
{
    TEntryList list;
    QList<TAdmittedRow> rows { makeRow("b", "96 kb/s", "Zeta"), makeRow("c", "1 411 kb/s", "alpha"),
        makeRow("a", "320 kb/s", "Beta") };
    list.Append(rows);
    QSignalSpy marks(&list, &TEntryList::SortChanged);

    // Column 0 is the sort column at start, so the first click on it sorts descending.
    list.ColumnClick(0);
    EXPECT_EQ(order(list), (QStringList { "c", "b", "a" }));
    EXPECT_TRUE(list.SortDescending());
    list.ColumnClick(0);
    EXPECT_EQ(order(list), (QStringList { "a", "b", "c" }));

    // Another column starts ascending; numbers sort as text: "1 411" before "320" before "96".
    list.ColumnClick(int(TFileColumn::Bitrate));
    EXPECT_EQ(order(list), (QStringList { "c", "a", "b" }));
    EXPECT_FALSE(list.SortDescending());
    EXPECT_EQ(list.SortColumn(), int(TFileColumn::Bitrate));

    // The tag columns compare A to Z without regard to case.
    list.ColumnClick(int(TFileColumn::Title));
    EXPECT_EQ(order(list), (QStringList { "c", "a", "b" }));
    ASSERT_EQ(marks.size(), 4);
    EXPECT_EQ(marks.last().at(0).toInt(), int(TFileColumn::Title));

    TEntryList empty;
    empty.ColumnClick(3);
    EXPECT_EQ(empty.SortColumn(), 0);
}

TEST(EntryList, PlayingRowStaysOnItsEntry)
{
    TEntryList list;
    fill(list, { "c", "a", "b" });
    list.SetPlayingRow(0); // "c"
    list.ColumnClick(2);
    list.ColumnClick(0);
    list.ColumnClick(0); // ascending by name
    EXPECT_EQ(list.Row(list.PlayingRow()).Caption, "c");
    list.MoveUp({ 2 });
    EXPECT_EQ(list.Row(list.PlayingRow()).Caption, "c");
    list.MoveDown({ 0 });
    EXPECT_EQ(list.Row(list.PlayingRow()).Caption, "c");
}

TEST(EntryList, RemoveAndClearOnlyWhilePlayerStopped)
{
    TEntryList list;
    fill(list, { "a", "b", "c", "d", "e" });
    bool stopped = false;
    list.SetPlayerStoppedCheck([&] { return stopped; });
    QSignalSpy counts(&list, &TEntryList::CountChanged);

    EXPECT_FALSE(list.Remove({ 1 }));
    EXPECT_FALSE(list.Clear());
    EXPECT_EQ(list.Count(), 5);

    stopped = true;
    list.SetPlayingRow(4);
    EXPECT_TRUE(list.Remove({ 3, 1, 0, 3, 17 }));
    EXPECT_EQ(order(list), (QStringList { "c", "e" }));
    EXPECT_EQ(list.PlayingRow(), 1);
    EXPECT_EQ(list.FileCountText(), "2 file(s)");
    EXPECT_EQ(counts.last().at(0).toInt(), 2);

    QSignalSpy cleared(&list, &TEntryList::Cleared);
    EXPECT_TRUE(list.Clear());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FileCountText(), "0 file(s)");
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_FALSE(list.Clear()); // nothing to clear
}

TEST(EntryList, TrackListAndChoice)
{
    TEntryList list;
    TAdmittedRow r = makeRow("movie.mkv");
    r.Entry.AudioTrackLines = "1, aac, 128 kb/s|2, ac3, 448 kb/s|3, dts, 1 509 kb/s";
    r.Entry.TrackCodecs = "aac,ac3,dts";
    r.Entry.AudioTrackId = "2";
    r.Entry.AudioCodec = "ac3";
    list.Append({ r, makeRow("plain.flac") });

    TEntryList::TTrackChoice c = list.TrackList(0);
    ASSERT_EQ(c.Items.size(), 3);
    EXPECT_EQ(c.Current, 1); // the chosen track is the second of three
    EXPECT_EQ(c.Items[1], "2, ac3, 448 kb/s");

    EXPECT_TRUE(list.ChooseTrack(0, 2));
    EXPECT_EQ(list.Entry(0).AudioTrackId, "3");
    EXPECT_EQ(list.Entry(0).AudioCodec, "dts");
    EXPECT_EQ(list.TrackList(0).Current, 2);
    EXPECT_FALSE(list.ChooseTrack(0, 3));
    EXPECT_FALSE(list.ChooseTrack(5, 0));

    // An ID that no description carries shows the first description.
    TFileEntry e = list.Entry(0);
    e.AudioTrackId = "9";
    list.SetEntry(0, e);
    EXPECT_EQ(list.TrackList(0).Current, 0);
    EXPECT_TRUE(list.TrackList(7).Items.isEmpty());
}

TEST(IntakeRules, TypeFilter)
{
    const struct {
        const char* path;
        const char* filter;
        bool passes;
    } cases[] = {
        { "/m/song.MP3", "mp3;wma", false }, // the extension is lower-cased
        { "/m/song.MP3", "MP3", true }, // the filter is not
        { "/m/song.wma", "mp3;wma", false }, { "/m/song.flac", "mp3;wma", true },
        { "/m/song.flac", "", true },
        { "/m/song", ";", false }, // an empty piece matches a file without extension
        { "/m/song.mp3", " mp3", true }, // pieces are compared exactly
        { "/m/a.b/song", "b", true }, // a dot in a folder name is no extension
    };
    for (const auto& c : cases)
        EXPECT_EQ(PassesTypeFilter(c.path, c.filter), c.passes) << c.path << " / " << c.filter;
}

TEST(IntakeRules, Texts)
{
    EXPECT_EQ(StripQuotes("say \"hi\""), "say hi");
    EXPECT_EQ(StripQuotes("\"\""), "\"\"");
    EXPECT_EQ(DigitsOnly("#12a"), "12");
    EXPECT_EQ(DigitsOnly("abc"), "abc");
    EXPECT_EQ(TrackIdFor("2", 0), "2");
    EXPECT_EQ(TrackIdFor("0x1100", 1), "2"); // three characters or more: the position + 1
    EXPECT_EQ(FormatRowTime(3725042), "01:02:05.042");
    EXPECT_EQ(FormatRowTime(0), "00:00:00.000");
    for (const auto& [in, out] : std::initializer_list<std::pair<const char*, const char*>> {
             { ".jpg", "jpg" }, { "png", "png" }, { "gif", "gif" }, { ".bmp", "bmp" }, { "ff1", "fff" },
             { "", "fff" }, { "JPG", "fff" }, { ".tiff", "fff" } })
        EXPECT_EQ(NormaliseCoverKind(in), out) << in;
    EXPECT_LT(CompareRowTexts("1411 kb/s", "320 kb/s"), 0);
    EXPECT_EQ(CompareRowTexts("abc", "ABC"), 0);
    EXPECT_GT(CompareRowTexts("_", "a"), 0); // letters fold to upper case before "_"
    EXPECT_LT(CompareRowTexts("ab", "abc"), 0);
    EXPECT_TRUE(HasExtensionIn("/x/Clip.TS", DropExtensions()));
    EXPECT_FALSE(HasExtensionIn("/x/Clip.TS", AddFolderExtensions()));
    EXPECT_TRUE(HasExtensionIn("/x/a.webm", FolderTreeExtensions()));
    EXPECT_FALSE(HasExtensionIn("/x/a.webm", AddFolderExtensions()));
}

TEST(IntakeRules, TrackDescriptionAndEmptyValues)
{
    const TAudioStreamValues empty = TAudioStreamValues::FromRaw("", "", "", "", "", "  ");
    EXPECT_EQ(TrackDescription("1", empty, 61500, "2 MiB"), "1, unk, 0, 0, 0, unk, 00:01:01, unk bit, 2 MiB");
    const TAudioStreamValues v
        = TAudioStreamValues::FromRaw("1 411 kb/s", "flac", "2 channels", "44.1 kHz", "eng", " 24 ");
    EXPECT_EQ(TrackDescription("0", v, 5000, "1 MiB"),
        "0, flac, 1 411 kb/s, 2 channels, 44.1 kHz, eng, 00:00:05, 24 bit, 1 MiB");
}

TEST(IntakeRules, CompleteEntryTags)
{
    TTagInfo t;
    t.Title = "A \"quoted\" / title";
    t.Performer = "Perf";
    t.AlbumComposer = "AC \"x\"";
    t.TrackNo = "\"3\"";
    t.TrackTotal = "12";
    t.DiscNo = "1";
    t.Album = "Al:bum";
    CompleteEntryTags(t, true);
    EXPECT_EQ(t.Artist, "Perf"); // first of album artist, performer, composer
    EXPECT_EQ(t.AlbumArtist, "Perf");
    EXPECT_EQ(t.AlbumArtistSort, "Perf");
    EXPECT_EQ(t.Title, "A quoted / title");
    EXPECT_EQ(t.AlbumComposer, "AC \"x\""); // left as it is
    EXPECT_EQ(t.TrackNo, "03");
    EXPECT_EQ(t.TrackTotal, "12");
    EXPECT_EQ(t.DiscNo, "01");
    EXPECT_EQ(t.FileTitle, "A quoted  title");
    EXPECT_EQ(t.FileAlbum, "Album");
    EXPECT_EQ(t.EntryKind, "audio");
    EXPECT_TRUE(t.LosslessSource);

    TTagInfo only;
    only.AlbumComposer = "Comp";
    CompleteEntryTags(only, false);
    EXPECT_EQ(only.Artist, "");
    EXPECT_EQ(only.AlbumArtist, "Comp");
    EXPECT_EQ(only.AlbumArtistSort, "Comp");
}

TEST(IntakeRules, AddedLineUsesTheLocaleTimeWithoutZoneOrDayHalf)
{
    const QLocale saved;
    const struct {
        const char* locale;
        const char* expected;
    } cases[] = {
        { "en_US", "Added 8 files to the list in 0:01:03" },
        { "de_DE", "Added 8 files to the list in 00:01:03" },
        { "C", "Added 8 files to the list in 00:01:03" },
    };
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.locale));
        EXPECT_EQ(TIntakeBatch::AddedLogLine(8, 63400), c.expected) << c.locale;
    }
    QLocale::setDefault(saved);
}
