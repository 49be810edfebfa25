// MusicBrainz texts: disc id, lookup and cover addresses, reading the JSON answer.
#include "core/musicbrainz.h"
#include "core/naming.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

// GoogleTest calls a PrintTo overload for the value's type when an assertion fails, so mismatched
// QStrings show up as quoted text instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A table of contents from track starts in frames with the lead-in (as published tables give
// them) and the lead-out the same way.
TCdToc tocOfFrames(const QList<int>& frames, int leadOut, int dataTracksAtEnd = 0)
{
    TCdToc toc;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // Each track ends one frame before the next one starts, and the last one before the
        // lead-out. For frames {150, 450} and lead-out 1350, track 1 spans 150 − kCdLeadInFrames
        // to 449 − kCdLeadInFrames.
        const int next = i + 1 < frames.size() ? frames[i + 1] : leadOut;
        // The last dataTracksAtEnd tracks are marked as not audio, as on an enhanced CD.
        const bool audio = i < frames.size() - dataTracksAtEnd;
        toc.Tracks << TCdTrack { int(i) + 1, frames[i] - kCdLeadInFrames, next - kCdLeadInFrames - 1, audio };
    }
    // The lead-out is shifted by the same lead-in, so it shares one origin with the track starts.
    toc.LeadOut = leadOut - kCdLeadInFrames;
    return toc;
}

// Two well-formed release ids that differ only in the last character; the parsers keep these and
// drop ids such as "not-an-id", "bad" or "../x".
constexpr const char* kReleaseId = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kOtherId = "0a1b2c3d-0000-4000-8000-00000000000b";

} // namespace

TEST(MusicBrainzDiscId, MatchesAnIndependentComputation)
{
    // The expected ids were computed with Python's hashlib and base64 from the same frames.
    struct Case {
        QList<int> Frames;
        int LeadOut;
        int DataAtEnd;
        const char* Id;
    };
    const Case cases[] = {
        { { 150, 22767, 41887, 58317, 72102, 91375, 104652, 115380, 132165, 143932, 159870, 174597 }, 267257,
            0, "I5l9cCSFccLKFEKS.7wqSZAorPU-" },
        { { 150, 450, 750, 1050 }, 1350, 0, "JgMQ4YZYgzK5YrzebAo5QHKqg98-" },
        // An enhanced CD: the data track at 80000 is left out, the lead-out is 11400 frames before it.
        { { 150, 20000, 40000, 80000 }, 120000, 1, "1XgyV1Hbg5eXgEKD.Xa2b.xS41g-" },
    };
    // Each case also checks that IsMusicBrainzDiscId accepts the id MusicBrainzDiscId produced.
    for (const Case& c : cases) {
        const TCdToc toc = tocOfFrames(c.Frames, c.LeadOut, c.DataAtEnd);
        EXPECT_EQ(MusicBrainzDiscId(toc), QString::fromLatin1(c.Id));
        EXPECT_TRUE(IsMusicBrainzDiscId(MusicBrainzDiscId(toc)));
    }
    // The TOC text gives the first and last audio track numbers, the lead-out and the audio
    // starts, in frames counted with the lead-in. The data track at 80000 is gone from the count,
    // the starts and the lead-out.
    EXPECT_EQ(MusicBrainzTocText(tocOfFrames({ 150, 20000, 40000, 80000 }, 120000, 1)),
        QStringLiteral("1 3 68600 150 20000 40000"));
    // An empty TOC, or one whose only track is data, gives an empty id rather than the id of no
    // tracks.
    EXPECT_TRUE(MusicBrainzDiscId(TCdToc {}).isEmpty());
    EXPECT_TRUE(MusicBrainzDiscId(tocOfFrames({ 150 }, 9000, 1)).isEmpty()); // no audio track
}

TEST(MusicBrainzUrls, ServerSettingsAndIds)
{
    const TCdToc toc = tocOfFrames({ 150, 450, 750, 1050 }, 1350);
    // The server setting may lack a scheme and carry a port and a trailing slash; https is then
    // used, and the path is built from the disc id.
    const auto url = MusicBrainzDiscIdUrl(QStringLiteral("127.0.0.1:8080/"), toc);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), QStringLiteral("https"));
    EXPECT_EQ(url->path(), QStringLiteral("/ws/2/discid/JgMQ4YZYgzK5YrzebAo5QHKqg98-"));
    const QUrlQuery q(*url);
    EXPECT_EQ(q.queryItemValue(QStringLiteral("fmt")), QStringLiteral("json"));
    // The toc parameter is the first track, the track count, the lead-out and each start, joined
    // by '+'.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("toc")), QStringLiteral("1+4+1350+150+450+750+1050"));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("inc")), QStringLiteral("artist-credits+recordings"));

    // Blank text, schemes other than http(s), a missing host and a server address that already
    // holds a query are all refused with an empty result.
    for (const char* bad :
        { "", "   ", "ftp://example.org", "http://", "http://host/?a=b", "file:///etc/passwd" })
        EXPECT_FALSE(MusicBrainzDiscIdUrl(QString::fromLatin1(bad), toc)) << bad;

    // The cover address keeps the given scheme and base path (/caa) and appends
    // release/<id>/front-500.
    const auto cover
        = CoverArtArchiveUrl(QStringLiteral("http://127.0.0.1:9/caa"), QString::fromLatin1(kReleaseId));
    ASSERT_TRUE(cover);
    EXPECT_EQ(
        cover->toString(), QStringLiteral("http://127.0.0.1:9/caa/release/%1/front-500").arg(kReleaseId));
    // A release id out of an answer cannot reach another path of the server.
    EXPECT_FALSE(CoverArtArchiveUrl(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("../../admin")));
    EXPECT_FALSE(
        CoverArtArchiveUrl(QStringLiteral("http://127.0.0.1:9"), QString::fromLatin1(kReleaseId) + "/x"));

    // Blanks in the program name become '-', and the contact goes in parentheses after the
    // version.
    EXPECT_EQ(MusicBrainzUserAgent(
                  QStringLiteral("My App"), QStringLiteral("1.2"), QStringLiteral("me@example.org")),
        QStringLiteral("My-App/1.2 ( me@example.org )"));
    // CR and LF in the version each become '_', so the value cannot split the header line; an
    // empty contact leaves out the parentheses.
    EXPECT_EQ(MusicBrainzUserAgent(QStringLiteral("A"), QStringLiteral("1\r\nX: y"), QString()),
        QStringLiteral("A/1__X: y"));
}

TEST(MusicBrainzAnswer, ReleasesMediaAndCredits)
{
    const QString disc = QStringLiteral("JgMQ4YZYgzK5YrzebAo5QHKqg98-");
    // Four releases. The first has the disc on its second medium. The second names the disc but
    // has a malformed id. The third has no disc ids but a four-track medium. The fourth has only a
    // nine-track medium.
    const QByteArray answer = QStringLiteral(R"({
      "id": "%1", "sectors": 1200,
      "releases": [
        { "id": "%2", "title": "Two Discs", "date": "2001-05-14", "country": "GB",
          "artist-credit": [ { "name": "Alpha", "joinphrase": " & " }, { "name": "Beta" } ],
          "media": [
            { "position": 1, "format": "CD", "track-count": 2, "discs": [ { "id": "other" } ],
              "tracks": [ { "title": "x" }, { "title": "y" } ] },
            { "position": 2, "format": "CD", "track-count": 4, "discs": [ { "id": "%1" } ],
              "tracks": [
                { "title": "One" },
                { "title": "Two", "artist-credit": [ { "name": "Gamma", "joinphrase": " feat. " }, { "name": "Alpha" } ] },
                { "recording": { "title": "From recording" } },
                { "title": "Four\nlines\u0001" } ] } ] },
        { "id": "not-an-id", "title": "Dropped", "media": [ { "discs": [ { "id": "%1" } ] } ] },
        { "id": "%3", "title": "Near match", "media": [ { "track-count": 4, "tracks": [] } ] },
        { "id": "%3", "title": "No medium fits", "media": [ { "track-count": 9 } ] }
      ] })")
                                  .arg(disc, QString::fromLatin1(kReleaseId), QString::fromLatin1(kOtherId))
                                  .toUtf8();
    QList<TMbRelease> releases;
    // 4 is the track count of the disc being looked up; it lets a release without the disc id
    // match on a medium of that size.
    ASSERT_TRUE(ParseMusicBrainzReleases(answer, disc, 4, releases));
    // Two releases are kept: the first matches by disc id and "Near match" by track count.
    // "Dropped" goes for its id and "No medium fits" for its nine tracks.
    ASSERT_EQ(releases.size(), 2);
    const TMbRelease& r = releases[0];
    EXPECT_EQ(r.Id, QString::fromLatin1(kReleaseId));
    EXPECT_EQ(r.Artist, QStringLiteral("Alpha & Beta"));
    // The disc number is the position of the medium that holds the disc id, and the disc total is
    // the number of media.
    EXPECT_EQ(r.DiscNumber, 2);
    EXPECT_EQ(r.DiscTotal, 2);
    ASSERT_EQ(r.Tracks.size(), 4);
    // A track without its own credit takes the release's artist, built from the names and join
    // phrases: "Alpha" + " & " + "Beta".
    EXPECT_EQ(r.Tracks[0], (TMbTrack { QStringLiteral("One"), QStringLiteral("Alpha & Beta") }));
    EXPECT_EQ(r.Tracks[1].Artist, QStringLiteral("Gamma feat. Alpha"));
    // A track without a title takes its recording's title.
    EXPECT_EQ(r.Tracks[2].Title, QStringLiteral("From recording"));
    EXPECT_EQ(r.Tracks[3].Title, QStringLiteral("Four lines")); // control characters never reach a tag
    // The caption is artist - title (year, country, format disc/total), with the year cut from
    // "2001-05-14".
    EXPECT_EQ(MusicBrainzReleaseCaption(r), QStringLiteral("Alpha & Beta - Two Discs (2001, GB, CD 2/2)"));
    EXPECT_EQ(releases[1].Title, QStringLiteral("Near match"));

    // AlbumOfRelease carries the year only, the track titles and the release id over into the
    // album record.
    const TCDDBAlbum album = AlbumOfRelease(r);
    EXPECT_EQ(album.DiscTitle, QStringLiteral("Two Discs"));
    EXPECT_EQ(album.DiscArtist, QStringLiteral("Alpha & Beta"));
    EXPECT_EQ(album.Year, QStringLiteral("2001"));
    EXPECT_EQ(album.TrackTitles.size(), 4);
    EXPECT_EQ(album.TrackCount, 4);
    EXPECT_EQ(album.MusicBrainzAlbumId, QString::fromLatin1(kReleaseId));
}

TEST(MusicBrainzAnswer, GarbageAndLimits)
{
    QList<TMbRelease> releases;
    QString error;
    // Empty text, HTML, a JSON array, truncated JSON and bytes that are not UTF-8 each fail with
    // an error text and no releases.
    for (const char* bad : { "", "<html>busy</html>", "[1,2]", "{\"releases\":", "\xff\xfe" }) {
        EXPECT_FALSE(ParseMusicBrainzReleases(QByteArray(bad), QStringLiteral("x"), 1, releases, &error))
            << bad;
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(releases.isEmpty());
    }
    // The service's "not found" object is an answer without releases.
    EXPECT_TRUE(ParseMusicBrainzReleases("{\"error\":\"Not Found\"}", QStringLiteral("x"), 1, releases));
    EXPECT_TRUE(releases.isEmpty());

    // Hundreds of releases, a medium of 500 tracks and a 10,000-character title are cut down.
    QByteArray big = "{\"releases\":[";
    for (int i = 0; i < 200; ++i) {
        big += QByteArrayLiteral("{\"id\":\"") + kReleaseId + "\",\"title\":\"" + QByteArray(10000, 'a')
            + "\",\"media\":[{\"discs\":[{\"id\":\"d\"}],\"tracks\":[";
        for (int t = 0; t < 500; ++t)
            big += QByteArray(t ? "," : "") + "{\"title\":\"t\"}";
        big += "]}]},";
    }
    // Drops the comma after the last release object.
    big.chop(1);
    big += "]}";
    ASSERT_TRUE(ParseMusicBrainzReleases(big, QStringLiteral("d"), 1, releases));
    // Oversized answers are cut at kMbMaxReleases, kMbMaxTracks and kMbMaxValueLength instead of
    // being refused.
    EXPECT_EQ(releases.size(), kMbMaxReleases);
    EXPECT_EQ(releases[0].Tracks.size(), kMbMaxTracks);
    EXPECT_EQ(releases[0].Title.size(), kMbMaxValueLength);
}

TEST(MusicBrainzAlbum, ReleaseAndSearchAddresses)
{
    const auto release
        = MusicBrainzReleaseUrl(QStringLiteral("http://127.0.0.1:9"), QString::fromLatin1(kReleaseId));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->path(), QStringLiteral("/ws/2/release/%1").arg(kReleaseId));
    // The release lookup asks for the same credits and recordings as the disc id lookup.
    EXPECT_EQ(QUrlQuery(*release).queryItemValue(QStringLiteral("inc")),
        QStringLiteral("artist-credits+recordings"));
    // An id from a tag cannot reach another path of the server.
    EXPECT_FALSE(MusicBrainzReleaseUrl(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("../../x")));
    // A non-http scheme is refused here as well.
    EXPECT_FALSE(MusicBrainzReleaseUrl(QStringLiteral("ftp://h"), QString::fromLatin1(kReleaseId)));

    // Tag values are searched for as phrases; what the search syntax or the address would read
    // as its own stays inside the phrase.
    const auto search = MusicBrainzReleaseSearchUrl(QStringLiteral("http://127.0.0.1:9"),
        QStringLiteral("Say \"Hi\" & Bye+"), QStringLiteral("A\\B OR x:y"));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->path(), QStringLiteral("/ws/2/release"));
    const QUrlQuery q(*search);
    // Each value becomes a quoted phrase in which '"' and '\' are escaped with a backslash, so
    // "OR", ':' and '&' inside stay literal text. The terms are joined by AND.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded),
        QStringLiteral("release:\"Say \\\"Hi\\\" & Bye+\" AND artist:\"A\\\\B OR x:y\""));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("fmt")), QStringLiteral("json"));
    // In the encoded address the '&' of the title is percent-encoded, so it cannot start a new
    // query item.
    EXPECT_FALSE(search->toString(QUrl::FullyEncoded).contains(QStringLiteral("&%20Bye")));
    const auto noArtist
        = MusicBrainzReleaseSearchUrl(QStringLiteral("http://h"), QStringLiteral("X"), QString());
    ASSERT_TRUE(noArtist);
    EXPECT_EQ(QUrlQuery(*noArtist).queryItemValue(QStringLiteral("query"), QUrl::FullyDecoded),
        QStringLiteral("release:\"X\""));
    // A title that is only blanks gives no address, even with an artist.
    EXPECT_FALSE(
        MusicBrainzReleaseSearchUrl(QStringLiteral("http://h"), QStringLiteral("  "), QStringLiteral("A")));
}

TEST(MusicBrainzAlbum, ReleaseAndSearchAnswers)
{
    const QByteArray release = QStringLiteral(R"({ "id": "%1", "title": "Two Discs", "date": "2001-05-14",
        "artist-credit": [ { "name": "Alpha" } ],
        "media": [
          { "position": 1, "format": "CD", "tracks": [ { "title": "A1" }, { "title": "A2" } ] },
          { "position": 2, "format": "CD", "tracks": [ { "title": "B1", "artist-credit": [ { "name": "Guest" } ] } ] } ] })")
                                   .arg(kReleaseId)
                                   .toUtf8();
    QList<TMbRelease> media;
    // A release answer gives one entry per medium. Each shares the release id and title, takes its
    // disc number from the position, and takes the disc total from the number of media.
    ASSERT_TRUE(ParseMusicBrainzRelease(release, media));
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(media[0].Id, QString::fromLatin1(kReleaseId));
    EXPECT_EQ(media[0].Title, QStringLiteral("Two Discs"));
    EXPECT_EQ(media[0].DiscNumber, 1);
    EXPECT_EQ(media[1].DiscNumber, 2);
    EXPECT_EQ(media[1].DiscTotal, 2);
    EXPECT_EQ(media[0].Tracks.size(), 2);
    // A track's own credit replaces the release artist.
    EXPECT_EQ(media[1].Tracks[0], (TMbTrack { QStringLiteral("B1"), QStringLiteral("Guest") }));

    QString error;
    EXPECT_FALSE(ParseMusicBrainzRelease("[]", media, &error));
    EXPECT_EQ(error, QStringLiteral("The MusicBrainz answer is not a JSON object"));
    // The malformed id fails the parse, and the media list from the previous call is empty
    // afterwards.
    EXPECT_FALSE(ParseMusicBrainzRelease(R"({ "id": "../x", "media": [] })", media, &error));
    EXPECT_EQ(error, QStringLiteral("The MusicBrainz answer names no release"));
    EXPECT_TRUE(media.isEmpty());

    // The search answer names three releases; the one with id "bad" is dropped.
    const QByteArray found = QStringLiteral(R"({ "count": 3, "releases": [
        { "id": "%1", "title": "Record", "date": "1999", "country": "DE", "artist-credit": [ { "name": "Band" } ],
          "media": [ { "format": "CD", "track-count": 9 } ] },
        { "id": "bad", "title": "Dropped" },
        { "id": "%2", "title": "Record", "media": [ {}, {} ] } ] })")
                                 .arg(kReleaseId, kOtherId)
                                 .toUtf8();
    QList<TMbRelease> releases;
    ASSERT_TRUE(ParseMusicBrainzSearch(found, releases));
    ASSERT_EQ(releases.size(), 2);
    // With a single medium the caption leaves out the disc number and total.
    EXPECT_EQ(MusicBrainzReleaseCaption(releases[0]), QStringLiteral("Band - Record (1999, DE, CD)"));
    // Even empty medium objects count towards the disc total.
    EXPECT_EQ(releases[1].DiscTotal, 2);
    // Search results carry no tracks, although the medium gives a track count of 9.
    EXPECT_TRUE(releases[0].Tracks.isEmpty());
    EXPECT_FALSE(ParseMusicBrainzSearch("garbage", releases, &error));
    EXPECT_TRUE(ParseMusicBrainzSearch("{}", releases));
    // "{}" parses as an answer without releases, and the results of the earlier call are gone.
    EXPECT_TRUE(releases.isEmpty());
}

TEST(MusicBrainzAlbum, TagsFilledFromTheRelease)
{
    TMbRelease disc1;
    disc1.Id = QString::fromLatin1(kReleaseId);
    disc1.Title = QStringLiteral("Record: Live");
    disc1.Artist = QStringLiteral("Band");
    disc1.Date = QStringLiteral("2001-05-14");
    disc1.DiscNumber = 1;
    disc1.DiscTotal = 2;
    // Two tracks on disc 1 and one on disc 2, all without a track artist.
    disc1.Tracks = { { QStringLiteral("One"), QString() }, { QStringLiteral("Two"), QString() } };
    TMbRelease disc2 = disc1;
    disc2.DiscNumber = 2;
    disc2.Tracks = { { QStringLiteral("Three"), QString() } };

    struct Row {
        const char* name;
        QString trackNo;
        QString discNo;
        QList<TMbRelease> media;
        QString title, disc, total, trackTotal;
    };
    // Track and disc numbers may come as "n" or "n/total". Example, row two: disc "2/2" selects
    // disc2, and track "1/1" picks its first track, "Three", with track total "01". When the track
    // or disc does not exist, the title stays "Old" and the totals it cannot know stay empty. An
    // unknown disc keeps its number as given ("5").
    const Row rows[] = {
        { "track 2 of the only disc", "02", "", { disc1 }, "Two", "01", "02", "02" },
        { "the disc the entry names", "1/1", "2/2", { disc1, disc2 }, "Three", "02", "02", "01" },
        { "a track the medium does not have", "07", "1", { disc1, disc2 }, "Old", "01", "02", "" },
        { "a disc the release does not have", "01", "5", { disc1, disc2 }, "Old", "5", "", "" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TTagInfo t;
        t.Title = QStringLiteral("Old");
        t.Album = QStringLiteral("old album");
        t.Artist = QStringLiteral("Someone");
        t.TrackNo = r.trackNo;
        t.DiscNo = r.discNo;
        const TTagInfo filled = TagsOfRelease(t, r.media);
        EXPECT_EQ(filled.Title, r.title);
        EXPECT_EQ(filled.DiscNo, r.disc);
        EXPECT_EQ(filled.DiscTotal, r.total);
        EXPECT_EQ(filled.TrackTotal, r.trackTotal);
        // The release fields are filled in every row, even when no track matches.
        EXPECT_EQ(filled.Album, QStringLiteral("Record: Live"));
        EXPECT_EQ(filled.FileAlbum, StripFileNameChars(QStringLiteral("Record: Live")));
        EXPECT_EQ(filled.AlbumArtist, QStringLiteral("Band"));
        EXPECT_EQ(filled.Artist, QStringLiteral("Someone")); // the track's own artist stays
        // Only the year of the release date is written.
        EXPECT_EQ(filled.Date, QStringLiteral("2001"));
        EXPECT_EQ(filled.MusicBrainzAlbumId, QString::fromLatin1(kReleaseId));
    }
    TTagInfo untouched;
    untouched.Album = QStringLiteral("A");
    // An empty media list leaves every tag as it was.
    EXPECT_EQ(TagsOfRelease(untouched, {}), untouched);
}
