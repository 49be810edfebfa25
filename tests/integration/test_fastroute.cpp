// The fast route against the ordinary one, with real backends: every decoder it picks hands the
// encoder the ordinary decode's samples, whole jobs on both routes give the same outputs, and Stop
// on the fast route leaves no process and no partial output.
#include "core/commandline.h"
#include "core/listpositions.h"
#include "core/settingsstore.h"
#include "engine/fastroute.h"
#include "engine/intake.h"
#include "engine/job.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/pipeline.h"
#include "engine/progresslist.h"
#include "engine/settingsviews.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

/// The sample frames of a WAV (what follows the "data" chunk's header; a streamed WAV leaves its
/// length open, so everything after it) and its channels, rate and bits.
struct Pcm {
    // Built by readWav from the fmt chunk, for example "2ch 44100Hz 16bit", so two WAVs can be
    // compared by one equality.
    QByteArray Format; ///< channels, rate and bits as text
    QByteArray Samples;
};

// Skips the 12-byte RIFF/WAVE header, then walks the chunks, each an id of 4 bytes and a
// little-endian 32-bit size. It stops at the data chunk. If no data chunk is found, Samples stays
// empty.
Pcm readWav(const QByteArray& wav)
{
    Pcm p;
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        // The top byte is cast to quint32 before its shift of 24, so a byte of 0x80 or more does
        // not overflow a signed int.
        const quint32 size = quint8(wav[at + 4]) | quint8(wav[at + 5]) << 8 | quint8(wav[at + 6]) << 16
            | quint32(quint8(wav[at + 7])) << 24;
        if (id == "fmt ") {
            const auto u16 = [&](int o) { return quint8(wav[at + 8 + o]) | quint8(wav[at + 9 + o]) << 8; };
            // Only the low three bytes of the rate are read, which covers every rate up to
            // 16777215 Hz. Channels sit at offset 2 of the chunk body and bits per sample at
            // offset 14.
            const quint32 rate
                = quint8(wav[at + 12]) | quint8(wav[at + 13]) << 8 | quint8(wav[at + 14]) << 16;
            p.Format = QByteArray::number(u16(2)) + "ch " + QByteArray::number(rate) + "Hz "
                + QByteArray::number(u16(14)) + "bit";
        } else if (id == "data") {
            p.Samples = wav.mid(at + 8);
            // A WAV streamed to a pipe may carry 0xFFFFFFFF, or a size larger than the bytes
            // present. In either case every byte after the header is kept; otherwise the samples
            // are cut to the stated size.
            if (size != 0xFFFFFFFFu && size <= quint32(p.Samples.size()))
                p.Samples.truncate(size);
            return p;
        }
        // Chunk bodies are padded to an even length. A 26-byte chunk moves the position on by 34
        // bytes, while a 27-byte chunk moves it on by 36.
        at += 8 + size + (size & 1);
    }
    return p;
}

// A GTEST_SKIP in SetUp skips the test body when any of these programs is missing. Later tests can
// therefore call lame, flac and metaflac without checking for them.
class FastRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : { "ffmpeg", "ffprobe", "flac", "metaflac", "lame" })
            if (!testutil::haveProgram(program))
                GTEST_SKIP() << program << " is needed";
        // An ASSERT, so a MediaInfo library that cannot be loaded fails the test instead of
        // skipping it.
        ASSERT_TRUE(LoadMediaInfo());
        SetLogFolder(m_dir.filePath("data"));
        m_backends = BackendPaths::resolve(testutil::binDir(), qEnvironmentVariable("PATH"));
        QDir().mkpath(m_dir.filePath("src"));

        // The defaults every test starts from: lame as the encoder, one process, a flat output
        // folder, overwriting of existing outputs, and the artwork embedded. Each test or job
        // copies these and changes only what it compares.
        m_settings.Main.AudioCodecList = 6; // lame
        m_settings.Main.AudioMethodList = int(AudioMethod::Encode);
        m_settings.Program.TempEdit = m_dir.filePath("temp");
        m_settings.Program.ProcessCountList = 1;
        m_settings.Program.FolderStructBtn = false;
        m_settings.Program.OverWriteList = int(ExistingOutput::Overwrite);
        m_settings.Program.ArtworkBtn = true;
        m_settings.Program.ArtworkList = 1; // embed
    }

    QString src(const QString& name) const { return m_dir.filePath("src/" + name); }

    // Admits a path the way intake does, with the context taken from the program settings and the
    // backends. value(0) gives a default entry when no row came back, so a bad admission shows up
    // as the EXPECT failure above and not as a crash.
    TFileEntry admit(const QString& path)
    {
        const TAdmission a = TFileAdmitter(IntakeContextFor(m_settings.Program, m_backends)).AdmitFile(path);
        EXPECT_EQ(a.Rows.size(), 1) << path.toStdString();
        return a.Rows.value(0).Entry;
    }

    /// A 3-second tagged FLAC with a cover.
    QString taggedFlac(const QString& name, double seconds = 3.0)
    {
        // Writes the tagged FLAC, then imports the cover as a FLAC picture block with metaflac.
        // The cover is a single 64x64 frame of ffmpeg's test pattern. It is made only on the first
        // call and reused by later calls in the same fixture.
        const QString path = src(name);
        EXPECT_TRUE(testutil::makeTone(path, seconds,
            { "-c:a", "flac", "-metadata", "title=Fast Title", "-metadata", "artist=Fast Artist", "-metadata",
                "album=Fast Album", "-metadata", "track=3" }));
        const QString cover = m_dir.filePath("cover.png");
        if (!QFile::exists(cover)) {
            EXPECT_EQ(testutil::run("ffmpeg",
                          { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=1",
                              "-frames:v", "1", cover })
                          .exitCode,
                0);
        }
        EXPECT_EQ(testutil::run("metaflac", { "--import-picture-from=" + cover, path }).exitCode, 0);
        return path;
    }

    // Copies the fixture's settings, so each job uses the current codec and its own output folder
    // and route. It waits up to 300 s for finished. If the signal never came, it returns an empty
    // JobResult, so the callers' ASSERTs on Files fail cleanly.
    JobResult runJob(const QList<TFileEntry>& entries, const QString& outDir, bool fast)
    {
        JobRequest request;
        request.Settings = m_settings;
        request.Settings.Main.DirectoryEdit = outDir;
        request.Settings.Program.FastRouteBtn = fast;
        request.Entries = entries;
        TJob job(m_backends);
        QSignalSpy finished(&job, &TJob::finished);
        EXPECT_TRUE(job.Start(request));
        EXPECT_TRUE(finished.wait(300000));
        return finished.isEmpty() ? JobResult {} : finished.takeFirst().at(0).value<JobResult>();
    }

    QTemporaryDir m_dir;
    BackendPaths m_backends;
    AllSettings m_settings;
};

// For each source format, the ordinary decode to a WAV file is compared with what the fast route's
// decoder writes to stdout. The comparison covers the format line and the exact sample bytes.
TEST_F(FastRouteTest, EveryDecoderHandsTheEncoderTheOrdinarySamples)
{
    struct Source {
        QString name;
        QStringList args; ///< ffmpeg's arguments for the file
        QString decoder; ///< the program the fast route picks
        int channels = 2;
    };
    const QList<Source> sources = {
        { "s16.flac", { "-c:a", "flac", "-sample_fmt", "s16" }, "flac" },
        { "s24.flac", { "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24" }, "flac" },
        // lame takes two channels at most: the decode mixes down, so ffmpeg decodes.
        { "six.flac", { "-c:a", "flac" }, "ffmpeg", 6 },
        // WavPack files are made by wavpack from a WAV of these samples.
        { "s16.wv", { "-c:a", "pcm_s16le" }, "wvunpack" },
        { "s24.wv", { "-c:a", "pcm_s24le" }, "wvunpack" },
        { "s16.wav", { "-c:a", "pcm_s16le" }, "ffmpeg" },
        { "s24.wav", { "-c:a", "pcm_s24le" }, "ffmpeg" },
        { "alac.m4a", { "-c:a", "alac" }, "ffmpeg" },
        { "s16.aiff", { "-c:a", "pcm_s16be" }, "ffmpeg" },
        { "s16.tta", { "-c:a", "tta" }, "ffmpeg" },
        { "lossy.mp3", { "-c:a", "libmp3lame" }, "ffmpeg" },
        { "lossy.m4a", { "-c:a", "aac" }, "ffmpeg" },
        { "lossy.ogg", { "-c:a", "libvorbis" }, "ffmpeg" },
        { "lossy.opus", { "-c:a", "libopus" }, "ffmpeg" },
    };
    // A WavPack case needs wavpack to make the file and wvunpack to decode it. Those cases are
    // skipped unless both programs are present.
    const bool haveWvunpack = testutil::haveProgram("wvunpack") && testutil::haveProgram("wavpack");
    const ConversionSettings s = ConversionSettings::fromAll(m_settings);
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name.toStdString());
        const QString path = src(source.name);
        const bool wavpack = source.name.endsWith(".wv");
        if (wavpack && !haveWvunpack)
            continue;
        // For .wv sources, ffmpeg first writes a WAV beside the target name, and wavpack then
        // compresses it to the .wv path.
        const QString made = wavpack ? path + ".wav" : path;
        // 2.5 s at 44100 Hz, with six channels only for six.flac.
        if (!testutil::makeTone(made, 2.5, source.args, 44100, source.channels)) {
            ADD_FAILURE() << "ffmpeg cannot make " << source.name.toStdString();
            continue;
        }
        if (wavpack) {
            ASSERT_EQ(testutil::run("wavpack", { "-q", "-y", made, "-o", path }).exitCode, 0);
        }
        const TFileEntry e = admit(path);
        const SourceFacts facts = ReadSourceFacts(e);
        const QString ordinary = m_dir.filePath("ordinary.wav");
        // The ordinary route: ffmpeg runs the decode command line and writes its WAV to a file.
        ASSERT_EQ(testutil::run(m_backends.path(Backend::ffmpeg),
                      CommandLineArguments(DecodeCommandLine(e, facts, s, ordinary)))
                      .exitCode,
            0);
        // The fast route's choice of decoder for this file. Its program is checked against the
        // expected name, and its stdout is the stream the encoder would read.
        const FeedDecoder feed = FastDecoderFor(e, facts, s, m_backends);
        EXPECT_EQ(QFileInfo(feed.ProgramPath).fileName(), source.decoder);
        const auto fed = testutil::run(feed.ProgramPath, CommandLineArguments(feed.CommandLine));
        ASSERT_EQ(fed.exitCode, 0) << fed.err.toStdString();
        const Pcm a = readWav(testutil::readFile(ordinary));
        const Pcm b = readWav(fed.out);
        EXPECT_EQ(a.Format, b.Format);
        // This guards against both sides being empty and equal. 2.5 s of 16-bit stereo is 2.5 ×
        // 44100 × 2 × 2 = 441000 bytes.
        EXPECT_GT(a.Samples.size(), 100000);
        // EXPECT_TRUE on the comparison keeps a failure message to the two sizes instead of
        // dumping both buffers.
        EXPECT_TRUE(a.Samples == b.Samples) << a.Samples.size() << " bytes against " << b.Samples.size();
        // Removed so that the next source cannot be compared against a stale ordinary decode.
        QFile::remove(ordinary);
    }
}

// The tags of a file as the tag library reads them (its pictures by their bytes' MD5) and as
// ffprobe reads them.
QByteArray tagsAndCover(const QString& path)
{
    // Concatenates the tag tool's dump and ffprobe's JSON of format and stream tags. One string
    // comparison then checks the file as both readers see it.
    const auto dump = testutil::run(testutil::binDir() + "/tagdump", { path });
    const auto probe = testutil::run(
        "ffprobe", { "-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "json", path });
    return dump.out + probe.out;
}

// One admitted FLAC is converted to each target on both routes into separate folders. The test
// then compares the file names, the MD5 of the audio and the tags. Whole files are compared only
// where sameBytes is set.
TEST_F(FastRouteTest, BothRoutesGiveTheSameOutputsForEveryInstalledEncoder)
{
    struct Target {
        int item; ///< AudioCodecList
        QString ext;
        QString program; ///< needed besides ffmpeg
        bool sameBytes; ///< the whole file is the same (encoders without random serials or stored headers)
    };
    const QList<Target> targets = {
        { 6, "mp3", "lame", true },
        { 13, "flac", "flac", true },
        { 8, "ogg", "oggenc", false },
        { 9, "opus", "opusenc", false },
        // wavpack keeps the WAV header it was given, and the decoders write different ones.
        { 18, "wv", "wavpack", false },
        { 1, "m4a", "ffmpeg", true },
        { 12, "m4a", "ffmpeg", true },
        { 5, "ac3", "ffmpeg", true },
        { 19, "aiff", "ffmpeg", true },
        { 20, "wav", "ffmpeg", true },
    };
    const TFileEntry entry = admit(taggedFlac("song.flac"));
    int compared = 0;
    for (const Target& t : targets) {
        SCOPED_TRACE(QString("%1 .%2").arg(t.item).arg(t.ext).toStdString());
        // ffmpeg, lame and flac are required by SetUp, so only the ogg, opus and wv targets can be
        // skipped here.
        if (!testutil::haveProgram(t.program))
            continue;
        // Changes the fixture's settings in place; runJob copies them, so both jobs of this target
        // use the new encoder.
        m_settings.Main.AudioCodecList = t.item;
        const QString base = m_dir.filePath(QString("out%1").arg(t.item));
        const JobResult ordinary = runJob({ entry }, base + "/ordinary", false);
        const JobResult fast = runJob({ entry }, base + "/fast", true);
        ASSERT_EQ(ordinary.Files.size(), 1);
        ASSERT_EQ(fast.Files.size(), 1);
        ASSERT_EQ(ordinary.Files[0].Status, FileStatus::Converted) << ordinary.Files[0].Reason.toStdString();
        ASSERT_EQ(fast.Files[0].Status, FileStatus::Converted) << fast.Files[0].Reason.toStdString();
        const QString a = ordinary.Files[0].Output;
        const QString b = fast.Files[0].Output;
        EXPECT_EQ(QFileInfo(a).fileName(), QFileInfo(b).fileName());
        EXPECT_EQ(testutil::audioMd5(a), testutil::audioMd5(b));
        // Checked so that two empty MD5 results do not pass as equal.
        EXPECT_FALSE(testutil::audioMd5(a).isEmpty());
        EXPECT_EQ(tagsAndCover(a).toStdString(), tagsAndCover(b).toStdString());
        if (t.ext != "ac3") { // AC3 carries no tags
            EXPECT_TRUE(tagsAndCover(a).contains("Fast Title"));
        }
        if (t.sameBytes) {
            EXPECT_TRUE(testutil::readFile(a) == testutil::readFile(b));
        }
        // No decoding step of its own where the encoder reads a pipe (the WAV target has no encoder).
        int decodes = 0;
        // Counts the commands shown as "Decoding". Only the WAV target, item 20, is expected to
        // have one on the fast route.
        for (const CommandOutcome& c : fast.Files[0].Commands)
            decodes += c.StatusText == "Decoding";
        EXPECT_EQ(decodes, t.item == 20 ? 1 : 0);
        ++compared;
    }
    EXPECT_GE(compared, 4);
}

TEST_F(FastRouteTest, PlansOneFedEncoderAndFallsBackWhereAStageNeedsAFile)
{
    const TFileEntry entry = admit(taggedFlac("plan.flac"));
    // Builds the command queue for the one entry without running it. Each step is written as
    // "feeder|program", with the feeder left out when there is none, and "*" marks a step run in
    // process. "flac|lame" therefore means flac's output is fed to lame.
    const auto plan = [&](bool fast, bool effects) {
        AllSettings all = m_settings;
        all.Main.DirectoryEdit = m_dir.filePath("planned");
        all.Program.FastRouteBtn = fast;
        all.Effects.EnableBtn = effects;
        // A speed of 110 gives the effects a change to make, and 100 leaves the speed unchanged.
        all.Effects.SpeedEdit = effects ? QStringLiteral("110") : QStringLiteral("100");
        TPipeline pipeline(ConversionSettings::fromAll(all), m_backends, { entry });
        pipeline.DryRun = true;
        CommandQueue queue;
        JobState job;
        job.JobTempFolder = m_dir.filePath("plantemp");
        QDir().mkpath(job.JobTempFolder);
        pipeline.BuildFileCommands(0, queue, 1, job);
        QStringList steps;
        for (const TBackendCommand& c : queue)
            steps << QFileInfo(c.FeedProgramPath).fileName() + (c.FeedProgramPath.isEmpty() ? "" : "|")
                    + QFileInfo(c.ProgramPath).fileName() + (c.InProcess ? "*" : "");
        return steps;
    };
    // The ordinary route plans four separate programs, with the decode, the tags and the name each
    // a step of its own.
    EXPECT_EQ(plan(false, false), (QStringList { "ffmpeg", "lame", "tagger", "quillon" }));
    EXPECT_EQ(plan(true, false), (QStringList { "flac|lame", "tagger*", "quillon*" }));
    // Effects need a file: the decode writes one, the tags and the name are still written in process.
    EXPECT_EQ(plan(true, true), (QStringList { "ffmpeg", "sox", "lame", "tagger*", "quillon*" }));
}

// Lists the direct children of the test process by reading the parent pid from each /proc entry's
// stat file. Non-process entries, whose stat cannot be opened, are passed over.
QList<int> childProcesses()
{
    QList<int> children;
    const QString me = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name sits in parentheses and may itself contain spaces or ')'. Splitting
        // after the last ')' leaves the state as fields[0] and the parent pid as fields[1].
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == me.toLatin1())
            children << pid.toInt();
    }
    return children;
}

TEST_F(FastRouteTest, StopLeavesNoProcessAndNoPartialOutput)
{
    // A 600-second source, so the job is still encoding when Stop is called.
    const TFileEntry entry = admit(taggedFlac("long.flac", 600));
    JobRequest request;
    request.Settings = m_settings;
    request.Settings.Main.DirectoryEdit = m_dir.filePath("stopped");
    request.Settings.Program.FastRouteBtn = true;
    request.Entries = { entry };
    TJob job(m_backends);
    // Every question the job asks is answered yes, so it never waits on one.
    QObject::connect(&job, &TJob::question, [](const JobQuestion& q) { q.Reply(true); });
    QSignalSpy finished(&job, &TJob::finished);
    ASSERT_TRUE(job.Start(request));
    // The fed encoder shows its progress by the share of the source read so far.
    ASSERT_TRUE(testutil::waitUntil(
        [&] {
            const ProgressListModel* rows = job.ProgressList();
            for (int r = 0; r < rows->count(); ++r)
                if (rows->row(r).status.startsWith("Encoding")
                    && !rows->row(r).status.startsWith("Encoding 0%"))
                    return true;
            return false;
        },
        120000));
    EXPECT_GE(childProcesses().size(), 2); // the decoder and the encoder
    job.Stop();
    ASSERT_TRUE(finished.wait(60000));
    const auto result = finished.takeFirst().at(0).value<JobResult>();
    EXPECT_TRUE(result.stopped);
    ASSERT_EQ(result.Files.size(), 1);
    EXPECT_EQ(result.Files[0].Status, FileStatus::Stopped);
    // Polls for up to 10 s, so children that exit shortly after finished still count as gone.
    EXPECT_TRUE(testutil::waitUntil([] { return childProcesses().isEmpty(); }, 10000))
        << childProcesses().size();
    QStringList left;
    // Searches every subfolder, so a partial output anywhere under the output folder fails the
    // test.
    QDirIterator it(m_dir.filePath("stopped"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

TEST_F(FastRouteTest, ABrokenSourceFailsItsFileOnTheFastRouteAsOnTheOrdinaryOne)
{
    // A FLAC file whose frames are overwritten in the middle: flac stops with an error.
    const QString path = taggedFlac("broken.flac", 4);
    QByteArray bytes = testutil::readFile(path);
    // Overwrites the middle third of the file with 0x5A. For 30000 bytes, that is positions 10000
    // to 19999. The start of the file is left as it was, and admit still expects one row for it.
    for (qsizetype i = bytes.size() / 3; i < bytes.size() * 2 / 3; ++i)
        bytes[i] = char(0x5A);
    ASSERT_TRUE(testutil::writeFile(path, bytes));
    const TFileEntry entry = admit(path);
    const JobResult fast = runJob({ entry }, m_dir.filePath("broken"), true);
    ASSERT_EQ(fast.Files.size(), 1);
    EXPECT_EQ(fast.Files[0].Status, FileStatus::Failed);
    EXPECT_TRUE(fast.Files[0].Reason.contains("flac") || fast.Files[0].Reason.contains("shorter"))
        << fast.Files[0].Reason.toStdString();
    // Lists only files directly in the output folder.
    EXPECT_TRUE(QDir(m_dir.filePath("broken")).entryList(QDir::Files).isEmpty());
}

} // namespace
