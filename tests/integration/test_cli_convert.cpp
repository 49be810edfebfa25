// ondrel-cli convert end to end: real sources, real backends, every target Debian provides.
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Tests the ondrel-cli binary built beside the test binaries.
QString cli() { return testutil::binDir() + "/ondrel-cli"; }

QJsonObject probe(const QString& path)
{
    // Reads container and stream details as JSON. Output that does not parse gives an empty
    // object.
    const auto r
        = testutil::run("ffprobe", { "-v", "error", "-show_format", "-show_streams", "-of", "json", path });
    return QJsonDocument::fromJson(r.out).object();
}

// Containers spell tag keys differently (TITLE, title), so keys are compared case-insensitively.
// Format tags come first, and then the first stream whose tags hold the key.
QString tagValue(const QJsonObject& probed, const QString& key)
{
    auto find = [&](const QJsonObject& tags) {
        for (auto it = tags.begin(); it != tags.end(); ++it)
            if (it.key().compare(key, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        return QString();
    };
    QString v = find(probed["format"].toObject()["tags"].toObject());
    for (const auto& s : probed["streams"].toArray())
        if (v.isEmpty())
            v = find(s.toObject()["tags"].toObject());
    return v;
}

// ffprobe lists an embedded picture as a video stream, so any video stream counts as a cover.
bool hasCover(const QJsonObject& probed)
{
    for (const auto& s : probed["streams"].toArray())
        if (s.toObject()["codec_type"].toString() == "video")
            return true;
    return false;
}

// Decodes the whole file and returns the seconds decoded (0 on a decode error).
double decodedSeconds(const QString& path)
{
    // -xerror makes ffmpeg fail on the first decode error. Mono 16-bit audio at 8000 Hz is 16000
    // bytes a second, so a 2-second file gives 32000 bytes.
    const auto r = testutil::run("ffmpeg",
        { "-nostdin", "-v", "error", "-xerror", "-i", path, "-map", "0:a", "-f", "s16le", "-ac", "1", "-ar",
            "8000", "-" });
    return r.exitCode == 0 ? double(r.out.size()) / 16000.0 : 0;
}

class ConvertTest : public ::testing::Test {
protected:
    // Builds the sources once for the whole suite. Without ffmpeg it returns early, leaving s_ok
    // false, so each test fails its ASSERT_TRUE(s_ok).
    static void SetUpTestSuite()
    {
        if (!testutil::haveProgram("ffmpeg"))
            return;
        // The folder is created on the heap so it outlives each test, and TearDownTestSuite
        // deletes it.
        s_dir = new QTemporaryDir;
        const QString src = s_dir->filePath("src");
        QDir().mkpath(src);
        const QString jpg = s_dir->filePath("cover.jpg");
        // One frame of ffmpeg's test pattern at 64x64 becomes the JPEG cover.
        testutil::run("ffmpeg",
            { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", jpg });
        const QStringList meta = { "-metadata", "title=Song Title", "-metadata", "artist=The Artist",
            "-metadata", "album=The Album", "-metadata", "track=3" };
        // FLAC and MP3 with tags and a JPEG cover, and a FLAC whose name holds blanks, quotes and
        // non-Latin letters.
        auto make = [&](const QString& name, const QStringList& codec) {
            // Every call overwrites the same tone.wav, which is then encoded to the named target.
            const QString wav = s_dir->filePath("tone.wav");
            testutil::makeTone(wav, 2.0);
            // Maps the audio from the WAV and the picture from the JPEG. The picture is copied
            // unchanged and marked as an attached picture, so it counts as a cover art stream.
            QStringList args = { "-nostdin", "-v", "error", "-y", "-i", wav, "-i", jpg, "-map", "0", "-map",
                "1", "-c:v", "copy", "-disposition:v", "attached_pic" };
            args << meta << codec << QDir(src).filePath(name);
            return testutil::run("ffmpeg", args).exitCode == 0;
        };
        // The && chain stops at the first source that fails, leaving s_ok false.
        s_ok = make("one.flac", { "-c:a", "flac" })
            && make("two.mp3", { "-c:a", "libmp3lame", "-id3v2_version", "3" })
            && make("we'ird \"name\" Ωμέγα 日本.flac", { "-c:a", "flac" });
        // A CUE sheet that cuts one 6-second FLAC into three tracks of 2 seconds.
        const QString cue = s_dir->filePath("cue");
        QDir().mkpath(cue);
        // INDEX 01 at 00:00:00, 00:02:00 and 00:04:00 splits the 6 seconds into three 2-second
        // tracks.
        s_ok = s_ok && testutil::makeTone(cue + "/album.flac", 6.0, { "-c:a", "flac" })
            && testutil::writeFile(cue + "/album.cue",
                "PERFORMER \"Cue Artist\"\nTITLE \"Cue Album\"\nFILE \"album.flac\" WAVE\n"
                "  TRACK 01 AUDIO\n    TITLE \"Alpha\"\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    TITLE \"Beta\"\n    INDEX 01 00:02:00\n"
                "  TRACK 03 AUDIO\n    TITLE \"Gamma\"\n    INDEX 01 00:04:00\n");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Converts every file under src plus the CUE sheet, with the artwork settings turned on. The
    // extra options come before the sources.
    testutil::RunResult convert(const QString& codec, const QString& out, const QStringList& extra = {})
    {
        QStringList args = { "convert", "--data-dir", m_data.path(), "--codec", codec, "--processes", "2",
            "--out", out, "--set", "Settings.folder=0", "--set", "Settings.FolderSuf=0", "--set",
            "Settings.artwork=1", "--set", "Settings.artworklist=1" };
        args << extra << s_dir->filePath("src") << s_dir->filePath("cue/album.cue");
        return testutil::run(cli(), args, 300000);
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline bool s_ok = false;
    // Each test writes its data folder and outputs here, so tests do not share state.
    QTemporaryDir m_data;
};

// tags and cover say whether this target is expected to carry the source's tags and embedded
// picture.
struct Target {
    const char* codec;
    const char* ext;
    bool tags;
    bool cover;
};

TEST_F(ConvertTest, EveryAvailableTargetDecodesWithTagsAndCover)
{
    ASSERT_TRUE(s_ok);
    const Target targets[] = {
        { "ffmpegaac", ".m4a", true, true },
        { "ac3", ".ac3", false, false },
        { "lame", ".mp3", true, true },
        { "mpc", ".mpc", true, false },
        { "ogg", ".ogg", true, false }, // oggenc has no picture switch; tagger only when asked
        { "opus", ".opus", true, true },
        { "alac2", ".m4a", true, true },
        { "flac", ".flac", true, true },
        { "wv", ".wv", true, false },
        { "aiff", ".aiff", true, false },
        { "wav", ".wav", false, false },
    };
    // Tag and cover checks need the tagger tool, except for the cases the condition below lets
    // through.
    const bool haveTagger = QFile::exists(testutil::binDir() + "/tagger");
    for (const auto& t : targets) {
        SCOPED_TRACE(t.codec);
        const QString out = m_data.filePath(QString("out-") + t.codec);
        const auto r = convert(t.codec, out);
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("could locate all the output files"));
        EXPECT_TRUE(r.out.contains("Total compression."));
        // Six files: three sources plus the sheet's three tracks. album.flac is not converted as a
        // whole file.
        EXPECT_TRUE(r.out.endsWith("6 converted, 0 skipped, 0 failed\n")) << r.out.toStdString();
        const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
        // Three files, then the three tracks of the CUE sheet with the sheet's titles.
        ASSERT_EQ(files.size(), 6) << files.join(",").toStdString();
        for (const QString& f : files) {
            SCOPED_TRACE(f.toStdString());
            EXPECT_TRUE(f.endsWith(t.ext));
            const QString path = QDir(out).filePath(f);
            // Both the whole files and each CUE track must decode to 2 s, within 0.1 s.
            EXPECT_NEAR(decodedSeconds(path), 2.0, 0.1);
            const QJsonObject probed = probe(path);
            // CUE tracks are named "01 - Alpha - Cue Album" and so on, and no other source name
            // starts with 0.
            const bool fromCue = f.startsWith("0");
            // AIFF has no tag stage: its NAME chunk carries what the decoded WAV took over from
            // the source's own tags, which a CUE track does not have.
            const bool aiff = QString(t.codec) == "aiff";
            if (t.tags && (haveTagger || QString(t.codec) == "mpc" || aiff) && !(aiff && fromCue)) {
                // For a CUE track, mid(5) skips "01 - " and the first blank-separated word is the
                // track title, so "01 - Alpha - Cue Album" gives "Alpha".
                EXPECT_EQ(tagValue(probed, "title"), fromCue ? f.mid(5).section(' ', 0, 0) : "Song Title");
                // AIFF's own chunks hold no artist.
                if (!aiff) {
                    EXPECT_EQ(tagValue(probed, "artist"), fromCue ? "Cue Artist" : "The Artist");
                }
            }
            if (t.cover && haveTagger && !fromCue) {
                EXPECT_TRUE(hasCover(probed));
            }
        }
        for (const char* track :
            { "01 - Alpha - Cue Album", "02 - Beta - Cue Album", "03 - Gamma - Cue Album" })
            EXPECT_TRUE(files.contains(QString(track) + t.ext)) << track;
        // The name with quotes, Greek and Japanese letters must come out unchanged apart from the
        // extension.
        EXPECT_TRUE(QDir(out)
                        .entryList(QDir::Files)
                        .contains(QString::fromUtf8("we'ird \"name\" Ωμέγα 日本") + t.ext));
    }
}

TEST_F(ConvertTest, ARunOverExistingOutputsWithSkipIsNoFailure)
{
    ASSERT_TRUE(s_ok);
    const QString out = m_data.filePath("again");
    // The same skip setting is used on both runs, and the first run must succeed before the second
    // is meaningful.
    const QStringList skip = { "--set", "Settings.skiplist=1" };
    ASSERT_EQ(convert("flac", out, skip).exitCode, 0);
    const auto again = convert("flac", out, skip);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // The second run finds all six outputs and skips them, yet the exit code stays 0.
    EXPECT_TRUE(again.out.endsWith("0 converted, 6 skipped, 0 failed\n")) << again.out.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 6);
}

TEST_F(ConvertTest, MissingBackendRefusesTheJob)
{
    ASSERT_TRUE(s_ok);
    // The fdk codec needs fdkaac. The job is refused and no output file is written.
    const auto r = convert("fdk", m_data.filePath("out"));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("Cannot find fdkaac.")) << r.err.toStdString();
    EXPECT_TRUE(QDir(m_data.filePath("out")).entryList(QDir::Files).isEmpty());
}

TEST_F(ConvertTest, StopEndsEveryProcessAndCleansTheTemporaryFolder)
{
    ASSERT_TRUE(s_ok);
    // A long source so that the job is still running when it is stopped.
    const QString longDir = m_data.filePath("long");
    QDir().mkpath(longDir);
    const QString longSrc = longDir + "/long-source.flac";
    // A 600-second source keeps the job running long enough to be stopped.
    ASSERT_TRUE(testutil::makeTone(longSrc, 600.0, { "-c:a", "flac" }));
    const QString temp = m_data.filePath("temp");
    // QProcess is used instead of testutil::run, so the test can act while the CLI is still
    // running.
    QProcess p;
    p.start(cli(),
        { "convert", "--data-dir", m_data.path(), "--codec", "flac", "--out", m_data.filePath("out"), "--set",
            "Settings.Temp=" + temp, longDir });
    ASSERT_TRUE(p.waitForStarted());
    // Wait until the job runs: its folder holds the decoder's temporary WAV.
    QElapsedTimer t;
    t.start();
    // A job-* folder in the temp folder that holds a WAV shows that decoding has begun.
    auto decoding = [&] {
        for (const QFileInfo& job : QDir(temp).entryInfoList({ "job-*" }, QDir::Dirs))
            if (!QDir(job.filePath()).entryList({ "*.wav" }, QDir::Files).isEmpty())
                return true;
        return false;
    };
    // Polls every 50 ms for up to 60 s.
    while (!decoding() && t.elapsed() < 60000)
        QThread::msleep(50);
    ASSERT_TRUE(decoding());
    // A live process whose command line names the source.
    auto running = [&] {
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (pid.toLongLong() > 0 && cmdline.open(QIODevice::ReadOnly)
                && cmdline.readAll().contains(longSrc.toUtf8()))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(running());
    // terminate sends SIGTERM, and the CLI must stop its backends and clean up before it exits.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    // The expected exit code after being stopped is 130, and the summary counts the file as
    // stopped.
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_TRUE(p.readAllStandardOutput().contains("0 converted, 0 skipped, 0 failed, 1 stopped"));
    EXPECT_FALSE(running()); // no backend is left behind
    // Nothing may be left in the temporary folder, not even the job-* folder.
    EXPECT_TRUE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(",").toStdString();
}

} // namespace
