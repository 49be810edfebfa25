// The built-in ReplayGain scanner with real backends: tones of known loudness through whole jobs
// (Opus, AAC, FLAC), the album's gain over two tracks of different loudness, silent and one-sample
// files, a measurement that fails, and the gain-only write of the tag writer on every tag kind.
#include "core/commandline.h"
#include "core/listpositions.h"
#include "core/replaygain.h"
#include "engine/gainscan.h"
#include "engine/intake.h"
#include "engine/job.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/settingsviews.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using testutil::probeTags;

/// The number at the start of a gain text ("+2.00 dB" gives 2).
double gainOf(const QString& text)
{
    bool ok = false;
    const double v = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? v : NAN;
}

/// A 1 kHz sine with the given peak level in dBFS on every channel: seconds of it as FLAC with tags.
bool makeSine(const QString& path, double dbfs, double seconds, int channels, const QStringList& tags)
{
    const QString amp = QString::number(std::pow(10.0, dbfs / 20.0), 'f', 8);
    QStringList exprs;
    for (int c = 0; c < channels; ++c)
        exprs << amp + "*sin(2*PI*1000*t)";
    QStringList args { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
        "aevalsrc=" + exprs.join('|') + ":s=48000:d=" + QString::number(seconds) };
    for (const QString& t : tags)
        args << "-metadata" << t;
    // 16-bit: lame's output of a 24-bit tone at this level, once tagged, is one ffmpeg cannot probe.
    args << "-c:a"
         << "flac"
         << "-sample_fmt"
         << "s16" << path;
    return testutil::run("ffmpeg", args).exitCode == 0;
}

class ReplayGainScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : { "ffmpeg", "ffprobe" })
            if (!testutil::haveProgram(program))
                GTEST_SKIP() << program << " is needed";
        ASSERT_TRUE(LoadMediaInfo());
        SetLogFolder(m_dir.filePath("data"));
        m_backends = BackendPaths::resolve(testutil::binDir(), qEnvironmentVariable("PATH"));
        QDir().mkpath(m_dir.filePath("src"));
        m_settings.Main.AudioMethodList = int(AudioMethod::Encode);
        m_settings.Program.TempEdit = m_dir.filePath("temp");
        m_settings.Program.ProcessCountList = 1; // two slots
        m_settings.Program.FolderStructBtn = false;
        m_settings.Program.OverWriteList = int(ExistingOutput::Overwrite);
        m_settings.Program.ReplayGainBtn = true;
        m_settings.Program.RGScanBtn = true;
    }
    QString src(const QString& name) const { return m_dir.filePath("src/" + name); }
    TFileEntry admit(const QString& path)
    {
        const TAdmission a = TFileAdmitter(IntakeContextFor(m_settings.Program, m_backends)).AdmitFile(path);
        EXPECT_EQ(a.Rows.size(), 1) << path.toStdString();
        return a.Rows.value(0).Entry;
    }
    JobResult runJob(
        int codecItem, const QList<TFileEntry>& entries, const QString& outDir, bool fast = false)
    {
        JobRequest request;
        request.Settings = m_settings;
        request.Settings.Main.AudioCodecList = codecItem;
        request.Settings.Main.DirectoryEdit = outDir;
        request.Settings.Program.FastRouteBtn = fast;
        request.Entries = entries;
        TJob job(m_backends);
        QSignalSpy finished(&job, &TJob::finished);
        EXPECT_TRUE(job.Start(request));
        EXPECT_TRUE(finished.wait(300000));
        return finished.isEmpty() ? JobResult {} : finished.takeFirst().at(0).value<JobResult>();
    }
    /// Every log line the runs wrote so far.
    QString logs() const
    {
        QString all;
        QDirIterator it(m_dir.filePath("data"), { "*.txt" }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            all += QString::fromUtf8(testutil::readFile(it.next()));
        return all;
    }
    QTemporaryDir m_dir;
    BackendPaths m_backends;
    AllSettings m_settings;
};

} // namespace

// Stereo 1 kHz at -20 dBFS is -20 LUFS (gain +2 dB), at -30 dBFS -30 LUFS (+12 dB); together, of
// equal length, they are -22.6 LUFS (+4.6 dB), not the mean of the two loudness values.
TEST_F(ReplayGainScanTest, KnownTonesAndTheirAlbumOnLossyTargets)
{
    ASSERT_TRUE(makeSine(src("loud.flac"), -20, 4, 2, { "title=Loud", "album=Tones", "album_artist=Test" }));
    ASSERT_TRUE(
        makeSine(src("quiet.flac"), -30, 4, 2, { "title=Quiet", "album=Tones", "album_artist=Test" }));
    const QList<TFileEntry> entries { admit(src("loud.flac")), admit(src("quiet.flac")) };
    struct Target {
        int codecItem;
        const char* program;
        const char* ext;
        bool fast;
        double tolerance; ///< dB: lossy encoders move the level of a quiet pure tone by about 0.2 dB
    };
    for (const Target& t : { Target { 9, "opusenc", "opus", false, 0.3 },
             Target { 1, "ffmpeg", "m4a", true, 0.3 }, Target { 13, "flac", "flac", false, 0.05 } }) {
        SCOPED_TRACE(t.ext);
        if (!testutil::haveProgram(t.program))
            continue;
        const QString out = m_dir.filePath(QString("out-") + t.ext);
        const JobResult r = runJob(t.codecItem, entries, out, t.fast);
        ASSERT_TRUE(r.outputsOk) << r.missingOutputs.join(", ").toStdString();
        const auto loud = probeTags(out + "/loud." + t.ext);
        const auto quiet = probeTags(out + "/quiet." + t.ext);
        EXPECT_EQ(loud.value("title"), "Loud"); // the gain write keeps the other tags
        if (QString(t.ext) == "opus") {
            // Opus: R128 gains in 1/256 dB relative to -23 LUFS, and no ReplayGain fields.
            EXPECT_NEAR(loud.value("r128_track_gain").toDouble(), -3 * 256, 40);
            EXPECT_NEAR(quiet.value("r128_track_gain").toDouble(), 7 * 256, 40);
            EXPECT_NEAR(loud.value("r128_album_gain").toDouble(), -0.4 * 256, 40);
            EXPECT_EQ(loud.value("r128_album_gain"), quiet.value("r128_album_gain"));
            EXPECT_FALSE(loud.contains("replaygain_track_gain"));
            continue;
        }
        EXPECT_NEAR(gainOf(loud.value("replaygain_track_gain")), 2.0, t.tolerance);
        EXPECT_NEAR(gainOf(quiet.value("replaygain_track_gain")), 12.0, t.tolerance);
        EXPECT_NEAR(gainOf(loud.value("replaygain_album_gain")), 4.6, t.tolerance);
        EXPECT_EQ(loud.value("replaygain_album_gain"), quiet.value("replaygain_album_gain"));
        EXPECT_TRUE(loud.value("replaygain_track_gain").endsWith(" dB"));
        // AAC overshoots a pure tone's peak by up to about 1 dB.
        EXPECT_NEAR(loud.value("replaygain_track_peak").toDouble(), 0.1, t.tolerance > 0.1 ? 0.02 : 0.002);
        EXPECT_NEAR(
            quiet.value("replaygain_track_peak").toDouble(), 0.0316, t.tolerance > 0.1 ? 0.007 : 0.001);
        EXPECT_EQ(loud.value("replaygain_album_peak"), loud.value("replaygain_track_peak"));
    }
}

// Silence has no gain: the file is kept, gets no values, and the log says why; in an album with
// sound it gets the album's values only. (A one-sample file is refused at intake, "Duration is not
// valid: 0"; the scanner's handling of one is tested below.)
TEST_F(ReplayGainScanTest, SilenceAndOneSampleKeepTheirOutputs)
{
    if (!testutil::haveProgram("flac"))
        GTEST_SKIP() << "flac is needed";
    ASSERT_TRUE(makeSine(src("tone.flac"), -20, 3, 1, { "title=Tone", "album=Mono" }));
    ASSERT_EQ(testutil::run("ffmpeg",
                  { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t",
                      "3", "-metadata", "album=Mono", "-c:a", "flac", src("silent.flac") })
                  .exitCode,
        0);
    const QList<TFileEntry> entries { admit(src("tone.flac")), admit(src("silent.flac")) };
    const QString out = m_dir.filePath("out");
    const JobResult r = runJob(13, entries, out);
    EXPECT_TRUE(r.outputsOk) << r.missingOutputs.join(", ").toStdString();
    for (const char* name : { "tone.flac", "silent.flac" })
        EXPECT_TRUE(QFileInfo(out + "/" + name).isFile()) << name;
    const auto tone = probeTags(out + "/tone.flac");
    // Mono 1 kHz at -20 dBFS is -23 LUFS; alone in its album the album gain is its own.
    EXPECT_NEAR(gainOf(tone.value("replaygain_track_gain")), 5.0, 0.1);
    EXPECT_EQ(tone.value("replaygain_album_gain"), tone.value("replaygain_track_gain"));
    EXPECT_EQ(tone.value("title"), "Tone");
    // The silent file shares the album: it gets the album's values but no track values.
    const auto silent = probeTags(out + "/silent.flac");
    EXPECT_FALSE(silent.contains("replaygain_track_gain"));
    EXPECT_EQ(silent.value("replaygain_album_gain"), tone.value("replaygain_album_gain"));
    const QString log = logs();
    EXPECT_TRUE(log.contains("ReplayGain: silent.flac is silent or too short to measure"))
        << log.right(3000).toStdString();
    EXPECT_TRUE(
        log.contains("/silent.flac is silent or too short; it gets the album's values but no track values."));
}

TEST_F(ReplayGainScanTest, FailedOrStoppedMeasurementsLeaveTheFileAlone)
{
    const QString ffmpeg = m_backends.path(Backend::ffmpeg);
    const QString bad = src("bad.flac");
    ASSERT_TRUE(testutil::writeFile(bad, "not audio at all"));
    const QString measurement = m_dir.filePath("0gain.txt");
    const GainStepResult r
        = MeasureLoudness(ffmpeg, CommandLineArguments(GainMeasureCommandLine(measurement, bad)));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Lines.join('\n').contains("bad.flac could not be measured"))
        << r.Lines.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(measurement));
    EXPECT_EQ(testutil::readFile(bad), "not audio at all");

    // One sample: measured, too short for a block; the album pass writes nothing into it.
    ASSERT_EQ(testutil::run("ffmpeg",
                  { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=0.5:s=44100", "-af",
                      "atrim=end_sample=1", "-c:a", "flac", src("one.flac") })
                  .exitCode,
        0);
    const QString oneMeasurement = m_dir.filePath("1gain.txt");
    const GainStepResult one = MeasureLoudness(
        ffmpeg, CommandLineArguments(GainMeasureCommandLine(oneMeasurement, src("one.flac"))));
    EXPECT_EQ(one.ExitCode, 0);
    EXPECT_TRUE(one.Lines.join('\n').contains("one.flac is silent or too short to measure"))
        << one.Lines.join('\n').toStdString();
    const QString oneList = m_dir.filePath("albumgain1.txt");
    ASSERT_TRUE(testutil::writeFile(oneList, AlbumListText({ false, { { 1, "flac", src("one.flac") } } })));
    const QByteArray oneBefore = testutil::readFile(src("one.flac"));
    const GainStepResult onePass = WriteAlbumGain(oneList);
    EXPECT_EQ(onePass.ExitCode, 0);
    EXPECT_TRUE(onePass.Lines.join('\n').contains("no ReplayGain values are written"));
    EXPECT_EQ(testutil::readFile(src("one.flac")), oneBefore);

    // Stop: a set flag ends ffmpeg at once.
    ASSERT_TRUE(makeSine(src("long.flac"), -20, 60, 2, {}));
    std::atomic<bool> cancel { true };
    const GainStepResult stopped = MeasureLoudness(ffmpeg,
        CommandLineArguments(GainMeasureCommandLine(measurement, src("long.flac"))), QString(), &cancel);
    EXPECT_EQ(stopped.ExitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(measurement));

    // An album pass whose member was never measured writes nothing into it.
    const QString list = m_dir.filePath("albumgain0.txt");
    ASSERT_TRUE(testutil::writeFile(list, AlbumListText({ true, { { 0, "flac", src("long.flac") } } })));
    const QByteArray before = testutil::readFile(src("long.flac"));
    const GainStepResult pass = WriteAlbumGain(list);
    EXPECT_EQ(pass.ExitCode, 0);
    EXPECT_TRUE(pass.Lines.join('\n').contains("has no measurement"));
    EXPECT_EQ(testutil::readFile(src("long.flac")), before);
}

// The gain-only write of the tag writer, as a process, on a file of every tag kind: the values
// arrive (Opus as R128 gains), the file's other tags stay, the audio is untouched, and a second
// write replaces the first instead of adding to it.
TEST(TaggerGainMode, EveryTagKindKeepsItsTagsAndAudio)
{
    if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg is needed";
    QTemporaryDir dir;
    struct Kind {
        const char* file;
        const char* type;
        QStringList codec;
    };
    const QList<Kind> kinds = {
        { "a.flac", "flac", { "-c:a", "flac" } },
        { "a.ogg", "ogg", { "-c:a", "libvorbis" } },
        { "a.opus", "ogg", { "-c:a", "libopus" } },
        { "a.mp3", "id3v2", { "-c:a", "libmp3lame" } },
        { "a.m4a", "mp4", { "-c:a", "aac" } },
        { "b.m4a", "alac", { "-c:a", "alac" } },
        { "a.wma", "wma", { "-c:a", "wmav2" } },
        { "a.wv", "apev2", { "-c:a", "wavpack" } },
        { "a.tta", "apev2", { "-c:a", "tta" } },
    };
    const QString info = dir.filePath("rg.txt");
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.file);
        const QString path = dir.filePath(k.file);
        if (!testutil::makeTone(path, 1.0, k.codec + QStringList { "-metadata", "title=Keep me" })) {
            ADD_FAILURE() << "ffmpeg cannot make " << k.file;
            continue;
        }
        const QString md5 = testutil::audioMd5(path);
        for (const char* gain : { "-3.10 dB", "+1.25 dB" }) {
            ASSERT_TRUE(testutil::writeFile(info,
                QByteArray("[taginfo]\r\ntype=") + k.type
                    + "\r\nmode=replaygain\r\n[tag]\r\nREPLAYGAIN_TRACK_GAIN=" + gain
                    + "\r\nREPLAYGAIN_TRACK_PEAK=0.500000\r\nREPLAYGAIN_ALBUM_GAIN=-2.00 dB\r\n"
                    + "REPLAYGAIN_ALBUM_PEAK=0.600000\r\nR128_TRACK_GAIN=-1234\r\nR128_ALBUM_GAIN=-512\r\n"));
            const auto run = testutil::run(testutil::binDir() + "/tagger", { info, path });
            ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
        }
        const auto tags = probeTags(path);
        EXPECT_EQ(tags.value("title"), "Keep me");
        if (QString(k.file).endsWith(".opus")) {
            EXPECT_EQ(tags.value("r128_track_gain"), "-1234");
            EXPECT_EQ(tags.value("r128_album_gain"), "-512");
            EXPECT_FALSE(tags.contains("replaygain_track_gain"));
        } else {
            EXPECT_EQ(tags.value("replaygain_track_gain"), "+1.25 dB");
            EXPECT_EQ(tags.value("replaygain_album_peak"), "0.600000");
            EXPECT_FALSE(tags.contains("r128_track_gain"));
        }
        EXPECT_EQ(testutil::audioMd5(path), md5);
    }
}
