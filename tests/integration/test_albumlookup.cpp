// "Look up album" below the window: the release id tags the file list reads, and the lookup of
// albums against a server on 127.0.0.1 with recorded answers (by id, by a search with one and
// with several releases, and the answers that fill nothing).
#include "core/tagreader.h"
#include "engine/albumlookup.h"
#include "httpresponder.h"
#include "tags/mp4/mp4tag.h"
#include "testutil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testutil::HttpResponder;

// Google Test finds this PrintTo overload for QString, so a failed comparison prints the text in
// quotes instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The by-id row upper-cases this id, and the filled tags must hold it in lower case, so ids are
// matched regardless of case.
constexpr const char* kTwoDiscs = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kSingle = "0a1b2c3d-0000-4000-8000-00000000000b";

// The answer of a release lookup: "Two Discs" by Alpha (2 media) or "Single" by Band (1 medium).
QByteArray releaseAnswer(const QString& id)
{
    // Any id other than kTwoDiscs gets the "Single" answer, including ids the tests never send.
    if (id == QLatin1String(kTwoDiscs))
        return QStringLiteral(R"({ "id": "%1", "title": "Two Discs", "date": "2001-05-14",
            "artist-credit": [ { "name": "Alpha" } ],
            "media": [ { "position": 1, "tracks": [ { "title": "A1" }, { "title": "A2" } ] },
                       { "position": 2, "tracks": [ { "title": "B1" }, { "title": "B2" } ] } ] })")
            .arg(id)
            .toUtf8();
    // The full date "2001-05-14" of the other answer must come out as "2001", so both answers fill
    // only a year.
    return QStringLiteral(R"({ "id": "%1", "title": "Single", "date": "1999",
        "artist-credit": [ { "name": "Band" } ], "media": [ { "tracks": [ { "title": "Only" } ] } ] })")
        .arg(id)
        .toUtf8();
}

// Any status other than 200 gets the reason "Error", and the content type is JSON even for an
// empty body (the 503 row below).
HttpResponder::Response json(const QByteArray& body, int status = 200)
{
    HttpResponder::Response r;
    r.Status = status;
    r.Reason = status == 200 ? "OK" : "Error";
    r.ContentType = "application/json";
    r.Body = body;
    return r;
}

// The recorded service: release lookups by id, and searches by album title.
HttpResponder::Response service(const HttpResponder::Request& r)
{
    // A release path is split on '/': "/ws/2/release/ID" gives "", "ws", "2", "release", "ID", so
    // section 4 is the id. The same path without a trailing slash is the search.
    const QString path = r.Url.path();
    if (path.startsWith(QLatin1String("/ws/2/release/")))
        return json(releaseAnswer(path.section(QLatin1Char('/'), 4)));
    if (path == QLatin1String("/ws/2/release")) {
        // The album title arrives quoted inside the query: "Single" finds one release, "Many"
        // finds two, and any other title finds none, which gives the "has no release" message.
        const QString query = r.query(QStringLiteral("query"));
        if (query.contains(QLatin1String("\"Single\"")))
            return json(QStringLiteral(R"({ "releases": [ { "id": "%1", "title": "Single" } ] })")
                            .arg(kSingle)
                            .toUtf8());
        // kSingle is listed first, so choice 0 picks "Single" and its track "Only". Only the
        // second release carries a country, which shows in its caption.
        if (query.contains(QLatin1String("\"Many\"")))
            return json(QStringLiteral(R"({ "releases": [ { "id": "%1", "title": "Many" },
                                         { "id": "%2", "title": "Many", "country": "XE" } ] })")
                            .arg(kSingle, kTwoDiscs)
                            .toUtf8());
        return json(R"({ "releases": [] })");
    }
    // Any other path is a 404 with an empty object.
    return json("{}", 404);
}

QString base(const HttpResponder& server) { return QStringLiteral("http://127.0.0.1:%1").arg(server.port()); }

// The title is always "Old", so a test can tell a replaced title from one that was kept.
TTagInfo tags(
    const QString& album, const QString& trackNo, const QString& discNo = {}, const QString& id = {})
{
    TTagInfo t;
    t.Title = QStringLiteral("Old");
    t.Album = album;
    t.AlbumArtist = QStringLiteral("Band");
    t.TrackNo = trackNo;
    t.DiscNo = discNo;
    t.MusicBrainzAlbumId = id;
    return t;
}

// The rows whose tags the lookup filled, paired with their new tags, and the messages it left for
// the user.
struct Outcome {
    QList<TAlbumLookup::Entry> Filled;
    QStringList Messages;
};

// Looks the entries up; a choice between releases is answered with choice.
Outcome lookUp(const QString& server, const QList<TAlbumLookup::Entry>& entries, int choice = -1,
    QStringList* offered = nullptr)
{
    // A gap of 0 ms between requests keeps the test fast; the 5 s timeout covers the unreachable
    // server.
    TAlbumLookup lookup;
    lookup.Server = server;
    lookup.UserAgent = QStringLiteral("Ondrel-test/1 ( test@example.org )");
    lookup.RequestGapMs = 0;
    lookup.TimeoutMs = 5000;
    // The outer lambda captures choice by reference, which is valid while lookUp runs; the inner
    // lambda copies it for the queued call.
    QObject::connect(
        &lookup, &TAlbumLookup::chooseRelease, [&](const QString&, const QList<TMbRelease>& list) {
            for (const TMbRelease& r : list)
                if (offered)
                    *offered << MusicBrainzReleaseCaption(r);
            // Answered later, as a window would.
            QMetaObject::invokeMethod(
                &lookup, [&lookup, choice] { lookup.Choose(choice); }, Qt::QueuedConnection);
        });
    QSignalSpy finished(&lookup, &TAlbumLookup::finished);
    // The second call, made while the first lookup runs, must be refused.
    EXPECT_TRUE(lookup.Lookup(entries));
    EXPECT_FALSE(lookup.Lookup(entries)); // one lookup at a time
    // wait runs the event loop for at most 30 s; exactly one finished signal is expected.
    EXPECT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.size(), 1);
    return Outcome { lookup.Filled(), lookup.Messages() };
}

} // namespace

// ffmpeg writes the id under each format's key name: MUSICBRAINZ_ALBUMID for FLAC and Ogg,
// "MusicBrainz Album Id" for MP3. The M4A row gets no metadata from ffmpeg, so its id is written
// by TMP4Tag.
TEST(AlbumLookup, ReleaseIdTagsAreRead)
{
    if (!testutil::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    QTemporaryDir dir;
    const QString id = QString::fromLatin1(kTwoDiscs);
    struct Row {
        const char* file;
        QStringList args;
    };
    const Row rows[] = {
        { "a.flac", { "-metadata", "MUSICBRAINZ_ALBUMID=" + id } },
        { "a.ogg", { "-c:a", "libvorbis", "-metadata", "MUSICBRAINZ_ALBUMID=" + id } },
        { "a.mp3", { "-c:a", "libmp3lame", "-metadata", "MusicBrainz Album Id=" + id } },
        { "a.m4a", { "-c:a", "aac" } },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const QString path = dir.filePath(r.file);
        ASSERT_TRUE(testutil::makeTone(path, 0.2, r.args));
        if (QString::fromLatin1(r.file).endsWith(".m4a")) {
            // The iTunes-style freeform atom, as taggers write it.
            using namespace ondrel::tags;
            TMP4Tag mp4;
            const int loaded = mp4.LoadFromFile(path.toStdString());
            // A file just written by ffmpeg may hold no items yet, so mp4NoItems counts as loaded.
            ASSERT_TRUE(loaded == mp4Ok || loaded == mp4NoItems) << loaded;
            mp4.SetFreeformText("com.apple.iTunes", "MusicBrainz Album Id", id.toStdString());
            ASSERT_EQ(mp4.SaveToFile(path.toStdString(), true), mp4Ok);
        }
        TTagInfo t;
        TTagReader().ReadTags(path, t);
        EXPECT_EQ(t.MusicBrainzAlbumId, id);
    }
}

TEST(AlbumLookup, ByIdAndBySearch)
{
    QList<QByteArray> agents;
    // Every request's user agent is recorded and checked once the lookup is done.
    HttpResponder server([&](const HttpResponder::Request& r) {
        agents << r.UserAgent;
        return service(r);
    });
    // Row 6 has neither an id nor an album, so it only counts toward the "without a MusicBrainz
    // release id" message. Row 7's id is searched as the album "x", which finds nothing.
    const QList<TAlbumLookup::Entry> entries = {
        { 0, tags("whatever", "02", "2", QString::fromLatin1(kTwoDiscs).toUpper()) },
        { 1, tags("Single", "01") }, { 3, tags("Many", "1") },
        { 4, tags("Single", "05") }, // same album as row 1: asked once, no track 5
        { 5, tags("Nothing", "01") }, { 6, tags("", "01") },
        { 7, tags("x", "01", "", "../../admin") }, // not a release id: searched by its album
    };
    QStringList offered;
    const Outcome run = lookUp(base(server), entries, 0, &offered);
    // Four rows are filled: 0, 1, 3 and 4. Rows 5, 6 and 7 only leave messages.
    ASSERT_EQ(run.Filled.size(), 4);
    // Returns the filled tags of a row, or records a failure and returns empty tags if that row is
    // absent.
    const auto filled = [&](int row) {
        for (const auto& [r, t] : run.Filled)
            if (r == row)
                return t;
        ADD_FAILURE() << "row " << row << " not filled";
        return TTagInfo {};
    };
    // Disc 2, track 02 of the two-disc answer is "B2".
    const TTagInfo byId = filled(0);
    EXPECT_EQ(byId.Title, QStringLiteral("B2"));
    EXPECT_EQ(byId.Album, QStringLiteral("Two Discs"));
    EXPECT_EQ(byId.AlbumArtist, QStringLiteral("Alpha"));
    EXPECT_EQ(byId.Date, QStringLiteral("2001"));
    // Both disc number and disc total come out as two digits; the total is 2 because the answer
    // has two media.
    EXPECT_EQ(byId.DiscNo, QStringLiteral("02"));
    EXPECT_EQ(byId.DiscTotal, QStringLiteral("02"));
    EXPECT_EQ(byId.MusicBrainzAlbumId, QString::fromLatin1(kTwoDiscs));
    EXPECT_EQ(filled(1).Title, QStringLiteral("Only"));
    EXPECT_EQ(filled(1).MusicBrainzAlbumId, QString::fromLatin1(kSingle));
    // Row 4 asks for track 5 of a one-track release: it is still listed as filled with the album's
    // tags, but its title stays "Old".
    EXPECT_EQ(filled(4).Title, QStringLiteral("Old"));
    EXPECT_EQ(filled(4).Album, QStringLiteral("Single"));
    EXPECT_EQ(filled(3).Title, QStringLiteral("Only")); // the first of the two offered
    // The captions begin with " - ", and the release with a country adds it in parentheses.
    EXPECT_EQ(offered, QStringList({ QStringLiteral(" - Many"), QStringLiteral(" - Many (XE)") }));
    EXPECT_EQ(run.Messages,
        QStringList({ QStringLiteral("\"Nothing\": MusicBrainz has no release of this album"),
            QStringLiteral(
                "1 file(s) without a MusicBrainz release id or an album title were left as they are."),
            QStringLiteral("\"x\": MusicBrainz has no release of this album") }));
    for (const QByteArray& agent : agents)
        EXPECT_EQ(agent, "Ondrel-test/1 ( test@example.org )");

    // Cancelling the choice leaves that album as it is.
    const Outcome cancelled = lookUp(base(server), { { 0, tags("Many", "01") } }, -1);
    EXPECT_TRUE(cancelled.Filled.isEmpty());
    EXPECT_EQ(cancelled.Messages, QStringList({ QStringLiteral("\"Many\": no release was chosen") }));
}

TEST(AlbumLookup, AnswersThatFillNothing)
{
    struct Row {
        const char* name;
        HttpResponder::Response response;
        const char* message;
    };
    // The responder returns this 503 for every request, so any repeated request is busy too.
    HttpResponder::Response busy = json("", 503);
    const Row rows[] = {
        { "unknown release", json("{}", 404), "MusicBrainz knows no such release" },
        { "garbage", json("<html>"), "The MusicBrainz answer is not a JSON object" },
        { "no id in the answer", json(R"({ "title": "x" })"), "The MusicBrainz answer names no release" },
        { "busy twice", busy, "The MusicBrainz server is busy (503); try again in a moment" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HttpResponder server([&](const HttpResponder::Request&) { return r.response; });
        // The entry carries kSingle, so it is looked up by id and its messages begin with "release
        // <id>: ".
        const Outcome run
            = lookUp(base(server), { { 0, tags("A", "01", "", QString::fromLatin1(kSingle)) } });
        EXPECT_TRUE(run.Filled.isEmpty());
        EXPECT_EQ(run.Messages, QStringList({ QStringLiteral("release %1: %2").arg(kSingle, r.message) }));
    }
    // A server that is not there.
    const Outcome down = lookUp(QStringLiteral("http://127.0.0.1:1"), { { 0, tags("A", "01") } });
    EXPECT_TRUE(down.Filled.isEmpty());
    ASSERT_EQ(down.Messages.size(), 1);
    EXPECT_TRUE(down.Messages.first().startsWith(QStringLiteral("\"A\": ")))
        << down.Messages.first().toStdString();
}
