// The fast route's in-process decoder against ffmpeg's decode of the same command: the same WAV
// format chunk and the same samples for every source it takes, the same result for damaged
// sources, and whole jobs through it that end as the ordinary route's do.
#include "core/commandline.h"
#include "core/pipelinecommands.h"
#include "core/settingsstore.h"
#include "engine/fastroute.h"
#include "engine/intake.h"
#include "engine/job.h"
#include "engine/libavdecoder.h"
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

/// The format chunk's bytes and the sample bytes of a WAV (a streamed WAV leaves the data
/// chunk's length open: everything after its header then).
struct WavParts {
    // Body of the "fmt " chunk, as long as its header says (mid() clamps at the end of the array).
    QByteArray Format;
    QByteArray Samples;
    // Set only when a data chunk is reached after a non-empty fmt chunk.
    bool Ok = false;
};

// Little-endian 32-bit read. The top byte is widened to quint32 before the 24-bit shift, so a byte
// of 0x80 or more does not shift into int's sign bit: bytes 01 00 00 80 give 0x80000001. The
// caller keeps at + 3 inside the array.
quint32 le32(const QByteArray& b, qsizetype at)
{
    return quint8(b[at]) | quint8(b[at + 1]) << 8 | quint8(b[at + 2]) << 16
        | quint32(quint8(b[at + 3])) << 24;
}

// Walks the RIFF chunks from offset 12, past the RIFF/WAVE header, until it reaches the data
// chunk. Anything that is not RIFF/WAVE gives Ok false.
WavParts wavParts(const QByteArray& wav)
{
    WavParts p;
    if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return p;
    qsizetype at = 12;
    // Each step needs the whole 8-byte chunk header, so le32 never reads past the end.
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = le32(wav, at + 4);
        if (id == "fmt ") {
            p.Format = wav.mid(at + 8, size);
        } else if (id == "data") {
            p.Samples = wav.mid(at + 8);
            // A length of 0xFFFFFFFF, or one longer than the bytes present, is not used to cut.
            // Then all remaining bytes count as samples.
            if (size != 0xFFFFFFFFu && size <= quint32(p.Samples.size()))
                p.Samples.truncate(size);
            p.Ok = !p.Format.isEmpty();
            return p;
        }
        // Skips the header, the body and a pad byte after an odd-sized body, since RIFF chunks
        // start on even offsets: a 5-byte chunk advances 14 bytes.
        at += 8 + qsizetype(size) + (size & 1);
    }
    return p;
}

// Appends every buffer the decoder writes and always returns true, so the decode runs to its own
// end. The result is copied out only when asked for.
QByteArray decodeInProcess(const InProcessDecode& d, InProcessDecodeResult* result = nullptr)
{
    QByteArray out;
    const InProcessDecodeResult r = DecodeInProcess(d, [&out](const char* data, qsizetype size) {
        out.append(data, size);
        return true;
    });
    if (result)
        *result = r;
    return out;
}

// Lists the processes whose parent is this test, using Linux /proc. The command name in stat is in
// parentheses and can hold spaces or ')'. So parsing starts two characters after the last ')':
// field 0 is then the state and field 1 the parent pid.
QList<int> childProcesses()
{
    QList<int> children;
    const QString me = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + pid + "/stat");
        // Entries without a readable stat file, such as ones that are not processes, are skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1] == me.toLatin1())
            children << pid.toInt();
    }
    return children;
}

// Compares the in-process decoder with ffmpeg running the same decode command, and runs whole jobs
// on both routes. Tests are skipped when ffmpeg, ffprobe or lame is missing or the decoder is
// unavailable.
class InProcessDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : { "ffmpeg", "ffprobe", "lame" })
            if (!testutil::haveProgram(program))
                GTEST_SKIP() << program << " is needed";
        if (!InProcessDecoderAvailable())
            GTEST_SKIP() << "this build or machine has no in-process decoder";
        ASSERT_TRUE(LoadMediaInfo());
        SetLogFolder(m_dir.filePath("data"));
        m_backends = BackendPaths::resolve(testutil::binDir(), qEnvironmentVariable("PATH"));
        QDir().mkpath(m_dir.filePath("src"));

        m_settings.Main.AudioCodecList = 6; // lame
        m_settings.Main.AudioMethodList = int(AudioMethod::Encode);
        m_settings.Program.TempEdit = m_dir.filePath("temp");
        m_settings.Program.ProcessCountList = 1;
        m_settings.Program.FolderStructBtn = false;
        // Existing outputs are replaced rather than skipped.
        m_settings.Program.OverWriteList = int(ExistingOutput::Overwrite);
    }

    QString src(const QString& name) const { return m_dir.filePath("src/" + name); }

    /// Seconds of a different tone in each channel (5.1 for six), then ffmpeg's codec arguments.
    bool makeSound(
        const QString& path, double seconds, const QStringList& codecArgs, int rate = 44100, int channels = 2)
    {
        // Channel c gets tones of 300+70c Hz and 4000+500c Hz, so channel 1 is 370 and 4500 Hz.
        // With every channel different, a swapped channel order changes the decoded bytes.
        QStringList exprs;
        for (int c = 0; c < channels; ++c)
            exprs << QString("0.4*sin(2*PI*%1*t)+0.05*sin(2*PI*%2*t)").arg(300 + 70 * c).arg(4000 + 500 * c);
        // Any count other than 1 or 2 is given the 5.1 layout, which fits only six expressions.
        const QString layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : "5.1";
        // -y overwrites; the codec arguments go after the generated input and before the output
        // path.
        QStringList args { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            QString("aevalsrc=%1:s=%2:d=%3:c=%4").arg(exprs.join('|')).arg(rate).arg(seconds).arg(layout) };
        args << codecArgs << path;
        return testutil::run("ffmpeg", args).exitCode == 0;
    }

    TFileEntry admit(const QString& path)
    {
        const TAdmission a = TFileAdmitter(IntakeContextFor(m_settings.Program, m_backends)).AdmitFile(path);
        EXPECT_EQ(a.Rows.size(), 1) << path.toStdString();
        return a.Rows.value(0).Entry;
    }

    // One whole job with the fast route on or off, written to outDir. If finished never arrives,
    // an empty JobResult comes back, so the callers' size assertions fail instead of takeFirst()
    // on an empty spy.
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

    /// ffmpeg's decode (the ordinary route's command, to a file) and the in-process one of the
    /// same command, with their exit codes.
    struct BothDecodes {
        WavParts ordinary;
        WavParts own;
        int ordinaryExit = -1;
        InProcessDecodeResult ownResult;
        // Whether InProcessDecodeFor accepted the command with standard output as target; own
        // stays not Ok when it did not.
        bool eligible = false;
    };
    // Builds the same decode command line twice from the same entry, facts and settings. It is run
    // once by ffmpeg to a file, and once with "-" as output and handed to InProcessDecodeFor.
    BothDecodes decodeBoth(const QString& path, const ConversionSettings& s)
    {
        BothDecodes b;
        const TFileEntry e = admit(path);
        const SourceFacts facts = ReadSourceFacts(e);
        const QString ordinary = m_dir.filePath("ordinary.wav");
        // Without this, a failed ffmpeg run would leave the previous source's WAV to be compared.
        QFile::remove(ordinary);
        b.ordinaryExit = testutil::run(
            m_backends.path(Backend::ffmpeg), CommandLineArguments(DecodeCommandLine(e, facts, s, ordinary)))
                             .exitCode;
        b.ordinary = wavParts(testutil::readFile(ordinary));
        const auto request = InProcessDecodeFor(CommandLineArguments(DecodeCommandLine(e, facts, s, "-")));
        b.eligible = request.has_value();
        if (request)
            b.own = wavParts(decodeInProcess(*request, &b.ownResult));
        return b;
    }

    QTemporaryDir m_dir;
    BackendPaths m_backends;
    AllSettings m_settings;
};

// Only a plain decode of one input to WAV on standard output is taken. The bit depth comes from
// -acodec: none gives 16, pcm_s24le 24, pcm_s32le 32.
TEST(InProcessDecodeArguments, TakesOnlyAPlainDecodeToStandardOutput)
{
    const auto request = [](const QString& line) { return InProcessDecodeFor(CommandLineArguments(line)); };
    EXPECT_EQ(request(R"( -y -i "/m/a b.mp3" -threads 1 -vn   -f wav   "-")"),
        (InProcessDecode { "/m/a b.mp3", 16 }));
    EXPECT_EQ(request(R"( -y -i "/m/a.m4a" -threads 1 -vn -acodec pcm_s24le -f wav   "-")"),
        (InProcessDecode { "/m/a.m4a", 24 }));
    EXPECT_EQ(request(R"( -y -i "/m/a.wv" -threads 1 -vn -acodec pcm_s32le -f wav   "-")"),
        (InProcessDecode { "/m/a.wv", 32 }));
    // Each refused line differs from an accepted one in one respect: the output target, channel
    // mixing, resampling, a time cut, a stream map, pcm_u8, a format other than WAV, no input, or
    // an option after the output.
    const QStringList refused = {
        R"( -y -i "/m/a.mp3" -threads 1 -vn   -f wav   "/t/out.wav")", // a file
        R"( -y -i "/m/a.mp3" -threads 1 -vn   -f wav  -ac 2 "-")", // a mix-down
        R"( -y -i "/m/a.mp3" -threads 1 -vn   -f wav   -af aresample=resampler=soxr -ar 48000 "-")",
        R"( -y -i "/m/a.mp3" -threads 1 -vn   -f wav   -ss 00:00:01 -t 00:00:02 "-")", // a cut
        R"( -y -i "/m/a.mkv" -threads 1 -vn   -f wav -map 0:2  "-")", // a chosen stream
        R"( -y -i "/m/a.mp3" -threads 1 -vn -acodec pcm_u8 -f wav   "-")",
        R"( -y -i "/m/a.mp3" -threads 1 -vn   -f aiff   "-")",
        R"( -y -threads 1 -vn   -f wav   "-")", // no source
        R"( -y -i "/m/a.mp3" -threads 1 -vn   -f wav   "-" -y)",
    };
    for (const QString& line : refused)
        EXPECT_FALSE(request(line).has_value()) << line.toStdString();
}

// For each source the decoder accepts, its format chunk and sample bytes must equal ffmpeg's, and
// its frame count must match the bytes written.
TEST_F(InProcessDecoderTest, GivesFfmpegsFormatAndSamplesForEverySourceItTakes)
{
    struct Source {
        QString name;
        QStringList args; ///< ffmpeg's arguments, or lame's (with "lame" first) from a WAV
        int channels = 2;
        int rate = 44100;
        int bitDepthList = 0; ///< CodecSettingsForm.BitDepthList: 0 the source's own
    };
    const QList<Source> sources = {
        // lame's own files, with and without the header that carries the encoder delay and padding
        { "gapless.mp3", { "lame", "--quiet", "-V2" } },
        { "plain.mp3", { "lame", "--quiet", "-t", "-V2" } },
        { "mono22k.mp3", { "-c:a", "libmp3lame", "-q:a", "5" }, 1, 22050 },
        { "to24.mp3", { "-c:a", "libmp3lame" }, 2, 44100, 2 },
        { "to32.mp3", { "-c:a", "libmp3lame" }, 2, 48000, 3 },
        { "stereo.m4a", { "-c:a", "aac", "-b:a", "128k" } },
        { "six.m4a", { "-c:a", "aac" }, 6, 48000 },
        { "stereo.opus", { "-c:a", "libopus" }, 2, 48000 },
        { "six.opus", { "-c:a", "libopus" }, 6, 48000 },
        { "stereo.ogg", { "-c:a", "libvorbis" } },
        { "six.ogg", { "-c:a", "libvorbis" }, 6 },
        { "stereo.wma", { "-c:a", "wmav2" } },
        { "s16.m4a", { "-c:a", "alac", "-sample_fmt", "s16p" } },
        { "s24six.m4a", { "-c:a", "alac", "-sample_fmt", "s32p", "-bits_per_raw_sample", "24" }, 6, 96000 },
        { "s24six.wav", { "-c:a", "pcm_s24le" }, 6, 48000 },
        { "s24hi.flac", { "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24" }, 2, 96000 },
        { "s16.aiff", { "-c:a", "pcm_s16be" } },
        { "s16.tta", { "-c:a", "tta" } },
        { "mono.ac3", { "-c:a", "ac3" }, 1, 48000 },
    };
    m_settings.Main.AudioCodecList = 13; // flac: no channel switch for any source
    int compared = 0;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name.toStdString());
        const QString path = src(source.name);
        // lame's sources are made from an intermediate WAV at path + ".wav"; args without the
        // leading "lame" are passed, followed by input and output.
        if (source.args.value(0) == "lame") {
            const QString wav = path + ".wav";
            ASSERT_TRUE(makeSound(wav, 3.3, { "-c:a", "pcm_s16le" }, source.rate, source.channels));
            ASSERT_EQ(testutil::run("lame", source.args.mid(1) + QStringList { wav, path }).exitCode, 0);
        } else if (!makeSound(path, 3.3, source.args, source.rate, source.channels)) {
            // The failure is recorded and the loop goes on, so the other sources are still
            // compared; compared then ends short and the final count fails too.
            ADD_FAILURE() << "ffmpeg cannot make it";
            continue;
        }
        // A copy per source, so one source's bit depth does not carry over to the next.
        AllSettings all = m_settings;
        all.Codec.BitDepthList = source.bitDepthList;
        const BothDecodes b = decodeBoth(path, ConversionSettings::fromAll(all));
        ASSERT_TRUE(b.eligible);
        EXPECT_EQ(b.ordinaryExit, 0);
        EXPECT_EQ(b.ownResult.ExitCode, 0) << b.ownResult.Lines.join('\n').toStdString();
        ASSERT_TRUE(b.ordinary.Ok);
        ASSERT_TRUE(b.own.Ok);
        // Compared as hex strings so a mismatch prints readable bytes.
        EXPECT_EQ(b.ordinary.Format.toHex().toStdString(), b.own.Format.toHex().toStdString());
        // A floor against near-empty decodes: 3.3 s of mono 22050 Hz at 16 bits is about 145,530
        // bytes, and stereo 44100 Hz about 582,120.
        EXPECT_GT(b.ordinary.Samples.size(), 100000);
        EXPECT_TRUE(b.ordinary.Samples == b.own.Samples)
            << b.ordinary.Samples.size() << " bytes against " << b.own.Samples.size();
        // Bytes 12-13 of a WAV format chunk hold the bytes per sample frame, 4 for 16-bit stereo.
        // So 100,000 frames must come to 400,000 sample bytes. A chunk shorter than 14 bytes gives
        // 0.
        const int frameBytes
            = b.own.Format.size() >= 14 ? (quint8(b.own.Format[12]) | quint8(b.own.Format[13]) << 8) : 0;
        EXPECT_EQ(b.ownResult.SampleFrames * frameBytes, b.own.Samples.size());
        ++compared;
    }
    EXPECT_EQ(compared, sources.size());
}

// The decoder need not succeed on damaged sources: its exit code, whether a WAV came out, and its
// format and sample bytes must all match ffmpeg's.
TEST_F(InProcessDecoderTest, ADamagedSourceEndsAsFfmpegsDecodeEnds)
{
    const ConversionSettings s = ConversionSettings::fromAll(m_settings);
    struct Damage {
        QString name;
        QStringList args;
        double from; ///< share of the file where the damage starts
        double to; ///< where it ends; 1 and `cut` for a file cut off there
        bool cut;
        char fill;
    };
    const QList<Damage> damages = {
        { "garbled.mp3", { "-c:a", "libmp3lame" }, 0.4, 0.6, false, char(0x5A) },
        { "noise.mp3", { "-c:a", "libmp3lame" }, 0.3, 0.95, false, 0 },
        { "cutoff.m4a", { "-c:a", "aac", "-movflags", "+faststart" }, 0.5, 1.0, true, 0 },
        { "cutoff.ogg", { "-c:a", "libvorbis" }, 0.5, 1.0, true, 0 },
        { "garbled.opus", { "-c:a", "libopus" }, 0.4, 0.6, false, char(0xA5) },
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name.toStdString());
        const QString path = src(d.name);
        ASSERT_TRUE(makeSound(path, 6, d.args));
        QByteArray bytes = testutil::readFile(path);
        const auto from = qsizetype(double(bytes.size()) * d.from);
        const auto to = qsizetype(double(bytes.size()) * d.to);
        // Cut sources end at `from`; the others have bytes [from, to) overwritten. On a
        // 100,000-byte file, 0.4 to 0.6 overwrites bytes 40,000 to 59,999.
        if (d.cut) {
            bytes.truncate(from);
        } else {
            // A fixed-seed linear congruential sequence, of which bits 16 and up are used, gives
            // the same noise on every run, so a failure repeats. The fill byte replaces it when
            // non-zero.
            quint32 noise = 12345;
            for (qsizetype i = from; i < to; ++i) {
                noise = noise * 1103515245u + 12345u;
                bytes[i] = d.fill ? d.fill : char(noise >> 16);
            }
        }
        ASSERT_TRUE(testutil::writeFile(path, bytes));
        const BothDecodes b = decodeBoth(path, s);
        ASSERT_TRUE(b.eligible);
        EXPECT_EQ(b.ordinaryExit, b.ownResult.ExitCode) << b.ownResult.Lines.join('\n').toStdString();
        EXPECT_EQ(b.ordinary.Ok, b.own.Ok);
        EXPECT_EQ(b.ordinary.Format.toHex().toStdString(), b.own.Format.toHex().toStdString());
        EXPECT_TRUE(b.ordinary.Samples == b.own.Samples)
            << b.ordinary.Samples.size() << " bytes against " << b.own.Samples.size();
    }
    // Nothing to decode at all.
    const QString empty = src("empty.mp3");
    ASSERT_TRUE(testutil::writeFile(empty, QByteArray(4096, '\0')));
    InProcessDecodeResult r;
    // Called directly, without InProcessDecodeFor, on a file with no decodable stream.
    decodeInProcess(InProcessDecode { empty, 16 }, &r);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(r.Lines.isEmpty());
}

// The cancel flag and a writer that refuses data both end a decode. Only the flag marks it
// Cancelled.
TEST_F(InProcessDecoderTest, ACancelledDecodeAndAGoneReaderEndIt)
{
    const QString path = src("long.mp3");
    // A 60-second source, long enough that the decode is still running when cancel is set.
    ASSERT_TRUE(makeSound(path, 60, { "-c:a", "libmp3lame", "-q:a", "9" }));
    std::atomic<bool> cancel { false };
    qint64 written = 0;
    DecodeProgress progress;
    const InProcessDecodeResult cancelled = DecodeInProcess(
        InProcessDecode { path, 16 },
        [&](const char*, qsizetype size) {
            written += size;
            // 1,000,000 bytes of 44100 Hz 16-bit stereo (176,400 bytes per second) is about 5.7 s
            // of audio, hence DoneMs above 5000.
            if (written > 1000000)
                cancel = true;
            return true;
        },
        &cancel, &progress);
    EXPECT_TRUE(cancelled.Cancelled);
    EXPECT_NE(cancelled.ExitCode, 0);
    // Below 2,000,000 bytes shows the decode stopped soon after the flag was set.
    EXPECT_LT(written, 2000000);
    EXPECT_GT(progress.DoneMs.load(), 5000);
    EXPECT_NEAR(double(progress.TotalMs.load()), 60000.0, 500.0);

    const InProcessDecodeResult gone
        = DecodeInProcess(InProcessDecode { path, 16 }, [](const char*, qsizetype) { return false; });
    EXPECT_FALSE(gone.Cancelled);
    EXPECT_EQ(gone.ExitCode, 1);
}

// A dry run plans the first command of one file, showing whether its feed is decoded in process or
// by a feed program.
TEST_F(InProcessDecoderTest, TheFastRoutePlansItWhereTheDecodeIsPlain)
{
    const QString mp3 = src("plan.mp3");
    ASSERT_TRUE(makeSound(mp3, 2, { "-c:a", "libmp3lame" }));
    const QString six = src("six.m4a");
    ASSERT_TRUE(makeSound(six, 2, { "-c:a", "aac" }, 48000, 6));
    // BuildFileCommands needs an existing job temp folder. queue.value(0) returns a default
    // command if nothing was planned.
    const auto plan = [&](const QString& path, int codec) {
        AllSettings all = m_settings;
        all.Main.AudioCodecList = codec;
        all.Main.DirectoryEdit = m_dir.filePath("planned");
        all.Program.FastRouteBtn = true;
        TPipeline pipeline(ConversionSettings::fromAll(all), m_backends, { admit(path) });
        pipeline.DryRun = true;
        CommandQueue queue;
        JobState job;
        job.JobTempFolder = m_dir.filePath("plantemp");
        QDir().mkpath(job.JobTempFolder);
        pipeline.BuildFileCommands(0, queue, 1, job);
        return queue.value(0);
    };
    const TBackendCommand lame = plan(mp3, 6);
    EXPECT_TRUE(lame.FeedInProcess);
    EXPECT_TRUE(LoggedCommandLine(lame).startsWith("(decoded in process)"))
        << LoggedCommandLine(lame).toStdString();
    // lame takes two channels: six are mixed down by ffmpeg.
    EXPECT_FALSE(plan(six, 6).FeedInProcess);
    EXPECT_EQ(QFileInfo(plan(six, 6).FeedProgramPath).fileName(), "ffmpeg");
    if (testutil::haveProgram("oggenc")) {
        // Item 8 is checked only where oggenc is installed.
        EXPECT_TRUE(plan(six, 8).FeedInProcess);
    }
    // ffmpeg as the encoder copies the tags of the WAV's header: only its own decode writes them.
    EXPECT_FALSE(plan(mp3, 1).FeedInProcess);
}

// The same three sources converted on both routes with two processes must give byte-identical
// outputs. Every fast-route file must show a command decoded in process.
TEST_F(InProcessDecoderTest, JobsThroughItGiveTheOrdinaryOutputs)
{
    QList<TFileEntry> entries;
    const QList<std::pair<QString, QStringList>> made = {
        { "a.mp3", { "-c:a", "libmp3lame", "-metadata", "title=From MP3" } },
        { "b.m4a", { "-c:a", "aac", "-metadata", "title=From M4A" } },
        { "c.opus", { "-c:a", "libopus", "-metadata", "title=From Opus" } },
    };
    for (const auto& [name, args] : made) {
        ASSERT_TRUE(makeSound(src(name), 2.5, args));
        entries << admit(src(name));
    }
    m_settings.Program.ProcessCountList = 2;
    const JobResult ordinary = runJob(entries, m_dir.filePath("ordinary"), false);
    const JobResult fast = runJob(entries, m_dir.filePath("fast"), true);
    ASSERT_EQ(ordinary.Files.size(), entries.size());
    ASSERT_EQ(fast.Files.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].SourcePath.toStdString());
        ASSERT_EQ(ordinary.Files[i].Status, FileStatus::Converted) << ordinary.Files[i].Reason.toStdString();
        ASSERT_EQ(fast.Files[i].Status, FileStatus::Converted) << fast.Files[i].Reason.toStdString();
        // lame is given the same samples: its files are the same, byte for byte.
        EXPECT_TRUE(testutil::readFile(ordinary.Files[i].Output) == testutil::readFile(fast.Files[i].Output));
        bool inProcess = false;
        for (const CommandOutcome& c : fast.Files[i].Commands)
            inProcess = inProcess || c.CommandLine.startsWith("(decoded in process)");
        EXPECT_TRUE(inProcess);
    }
    // The slot's log says what was decoded in process.
    QString slotLogs;
    // The log files matching log_encoder*.txt in the data folder are read together.
    for (const QString& name : QDir(m_dir.filePath("data")).entryList({ "log_encoder*.txt" }))
        slotLogs += QString::fromUtf8(testutil::readFile(m_dir.filePath("data/" + name)));
    EXPECT_TRUE(slotLogs.contains("Decoding in process: " + entries[0].SourcePath)) << slotLogs.toStdString();
    EXPECT_TRUE(slotLogs.contains("Decoded in process by mp3float")) << slotLogs.toStdString();
}

// A source cut in half must end with the same status, the same reason apart from the output
// folder, and the same leftover files on both routes.
TEST_F(InProcessDecoderTest, ADamagedSourceFailsOrPassesItsFileAsOnTheOrdinaryRoute)
{
    const QString path = src("cut.m4a");
    ASSERT_TRUE(makeSound(path, 8, { "-c:a", "aac", "-movflags", "+faststart" }));
    QByteArray bytes = testutil::readFile(path);
    bytes.truncate(bytes.size() / 2);
    ASSERT_TRUE(testutil::writeFile(path, bytes));
    const TFileEntry entry = admit(path);
    const JobResult ordinary = runJob({ entry }, m_dir.filePath("ordinary"), false);
    const JobResult fast = runJob({ entry }, m_dir.filePath("fast"), true);
    ASSERT_EQ(ordinary.Files.size(), 1);
    ASSERT_EQ(fast.Files.size(), 1);
    EXPECT_EQ(fast.Files[0].Status, ordinary.Files[0].Status)
        << ordinary.Files[0].Reason.toStdString() << " / " << fast.Files[0].Reason.toStdString();
    // ffmpeg ends such a file early without an error: the output check fails it on both routes.
    EXPECT_EQ(fast.Files[0].Status, FileStatus::Failed);
    // The reasons hold the output paths, so the folder name is swapped before comparing.
    EXPECT_EQ(QString(fast.Files[0].Reason).replace("/fast/", "/ordinary/").toStdString(),
        ordinary.Files[0].Reason.toStdString());
    // What is left is what the ordinary route leaves.
    EXPECT_EQ(QDir(m_dir.filePath("fast")).entryList(QDir::Files),
        QDir(m_dir.filePath("ordinary")).entryList(QDir::Files));
}

// Stop during a fast-route encode must leave only the encoder running beforehand, no child process
// afterwards, and no file under the output folder.
TEST_F(InProcessDecoderTest, StopEndsTheEncoderAndLeavesNoPartialOutput)
{
    const QString path = src("long.m4a");
    // 400 seconds keeps the encode running long enough for a progress percentage above 0 and for
    // Stop to arrive before the end.
    ASSERT_TRUE(makeSound(path, 400, { "-c:a", "aac", "-b:a", "64k" }));
    const TFileEntry entry = admit(path);
    JobRequest request;
    request.Settings = m_settings;
    request.Settings.Main.DirectoryEdit = m_dir.filePath("stopped");
    request.Settings.Program.FastRouteBtn = true;
    request.Entries = { entry };
    TJob job(m_backends);
    // Every question is answered Yes, so Stop goes ahead.
    QObject::connect(&job, &TJob::question, [](const JobQuestion& q) { q.Reply(true); });
    QSignalSpy finished(&job, &TJob::finished);
    ASSERT_TRUE(job.Start(request));
    // The progress is the decoded share of the source.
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
    // The encoder runs; no ffmpeg decodes.
    for (const int pid : childProcesses())
        EXPECT_NE(testutil::readFile(QString("/proc/%1/comm").arg(pid)).trimmed(), "ffmpeg");
    job.Stop();
    ASSERT_TRUE(finished.wait(60000));
    const auto result = finished.takeFirst().at(0).value<JobResult>();
    EXPECT_TRUE(result.stopped);
    ASSERT_EQ(result.Files.size(), 1);
    EXPECT_EQ(result.Files[0].Status, FileStatus::Stopped);
    // Child processes may take a moment to be reaped after finished, so this waits up to 10 s for
    // none to remain.
    EXPECT_TRUE(testutil::waitUntil([] { return childProcesses().isEmpty(); }, 10000))
        << childProcesses().size();
    QStringList left;
    // Searches subfolders too, so a partial output anywhere under the folder is caught.
    QDirIterator it(m_dir.filePath("stopped"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << it.next();
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

} // namespace
