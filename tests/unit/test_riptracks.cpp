// The rip list built from a disc and its CDDB album, and the texts of the rip progress.
#include "core/riptracks.h"

#include <algorithm>
#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Three audio tracks and a data track; the first track number on this disc is 2.
TCdToc disc()
{
    TCdToc toc;
    toc.Tracks = { { 2, 0, 14999, true }, { 3, 15000, 22574, true }, { 4, 22575, 29999, true },
        { 5, 41400, 49999, false } };
    toc.LeadOut = 50000;
    return toc;
}

TCDDBAlbum album()
{
    TCDDBAlbum a;
    a.DiscArtist = "Band";
    a.DiscTitle = "Record";
    a.Year = "2001";
    a.Genre = "Jazz";
    a.TrackTitles = { "One", "Two" };
    a.TrackArtists = { "Band", "Guest" };
    a.TrackExtras = { "", "" };
    a.TrackCount = 2;
    return a;
}

} // namespace

TEST(RipTracks, RowsWithAnAlbum)
{
    const QList<TTrackInfo> rows = BuildTrackRows(disc(), 200, album(), "/tmp/rip/");
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].TagInfo,
        (TTrackTagInfo { "One", "Band", "Record", "2", "Band", "2001", "Jazz", "", "", "", "", "" }));
    EXPECT_EQ(rows[1].TagInfo.Artist, "Guest");
    // The record is short for the third track: its title and artist are unknown, the disc's are kept.
    EXPECT_EQ(rows[2].TagInfo,
        (TTrackTagInfo { "Unkown", "Unkown", "Record", "4", "Band", "2001", "Jazz", "", "", "", "", "" }));
    EXPECT_EQ(rows[0].WavPath, "/tmp/rip/2.wav");
    EXPECT_EQ(rows[0].DiscTrack, 2);
    EXPECT_EQ(rows[0].DurationSeconds, 200);
    EXPECT_EQ(rows[1].DurationSeconds, 101); // 7575 sectors: 1:41:00
    EXPECT_EQ(CdDurationText(7575), "01:41:00");
    EXPECT_EQ(CdDurationText(7574), "01:40:74");
    EXPECT_TRUE(rows[0].Selected);
    EXPECT_FALSE(rows[3].Selected); // data tracks are listed, never ripped
    EXPECT_FALSE(rows[3].Audio);
    EXPECT_EQ(rows[3].FirstSector, 41400);
    EXPECT_EQ(rows[3].State, RipState::Waiting);
    EXPECT_EQ(rows[0].TagInfo.MusicBrainzAlbumId, "");

    // A disc found on MusicBrainz names its release on every track.
    TCDDBAlbum release = album();
    release.MusicBrainzAlbumId = "0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
    for (const TTrackInfo& row : BuildTrackRows(disc(), 200, release, "/r"))
        EXPECT_EQ(row.TagInfo.MusicBrainzAlbumId, release.MusicBrainzAlbumId);
    EXPECT_EQ(BuildTrackRows(disc(), 202, release, "/r")[0].TagInfo.MusicBrainzAlbumId, "");
}

TEST(RipTracks, RowsWithoutAnAlbum)
{
    // No match, a failed fetch, or a match whose record has no titles: every tag is unknown.
    for (const auto& [code, a] :
        { std::pair { 202, album() }, std::pair { -1, TCDDBAlbum {} }, std::pair { 200, TCDDBAlbum {} } }) {
        SCOPED_TRACE(code);
        const QList<TTrackInfo> rows = BuildTrackRows(disc(), code, a, "/r");
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows[1].TagInfo,
            (TTrackTagInfo {
                "Unkown", "Unkown", "Unkown", "3", "Unkown", "Unkown", "Unkown", "", "", "", "", "" }));
    }
}

TEST(RipTracks, ProgressTexts)
{
    EXPECT_EQ(RipTotalPercent(50, 1, 4), 12 + 25);
    EXPECT_EQ(RipStatusText(50, 1, 4), "Ripping to wav [1/4] | Progress: [50%/37%]");
    EXPECT_EQ(RipTotalPercent(10, 0, 0), 0);
    EXPECT_EQ(RipStateText(RipState::Error), "Ripping error");
    TTrackInfo t;
    t.TagInfo = TTrackTagInfo { "T", "A", "B", "x", "", "", "", "", "", "", "", "" };
    t.DiscTrack = 3;
    EXPECT_EQ(RipProgressCaption(t), "03 - B - A - T");
}

TEST(RipTracks, TrackChoice)
{
    struct Row {
        const char* text;
        QList<int> tracks; // empty: refused
    };
    const Row rows[] = {
        { "1,3-5", { 1, 3, 4, 5 } },
        { "5, 1 ,2-2,1", { 1, 2, 5 } },
        { "99", { 99 } },
        { "", {} },
        { "1,", {} },
        { "0", {} },
        { "3-1", {} },
        { "1-x", {} },
        { "100", {} },
        { "-2", {} },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        QList<int> tracks;
        QString error;
        const bool ok = ParseTrackChoice(QString::fromLatin1(r.text), tracks, &error);
        EXPECT_EQ(ok, !r.tracks.isEmpty());
        EXPECT_TRUE(std::ranges::equal(tracks, r.tracks)); // (QList == on two empty lists trips UBSan)
        EXPECT_EQ(error.isEmpty(), ok);
    }
}
