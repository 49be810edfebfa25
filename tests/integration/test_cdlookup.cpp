// The CDDB lookup and the cover download against servers the test runs on 127.0.0.1.
#include "core/cddb.h"
#include "core/riptracks.h"
#include "engine/artworkdownloader.h"
#include "engine/cddbinfo.h"
#include "engine/logs.h"
#include "httpresponder.h"
#include "testutil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Gtest calls a PrintTo overload to show values in failure messages, so QString mismatches print
// as quoted text rather than raw object bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using testutil::HttpResponder;

namespace {

// The downloader accepts this key; NoUsableKeyNoRequest shows that its uppercase form and a form
// one character longer are refused, and the other tests check that it never shows up in logs or in
// LastError.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// The disc of the image tests: two tracks of 3 s and 2 s, id 07000502.
TCdToc twoTrackDisc()
{
    // Offsets are in frames of 1/75 s: track 1 covers 0..224 (225 frames, 3 s) and track 2 covers
    // 225..374 (150 frames, 2 s). With the 150-frame lead-in the starts are 2 s and 5 s. Their
    // digit sum is 7, the length is 375/75 = 5 s and there are 2 tracks, which gives 07 0005 02.
    TCdToc toc;
    toc.Tracks = { { 1, 0, 224, true }, { 2, 225, 374, true } };
    // The lead-out plus the 150-frame lead-in is 525 frames, which is the 7 seconds ending the
    // query "cddb query 07000502 2 150 375 7".
    toc.LeadOut = 375;
    return toc;
}

// An xmcd entry as a CDDB read returns it: status line first, CRLF line ends, and a lone "."
// closing it. "Artist / Title" in DTITLE and in TTITLE1 is split into artist and title, so track 2
// gets the artist Guest.
const QByteArray kRecord
    = "210 rock 07000502 CD database entry follows\r\n"
      "# xmcd\r\n# Disc length: 7 seconds\r\n"
      "DISCID=07000502\r\nDTITLE=The Band / The Record\r\nDYEAR=2020\r\nDGENRE=Test\r\n"
      "TTITLE0=Opening\r\nTTITLE1=Guest / Closing\r\nEXTD=\r\nEXTT0=\r\nEXTT1=\r\nPLAYORDER=\r\n.\r\n";

// Only the body and content type are set, and UTF-8 text is the default; rows that need a status,
// headers, a hang or a close change the returned value.
HttpResponder::Response text(const QByteArray& body, const QByteArray& type = "text/plain; charset=UTF-8")
{
    HttpResponder::Response r;
    r.Body = body;
    r.ContentType = type;
    return r;
}

// Runs a lookup against the server and waits for its end.
int lookup(TCDDBInfo& cddb, const QString& server, const TCdToc& toc = twoTrackDisc())
{
    cddb.Server = server;
    cddb.Email = QStringLiteral("ripper@example.org");
    // The spy is made before Lookup so that no finished signal is missed.
    QSignalSpy finished(&cddb, &TCDDBInfo::finished);
    EXPECT_TRUE(cddb.Lookup(toc));
    EXPECT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.size(), 1);
    // The first signal argument is the result code: a CDDB status, 500 for an answer that could
    // not be parsed, -2 for an empty answer, or -1 when the transfer failed. It is 0 if finished
    // never fired.
    return finished.isEmpty() ? 0 : finished.first().first().toInt();
}

// Returns encoded JPEG bytes that servers hand out; tests compare the stored cover with them byte
// for byte.
QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

class CoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Logs go into the temporary directory so that DownloadsTheExtraLargeImage can scan every
        // log file for the key.
        SetLogFolder(m_dir.filePath("data"));
    }
    // Runs a download from the server and waits for its end.
    TArtworkDownloader& download(const QString& server, TDownloadParams params = { "The Band", "The Record" },
        const QString& key = kKey)
    {
        // Each call replaces the previous downloader, so a returned reference stays usable only
        // until the next download call.
        m_downloader = std::make_unique<TArtworkDownloader>(params);
        m_downloader->ServiceAddress = server;
        m_downloader->ApiKey = key;
        m_downloader->TimeoutMs = 5000;
        m_downloader->OutputPath = output();
        QSignalSpy finished(m_downloader.get(), &TArtworkDownloader::finished);
        m_downloader->Start();
        // The tests expect state 1 right after Start, 2 after success and 3 after failure.
        EXPECT_EQ(m_downloader->State(), 1);
        EXPECT_TRUE(finished.wait(30000));
        EXPECT_EQ(finished.size(), 1);
        return *m_downloader;
    }
    QString output() const { return m_dir.filePath("cdcover.jpg"); }

    QTemporaryDir m_dir;
    std::unique_ptr<TArtworkDownloader> m_downloader;
};

// Builds an album.getinfo answer with a large and an extralarge image. The large one points at
// port 1, and DownloadsTheExtraLargeImage checks that ImageUrl is the extralarge address.
HttpResponder::Response albumInfo(const QString& imageUrl)
{
    return text("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"ok\">\n<album>\n"
                "  <image size=\"large\">http://127.0.0.1:1/large.jpg</image>\n"
                "  <image size=\"extralarge\">"
            + imageUrl.toUtf8() + "</image>\n</album>\n</lfm>\n",
        "text/xml; charset=utf-8");
}

} // namespace

TEST(CddbLookup, QueryAndReadOfTheFirstMatch)
{
    HttpResponder server([](const HttpResponder::Request& r) {
        const QString cmd = r.query("cmd");
        // Any other path, or a protocol level other than 5, gets a 500 line, so the expected codes
        // only come back when the client sends both.
        if (r.Url.path() != "/~cddb/cddb.cgi" || r.query("proto") != "5")
            return text("500 Bad request\r\n");
        // 211 lists inexact matches; the client has to read the first one, rock 07000502, and not
        // the misc entry.
        if (cmd.startsWith("cddb query 07000502 2 150 375 7"))
            return text("211 Found inexact matches, list follows (until terminating `.')\r\n"
                        "rock 07000502 The Band / The Record\r\nmisc 07000503 Other / Disc\r\n.\r\n");
        if (cmd == "cddb read rock 07000502")
            return text(kRecord);
        return text("202 No match\r\n");
    });
    TCDDBInfo cddb;
    EXPECT_EQ(lookup(cddb, server.base()), 211);
    EXPECT_EQ(cddb.GetDiscId(), "07000502");
    EXPECT_EQ(cddb.Matches().size(), 2);
    const TCDDBAlbum album = cddb.GetAlbum();
    EXPECT_EQ(album.DiscArtist, "The Band");
    EXPECT_EQ(album.DiscTitle, "The Record");
    EXPECT_EQ(album.TrackTitles, (QStringList { "Opening", "Closing" }));
    EXPECT_EQ(album.TrackArtists, (QStringList { "The Band", "Guest" }));
    EXPECT_EQ(CddbLookupMessage(cddb), "");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The e-mail is split at "@" into user and host, then client name and version follow, all
    // separated by spaces.
    EXPECT_EQ(requests[0].query("hello"), "ripper example.org Pellam 1.0.0");
    EXPECT_EQ(requests[0].UserAgent, "Pellam");
    // Exactly two requests: the query, then a read of the first match.
    EXPECT_EQ(requests[1].query("cmd"), "cddb read rock 07000502");
}

TEST(CddbLookup, AnswersThatLeaveDefaultTitles)
{
    struct Row {
        const char* name;
        HttpResponder::Response response;
        int code;
        const char* message; // the start of the message
    };
    // Hang never answers, so the 1000 ms TimeoutMs ends that row; Close drops the connection
    // without an answer.
    HttpResponder::Response hang;
    hang.Hang = true;
    HttpResponder::Response close;
    close.Close = true;
    HttpResponder::Response serverError = text("oops");
    serverError.Status = 503;
    serverError.Reason = "Service Unavailable";
    // Every row ends with an empty album and default titles. In "hostile match" the disc id
    // carries query syntax, so the read is refused while code 200 is kept.
    const Row rows[] = {
        { "no match", text("202 No match for disc ID 07000502.\r\n"), 202,
            "No CDDB match for disc 07000502 (202)" },
        { "garbage", text("\x89PNG\r\n\x1A\n<html>what</html>"), 500,
            "The CDDB server's answer for disc 07000502 was not understood (500)" },
        { "empty answer", text(""), -2, "The CDDB server gave an empty answer for disc 07000502" },
        { "connection closed", close, -1, "The CDDB server could not be asked for disc 07000502: " },
        { "no answer", hang, -1,
            "The CDDB server could not be asked for disc 07000502: No complete answer within" },
        { "HTTP error", serverError, -1,
            "The CDDB server could not be asked for disc 07000502: The server answered HTTP 503 Service "
            "Unavailable" },
        { "too long", text(QByteArray(5000, 'x')), -1,
            "The CDDB server could not be asked for disc 07000502: The answer is larger than 4096 bytes" },
        { "hostile match", text("200 rock 07000502&cmd=cddb+read+x Band / Record\r\n"), 200,
            "The CDDB record for disc 07000502 could not be read: " },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The handler holds the row by reference; the server lives only for this iteration, so the
        // reference stays valid.
        HttpResponder server([&](const HttpResponder::Request&) { return r.response; });
        TCDDBInfo cddb;
        cddb.TimeoutMs = 1000;
        // With 4096 as the limit, the 5000-byte "too long" body fails and its message names the
        // limit.
        cddb.MaxAnswerBytes = 4096;
        EXPECT_EQ(lookup(cddb, server.base()), r.code);
        EXPECT_EQ(cddb.GetAlbum(), TCDDBAlbum {});
        const QString message = CddbLookupMessage(cddb);
        EXPECT_TRUE(message.startsWith(QString::fromLatin1(r.message))) << message.toStdString();
        EXPECT_TRUE(message.endsWith("; the tracks keep their default titles.")) << message.toStdString();
        EXPECT_FALSE(message.contains("ripper")); // the address, with its e-mail, is never shown
        // An empty server list passes trivially; otherwise each request has to be a query, which
        // shows no read was attempted.
        for (const auto& req : server.requests()) // no read follows
            EXPECT_TRUE(req.query("cmd").startsWith("cddb query")) << req.query("cmd").toStdString();
        // The rows get default titles.
        const QList<TTrackInfo> tracks = BuildTrackRows(twoTrackDisc(), r.code, cddb.GetAlbum(), "/r");
        // "Unkown" is the default title exactly as BuildTrackRows produces it when the album is
        // empty.
        EXPECT_EQ(tracks.value(1).TagInfo.Title, "Unkown");
    }
}

TEST(CddbLookup, CharsetsAndAReadThatFails)
{
    // A Latin-1 record, declared so.
    QByteArray latin1 = kRecord;
    latin1.replace("The Band", "Bj\xF6rk");
    // The exact match (200) skips the match list and goes straight to a read; both answers declare
    // ISO-8859-1.
    HttpResponder server([&](const HttpResponder::Request& r) {
        if (r.query("cmd").startsWith("cddb query"))
            return text("200 rock 07000502 Bj\xF6rk / The Record\r\n", "text/plain; charset=ISO-8859-1");
        return text(latin1, "text/plain; charset=ISO-8859-1");
    });
    TCDDBInfo cddb;
    EXPECT_EQ(lookup(cddb, server.base()), 200);
    // The Latin-1 byte has to decode to the same character that the UTF-8 pair in the expectation
    // encodes; reading it as UTF-8 would not match.
    EXPECT_EQ(cddb.GetAlbum().DiscArtist, QString::fromUtf8("Bj\xC3\xB6rk"));

    HttpResponder failingRead([&](const HttpResponder::Request& r) {
        if (r.query("cmd").startsWith("cddb query"))
            return text("200 rock 07000502 Band / Record\r\n");
        // The query succeeds but the read answers 401, so the lookup keeps code 200 with an empty
        // album and a read-failure message.
        return text("401 rock 07000502 No such CD entry in database.\r\n");
    });
    TCDDBInfo second;
    EXPECT_EQ(lookup(second, failingRead.base()), 200);
    EXPECT_EQ(second.GetAlbum().TrackCount, 0);
    EXPECT_TRUE(
        CddbLookupMessage(second).startsWith("The CDDB record for disc 07000502 could not be read: "));

    TCDDBInfo refused;
    // A non-http scheme fails with -1, and LastError names the reason.
    EXPECT_EQ(lookup(refused, "ftp://127.0.0.1"), -1);
    EXPECT_TRUE(refused.LastError().contains("not an http or https address"));
}

TEST_F(CoverTest, DownloadsTheExtraLargeImage)
{
    const QByteArray image = jpeg(640, 480);
    QString base;
    // The handler reads base by reference when a request comes in, so setting it after the server
    // starts is early enough.
    HttpResponder server([&](const HttpResponder::Request& r) {
        if (r.Url.path() == "/2.0/")
            return albumInfo(base + "/img/cover.jpg");
        HttpResponder::Response img = text(image, "image/jpeg");
        return img;
    });
    base = server.base();
    TArtworkDownloader& d = download(base, { "Simon & Garfunkel", "Bridge / Water?", false, 300, 300 });
    EXPECT_EQ(d.State(), 2);
    EXPECT_EQ(d.ErrorCode(), CoverError::Ok);
    EXPECT_EQ(d.ErrorText(), "OK");
    EXPECT_EQ(d.ImageUrl(), base + "/img/cover.jpg");
    EXPECT_TRUE(testutil::readFile(output()) == image); // stored byte for byte
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].query("method"), "album.getinfo");
    EXPECT_EQ(requests[0].query("api_key"), kKey);
    EXPECT_EQ(requests[0].query("artist"), "Simon & Garfunkel");
    EXPECT_EQ(requests[0].query("album"), "Bridge / Water?");
    EXPECT_EQ(requests[0].UserAgent, "Ondrel");

    // Resized: exactly the asked size, the aspect ratio not kept.
    QFile::remove(output());
    // With the flag set, the stored image is scaled to exactly 300x300 from 640x480, without
    // keeping the aspect ratio.
    download(base, { "The Band", "The Record", true, 300, 300 });
    EXPECT_EQ(QImage(output()).size(), QSize(300, 300));

    // The key never reaches a log.
    for (const QString& f : QDir(m_dir.filePath("data")).entryList(QDir::Files))
        EXPECT_FALSE(testutil::readFile(m_dir.filePath("data/" + f)).contains(kKey.toLatin1()))
            << f.toStdString();
}

TEST_F(CoverTest, FailuresEndWithTheirCode)
{
    const QByteArray image = jpeg(20, 20);
    struct Row {
        const char* name;
        std::function<HttpResponder::Response(const HttpResponder::Request&, const QString& base)> handler;
        CoverError error;
        const char* lastError; // part of LastError, or nullptr
    };
    // Serves album info that points at the given path and answers "nope" to everything else, so
    // the image fetch gets a body that is not a picture.
    const auto imageAt = [](const QString& path) {
        return [path](const HttpResponder::Request& r, const QString& base) {
            return r.Url.path() == "/2.0/" ? albumInfo(base + path) : text("nope");
        };
    };
    const Row rows[] = {
        { "empty answer", [](auto&, auto&) { return text(""); }, CoverError::NoResponse, nullptr },
        { "no image in the answer",
            [](auto&, auto&) {
                return text("<lfm status=\"failed\"><error code=\"6\">Album not found</error></lfm>");
            },
            CoverError::NoImage, nullptr },
        { "not found",
            [](auto&, auto&) {
                HttpResponder::Response r = text("missing");
                r.Status = 404;
                r.Reason = "Not Found";
                return r;
            },
            CoverError::Transfer, "The server answered HTTP 404 Not Found" },
        { "not a picture", imageAt("/x.jpg"), CoverError::InvalidImage, nullptr },
        { "image address not http",
            [](auto& r, auto&) {
                // A file address in the album info is refused before any fetch, with a Transfer
                // error.
                return r.Url.path() == "/2.0/" ? albumInfo("file:///etc/passwd") : text("");
            },
            CoverError::Transfer, "not an http or https address" },
        { "redirect to a file",
            [&](const HttpResponder::Request& r, const QString& base) {
                if (r.Url.path() == "/2.0/")
                    return albumInfo(base + "/moved.jpg");
                HttpResponder::Response m = text("");
                m.Status = 302;
                m.Reason = "Found";
                m.Headers = { { "Location", "file:///etc/passwd" } };
                return m;
            },
            CoverError::Transfer, "redirected to an address that is not http or https" },
        { "endless redirects",
            [&](const HttpResponder::Request& r, const QString& base) {
                if (r.Url.path() == "/2.0/")
                    return albumInfo(base + "/r0.jpg");
                HttpResponder::Response m = text("");
                m.Status = 302;
                m.Reason = "Found";
                // The path "/r7.jpg" loses "/r" through mid(2) and ".jpg" through chopped(4),
                // leaving 7, so the next redirect goes to /r8.jpg and never ends.
                const int n = r.Url.path().mid(2).chopped(4).toInt();
                m.Headers = { { "Location", (base + "/r" + QString::number(n + 1) + ".jpg").toUtf8() } };
                return m;
            },
            CoverError::Transfer, "Too many redirects" },
        { "a few redirects",
            [&](const HttpResponder::Request& r, const QString& base) {
                if (r.Url.path() == "/2.0/")
                    return albumInfo(base + "/r0.jpg");
                const int n = r.Url.path().mid(2).chopped(4).toInt();
                // The chain r0, r1, r2, r3 takes three redirects, which stay within the limit that
                // "endless redirects" runs into.
                if (n == 3)
                    return text(image, "image/jpeg");
                HttpResponder::Response m = text("");
                m.Status = 301;
                m.Reason = "Moved";
                m.Headers = { { "Location", (base + "/r" + QString::number(n + 1) + ".jpg").toUtf8() } };
                return m;
            },
            CoverError::Ok, nullptr },
        { "image too large",
            [&](const HttpResponder::Request& r, const QString& base) {
                if (r.Url.path() == "/2.0/")
                    return albumInfo(base + "/big.jpg");
                // 17 << 20 is 17825792 bytes after a JPEG start marker, which is more than the
                // 16777216-byte limit named in the expected error.
                return text(QByteArray("\xFF\xD8\xFF") + QByteArray(17 << 20, 'x'), "image/jpeg");
            },
            CoverError::Transfer, "The answer is larger than 16777216 bytes" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The file is removed so that the exists check at the end reflects this row alone.
        QFile::remove(output());
        QString base;
        HttpResponder server([&](const HttpResponder::Request& req) { return r.handler(req, base); });
        base = server.base();
        TArtworkDownloader& d = download(base);
        EXPECT_EQ(d.ErrorCode(), r.error) << d.LastError().toStdString();
        EXPECT_EQ(d.State(), r.error == CoverError::Ok ? 2 : 3);
        if (r.lastError) {
            EXPECT_TRUE(d.LastError().contains(QString::fromLatin1(r.lastError)))
                << d.LastError().toStdString();
        }
        // Whatever the failure, the key must not be part of the error text.
        EXPECT_FALSE(d.LastError().contains(kKey));
        EXPECT_EQ(QFile::exists(output()), r.error == CoverError::Ok);
    }
}

TEST_F(CoverTest, NoUsableKeyNoRequest)
{
    HttpResponder server([](const HttpResponder::Request&) { return text(""); });
    // An empty key, an uppercase key and a key one character too long all end with NoKey.
    for (const QString& key : { QString(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"), kKey + "0" }) {
        TArtworkDownloader& d = download(server.base(), { "a", "b" }, key);
        EXPECT_EQ(d.ErrorCode(), CoverError::NoKey);
        EXPECT_EQ(d.State(), 3);
    }
    // The server saw no request at all, so a key check fails before any network access.
    EXPECT_TRUE(server.requests().isEmpty());
}
