// Adding files to the list on real media made at test time: streams and track IDs of a video with
// two audio tracks, a CUE sheet over a FLAC file, the type and length filters, files that cannot be
// added, awkward names, folder listings and searches, tags, aborting and hand-overs.
#include "engine/entrylist.h"
#include "engine/intakebatch.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/tagreading.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Media made once for the whole suite; tests copy what they need.
struct Media {
    // Owns every generated file; they go away when TearDownTestSuite deletes the Media.
    QTemporaryDir dir;
    QString flac3; // 3.0 s FLAC with tags
    QString flac25; // 2.5 s FLAC
    QString mp3; // 1 s MP3
    QString video2; // video with an AAC and an AC-3 stream
    QString titledVideo; // video with a title tag
    QString alacVideo; // MP4 with video, ALAC audio and a ReplayGain tag
    // Set only when every file was generated; SetUp skips each test while it is false.
    bool ok = false;
};
// Created even when tools are missing, so SetUp can always read ok.
Media* g_media = nullptr;

// -nostdin keeps ffmpeg from reading the test's input, -v error keeps it quiet and -y overwrites
// outputs; only exit code 0 counts as success.
bool ffmpeg(const QStringList& args)
{
    return testutil::run("ffmpeg", QStringList { "-nostdin", "-v", "error", "-y" } + args).exitCode == 0;
}

// Captions of all rows in list order, which the tests compare to expected orders.
QStringList rowNames(const TEntryList& list)
{
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Row(i).Caption;
    return names;
}

class Intake : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        g_media = new Media;
        Media& m = *g_media;
        // Returning here leaves ok false, so every test is skipped instead of failing.
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe") || !LoadMediaInfo())
            return;
        const QString d = m.dir.path();
        m.flac3 = d + "/tone3.flac";
        m.flac25 = d + "/tone25.flac";
        m.mp3 = d + "/tone.mp3";
        m.video2 = d + "/two.mkv";
        m.titledVideo = d + "/titled.mkv";
        m.alacVideo = d + "/alac.mp4";
        // The && chain stops at the first failed step. two.mkv maps one video and two sine inputs
        // into one video and two audio streams, AAC then AC-3; alac.mp4 uses -movflags
        // use_metadata_tags so the custom ReplayGain key is stored in the MP4.
        m.ok = testutil::makeTone(m.flac3, 3.0, { "-c:a", "flac", "-metadata", "title=Three" })
            && testutil::makeTone(m.flac25, 2.5, { "-c:a", "flac" })
            && testutil::makeTone(m.mp3, 1.0, { "-c:a", "libmp3lame" })
            && ffmpeg({ "-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=10", "-f", "lavfi", "-i", "sine=d=2",
                "-f", "lavfi", "-i", "sine=f=880:d=2", "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4",
                "-c:a:0", "aac", "-c:a:1", "ac3", m.video2 })
            && ffmpeg({ "-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=10", "-f", "lavfi", "-i", "sine=d=2",
                "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "aac", "-metadata", "title=Clip \"Q\"",
                "-metadata", "genre=Doc", m.titledVideo })
            && ffmpeg({ "-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=10", "-f", "lavfi", "-i", "sine=d=2",
                "-map", "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "alac", "-metadata",
                "REPLAYGAIN_TRACK_GAIN=-3.50 dB", "-movflags", "use_metadata_tags", m.alacVideo });
    }
    static void TearDownTestSuite()
    {
        delete g_media;
        g_media = nullptr;
    }

    void SetUp() override
    {
        if (!g_media->ok)
            GTEST_SKIP() << "ffmpeg, ffprobe or libmediainfo missing";
        m_data = m_tmp.path() + "/data";
        QDir().mkpath(m_data);
        // The log then goes to m_data/log_main.txt, which log() reads; each test starts with a
        // folder of its own.
        SetLogFolder(m_data);
        m_context.Settings.TempEdit = m_data;
        m_context.FFProbePath = QStandardPaths::findExecutable("ffprobe");
        m_context.CorvidPath = testutil::fakesDir() + "/fakecorvid";
    }
    void TearDown() override { SetLogFolder(QString()); }

    // Creates the sub-folders named in name and removes an old target first, because QFile::copy
    // does not overwrite; the path is returned even when the copy fails, which the EXPECT reports.
    QString copy(const QString& from, const QString& name)
    {
        const QString to = m_tmp.path() + "/" + name;
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(from, to)) << name.toStdString();
        return to;
    }
    QString log() const { return QString::fromUtf8(testutil::readFile(m_data + "/log_main.txt")); }

    // Runs "Add Files" over paths with the current context.
    void addFiles(TEntryList& list, const QStringList& paths, int parallelism = 2)
    {
        // A new batch for each call, so every call is a separate intake with its own log summary.
        TIntakeBatch batch(&list, m_context);
        batch.SetParallelism(parallelism);
        batch.AddFiles(paths);
        // The intake must finish before the list is checked.
        EXPECT_TRUE(testutil::waitForIntake(batch));
    }

    QTemporaryDir m_tmp;
    QString m_data;
    IntakeContext m_context;
};

} // namespace

TEST_F(Intake, VideoWithTwoAudioStreams)
{
    TEntryList list;
    addFiles(list, { g_media->video2 });
    ASSERT_EQ(list.Count(), 1);
    const TFileEntry& e = list.Entry(0);
    // One line per audio stream, joined with '|', each starting with the track ID and codec.
    const QStringList lines = e.AudioTrackLines.split('|');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("1, aac, ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("2, ac3, ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(", 00:00:02, ")); // the duration field
    // The first audio track is chosen by default.
    EXPECT_EQ(e.AudioTrackId, "1");
    EXPECT_EQ(e.TrackCodecs, "aac,ac3");
    EXPECT_EQ(e.AudioCodec, "aac");
    EXPECT_EQ(e.SourcePath, g_media->video2);
    EXPECT_EQ(e.StartMs, "0");
    // The 100 ms margin allows for the container's rounding of the 2 s content.
    EXPECT_NEAR(e.DurationMs.toInt(), 2000, 100);
    // A whole-file entry starts at 0, so it ends at its duration.
    EXPECT_EQ(e.EndMs, e.DurationMs);
    EXPECT_EQ(e.Tags.EntryKind, "audio");
    EXPECT_EQ(e.Tags.CoverKind, "fff");

    // A track line has the fields ID, codec, bitrate, duration, bit depth, so section(", ", 2, 2)
    // on "2, ac3, <bitrate>, 00:00:02, ..." picks the bitrate.
    const TFileRow& r = list.Row(0);
    EXPECT_EQ(r.Image, TEntryImage::Video);
    EXPECT_EQ(r.Caption, "two.mkv");
    EXPECT_EQ(r.Start, "00:00:00.000");
    // The row shows the last audio track's values; neither stream has a bit depth.
    EXPECT_EQ(lines[1].section(", ", 2, 2), r.Bitrate);
    EXPECT_EQ(r.BitDepth, "-");
    EXPECT_TRUE(lines[0].contains(", unk bit, "));

    // Choosing the second track takes its ID and codec.
    EXPECT_TRUE(list.ChooseTrack(0, 1));
    // ChooseTrack(0, 1) picks the track at index 1, the second one, for row 0.
    EXPECT_EQ(list.Entry(0).AudioTrackId, "2");
    EXPECT_EQ(list.Entry(0).AudioCodec, "ac3");
}

TEST_F(Intake, AudioFileFields)
{
    // With this reader the title tag written by ffmpeg ("Three") is expected in Tags.Title.
    m_context.ReadTags = SourceTagReader();
    TEntryList list;
    addFiles(list, { g_media->flac3 });
    ASSERT_EQ(list.Count(), 1);
    const TFileEntry& e = list.Entry(0);
    EXPECT_EQ(e.AudioTrackId, "0");
    // The FLAC length is exact, with no margin, unlike the MKV.
    EXPECT_EQ(e.DurationMs, "3000");
    EXPECT_TRUE(e.AudioTrackLines.startsWith("0, flac, ")) << e.AudioTrackLines.toStdString();
    EXPECT_TRUE(e.AudioTrackLines.contains(", 00:00:03, 16 bit, "));
    EXPECT_TRUE(e.Tags.LosslessSource);
    EXPECT_EQ(e.Tags.Title, "Three");
    EXPECT_EQ(e.Tags.CoverKind, "fff");
    EXPECT_EQ(list.Row(0).Image, TEntryImage::Audio);
    EXPECT_EQ(list.Row(0).End, "00:00:03.000");
    EXPECT_EQ(list.Row(0).BitDepth, "16 bit");
    // The summary line counts the added files.
    EXPECT_TRUE(log().contains("Added 1 files to the list in ")) << log().toStdString();
}

TEST_F(Intake, CueSheetOverFlac)
{
    const QString audio = copy(g_media->flac3, "cue/album.flac");
    const QString sheet = m_tmp.path() + "/cue/album.cue";
    // The sheet names the file in other letter case and with a backslash-free relative path.
    ASSERT_TRUE(testutil::writeFile(sheet,
        "REM GENRE Ambient\r\nREM DATE 1999\r\nREM GENRE Drone\r\nPERFORMER \"The Band\"\r\n"
        "TITLE \"Tones\"\r\nFILE \"ALBUM.FLAC\" WAVE\r\n"
        "  TRACK 01 AUDIO\r\n    TITLE \"First\"\r\n    INDEX 01 00:00:00\r\n"
        "  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n    PERFORMER \"Guest\"\r\n    INDEX 01 00:01:00\r\n"
        "  TRACK 03 AUDIO\r\n    TITLE \"Third\"\r\n    INDEX 01 00:02:15\r\n"));

    TEntryList list;
    addFiles(list, { sheet });
    ASSERT_EQ(list.Count(), 3) << log().toStdString();
    const QStringList titles { "First", "Second", "Third" };
    // CUE times are mm:ss:ff with 75 frames a second: 00:01:00 is 1000 ms and 00:02:15 is 2000 +
    // 15 × 1000 / 75 = 2200 ms.
    const qint64 starts[] = { 0, 1000, 2200 };
    // Each track ends where the next one starts; the last ends at the file's length of 3000 ms.
    const qint64 ends[] = { 1000, 2200, 3000 };
    for (int i = 0; i < 3; ++i) {
        const TFileEntry& e = list.Entry(i);
        const TFileRow& r = list.Row(i);
        // Caption is the audio file name, then " - " and the track title.
        EXPECT_EQ(r.Caption, "album.flac - " + titles[i]);
        EXPECT_EQ(r.Image, TEntryImage::CueTrack);
        EXPECT_EQ(r.BitDepth, "16 bit");
        EXPECT_EQ(e.SourcePath, audio);
        EXPECT_EQ(e.AudioTrackId, "0");
        EXPECT_EQ(e.StartMs.toLongLong(), starts[i]);
        EXPECT_EQ(e.EndMs.toLongLong(), ends[i]);
        EXPECT_EQ(e.DurationMs.toLongLong(), ends[i] - starts[i]);
        EXPECT_TRUE(e.AudioTrackLines.startsWith("1, flac, ")) << e.AudioTrackLines.toStdString();
        EXPECT_EQ(e.TrackCodecs, "flac");
        EXPECT_EQ(e.Tags.Title, titles[i]);
        // Track numbers keep the sheet's two digits, "01" to "03"; the total, 3, is the number of
        // TRACK entries.
        EXPECT_EQ(e.Tags.TrackNo, QString("0%1").arg(i + 1));
        EXPECT_EQ(e.Tags.TrackTotal, "3");
        EXPECT_EQ(e.Tags.EntryKind, "cue");
        // The disc-level PERFORMER is the album artist, and also the artist of any track without
        // its own PERFORMER.
        EXPECT_EQ(e.Tags.AlbumArtist, "The Band");
        EXPECT_EQ(e.Tags.Album, "Tones");
        EXPECT_EQ(e.Tags.Genre, "Drone"); // the last GENRE comment wins
        EXPECT_EQ(e.Tags.Date, "1999");
        EXPECT_EQ(e.Tags.CoverKind, "fff");
        EXPECT_TRUE(e.Tags.LosslessSource);
    }
    EXPECT_EQ(list.Entry(1).Tags.Artist, "Guest");
    EXPECT_EQ(list.Entry(0).Tags.Artist, "The Band");
    EXPECT_EQ(list.Row(1).Start, "00:00:01.000");
    EXPECT_EQ(list.Row(2).End, "00:00:03.000");

    // Ignored sheets add nothing and say nothing.
    m_context.Settings.IgnoreCueBtn = true;
    TEntryList ignored;
    // The old log is removed so the check sees only this run.
    QFile::remove(m_data + "/log_main.txt");
    addFiles(ignored, { sheet });
    EXPECT_EQ(ignored.Count(), 0);
    EXPECT_FALSE(log().contains("cue")) << log().toStdString();
}

TEST_F(Intake, CueSheetErrors)
{
    const QString missing = m_tmp.path() + "/missing.cue";
    ASSERT_TRUE(testutil::writeFile(missing, "FILE \"gone.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    const QString empty = m_tmp.path() + "/empty.cue";
    ASSERT_TRUE(testutil::writeFile(empty, "REM nothing here\n"));
    copy(g_media->flac3, "x.flac");
    const QString twoFiles = m_tmp.path() + "/two.cue";
    ASSERT_TRUE(testutil::writeFile(twoFiles,
        "FILE \"x.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"y.flac\" WAVE\nTRACK 02 AUDIO\n"
        "INDEX 01 00:00:00\n"));

    TEntryList list;
    // All three sheets go in one call; each failure is logged under its sheet's path with its own
    // code, and none adds a row. The empty sheet has no FILE or TRACK, and the two-FILE sheet
    // names a second audio file.
    addFiles(list, { missing, empty, twoFiles });
    EXPECT_EQ(list.Count(), 0);
    const QString text = log();
    // Without the audio file its duration is unknown, so the sheet cannot be read to its end.
    EXPECT_TRUE(text.contains("Error with cue " + missing + ". Error code: 6")) << text.toStdString();
    EXPECT_TRUE(text.contains("Error with cue " + empty + ". Error code: 3")) << text.toStdString();
    EXPECT_TRUE(text.contains("Error with cue " + twoFiles + ". Error code: 7")) << text.toStdString();
}

TEST_F(Intake, ACueSheetsAudioFileIsNotAlsoAddedWhole)
{
    // The sheet below splits a.flac into two tracks, at 0 s and at 1 s.
    const QString audio = copy(g_media->flac3, "image/a.flac");
    const QString sheet = m_tmp.path() + "/image/b.cue"; // after the audio in a folder search
    ASSERT_TRUE(testutil::writeFile(sheet,
        "FILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
        "    INDEX 01 00:01:00\n"));
    const QString folder = m_tmp.path() + "/image";

    // Rows of the whole file may still wait to be appended (Add Files) or be in the list already
    // (a drop appends each dropped file at once); the sheet may come first or last.
    const struct {
        const char* name;
        std::function<void(TIntakeBatch&)> add;
    } cases[] = {
        { "sheet, then audio",
            [&](TIntakeBatch& b) {
                b.AddFiles({ sheet, audio });
            } },
        { "audio, then sheet",
            [&](TIntakeBatch& b) {
                b.AddFiles({ audio, sheet });
            } },
        { "dropped audio, then sheet",
            [&](TIntakeBatch& b) {
                b.DropItems({ audio, sheet });
            } },
        { "folder tree", [&](TIntakeBatch& b) { b.AddFolderTree(folder); } },
        { "command line",
            [&](TIntakeBatch& b) {
                // The audio is named on its own and again inside the folder, yet only the two
                // sheet rows may appear.
                b.AdmitPaths({ audio, folder });
            } },
    };
    // In every case there are exactly two cue rows, no path is reported, and the skip line is
    // logged once even when the audio is reached twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_data + "/log_main.txt");
        TEntryList list;
        TIntakeBatch batch(&list, m_context);
        batch.SetParallelism(2);
        c.add(batch);
        ASSERT_TRUE(testutil::waitForIntake(batch));
        ASSERT_EQ(list.Count(), 2) << log().toStdString();
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.Row(i).Image, TEntryImage::CueTrack);
        // A whole file left out because a sheet splits it is not a failure, so nothing is
        // reported.
        EXPECT_TRUE(batch.LastNotAdmitted().isEmpty()) << batch.LastNotAdmitted().join(", ").toStdString();
        const QString text = log();
        const QString line = "Not added as a whole: " + audio + " (the CUE sheet " + sheet + " splits it";
        EXPECT_EQ(text.count(line), 1) << text.toStdString();
        EXPECT_TRUE(text.contains("Added 2 files to the list in ")) << text.toStdString();
    }

    // The audio file alone, or in a later batch, is still added whole.
    TEntryList list;
    // Each AddFiles call here is a batch of its own, so the audio comes in whole as a third row
    // after the two sheet tracks.
    TIntakeBatch batch(&list, m_context);
    batch.AddFiles({ sheet });
    batch.AddFiles({ audio });
    ASSERT_TRUE(testutil::waitForIntake(batch));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Row(2).Image, TEntryImage::Audio);
}

TEST_F(Intake, PathsThatGaveNoRowAreNamed)
{
    const QString good = copy(g_media->flac3, "good.flac");
    const QString garbage = m_tmp.path() + "/broken.mp3";
    // 4096 'x' bytes under an .mp3 name, so no duration can be read from it.
    ASSERT_TRUE(testutil::writeFile(garbage, QByteArray(4096, 'x')));
    const QString empty = m_tmp.path() + "/empty";
    QDir().mkpath(empty);
    TEntryList list;
    TIntakeBatch batch(&list, m_context);
    batch.AdmitPaths({ good, garbage, empty });
    ASSERT_TRUE(testutil::waitForIntake(batch));
    EXPECT_EQ(list.Count(), 1);
    // Every given path that gave no row is named, in the order given: the unreadable file and the
    // empty folder, but not the good file.
    EXPECT_EQ(batch.LastNotAdmitted(), QStringList({ garbage, empty }));
}

TEST_F(Intake, TypeAndLengthFilters)
{
    const QString upper = copy(g_media->mp3, "song.MP3");
    const QString three = copy(g_media->flac3, "three.flac");
    const QString shorter = copy(g_media->flac25, "short.flac");
    // Each case holds an extension filter, a length mode, a limit in seconds, the captions
    // expected, and a log line expected or nullptr.
    const struct {
        const char* extFilter;
        int lengthList;
        const char* limit;
        QStringList added;
        const char* logged;
    } cases[] = {
        { "mp3;wma", 0, "1800", { "three.flac", "short.flac" }, nullptr },
        { "MP3", 0, "1800", { "song.MP3", "three.flac", "short.flac" }, nullptr },
        // A duration equal to the limit passes.
        { "", 2, "3", { "three.flac" }, "Shorter than threshold: short.flac" },
        { "", 1, "2", { "song.MP3" }, "Longer than threshold: short.flac" },
        { "", 1, "3", { "song.MP3", "three.flac", "short.flac" }, nullptr },
    };
    for (const auto& c : cases) {
        QFile::remove(m_data + "/log_main.txt");
        m_context.Settings.FileExtFilterEdit = c.extFilter;
        m_context.Settings.FileLenghtList = c.lengthList;
        m_context.Settings.FileLengthEdit = c.limit;
        TEntryList list;
        addFiles(list, { upper, three, shorter });
        EXPECT_EQ(rowNames(list), c.added) << c.extFilter << " " << c.lengthList << " " << c.limit;
        if (c.logged) {
            EXPECT_TRUE(log().contains(c.logged)) << log().toStdString();
        }
        // The summary count equals the rows added in each case.
        EXPECT_TRUE(log().contains(QString("Added %1 files to the list in ").arg(c.added.size())));
    }
}

TEST_F(Intake, FilesThatCannotBeAdded)
{
    const QString garbage = m_tmp.path() + "/broken.mp3";
    ASSERT_TRUE(testutil::writeFile(garbage, QByteArray(4096, 'x')));
    const QString avs = m_tmp.path() + "/script.avs";
    ASSERT_TRUE(testutil::writeFile(avs, "Version()\n"));
    const QString fifo = m_tmp.path() + "/pipe.flac";
    // A named pipe with an audio extension; like the folder with an .mp3 name and the missing
    // path, it must be passed over without a log line.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_tmp.path() + "/folder.mp3";
    QDir().mkpath(folder);
    const QString gone = m_tmp.path() + "/gone.flac";
    QString locked;
    if (::geteuid() != 0) { // root reads every file
        // Mode 0 makes the copy unreadable to a non-root user; it is logged like the garbage file,
        // with a duration of 0.
        locked = copy(g_media->flac3, "locked.flac");
        ::chmod(QFile::encodeName(locked).constData(), 0);
    }

    TEntryList list;
    QStringList paths { garbage, avs, fifo, folder, gone };
    if (!locked.isEmpty())
        paths << locked;
    addFiles(list, paths);
    EXPECT_EQ(list.Count(), 0);
    const QString text = log();
    EXPECT_TRUE(text.contains("Cannot add file: " + garbage + " [Duration is not valid: 0]"))
        << text.toStdString();
    // The .avs script is refused for having no audio stream and is logged by file name only,
    // unlike the full paths above.
    EXPECT_TRUE(text.contains("File doesn't have any audio streams: script.avs")) << text.toStdString();
    if (!locked.isEmpty()) {
        EXPECT_TRUE(text.contains("Cannot add file: " + locked + " [Duration is not valid: 0]"));
    }
    EXPECT_FALSE(text.contains("pipe.flac"));
    EXPECT_FALSE(text.contains("folder.mp3"));
    EXPECT_FALSE(text.contains("gone.flac"));
    // The summary line appears even when nothing is added.
    EXPECT_TRUE(text.contains("Added 0 files to the list in "));
}

TEST_F(Intake, NamesWithQuotesAndNonLatinLetters)
{
    // Quotes, '$' and non-Latin letters in names; the video name also starts with '-', which a
    // command line could take as an option.
    const QString audio = copy(g_media->flac3, QString::fromUtf8("Ä \"Zitat\" 日本 $x.flac"));
    const QString video = copy(g_media->video2, QString::fromUtf8("-Видео \"q\" 'b'.mkv"));
    TEntryList list;
    addFiles(list, { audio, video });
    ASSERT_EQ(list.Count(), 2) << log().toStdString();
    EXPECT_EQ(list.Entry(0).SourcePath, audio);
    EXPECT_EQ(list.Row(0).Caption, QString::fromUtf8("Ä \"Zitat\" 日本 $x.flac"));
    EXPECT_EQ(list.Entry(1).SourcePath, video);
    // Both codecs come from ffprobe, so finding both shows it opened the file under this name.
    EXPECT_EQ(list.Entry(1).TrackCodecs, "aac,ac3"); // ffprobe got the name right
}

TEST_F(Intake, AddFolderInNameOrderNotRecursive)
{
    const QString dir = m_tmp.path() + "/album";
    // The names mix letter case; the expected order A, b, c, D shows a sort that ignores case.
    const QStringList names { "b.flac", "A.flac", "c.mp3", "D.flac", "e.flac", "f.mp3", "g.flac", "h.flac" };
    for (const QString& n : names)
        copy(n.endsWith("mp3") ? g_media->mp3 : g_media->flac25, "album/" + n);
    // Two that are passed on but refused, one that is not passed on, one in a sub-folder.
    ASSERT_TRUE(testutil::writeFile(dir + "/bad1.mp3", "not audio"));
    // The two bad files are refused and notes.txt is never passed on, so the count stays at the
    // eight good files; sub/deep.flac is not reached.
    ASSERT_TRUE(testutil::writeFile(dir + "/bad2.wav", "not audio"));
    ASSERT_TRUE(testutil::writeFile(dir + "/notes.txt", "text"));
    copy(g_media->flac25, "album/sub/deep.flac");

    TEntryList list;
    TIntakeBatch batch(&list, m_context);
    batch.AddFolder(dir);
    ASSERT_TRUE(testutil::waitForIntake(batch));
    EXPECT_EQ(rowNames(list),
        (QStringList { "A.flac", "b.flac", "c.mp3", "D.flac", "e.flac", "f.mp3", "g.flac", "h.flac" }));
    EXPECT_TRUE(log().contains("Added 8 files to the list in ")) << log().toStdString();
    // LastFolder is the folder just added.
    EXPECT_EQ(batch.LastFolder(), dir);
}

TEST_F(Intake, FolderTreeSearchFollowsNoLinkTwice)
{
    const QString root = m_tmp.path() + "/tree";
    copy(g_media->flac25, "tree/z.flac");
    copy(g_media->flac25, "tree/a.flac");
    copy(g_media->flac25, "tree/B/b1.flac");
    copy(g_media->mp3, "tree/B/C/c1.mp3");
    // The name ends in .flac, so the .webm before it does not matter.
    copy(g_media->flac25, "tree/a2/x.webm.flac");
    copy(g_media->flac25, "outside/o.flac");
    // A link back to the root and a second link to an inner folder are not followed; a link to
    // a folder not seen yet is.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + "/B/up").constData()), 0);
    // loopC points at B/C, which the walk has already reached through B, since B sorts before
    // loopC; the out link points at a folder reached no other way.
    ASSERT_EQ(::symlink(QFile::encodeName(root + "/B/C").constData(),
                  QFile::encodeName(root + "/loopC").constData()),
        0);
    ASSERT_EQ(::symlink(QFile::encodeName(m_tmp.path() + "/outside").constData(),
                  QFile::encodeName(root + "/out").constData()),
        0);

    TEntryList sequential;
    TIntakeBatch one(&sequential, m_context);
    one.SetParallelism(1);
    one.AddFolderTree(root);
    ASSERT_TRUE(testutil::waitForIntake(one));
    // The walk takes a folder's files before its sub-folders, and sub-folders in case-insensitive
    // name order: root a, z; then a2; B with b1, then B/C with c1 (B/up is the root, skipped);
    // loopC skipped; out gives o.flac.
    EXPECT_EQ(rowNames(sequential),
        (QStringList { "a.flac", "z.flac", "x.webm.flac", "b1.flac", "c1.mp3", "o.flac" }));
    // After a tree search LastFolder is the root that was searched.
    EXPECT_EQ(one.LastFolder(), root);

    // Several files at a time give the same entries in the same order.
    TEntryList parallel;
    TIntakeBatch four(&parallel, m_context);
    four.SetParallelism(4);
    four.AddFolderTree(root);
    ASSERT_TRUE(testutil::waitForIntake(four));
    // With four files at a time, the entries and their order must match the sequential run.
    EXPECT_EQ(parallel.Entries(), sequential.Entries());
}

TEST_F(Intake, AbortStopsBetweenFilesAndKeepsWhatWasAdded)
{
    QStringList paths;
    for (int i = 0; i < 8; ++i)
        paths << copy(g_media->flac25, QString("abort/%1.flac").arg(i));
    // One file at a time and three at a time must stop at the same point.
    for (int parallelism : { 1, 3 }) {
        QFile::remove(m_data + "/log_main.txt");
        TEntryList list;
        TIntakeBatch batch(&list, m_context);
        batch.SetParallelism(parallelism);
        int seen = 0;
        QObject::connect(&batch, &TIntakeBatch::CurrentFile, [&](const QString&) {
            if (++seen == 3)
                batch.Abort();
        });
        batch.AddFiles(paths);
        ASSERT_TRUE(testutil::waitForIntake(batch));
        // The file being added when Abort came is completed; nothing after it.
        EXPECT_EQ(rowNames(list), (QStringList { "0.flac", "1.flac", "2.flac" })) << parallelism;
        EXPECT_TRUE(log().contains("Added 3 files to the list in ")) << log().toStdString();
        // After the wait the batch reports that it is no longer running.
        EXPECT_FALSE(batch.IsRunning());
    }

    // During a drop's folder search Abort ends that search only.
    copy(g_media->flac25, "drop1/a.flac");
    copy(g_media->flac25, "drop1/b.flac");
    copy(g_media->flac25, "drop1/c.flac");
    copy(g_media->flac25, "drop2/d.flac");
    TEntryList list;
    TIntakeBatch batch(&list, m_context);
    // Aborting at a.flac ends only drop1's search; drop2 is still searched, and the dropped file
    // 7.flac, added at once, comes first.
    QObject::connect(&batch, &TIntakeBatch::CurrentFile, [&](const QString& name) {
        if (name == "a.flac")
            batch.Abort();
    });
    batch.DropItems({ m_tmp.path() + "/drop1", m_tmp.path() + "/drop2", paths[7] });
    ASSERT_TRUE(testutil::waitForIntake(batch));
    EXPECT_EQ(rowNames(list), (QStringList { "7.flac", "a.flac", "d.flac" }));
    // LastFolder becomes drop2, the last folder searched.
    EXPECT_EQ(batch.LastFolder(), m_tmp.path() + "/drop2");
}

TEST_F(Intake, TagsFromTheReaderAndFromMediaInfo)
{
    // The reader's values are cleaned on the way into the list; the expectations below show how.
    m_context.ReadTags = [](const QString& path, TTagInfo& t) {
        t.Title = "Say \"hi\"";
        t.TrackNo = "3";
        t.TrackTotal = "9";
        t.Performer = "Perf";
        t.CoverKind = path.endsWith(".mp3") ? ".png" : "";
    };
    const QString mp3 = g_media->mp3;
    TEntryList list;
    addFiles(list, { mp3, g_media->flac3 });
    ASSERT_EQ(list.Count(), 2);
    const TTagInfo& t = list.Entry(0).Tags;
    // Double quotes are removed from the title: Say "hi" becomes Say hi, for FileTitle too.
    EXPECT_EQ(t.Title, "Say hi");
    EXPECT_EQ(t.FileTitle, "Say hi");
    // Track number and total are padded to two digits: "3" becomes "03" and "9" becomes "09".
    EXPECT_EQ(t.TrackNo, "03");
    EXPECT_EQ(t.TrackTotal, "09");
    EXPECT_EQ(t.Artist, "Perf");
    // The leading dot of ".png" is dropped; the empty kind given for the FLAC comes out as "fff".
    EXPECT_EQ(t.CoverKind, "png");
    EXPECT_FALSE(t.LosslessSource);
    EXPECT_EQ(list.Entry(1).Tags.CoverKind, "fff");
    // The model's Title column shows the cleaned title.
    EXPECT_EQ(list.data(list.index(0, int(TFileColumn::Title))).toString(), "Say hi");

    // With the MediaInfo setting, files with video take their tags from MediaInfo, their cover
    // kind from the cover tool (which says "ff1": no picture) and, when lossless, ReplayGain from
    // ffprobe; audio-only files still use the reader.
    m_context.Settings.UseMediaInfoBtn = true;
    TEntryList viaMediaInfo;
    addFiles(viaMediaInfo, { g_media->titledVideo, g_media->alacVideo, mp3 });
    ASSERT_EQ(viaMediaInfo.Count(), 3);
    // The MediaInfo title Clip "Q" loses its quotes like a title from the reader.
    EXPECT_EQ(viaMediaInfo.Entry(0).Tags.Title, "Clip Q");
    EXPECT_EQ(viaMediaInfo.Entry(0).Tags.CoverKind, "fff");
    EXPECT_TRUE(viaMediaInfo.Entry(0).Tags.ReplayGain.TrackGain.isEmpty());
    EXPECT_TRUE(viaMediaInfo.Entry(1).Tags.LosslessSource);
    EXPECT_EQ(viaMediaInfo.Entry(1).Tags.ReplayGain.TrackGain.left(5), "-3.50");
    EXPECT_EQ(viaMediaInfo.Entry(2).Tags.Title, "Say hi");
}

TEST_F(Intake, HandOversWaitForAJob)
{
    const QString file = copy(g_media->flac25, "handed/over.flac");
    TEntryList list;
    TIntakeBatch batch(&list, m_context);
    // While a job runs, handed-over paths are held: the wait returns with no row, and clearing the
    // flag lets the held path through without another call.
    batch.SetJobRunning(true);
    batch.HandOver(file);
    ASSERT_TRUE(testutil::waitForIntake(batch));
    EXPECT_EQ(list.Count(), 0);
    batch.SetJobRunning(false);
    ASSERT_TRUE(testutil::waitForIntake(batch));
    ASSERT_EQ(list.Count(), 1);
    // LastFolder becomes the folder of the handed-over file.
    EXPECT_EQ(batch.LastFolder(), m_tmp.path() + "/handed");

    // A path handed over while a batch runs is added after it.
    TEntryList second;
    TIntakeBatch b2(&second, m_context);
    bool handed = false;
    // The first CurrentFile comes before any row is added; the path handed over then is queued and
    // lands after tone3.flac.
    QObject::connect(&b2, &TIntakeBatch::CurrentFile, [&](const QString&) {
        if (!handed) {
            handed = true;
            b2.HandOver(file);
            EXPECT_EQ(second.Count(), 0);
        }
    });
    b2.AddFiles({ g_media->flac3 });
    ASSERT_TRUE(testutil::waitForIntake(b2));
    EXPECT_EQ(rowNames(second), (QStringList { "tone3.flac", "over.flac" }));
}

TEST_F(Intake, NamesThatAreNotUtf8AreNamedNotDropped)
{
    // A folder holding "caf" + 0xE9 + ".flac" beside a good file, and a sub-folder named "d" + 0xFF
    // with a file inside: nothing of them can be handed on unchanged, so each is named.
    const QString good = copy(g_media->flac3, "names/good.flac");
    const QByteArray root = QFile::encodeName(m_tmp.path() + "/names");
    // Hard links give the undecodable names the same content as good.flac without another copy.
    ASSERT_EQ(::link(QFile::encodeName(good).constData(), (root + "/caf\xE9.flac").constData()), 0);
    ASSERT_EQ(::mkdir((root + "/d\xFF").constData(), 0700), 0);
    ASSERT_EQ(::link(QFile::encodeName(good).constData(), (root + "/d\xFF/in.flac").constData()), 0);
    const QString folder = QFile::decodeName(root);
    // The expected names spell the bad byte as a literal backslash-x escape, the way the log and
    // LastUnreadableNames give it.
    const QString badFile = folder + "/caf\\xE9.flac";
    // QTemporaryDir cannot remove names it cannot spell.
    const auto cleanUp = qScopeGuard([&root] {
        ::unlink((root + "/caf\xE9.flac").constData());
        ::unlink((root + "/d\xFF/in.flac").constData());
        ::rmdir((root + "/d\xFF").constData());
    });
    // The guard above runs when the test body returns, before the fixture's m_tmp is removed.
    const QString badFolder = folder + "/d\\xFF";

    struct Case {
        const char* name;
        std::function<void(TIntakeBatch&)> add;
        QStringList unreadable;
    };
    // AddFolder does not enter sub-folders, so only the bad file is named; a tree search and a
    // drop also meet the bad folder and name it, and in.flac never becomes a row.
    const QList<Case> cases {
        { "folder", [&](TIntakeBatch& b) { b.AddFolder(folder); }, { badFile } },
        { "folder tree", [&](TIntakeBatch& b) { b.AddFolderTree(folder); }, { badFile, badFolder } },
        { "drop", [&](TIntakeBatch& b) { b.DropItems({ folder }); }, { badFile, badFolder } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(m_data + "/log_main.txt");
        TEntryList list;
        TIntakeBatch batch(&list, m_context);
        c.add(batch);
        ASSERT_TRUE(testutil::waitForIntake(batch));
        EXPECT_EQ(rowNames(list), QStringList { "good.flac" });
        EXPECT_EQ(batch.LastUnreadableNames(), c.unreadable);
        // Unreadable names also count as not admitted, in the same order.
        EXPECT_EQ(batch.LastNotAdmitted(), c.unreadable);
        const QString text = log();
        EXPECT_TRUE(
            text.contains("Cannot handle the file name (not valid UTF-8; rename the file): " + badFile))
            << text.toStdString();
        // The folder line must be logged only in the cases that expect two names.
        EXPECT_EQ(
            text.contains("Cannot handle the folder name (not valid UTF-8; rename the folder): " + badFolder),
            c.unreadable.size() == 2)
            << text.toStdString();
    }
}

TEST_F(Intake, EntriesOfABatchShareTheirCommonTexts)
{
    // Three files of one album: in the list, each entry is the one the admission gives for its
    // file alone, and the texts they have in common are held once.
    QStringList paths;
    // Three copies of the same FLAC in one folder, added below by a single AddFolder.
    for (const char* name : { "album/1.flac", "album/2.flac", "album/3.flac" })
        paths << copy(g_media->flac3, name);
    // Every file's texts are read into buffers of their own.
    m_context.ReadTags = [read = SourceTagReader()](const QString& path, TTagInfo& tags) {
        read(path, tags);
        tags.Artist = QString::fromUtf8("Shared Artist");
        tags.Album = QString::fromUtf8("Shared Album");
    };
    // The reader sets Artist and Album freshly on every call, so equal pointers below can only
    // come from sharing inside the list.
    TEntryList list;
    TIntakeBatch batch(&list, m_context);
    batch.AddFolder(m_tmp.path() + "/album");
    ASSERT_TRUE(testutil::waitForIntake(batch));
    ASSERT_EQ(list.Count(), 3);
    // An admitter on the same context gives each file's entry and row alone, and the list must
    // hold equal values.
    const TFileAdmitter admitter(m_context);
    for (int i = 0; i < 3; ++i) {
        const TAdmission alone = admitter.AdmitFile(paths[i]);
        ASSERT_EQ(alone.Rows.size(), 1);
        EXPECT_EQ(list.Entry(i), alone.Rows[0].Entry) << i;
        EXPECT_EQ(list.Row(i), alone.Rows[0].Row) << i;
    }
    for (int i = 1; i < 3; ++i) {
        // Equal constData pointers mean the QStrings share one buffer, so each common text is
        // stored once.
        EXPECT_EQ(list.Entry(i).Tags.Album.constData(), list.Entry(0).Tags.Album.constData());
        EXPECT_EQ(list.Entry(i).Tags.Artist.constData(), list.Entry(0).Tags.Artist.constData());
        // Rows also share their equal texts, such as SampleRate.
        EXPECT_EQ(list.Row(i).SampleRate.constData(), list.Row(0).SampleRate.constData());
        // Texts that differ, such as the source path, stay separate.
        EXPECT_NE(list.Entry(i).SourcePath, list.Entry(0).SourcePath);
    }
}
