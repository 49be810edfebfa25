// The job object as the window and ondrel-cli drive it: real sources, real ffmpeg, quillon and
// tagger; an encoder stand-in that fails for one file and runs the real lame for the others.
#include "core/listpositions.h"
#include "core/settingsstore.h"
#include "engine/intake.h"
#include "engine/job.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/progresslist.h"
#include "engine/scheduler.h"
#include "engine/settingsviews.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture for one job run per test. Every path it writes is under m_dir, which QTemporaryDir
// removes with the fixture: the src, out, temp and data folders and the lame script. A test is
// skipped, not failed, when ffmpeg or lame is not installed.
class JobTest : public ::testing::Test {
protected:
    // The media info is loaded and the log folder is set before any file is admitted. The backends
    // are resolved from the test binaries and PATH, and lame is then pointed at the script, so the
    // override wins over the resolved program.
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("lame"))
            GTEST_SKIP() << "ffmpeg and lame are needed";
        ASSERT_TRUE(LoadMediaInfo());
        SetLogFolder(m_dir.filePath("data"));
        m_backends = BackendPaths::resolve(testutil::binDir(), qEnvironmentVariable("PATH"));
        // lame for every file but the one titled "bad", which fails as an encoder does.
        const QString lame = m_dir.filePath("lame");
        // The case pattern is matched against all of lame's arguments joined by spaces. So a file
        // is failed whenever "bad" appears anywhere in them, for example in the title taken from
        // bad.wav. The exit code 1 and the error line are exactly what the first test expects as
        // ExitCode and LastLine.
        ASSERT_TRUE(testutil::writeFile(lame,
            "#!/bin/sh\ncase \"$*\" in *bad*) echo 'Error: bitrate 0 bits/sec is insane' >&2; exit 1;; esac\n"
            "exec lame \"$@\"\n"));
        // The script only runs with the owner's execute bit set; read and write stay so the
        // fixture can still remove it.
        QFile::setPermissions(lame, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Registered after resolve(), so this path replaces whichever lame resolve() found.
        m_backends.setPath(Backend::lame, lame, true);

        m_settings.Main.AudioCodecList = 6; // lame
        m_settings.Main.AudioMethodList = int(AudioMethod::Encode);
        m_settings.Main.DirectoryEdit = m_dir.filePath("out");
        m_settings.Program.TempEdit = m_dir.filePath("temp");
        // One process at a time.
        m_settings.Program.ProcessCountList = 1;
        // Outputs are written directly into out/, which the expected paths such as out/good.mp3
        // rely on.
        m_settings.Program.FolderStructBtn = false;
        // With Skip, the pre-made out/done.mp3 makes that file end as Skipped with no commands
        // run.
        m_settings.Program.OverWriteList = int(ExistingOutput::Skip);
        m_settings.Program.ArtworkBtn = false;
        // lame writes the tags itself, so its command line carries the title.
        m_settings.Codec.LameUseMarletBtn = false;
    }

    // Makes a 1-second tone at src/<name> whose title tag is the base name (good.wav gives
    // "good"), then admits it through the intake as the window would. It expects exactly one row.
    // If there is none, value(0) returns a default entry instead of crashing.
    TFileEntry admit(const QString& name)
    {
        const QString path = m_dir.filePath("src/" + name);
        QDir().mkpath(m_dir.filePath("src"));
        // EXPECT rather than ASSERT: gtest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_TRUE(testutil::makeTone(path, 1.0, { "-metadata", "title=" + QFileInfo(name).baseName() }));
        const TAdmission a = TFileAdmitter(IntakeContextFor(m_settings.Program, m_backends)).AdmitFile(path);
        EXPECT_EQ(a.Rows.size(), 1) << name.toStdString();
        return a.Rows.value(0).Entry;
    }

    QTemporaryDir m_dir;
    BackendPaths m_backends;
    AllSettings m_settings;
};

// Three files in one job: one converts, one fails in the encoder, one is skipped because its
// output exists. Each must carry its own status, paths, commands and reason.
TEST_F(JobTest, EachFileEndsConvertedSkippedOrFailedWithItsReason)
{
    JobRequest request;
    request.Settings = m_settings;
    request.Entries = { admit("good.wav"), admit("bad.wav"), admit("done.wav") };
    // The third file's output is there already, and the rule is "Skip it".
    QDir().mkpath(m_dir.filePath("out"));
    ASSERT_TRUE(testutil::writeFile(m_dir.filePath("out/done.mp3"), "an earlier output"));

    TJob job(m_backends);
    // The spy is attached before Start so a finished signal emitted early is still caught.
    QSignalSpy finished(&job, &TJob::finished);
    QList<JobPhase> phases;
    QObject::connect(&job, &TJob::phaseChanged, [&](JobPhase p) { phases << p; });
    ASSERT_TRUE(job.Start(request));
    // Returns false on a 60-second timeout, which ends the test instead of reading an empty spy.
    ASSERT_TRUE(finished.wait(60000));
    const auto result = finished.takeFirst().at(0).value<JobResult>();
    // The exact phase order matters: a repeated or missing phase fails the comparison.
    EXPECT_EQ(phases, (QList<JobPhase> { JobPhase::Planning, JobPhase::Running, JobPhase::Idle }));

    // Outcomes come back in request order, so index 1 is bad.wav and index 2 is done.wav.
    ASSERT_EQ(result.Files.size(), 3);
    const FileOutcome& good = result.Files[0];
    EXPECT_EQ(good.Status, FileStatus::Converted);
    EXPECT_EQ(good.Source, m_dir.filePath("src/good.wav"));
    EXPECT_EQ(good.Output, m_dir.filePath("out/good.mp3"));
    EXPECT_TRUE(QFile::exists(good.Output));
    QStringList programs;
    for (const CommandOutcome& c : good.Commands) {
        programs << c.Program;
        EXPECT_TRUE(c.Ran);
        EXPECT_EQ(c.ExitCode, 0) << c.Program.toStdString();
        EXPECT_TRUE(c.Started.isValid() && c.Ended >= c.Started);
    }
    // The third command, quillon, is also the one that does not run for the failed file below.
    EXPECT_EQ(programs, (QStringList { "ffmpeg", "lame", "quillon" }));

    const FileOutcome& bad = result.Files[1];
    EXPECT_EQ(bad.Status, FileStatus::Failed);
    EXPECT_EQ(bad.Program, "lame");
    EXPECT_EQ(bad.ExitCode, 1);
    // The reason has the form "[program] Exit code: N", built from the failing command.
    EXPECT_EQ(bad.Reason, "[lame] Exit code: 1");
    ASSERT_EQ(bad.Commands.size(), 3);
    // LastLine is the last stderr line the script printed for the encoder command.
    EXPECT_EQ(bad.Commands[1].LastLine, "Error: bitrate 0 bits/sec is insane");
    EXPECT_FALSE(bad.Commands[2].Ran); // the rename of a failed file does not run
    EXPECT_FALSE(QFile::exists(m_dir.filePath("out/bad.mp3")));

    const FileOutcome& done = result.Files[2];
    EXPECT_EQ(done.Status, FileStatus::Skipped);
    EXPECT_EQ(done.Output, m_dir.filePath("out/done.mp3"));
    EXPECT_TRUE(done.Reason.contains("already exists")) << done.Reason.toStdString();
    // A skipped file runs no command at all, and its old output keeps its bytes.
    EXPECT_TRUE(done.Commands.isEmpty());
    EXPECT_EQ(testutil::readFile(done.Output), "an earlier output");

    EXPECT_EQ(result.count(FileStatus::Converted), 1);
    EXPECT_EQ(result.count(FileStatus::Skipped), 1);
    EXPECT_EQ(result.count(FileStatus::Failed), 1);
    // LastResult still holds the outcome after finished has been emitted.
    EXPECT_EQ(job.LastResult().Files.size(), 3);
    // The progress list shows each command, the failed encoder as "Error".
    bool sawError = false;
    for (int r = 0; r < job.ProgressList()->count(); ++r)
        sawError = sawError || job.ProgressList()->row(r).status == "Error";
    EXPECT_TRUE(sawError);
}

// Start refuses a second request while busy, and Stop does not stop on its own but asks through
// the question signal.
TEST_F(JobTest, ASecondStartIsIgnoredAndStopAsksThroughTheQuestion)
{
    JobRequest request;
    request.Settings = m_settings;
    request.Entries = { admit("one.wav"), admit("two.wav") };
    TJob job(m_backends);
    QSignalSpy finished(&job, &TJob::finished);
    QStringList asked;
    bool answer = false;
    // The handler records the title and text and replies synchronously inside the emit. So Stop
    // has its answer before it returns, and No lets the job continue.
    QObject::connect(&job, &TJob::question, [&](const JobQuestion& q) {
        asked << q.Title + ": " + q.Text;
        q.Reply(answer);
    });
    ASSERT_TRUE(job.Start(request));
    EXPECT_TRUE(job.IsBusy());
    EXPECT_FALSE(job.Start(request));
    job.Stop(); // answered No: the job goes on
    EXPECT_EQ(asked, QStringList { "Stop: Stop encoding?" });
    ASSERT_TRUE(finished.wait(60000));
    // Only one finished: the refused Start emitted none.
    EXPECT_EQ(finished.size(), 1);
    const auto result = finished.takeFirst().at(0).value<JobResult>();
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.count(FileStatus::Converted), 2);
    EXPECT_FALSE(job.IsBusy());
}

// Seconds of audio ffprobe reports for a file (0 when it cannot tell).
double probedSeconds(const QString& path)
{
    const auto r = testutil::run(
        "ffprobe", { "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path });
    return r.out.trimmed().toDouble();
}

// Reads a container-level tag; the result is empty when the tag is absent.
QString probedTag(const QString& path, const QString& key)
{
    const auto r = testutil::run("ffprobe",
        { "-v", "error", "-show_entries", "format_tags=" + key, "-of", "default=nw=1:nk=1", path });
    return QString::fromUtf8(r.out.trimmed());
}

// An embedded cover is reported by ffprobe as a video stream. csv prints one line per stream, so
// any output means a picture is there.
bool probedCover(const QString& path)
{
    const auto r = testutil::run("ffprobe",
        { "-v", "error", "-select_streams", "v", "-show_entries", "stream=index", "-of", "csv", path });
    return !r.out.trimmed().isEmpty();
}

// Three pieces of different rates, channel counts and formats are merged into mp3, flac and wav in
// turn. Each output must last as long as the pieces together and carry the merge values as tags
// and cover.
TEST_F(JobTest, MergesPiecesOfDifferentFormatsIntoOneFileWithTheMergeTags)
{
    if (!testutil::haveProgram("flac"))
        GTEST_SKIP() << "flac is needed";
    // Three pieces: 44.1 kHz stereo, 22.05 kHz mono, 48 kHz stereo, one with a quote in its name.
    QDir().mkpath(m_dir.filePath("src"));
    const QString a = m_dir.filePath("src/one.wav");
    const QString b = m_dir.filePath("src/it's two.flac");
    const QString c = m_dir.filePath("src/three.wav");
    // The durations 1.5 + 2.0 + 1.0 add up to the 4.5 seconds checked on each output.
    ASSERT_TRUE(testutil::makeTone(a, 1.5));
    ASSERT_TRUE(testutil::makeTone(b, 2.0, { "-c:a", "flac" }, 22050, 1));
    ASSERT_TRUE(testutil::makeTone(c, 1.0, {}, 48000, 2));
    const QString cover = m_dir.filePath("cover.jpg");
    // A single 64x64 test-pattern frame, written as JPEG because of its extension, serves as the
    // cover.
    ASSERT_EQ(
        testutil::run("ffmpeg",
            { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64", "-frames:v", "1", cover })
            .exitCode,
        0);
    QList<TFileEntry> entries;
    for (const QString& path : { a, b, c }) {
        const TAdmission ad = TFileAdmitter(IntakeContextFor(m_settings.Program, m_backends)).AdmitFile(path);
        ASSERT_EQ(ad.Rows.size(), 1);
        entries << ad.Rows[0].Entry;
    }

    // For each target: the codec list item, the extension the output must get, and whether tags
    // and cover are checked. They are not checked for wav.
    const struct {
        int codecItem;
        const char* ext;
        bool tagged;
    } targets[] = { { 6, ".mp3", true }, { 13, ".flac", true }, { 20, ".wav", false } };
    // Every target gets a fresh TJob and request built from the same admitted entries.
    for (const auto& t : targets) {
        SCOPED_TRACE(t.ext);
        JobRequest request;
        request.Settings = m_settings;
        request.Settings.Main.AudioCodecList = t.codecItem;
        request.Settings.Main.AudioMethodList = int(AudioMethod::Merge);
        request.Settings.Program.ArtworkBtn = true;
        request.Settings.Program.ArtworkList = 1; // embed
        request.Settings.Merge.UseValuesBtn = true;
        request.Settings.Merge.TitleEdit = "Joined";
        request.Settings.Merge.ArtistEdit = "Merger";
        request.Settings.Merge.ArtworkPathEdit = cover;
        request.Entries = entries;
        // The ".any" extension is replaced by the codec's own: all.any becomes all.mp3, all.flac,
        // all.wav.
        request.MergeOutput = m_dir.filePath("merged/all.any");
        TJob job(m_backends);
        QSignalSpy finished(&job, &TJob::finished);
        QList<int> mergePercents;
        QObject::connect(&job, &TJob::mergeProgress, [&](int p, const QString&) { mergePercents << p; });
        ASSERT_TRUE(job.Start(request));
        ASSERT_TRUE(finished.wait(120000));
        const auto result = finished.takeFirst().at(0).value<JobResult>();
        const QString out = m_dir.filePath(QString("merged/all") + t.ext);
        EXPECT_TRUE(result.merge);
        EXPECT_EQ(result.Merged.Status, FileStatus::Converted) << result.Merged.Reason.toStdString();
        EXPECT_EQ(result.Merged.Output, out);
        ASSERT_TRUE(QFile::exists(out));
        // Allows 50 ms either way, so a dropped or doubled piece (at least 1 s) or a gap fails.
        EXPECT_NEAR(probedSeconds(out), 4.5, 0.05);
        // The three pieces count as Converted along with the merged result.
        EXPECT_EQ(result.count(FileStatus::Converted), 3);
        // The merge panel showed and went away.
        ASSERT_FALSE(mergePercents.isEmpty());
        EXPECT_EQ(mergePercents.first(), 0);
        EXPECT_EQ(mergePercents.last(), -1);
        if (t.tagged) {
            EXPECT_EQ(probedTag(out, "title"), "Joined");
            EXPECT_EQ(probedTag(out, "artist"), "Merger");
            EXPECT_TRUE(probedCover(out));
        }
        // The sources stay as they were; the job's temporary folder is gone.
        EXPECT_TRUE(QFile::exists(b));
        // TempEdit is shared by all three runs, so each iteration checks that no job has left
        // anything in it.
        EXPECT_TRUE(
            QDir(m_settings.Program.TempEdit).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
}

// A piece that is admitted as audio but is no longer audio by the time the job decodes it must
// fail the merge, with no output file left.
TEST_F(JobTest, AMergeWithAPieceThatCannotBeDecodedLeavesNoOutput)
{
    QDir().mkpath(m_dir.filePath("src"));
    JobRequest request;
    request.Settings = m_settings;
    request.Settings.Main.AudioCodecList = 13; // flac
    request.Settings.Main.AudioMethodList = int(AudioMethod::Merge);
    request.Entries = { admit("one.wav"), admit("two.wav") };
    // The second piece disappears after it was added: its decode fails.
    QFile::remove(request.Entries[1].SourcePath);
    ASSERT_TRUE(testutil::writeFile(request.Entries[1].SourcePath, "no longer audio"));
    request.MergeOutput = m_dir.filePath("merged/all.flac");
    TJob job(m_backends);
    QSignalSpy finished(&job, &TJob::finished);
    ASSERT_TRUE(job.Start(request));
    ASSERT_TRUE(finished.wait(60000));
    const auto result = finished.takeFirst().at(0).value<JobResult>();
    EXPECT_EQ(result.Merged.Status, FileStatus::Failed);
    // The failed merge is the one failure counted.
    EXPECT_EQ(result.count(FileStatus::Failed), 1);
    EXPECT_FALSE(QFile::exists(m_dir.filePath("merged/all.flac")));
    EXPECT_FALSE(result.outputsOk);
}

} // namespace
