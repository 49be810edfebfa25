// ondrel-cli rip end to end: a BIN/CUE disc image made from generated audio, a CDDB server and a
// cover server run by the test on 127.0.0.1, and the real encoders.
#include "core/cddb.h"
#include "directarsum.h"
#include "httpresponder.h"
#include "testutil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using testutil::HttpResponder;

namespace {

// Key passed to the cover lookup as settings.lastfmkey on every rip; the cover responder in the
// first test ignores it and matches only on path, artist and album.
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// Path of the command under test, inside the build's binary folder that testutil reports.
QString cli() { return testutil::binDir() + "/ondrel-cli"; }

// Builds a responder answer from a body and a content type, defaulting to UTF-8 plain text;
// callers set Status, Reason, Headers or Close on the result when they need more than a body.
HttpResponder::Response text(const QByteArray& body, const QByteArray& type = "text/plain; charset=UTF-8")
{
    HttpResponder::Response r;
    r.Body = body;
    r.ContentType = type;
    return r;
}

// The record of the test disc (id 07000502), with a title that a file name cannot hold as it is.
const QByteArray kRecord = "210 rock 07000502 CD database entry follows\r\n# xmcd\r\n"
                           "DISCID=07000502\r\nDTITLE=The Band / The R\xC3\xA9"
                           "cord\r\nDYEAR=2020\r\nDGENRE=Test\r\n"
                           "TTITLE0=Opening: Part 1?\r\nTTITLE1=Guest / Closing\r\n.\r\n";

// Encodes a solid dark-blue image of the given size as JPEG in memory. The tests serve these exact
// bytes and later compare the embedded picture against the same array, so the cover must stay
// byte-identical through the program.
QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// The tags of a FLAC file as metaflac exports them, by upper-case name.
QMap<QString, QString> flacTags(const QString& path)
{
    // Keys are upper-cased so that "title" and "TITLE" find the same entry; a repeated name keeps
    // its last value, because QMap::insert replaces.
    QMap<QString, QString> tags;
    const auto r = testutil::run("metaflac", { "--export-tags-to=-", path });
    for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts)) {
        // Splits at the first '=' only, so a value may itself hold '='. Lines with no '=' or that
        // start with '=' are dropped, because eq > 0 fails for them.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            tags.insert(line.left(eq).toUpper(), line.mid(eq + 1));
    }
    return tags;
}

// The decoded samples of a file as CD audio bytes.
QByteArray pcm(const QString& path)
{
    // Decodes every audio stream to raw signed 16-bit little-endian, the format sox wrote the
    // tracks in. An equal byte array therefore proves a lossless round trip.
    return testutil::run(
        "ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-" })
        .out;
}

// Fixture that builds a two-track BIN/CUE image in a temporary folder for each test and runs the
// command against it. m_track1 and m_track2 keep the exact bytes written, so decoded outputs can
// be compared with them.
class CliRipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test needs sox to make the audio and ffmpeg to decode it; skipping here also skips
        // the test body.
        if (!testutil::haveProgram("sox") || !testutil::haveProgram("ffmpeg"))
            GTEST_SKIP() << "sox or ffmpeg is not installed";
        ASSERT_TRUE(m_dir.isValid());
        // 3 s of two tones and 2 s of noise: the disc of id 07000502.
        m_track1 = audio("t1", 225, { "sine", "440", "sine", "660" });
        // Track 2 is 150 sectors, 150 / 75 = 2 s, so the disc has 225 + 150 = 375 sectors; with
        // the 150-sector lead-in this gives the offsets 150 and 375 and the lead-out 525 used by
        // the CDDB and MusicBrainz answers below.
        m_track2 = audio("t2", 150, { "pinknoise", "vol", "0.3" });
        // The image is the two tracks back to back, so track 2 begins at byte 225 ×
        // kCdSectorBytes.
        ASSERT_TRUE(testutil::writeFile(bin(), m_track1 + m_track2));
        // INDEX 01 00:03:00 is 3 s × 75 = sector 225, exactly where m_track2 starts in disc.bin;
        // changing either length means changing this time too.
        ASSERT_TRUE(testutil::writeFile(m_dir.filePath("disc.cue"),
            "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n"));
    }

    // Synthesizes `sectors` sectors of 44.1 kHz stereo 16-bit signed little-endian audio with sox,
    // e.g. 225 sectors gives a duration of "3.000000" s, then reads it back.
    QByteArray audio(const QString& name, int sectors, const QStringList& synth)
    {
        const QString path = m_dir.filePath(name + ".raw");
        testutil::run("sox",
            QStringList { "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed", "-L", "-t", "raw", path,
                "synth", QString::number(double(sectors) / 75, 'f', 6) }
                + synth);
        QByteArray data = testutil::readFile(path);
        // Forces the length to exactly sectors × kCdSectorBytes, zero-padding or cutting whatever
        // sox wrote, so each track ends on a sector boundary and matches the CUE offsets.
        data.resize(qsizetype(sectors) * kCdSectorBytes, '\0');
        return data;
    }

    // Image, output and temporary folders all sit inside m_dir, so every test run starts clean and
    // nothing outlives the fixture.
    QString bin() const { return m_dir.filePath("disc.bin"); }
    QString out() const { return m_dir.filePath("out"); }
    QString temp() const { return m_dir.filePath("temp"); }

    // Runs `ondrel-cli rip` on the image with the servers given and the extra arguments.
    testutil::RunResult rip(const QString& cddb, const QString& cover, const QStringList& extra)
    {
        // The CDDB, cover, e-mail and key settings go through --set before the caller's extra
        // arguments, so a later --set in `extra` can override them. The --data-dir setting keeps
        // the program's own data inside m_dir.
        QStringList args = { "rip", "--drive", m_dir.filePath("disc.cue"), "--data-dir",
            m_dir.filePath("data"), "--out", out(), "--set", "Settings.Temp=" + temp(), "--set",
            "Settings.cdserver=" + cddb, "--set", "Settings.cdemail=tester@example.org", "--set",
            "settings.lastfmserver=" + cover, "--set", "settings.lastfmkey=" + kKey };
        args << extra;
        return testutil::run(cli(), args, 300000);
    }

    // Only plain files, sorted by name, so tests can compare against an ordered list.
    QStringList outputs() const { return QDir(out()).entryList(QDir::Files, QDir::Name); }

    // Removed with everything in it when the fixture is destroyed.
    QTemporaryDir m_dir;
    QByteArray m_track1;
    QByteArray m_track2;
};

} // namespace

// Full path: CDDB lookup, cover download, FLAC encoding with two processes, then checks on file
// names, audio bytes, tags, embedded picture and the cleanup of the temporary folder.
TEST_F(CliRipTest, RipsAndEncodesWithTitlesAndCover)
{
    // ffmpeg is checked again even though SetUp already requires it.
    if (!testutil::haveProgram("flac") || !testutil::haveProgram("metaflac")
        || !testutil::haveProgram("ffmpeg"))
        GTEST_SKIP() << "flac, metaflac or ffmpeg is not installed";
    HttpResponder cddb([](const HttpResponder::Request& r) {
        // Matches the query the program sends for this disc: id, 2 tracks, offsets 150 and 375,
        // and 7 s (525 / 75). The query answer says "The Record", but the later expectations use
        // the é of the read record, showing that the read record's DTITLE wins.
        if (r.query("cmd").startsWith("cddb query 07000502 2 150 375 7"))
            return text("200 rock 07000502 The Band / The Record\r\n");
        if (r.query("cmd") == "cddb read rock 07000502")
            return text(kRecord);
        // Any other command gets an error line, so an unexpected request shows up as a failed
        // lookup rather than a match.
        return text("500 Unexpected\r\n");
    });
    const QByteArray cover = jpeg(400, 400);
    // Captured by reference because the responder's own address is known only after it exists; it
    // is filled in at the line after the lambda, before the rip, so the XML's image URL points
    // back to this same server.
    QString coverBase;
    HttpResponder covers([&](const HttpResponder::Request& r) {
        // Answers the album query only for the artist and album split from DTITLE, with the UTF-8
        // é intact; anything else gets an empty body.
        if (r.Url.path() == "/2.0/" && r.query("artist") == "The Band"
            && r.query("album")
                == QString::fromUtf8("The R\xC3\xA9"
                                     "cord"))
            return text("<lfm status=\"ok\">\n<album>\n<image size=\"extralarge\">" + coverBase.toUtf8()
                    + "/art/cover.jpg</image>\n</album>\n</lfm>\n",
                "text/xml; charset=utf-8");
        if (r.Url.path() == "/art/cover.jpg")
            return text(cover, "image/jpeg");
        return text("");
    });
    coverBase = covers.base();

    // Two processes encode the two tracks in parallel.
    const auto result = rip(cddb.base(), covers.base(), { "--codec", "flac", "--processes", "2" });
    const QString err = QString::fromUtf8(result.err);
    EXPECT_EQ(result.exitCode, 0) << err.toStdString() << result.out.toStdString();
    // The album is reported as read from the record, é included.
    EXPECT_TRUE(err.contains("CDDB: The Band / The R\u00e9cord")) << err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(result.out).contains("2 ripped, 0 not ripped, 2 encoded, 0 skipped, 0 failed"))
        << result.out.toStdString();

    // The name drops ':' and '?' from "Opening: Part 1?", and "Guest / Closing" is split into
    // artist Guest and title Closing, while the tags keep the raw title.
    const QString first = out() + "/01 - The Band - The R\u00e9cord - Opening Part 1.flac";
    const QString second = out() + "/02 - Guest - The R\u00e9cord - Closing.flac";
    EXPECT_EQ(outputs(), (QStringList { QFileInfo(first).fileName(), QFileInfo(second).fileName() }));
    // The audio is the disc's, bit for bit.
    EXPECT_TRUE(pcm(first) == m_track1);
    EXPECT_TRUE(pcm(second) == m_track2);

    const auto tags1 = flacTags(first);
    EXPECT_EQ(tags1.value("TITLE"), "Opening: Part 1?");
    EXPECT_EQ(tags1.value("ARTIST"), "The Band");
    EXPECT_EQ(tags1.value("ALBUM"),
        QString::fromUtf8("The R\xC3\xA9"
                          "cord"));
    EXPECT_EQ(tags1.value("DATE"), "2020");
    EXPECT_EQ(tags1.value("GENRE"), "Test");
    EXPECT_EQ(tags1.value("TRACKNUMBER"), "1");
    EXPECT_EQ(flacTags(second).value("ARTIST"), "Guest");
    EXPECT_EQ(flacTags(second).value("TITLE"), "Closing");

    // The downloaded cover is embedded as it was served.
    for (const QString& f : { first, second }) {
        // Deleted before each export so that a picture left by the previous file cannot make the
        // comparison pass.
        const QString exported = m_dir.filePath("picture.jpg");
        QFile::remove(exported);
        testutil::run("metaflac", { "--export-picture-to=" + exported, f });
        EXPECT_TRUE(testutil::readFile(exported) == cover) << f.toStdString();
    }
    // The rip's WAVs, the cover and the job's files are gone.
    EXPECT_TRUE(QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString();
}

// Each row gives a different failed CDDB outcome; all must still rip both tracks under default
// titles, and must not ask for a cover.
TEST_F(CliRipTest, LookupFailuresKeepDefaultTitles)
{
    struct Row {
        const char* name;
        HttpResponder::Response response;
        const char* message;
    };
    // Response with Close set, used for the row where the server gives no answer at all.
    HttpResponder::Response close;
    close.Close = true;
    const Row rows[] = {
        { "no match", text("202 No match for disc ID 07000502.\r\n"),
            "No CDDB match for disc 07000502 (202)" },
        { "garbage", text("<html><body>It works!</body></html>"), "was not understood (500)" },
        { "nothing", close, "The CDDB server could not be asked for disc 07000502: " },
    };
    // The out folder is emptied and new responders are made for each row, so rows cannot see each
    // other's files or requests.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QDir(out()).removeRecursively();
        // Captures r by reference; the responder is destroyed at the end of the iteration, before
        // r changes.
        HttpResponder cddb([&](const HttpResponder::Request&) { return r.response; });
        HttpResponder cover([](const HttpResponder::Request&) { return text(""); });
        const auto result = rip(cddb.base(), cover.base(), { "--codec", "wav" });
        const QString err = QString::fromUtf8(result.err);
        EXPECT_TRUE(err.contains(QString::fromLatin1(r.message))) << err.toStdString();
        EXPECT_TRUE(err.contains("the tracks keep their default titles.")) << err.toStdString();
        EXPECT_TRUE(err.contains("No cover is downloaded: the disc has no album to look for."));
        EXPECT_TRUE(err.contains("Track 1: Ripped")) << err.toStdString();
        EXPECT_TRUE(err.contains("Track 2: Ripped")) << err.toStdString();
        // Track 2's length of 00:02:00 is its 150 sectors.
        EXPECT_TRUE(QString::fromUtf8(result.out).contains("02 00:02:00 Unkown - Unkown"))
            << result.out.toStdString();
        // With no album known, the cover server must receive no request at all.
        EXPECT_TRUE(cover.requests().isEmpty());
        EXPECT_FALSE(err.contains("tester")); // the e-mail of the request address is never shown
    }
}

// -n shows the disc as it would be ripped and touches nothing; -q keeps only failures and the end;
// --json leaves the JSON alone on stdout.
TEST_F(CliRipTest, DryRunQuietAndJson)
{
    // Every lookup here fails with 202, so the titles are the defaults in all three runs.
    HttpResponder cddb(
        [](const HttpResponder::Request&) { return text("202 No match for disc ID 07000502.\r\n"); });
    HttpResponder cover([](const HttpResponder::Request&) { return text(""); });

    const auto dry = rip(cddb.base(), cover.base(), { "--codec", "wav", "-n" });
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    // A dry run lists each track with its length and default names: track 1 is 225 sectors =
    // 00:03:00.
    EXPECT_TRUE(dry.out.startsWith("01 00:03:00 Unkown - Unkown\n02 00:02:00 Unkown - Unkown\n"))
        << dry.out.toStdString();
    EXPECT_FALSE(dry.err.contains("Track 1")) << dry.err.toStdString();
    // Holds whether the out folder was never created or is empty.
    EXPECT_FALSE(QDir(out()).exists() && !outputs().isEmpty());
    EXPECT_TRUE(QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    const auto quiet = rip(cddb.base(), cover.base(), { "--codec", "wav", "-q" });
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    for (const char* chatter : { "Reading the disc", "Disc id", "Track 1: Ripped", "Encoding" })
        EXPECT_FALSE(quiet.err.contains(chatter)) << chatter << "\n" << quiet.err.toStdString();
    // A lookup that failed is still said: the titles are not the disc's.
    EXPECT_TRUE(quiet.err.contains("No CDDB match for disc 07000502")) << quiet.err.toStdString();
    // In quiet mode the summary is the last line on stdout.
    EXPECT_TRUE(quiet.out.endsWith("2 ripped, 0 not ripped, 2 encoded, 0 skipped, 0 failed\n"))
        << quiet.out.toStdString();
    EXPECT_EQ(outputs().size(), 2);

    // Cleared so the JSON run finds no earlier files; its summary expects 0 skipped.
    QDir(out()).removeRecursively();
    const auto json = rip(cddb.base(), cover.base(), { "--codec", "wav", "--json" });
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    // Both files must appear under "files", each with status "converted".
    const QJsonArray files = doc.object().value("files").toArray();
    ASSERT_EQ(files.size(), 2) << json.out.toStdString();
    for (const QJsonValue& f : files)
        EXPECT_EQ(f.toObject().value("status").toString(), "converted") << json.out.toStdString();
    // With --json the summary moves to stderr so that stdout parses as one document.
    EXPECT_TRUE(json.err.contains("2 ripped, 0 not ripped, 2 encoded, 0 skipped, 0 failed"))
        << json.err.toStdString();
}

// Truncates the image in the middle of the run so that track 1 rips and track 2 fails; the command
// must still encode track 1 and report exit code 1.
TEST_F(CliRipTest, DataThatEndsEarly)
{
    // The image loses its end once the disc has been read (when it is looked up).
    HttpResponder cddb([&](const HttpResponder::Request&) {
        // The lookup runs after the disc's layout is read and before tracks are ripped, so cutting
        // the image to 300 sectors here leaves track 1 (sectors 0–224) whole and takes the last 75
        // sectors of track 2 (225–374).
        QFile::resize(bin(), 300 * kCdSectorBytes);
        return text("202 No match\r\n");
    });
    HttpResponder cover([](const HttpResponder::Request&) { return text(""); });
    const auto result = rip(cddb.base(), cover.base(), { "--codec", "wav" });
    const QString err = QString::fromUtf8(result.err);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(err.contains("Track 1: Ripped")) << err.toStdString();
    EXPECT_TRUE(err.contains("Track 2: Ripping error: Read error at sector 300 of track 2"))
        << err.toStdString();
    // Only what was ripped is encoded: track 1, bit for bit.
    EXPECT_EQ(outputs(), QStringList { "01 - Unkown - Unkown - Unkown.wav" });
    // The one encoded file is track 1, bit for bit.
    EXPECT_TRUE(pcm(out() + "/01 - Unkown - Unkown - Unkown.wav") == m_track1);
    EXPECT_TRUE(
        QString::fromUtf8(result.out).contains("1 ripped, 1 not ripped, 1 encoded, 0 skipped, 0 failed"))
        << result.out.toStdString();
    // The rip's own folder is gone with its WAVs once the command ends.
    EXPECT_TRUE(QDir(temp()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Usage errors give exit code 2; the missing .cue gives 1. These runs call the command directly
// with no server settings, since none of them gets as far as a lookup.
TEST_F(CliRipTest, BadInput)
{
    struct Row {
        QStringList args;
        int exit;
        const char* message;
    };
    const Row rows[] = {
        { { "rip", "--codec", "flac" }, 2, "--drive is needed" },
        { { "rip", "--drive", m_dir.filePath("disc.cue"), "--tracks", "1,x" }, 2, "--tracks: " },
        { { "rip", "--drive", m_dir.filePath("disc.cue"), "--same-as-source" }, 2,
            "--same-as-source does not apply" },
        { { "rip", "--drive", m_dir.filePath("disc.cue"), "--method", "merge" }, 2, "always encoded" },
        { { "rip", "--drive", m_dir.filePath("disc.cue"), "extra.wav" }, 2, "rip takes no paths" },
        { { "rip", "--drive", m_dir.filePath("disc.cue"), "--codec", "flac", "--tracks", "3", "--out",
              out() },
            2, "the disc has no track 3" },
        { { "rip", "--drive", m_dir.filePath("none.cue"), "--codec", "flac", "--out", out() }, 1,
            "none.cue" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.args.join(' ').toStdString());
        // The data and temp folders are appended after the row's own arguments, after the
        // positional path where there is one.
        QStringList args = r.args;
        args << "--data-dir" << m_dir.filePath("data") << "--set"
             << "Settings.Temp=" + temp();
        const auto result = testutil::run(cli(), args);
        EXPECT_EQ(result.exitCode, r.exit);
        EXPECT_TRUE(QString::fromUtf8(result.err).contains(QString::fromLatin1(r.message)))
            << result.err.toStdString();
    }
}

namespace {

// The MusicBrainz disc id of the test disc (computed with Python's hashlib from the frames 150 and
// 375 and the lead-out 525).
constexpr const char* kMbDiscId = "6qQ_WdlY8fkTLk6FeHdrGLat2.4-";
// Release ids used in the MusicBrainz answer; release 2 is the one picked with --release 2 and the
// one whose front cover the archive serves.
constexpr const char* kRelease1 = "11111111-1111-4111-8111-111111111111";
constexpr const char* kRelease2 = "22222222-2222-4222-8222-222222222222";

// MusicBrainz-style JSON for the disc id. Release 1 has one medium holding the disc. Release 2 has
// two media with the disc on position 2, and track 1 credits two artists joined by " & ".
QByteArray mbAnswer()
{
    return QStringLiteral(R"({"id":"%1","releases":[
      {"id":"%2","title":"Single","date":"2019","artist-credit":[{"name":"Solo"}],
       "media":[{"position":1,"format":"CD","discs":[{"id":"%1"}],"tracks":[{"title":"A"},{"title":"B"}]}]},
      {"id":"%3","title":"The Set","date":"2021-03-01","country":"XE",
       "artist-credit":[{"name":"Various Artists"}],
       "media":[{"position":1,"format":"CD","discs":[]},
                {"position":2,"format":"CD","discs":[{"id":"%1"}],"tracks":[
                  {"title":"Second One","artist-credit":[{"name":"Ann","joinphrase":" & "},{"name":"Bo"}]},
                  {"title":"Second Two","artist-credit":[{"name":"Cy"}]}]}]}]})")
        .arg(QString::fromLatin1(kMbDiscId), QString::fromLatin1(kRelease1), QString::fromLatin1(kRelease2))
        .toUtf8();
}

} // namespace

// With cdmetasource=1 the lookup goes to MusicBrainz and the cover to the cover archive. --release
// 2 picks the second release, whose per-track credits, disc number and id must reach the FLAC
// tags.
TEST_F(CliRipTest, MusicBrainzReleaseAndCoverArchive)
{
    if (!testutil::haveProgram("flac") || !testutil::haveProgram("metaflac"))
        GTEST_SKIP() << "flac or metaflac is not installed";
    // User agents of MusicBrainz requests, collected under agentsLock.
    QByteArrayList agents;
    QMutex agentsLock;
    HttpResponder mb([&](const HttpResponder::Request& r) {
        QMutexLocker lock(&agentsLock);
        agents << r.UserAgent;
        // Answers only the discid path with fmt=json and the TOC "1 2 525 150 375" (first track,
        // last track, lead-out, then track offsets); anything else gets a Not Found JSON.
        if (r.Url.path() == QStringLiteral("/ws/2/discid/") + kMbDiscId && r.query("fmt") == "json"
            && r.query("toc") == "1 2 525 150 375")
            return text(mbAnswer(), "application/json");
        return text("{\"error\":\"Not Found\"}", "application/json");
    });
    const QByteArray cover = jpeg(300, 300);
    HttpResponder archive([&](const HttpResponder::Request& r) {
        // Release 2's front image answers with a 307 and a relative Location. The embedded picture
        // matching `cover` shows that the redirect is followed; every other path gets 404.
        if (r.Url.path() == QStringLiteral("/release/") + kRelease2 + "/front-500") {
            HttpResponder::Response moved;
            moved.Status = 307;
            moved.Reason = "Temporary Redirect";
            moved.Headers << qMakePair(QByteArray("Location"), QByteArray("/files/front.jpg"));
            return moved;
        }
        if (r.Url.path() == "/files/front.jpg")
            return text(cover, "image/jpeg");
        HttpResponder::Response missing = text("");
        missing.Status = 404;
        missing.Reason = "Not Found";
        return missing;
    });
    // Stands in for the CDDB and cover servers; its 500 answer to anything keeps a stray request
    // from producing titles.
    HttpResponder unused([](const HttpResponder::Request&) { return text("500 Unexpected\r\n"); });

    const auto result = rip(unused.base(), unused.base(),
        { "--codec", "flac", "--release", "2", "--set", "Settings.cdmetasource=1", "--set",
            "settings.mbserver=" + mb.base(), "--set", "settings.coverarchiveserver=" + archive.base(),
            "--set", "settings.mbcontact=tester@example.org" });
    const QString err = QString::fromUtf8(result.err);
    ASSERT_EQ(result.exitCode, 0) << err.toStdString() << result.out.toStdString();
    EXPECT_TRUE(err.contains("Release 1: Solo - Single (2019, CD)")) << err.toStdString();
    // "CD 2/2" is medium position 2 of 2 media; the date is shortened from "2021-03-01" to its
    // year.
    EXPECT_TRUE(err.contains("Release 2: Various Artists - The Set (2021, XE, CD 2/2)")) << err.toStdString();
    EXPECT_TRUE(err.contains("MusicBrainz: Various Artists / The Set")) << err.toStdString();
    // Exactly one MusicBrainz request in the first run; the second run's requests come later and
    // are not counted.
    ASSERT_EQ(agents.size(), 1);
    EXPECT_TRUE(agents[0].startsWith("Ondrel/") && agents[0].endsWith(" ( tester@example.org )"))
        << agents[0].data();

    // Numbered 01 as the first track of medium 2, with the two credits joined by their joinphrase.
    const QString first = out() + "/01 - Ann & Bo - The Set - Second One.flac";
    ASSERT_TRUE(QFileInfo::exists(first)) << outputs().join(", ").toStdString();
    const auto tags = flacTags(first);
    EXPECT_EQ(tags.value("TITLE"), "Second One");
    EXPECT_EQ(tags.value("ARTIST"), "Ann & Bo");
    EXPECT_EQ(tags.value("ALBUMARTIST"), "Various Artists");
    EXPECT_EQ(tags.value("DISCNUMBER"), "2");
    EXPECT_EQ(tags.value("DATE"), "2021");
    EXPECT_EQ(tags.value("MUSICBRAINZ_ALBUMID"), kRelease2); // the chosen release
    const QString exported = m_dir.filePath("front.jpg");
    testutil::run("metaflac", { "--export-picture-to=" + exported, first });
    EXPECT_TRUE(testutil::readFile(exported) == cover);

    // A release number the lookup did not give is a usage error before anything is ripped.
    const auto wrong = rip(unused.base(), unused.base(),
        { "--codec", "flac", "--release", "3", "--set", "Settings.cdmetasource=1", "--set",
            "settings.mbserver=" + mb.base() });
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(
        QString::fromUtf8(wrong.err).contains("--release 3: the lookup gave 2 MusicBrainz release(s)"));
}

// MusicBrainz failure modes. With cdmetasource=2 a miss falls back to CDDB; the rows with "1" stay
// on default titles. Every run still exits with 0.
TEST_F(CliRipTest, MusicBrainzFailuresAndTheCddbFallback)
{
    if (!testutil::haveProgram("flac"))
        GTEST_SKIP() << "flac is not installed";
    HttpResponder cddb([](const HttpResponder::Request& r) {
        if (r.query("cmd").startsWith("cddb query 07000502"))
            return text("200 rock 07000502 The Band / The Record\r\n");
        if (r.query("cmd") == "cddb read rock 07000502")
            return text(kRecord);
        return text("500 Unexpected\r\n");
    });
    struct Row {
        const char* name;
        std::function<HttpResponder::Response()> answer;
        const char* source; // "cdmetasource"
        const char* message;
        const char* album; // the album line, or nullptr for default titles
    };
    // JSON error answer with the given HTTP status.
    const auto status = [](int code, const QByteArray& body) {
        HttpResponder::Response r = text(body, "application/json");
        r.Status = code;
        r.Reason = "Error";
        return r;
    };
    // 10 << 20 is 10485760 bytes of '{', expected to be refused as too large rather than parsed.
    const Row rows[] = {
        { "not found, then CDDB", [&] { return status(404, "{\"error\":\"Not Found\"}"); }, "2",
            "No MusicBrainz release holds this disc", "CDDB: The Band / The R\u00e9cord" },
        { "busy twice", [&] { return status(503, "{}"); }, "1", "busy (503)", nullptr },
        { "garbage", [] { return text("<html>maintenance</html>", "text/html"); }, "1", "not a JSON object",
            nullptr },
        { "ten megabytes", [] { return text(QByteArray(10 << 20, '{'), "application/json"); }, "1",
            "larger than", nullptr },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new MusicBrainz responder for each row; it captures row by reference for its own
        // lifetime.
        HttpResponder mb([&](const HttpResponder::Request&) { return row.answer(); });
        QDir(out()).removeRecursively();
        // Covers are off, so the CDDB responder passed as the cover server is never used for one.
        const auto result = rip(cddb.base(), cddb.base(),
            { "--codec", "flac", "--set", QStringLiteral("Settings.cdmetasource=") + row.source, "--set",
                "settings.mbserver=" + mb.base(), "--set", "Settings.cdcover=0" });
        const QString err = QString::fromUtf8(result.err);
        EXPECT_EQ(result.exitCode, 0) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(row.message))) << err.toStdString();
        if (row.album) {
            EXPECT_TRUE(err.contains("asking the CDDB server")) << err.toStdString();
            EXPECT_TRUE(err.contains(QString::fromUtf8(row.album))) << err.toStdString();
        } else {
            EXPECT_TRUE(err.contains("the tracks keep their default titles")) << err.toStdString();
            EXPECT_TRUE(outputs().contains("01 - Unkown - Unkown - Unkown.flac"))
                << outputs().join(", ").toStdString();
        }
    }
}

namespace {

// A database file of the test disc (ids 00000258, 00000628, 07000502) with one record.
QByteArray arRecord(const QList<QPair<int, quint32>>& tracks)
{
    // Record layout: one byte with the track count, three little-endian 32-bit ids at bytes 1, 5
    // and 9, then 9 bytes per track with confidence at 13 + 9i, checksum at 14 + 9i, and 4
    // trailing zero bytes. Two tracks give 13 + 18 = 31 bytes.
    QByteArray b(13 + 9 * tracks.size(), '\0');
    b[0] = char(tracks.size());
    qToLittleEndian<quint32>(0x258, b.data() + 1);
    qToLittleEndian<quint32>(0x628, b.data() + 5);
    qToLittleEndian<quint32>(0x07000502, b.data() + 9);
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        b[13 + 9 * i] = char(tracks[i].first);
        qToLittleEndian<quint32>(tracks[i].second, b.data() + 14 + 9 * i);
    }
    return b;
}

} // namespace

// AccurateRip results must appear per track on stdout, and every row, matching or not, must end
// with exit code 0 and a full summary.
TEST_F(CliRipTest, AccurateRipVerifiesEveryTrackAndNeverFailsTheRip)
{
    // The disc as a drive that reads 6 samples early delivers it once corrected: shifted by 6
    // samples, with silence after the disc's end.
    const QByteArray disc = m_track1 + m_track2;
    // 6 samples are 24 bytes (2 channels × 2 bytes each). Track 1 shifted starts 24 bytes in;
    // track 2 shifted takes the rest of the disc plus 24 zero bytes, keeping its original length.
    const QByteArray shifted1 = disc.mid(24, m_track1.size());
    const QByteArray shifted2 = disc.mid(m_track1.size() + 24) + QByteArray(24, '\0');
    // Track 1 carries a V1 sum and track 2 a V2 sum, and in shiftedFile the other way round, so a
    // match of either sum kind is expected to verify.
    const QByteArray plainFile = arRecord({ { 3, testutil::directArSums(m_track1, true, false).V1 },
        { 5, testutil::directArSums(m_track2, false, true).V2 } });
    const QByteArray shiftedFile = arRecord({ { 2, testutil::directArSums(shifted1, true, false).V2 },
        { 9, testutil::directArSums(shifted2, false, true).V1 } });
    HttpResponder cddb([](const HttpResponder::Request&) { return text("202 No match\r\n"); });
    // Non-binary error answer with the given status, used for the 404 and 503 rows and for every
    // unexpected path.
    const auto status = [](int code) {
        HttpResponder::Response r = text("<html>no</html>", "text/html");
        r.Status = code;
        r.Reason = "Error";
        return r;
    };
    const struct {
        const char* name;
        const char* offset;
        HttpResponder::Response answer;
        const char* track1;
        const char* track2;
    } rows[] = {
        { "verified", "0", text(plainFile, "application/octet-stream"), "Accurately ripped (confidence 3)",
            "Accurately ripped (confidence 5)" },
        { "verified with the read offset", "6", text(shiftedFile, "application/octet-stream"),
            "Accurately ripped (confidence 2)", "Accurately ripped (confidence 9)" },
        { "offset missing", "0", text(shiftedFile, "application/octet-stream"), "Mismatch", "Mismatch" },
        { "not in database", "0", status(404), "Not in database", "Not in database" },
        { "busy", "0", status(503), "Not verified", "Not verified" },
        { "garbage", "0", text("<html>maintenance</html>", "text/html"), "Not verified", "Not verified" },
    };
    // The "offset missing" row serves the shifted sums with offset 0, so neither track matches.
    // Only offset 6 with shiftedFile verifies them, with the confidences 2 and 9 written by
    // arRecord.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(out()).removeRecursively();
        // Only the database file named by the disc's three ids gets the row's answer; any other
        // path gets 404.
        HttpResponder ar([&](const HttpResponder::Request& r) {
            return r.Url.path() == "/accuraterip/8/5/2/dBAR-002-00000258-00000628-07000502.bin" ? row.answer
                                                                                                : status(404);
        });
        const auto result = rip(cddb.base(), cddb.base(),
            { "--codec", "wav", "--set", "Settings.accuraterip=1", "--set",
                QStringLiteral("Settings.cdreadoffset=") + row.offset, "--set",
                "settings.arserver=" + ar.base(), "--set", "Settings.cdcover=0" });
        const QString out = QString::fromUtf8(result.out);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("AccurateRip track 01: ") + row.track1)) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("AccurateRip track 02: ") + row.track2)) << out.toStdString();
        EXPECT_TRUE(out.contains("2 ripped, 0 not ripped, 2 encoded, 0 skipped, 0 failed"))
            << out.toStdString();
        // One database download covers both tracks.
        EXPECT_EQ(ar.requests().size(), 1);
    }
}

namespace {

/// The number at the start of a gain text ("+2.00 dB" gives 2).
double gainOf(const QString& text)
{
    // Takes the text before the first space, so "+2.00 dB" gives 2.0. Text that is not a number
    // gives NaN, which makes every later comparison fail.
    bool ok = false;
    const double v = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? v : NAN;
}

} // namespace

// The built-in ReplayGain scanner on a rip: each track is measured after it is encoded, and the
// disc's tracks are one album, for targets without a gain program of their own (Opus, AAC) as for
// one with it (FLAC). The tones of track 1 are far louder than the noise of track 2.
TEST_F(CliRipTest, BuiltInScannerGivesEveryTargetTrackAndAlbumGain)
{
    // Every lookup is a no-match, so the files keep default names and only the gain tags differ
    // between targets.
    HttpResponder cddb([](const HttpResponder::Request&) { return text("202 No match\r\n"); });
    struct Target {
        const char* codec;
        const char* program;
        const char* ext;
    };
    for (const Target& t : { Target { "opus", "opusenc", "opus" }, Target { "ffmpegaac", "ffmpeg", "m4a" },
             Target { "flac", "flac", "flac" } }) {
        SCOPED_TRACE(t.codec);
        // Targets whose program is missing are skipped one by one rather than failing the test.
        if (!testutil::haveProgram(t.program))
            continue;
        QDir(out()).removeRecursively();
        // A merge method left in the settings does not reach a rip: ripped tracks are encoded.
        const auto result = rip(cddb.base(), cddb.base(),
            { "--codec", t.codec, "--processes", "2", "-v", "--set", "Settings.RG=1", "--set",
                "Settings.rgscan=1", "--set", "Settings.cdcover=0", "--set", "Settings.AudioMethod=2" });
        const QString err = QString::fromUtf8(result.err);
        ASSERT_EQ(result.exitCode, 0) << err.toStdString() << result.out.toStdString();
        const QString first = out() + "/01 - Unkown - Unkown - Unkown." + t.ext;
        const QString second = out() + "/02 - Unkown - Unkown - Unkown." + t.ext;
        ASSERT_EQ(outputs().size(), 2) << outputs().join(", ").toStdString();
        // -v shows every step: each track's measurement, then the disc's album pass.
        EXPECT_TRUE(err.contains("01 - Unkown - Unkown - Unkown: Done replaygain")) << err.toStdString();
        EXPECT_TRUE(err.contains("Album ReplayGain: Unkown (Unkown): Done replaygain")) << err.toStdString();
        const auto loud = testutil::probeTags(first);
        const auto quiet = testutil::probeTags(second);
        // Tags written before the gain pass must survive it.
        EXPECT_EQ(loud.value("title"), "Unkown"); // the gain write keeps the other tags
        if (QString(t.ext) == "opus") {
            // Opus: R128 gains in 1/256 dB relative to -23 LUFS.
            const int loudGain = loud.value("r128_track_gain").toInt();
            const int quietGain = quiet.value("r128_track_gain").toInt();
            const int album = loud.value("r128_album_gain").toInt();
            EXPECT_LT(loudGain, -15 * 256) << loudGain;
            EXPECT_GT(quietGain, loudGain + 10 * 256) << quietGain;
            EXPECT_EQ(loud.value("r128_album_gain"), quiet.value("r128_album_gain"));
            // The album's blocks are gated together: the noise, more than 10 LU below the tones,
            // falls under the relative gate, so the album is as loud as its loud track.
            EXPECT_TRUE(album >= loudGain && album < quietGain) << album;
            // Opus files carry only the R128 tags, not the ReplayGain text tags.
            EXPECT_FALSE(loud.contains("replaygain_track_gain"));
            continue;
        }
        const double loudGain = gainOf(loud.value("replaygain_track_gain"));
        const double quietGain = gainOf(quiet.value("replaygain_track_gain"));
        const double album = gainOf(loud.value("replaygain_album_gain"));
        // A missing tag gives NaN here and fails these checks.
        EXPECT_LT(loudGain, -10) << loudGain;
        EXPECT_GT(quietGain, loudGain + 10) << quietGain;
        EXPECT_EQ(loud.value("replaygain_album_gain"), quiet.value("replaygain_album_gain"));
        // The album gain must be the same on both files and lie between the two track gains.
        EXPECT_TRUE(album >= loudGain && album < quietGain) << album;
        // sox's tones peak at -3 dBFS; AAC overshoots their abrupt start by up to about 4 dB.
        const bool lossless = QString(t.ext) == "flac";
        // 10^(-3/20) ≈ 0.708 for lossless FLAC, within 0.01; the AAC check allows 0.9 ± 0.3.
        EXPECT_NEAR(
            loud.value("replaygain_track_peak").toDouble(), lossless ? 0.708 : 0.9, lossless ? 0.01 : 0.3);
        EXPECT_LT(quiet.value("replaygain_track_peak").toDouble(), 0.9);
        // The loud track holds the disc's highest peak, so the album peak equals it.
        EXPECT_EQ(loud.value("replaygain_album_peak"), loud.value("replaygain_track_peak"));
        // For FLAC the gains are tags only: the decoded audio must still match the generated bytes
        // exactly.
        if (QString(t.ext) == "flac") {
            // The values are tags only: the audio stays the disc's, bit for bit.
            EXPECT_TRUE(pcm(first) == m_track1);
            EXPECT_TRUE(pcm(second) == m_track2);
        }
    }
}
