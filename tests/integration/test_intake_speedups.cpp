// The intake's speed-ups leave every entry as MediaInfo alone makes it: the shared corpus, files of
// every format made at test time and a sweep of hand-made FLAC headers are described with each
// speed-up on and with none, and the entries (with their rows and log lines) compared byte for
// byte as JSON.
#include "core/entryjson.h"
#include "engine/intake.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/mediainfotexts.h"
#include "engine/ownstreamfacts.h"
#include "engine/tagreading.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Variant {
    const char* name;
    IntakeSpeedups speedups;
};

const QList<Variant>& variants()
{
    static const QList<Variant> list = {
        { "own stream facts", { true, false } },
        { "quick MediaInfo", { false, true } },
        { "all speed-ups", IntakeSpeedups {} },
    };
    return list;
}

class IntakeSpeedupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe") || !LoadMediaInfo())
            GTEST_SKIP() << "ffmpeg, ffprobe or libmediainfo missing";
        // The environment would decide for every admitter.
        qunsetenv("ONDREL_INTAKE_SPEEDUPS");
        SetLogFolder(m_tmp.path());
        m_context.Settings.TempEdit = m_tmp.path();
        m_context.FFProbePath = QStandardPaths::findExecutable("ffprobe");
        m_context.CorvidPath = testutil::fakesDir() + "/fakecorvid";
        m_context.ReadTags = SourceTagReader();
    }
    void TearDown() override { SetLogFolder(QString()); }

    // One path's admission as text: every row (entry and row texts) and every log line.
    QByteArray describe(const QString& path, const IntakeSpeedups& speedups) const
    {
        IntakeContext c = m_context;
        c.Speedups = speedups;
        const TAdmission a = TFileAdmitter(c).AdmitFile(path);
        QJsonArray rows;
        for (const TAdmittedRow& r : a.Rows) {
            QJsonObject o = FileEntryToJson(r.Entry);
            o.insert("Row", FileRowToJson(r.Row, r.Entry.Tags));
            rows.append(o);
        }
        QJsonObject all;
        all.insert("Rows", rows);
        all.insert("LogLines", QJsonArray::fromStringList(a.LogLines));
        return QJsonDocument(all).toJson(QJsonDocument::Indented);
    }

    // Compares every path's description under every speed-up with the one without; returns how
    // many of the paths were described without MediaInfo.
    int expectSameEntries(const QStringList& paths)
    {
        int own = 0;
        for (const QString& path : paths) {
            const QByteArray plain = describe(path, IntakeSpeedups::None());
            const QString ext = QFileInfo(path).suffix().toLower();
            const bool ownFormat = ext == "flac" || ext == "ogg" || ext == "opus";
            for (const Variant& v : variants()) {
                // Each speed-up alone where it can act; all of them together on every file.
                const bool all = v.speedups.OwnStreamFacts && v.speedups.QuickMediaInfo;
                if (!all && !(v.speedups.OwnStreamFacts ? ownFormat : IsQuickReadable(path)))
                    continue;
                const QByteArray fast = describe(path, v.speedups);
                EXPECT_EQ(fast.toStdString(), plain.toStdString())
                    << QFileInfo(path).fileName().toStdString() << " with " << v.name;
            }
            own += OwnStreamFacts(path) ? 1 : 0;
        }
        return own;
    }

    QTemporaryDir m_tmp;
    IntakeContext m_context;
};

bool ffmpeg(const QStringList& args)
{
    return testutil::run("ffmpeg", QStringList { "-nostdin", "-v", "error", "-y" } + args).exitCode == 0;
}

QByteArray syncsafe(quint32 n)
{
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i)
        b[3 - i] = char((n >> (7 * i)) & 0x7F);
    return b;
}

// A native FLAC file of metadata only (STREAMINFO, an optional Vorbis comment, then padding) and
// size bytes in all, the rest zeros: the library, like the file's own reader, stops after the
// metadata blocks, so the zeros stand in for audio of any length (a sparse file).
bool writeFlacHeaders(const QString& path, quint32 rate, int channels, int bits, quint64 samples,
    quint64 size, const QByteArray& comment = {})
{
    QByteArray info(34, 0);
    info[0] = 0x10; // minimum and maximum block size 4096
    info[2] = 0x10;
    info[10] = char(rate >> 12);
    info[11] = char(rate >> 4);
    info[12] = char(((rate & 0x0F) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4));
    info[13] = char((((bits - 1) & 0x0F) << 4) | ((samples >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = char(samples >> (24 - 8 * i));
    QByteArray out = "fLaC";
    out += QByteArray::fromHex("00000022") + info;
    if (!comment.isEmpty()) {
        QByteArray vc;
        auto le32 = [&vc](quint32 v) {
            for (int i = 0; i < 4; ++i)
                vc += char(v >> (8 * i));
        };
        le32(4);
        vc += "test";
        le32(1);
        le32(quint32(comment.size()));
        vc += comment;
        out += char(0x04) + QByteArray::fromHex("00") + char(vc.size() >> 8) + char(vc.size() & 0xFF) + vc;
    }
    out += QByteArray::fromHex("81000010") + QByteArray(16, 0);
    if (quint64(out.size()) > size)
        return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size() && f.resize(qint64(size));
}

} // namespace

// The texts the library gives for sizes and rates, where they are known.
TEST(MediaInfoTexts, SizesRatesAndChannels)
{
    struct Case {
        quint64 value;
        const char* size;
        const char* bitrate;
        const char* rate;
    };
    // Seen from libmediainfo 23.04.
    const Case cases[] = {
        { 1000, "", "1 000 b/s", "1 000 Hz" },
        { 2000, "1.95 KiB", "2 000 b/s", "2 000 Hz" },
        { 10240, "10.0 KiB", "10.2 kb/s", "10.2 kHz" },
        { 21027, "20.5 KiB", "21.0 kb/s", "21.0 kHz" },
        { 22050, "21.5 KiB", "22.05 kb/s", "22.05 kHz" },
        { 32000, "31.2 KiB", "32.0 kb/s", "32.0 kHz" },
        { 64567, "63.1 KiB", "64.6 kb/s", "64.6 kHz" },
        { 102348, "99.9 KiB", "102 kb/s", "102 kHz" },
        { 145309, "142 KiB", "145 kb/s", "145 kHz" },
        { 176400, "172 KiB", "176.4 kb/s", "176.4 kHz" },
        { 1023999, "1 000 KiB", "1 024 kb/s", "1 024 kHz" },
        { 1048575, "1 024 KiB", "1 049 kb/s", "1 049 kHz" },
        { 12000000, "11.4 MiB", "12.0 Mb/s", "12.0 MHz" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MediaInfoSizeText(c.value), QString::fromLatin1(c.size)) << c.value;
        EXPECT_EQ(MediaInfoBitRateText(c.value), QString::fromLatin1(c.bitrate)) << c.value;
        EXPECT_EQ(MediaInfoSamplingRateText(c.value), QString::fromLatin1(c.rate)) << c.value;
    }
    EXPECT_EQ(MediaInfoChannelsText(1), "1 channel");
    EXPECT_EQ(MediaInfoChannelsText(6), "6 channels");
    EXPECT_EQ(MediaInfoBitRateOf(64481, 3550), 145309u);
    // Rounded to the nearest millisecond, a half to the even one.
    EXPECT_EQ(MediaInfoDurationOf(44100 * 353 + 30, 44100), 353001);
    EXPECT_EQ(MediaInfoDurationOf(44100 * 353 + 20, 44100), 353000);
    EXPECT_EQ(MediaInfoDurationOf(48000 * 10 + 24, 48000), 10000);
    EXPECT_EQ(MediaInfoBitRateOf(0, 3550), 0u);
}

TEST_F(IntakeSpeedupsTest, SharedCorpusIsDescribedTheSame)
{
    const QDir dir(testutil::corpusDir());
    if (!dir.exists("MANIFEST.tsv"))
        GTEST_SKIP() << "the shared corpus is not in " << testutil::corpusDir().toStdString()
                     << " (set ONDREL_CORPUS_DIR)";
    QStringList paths;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (name != "MANIFEST.tsv" && name != "README.md" && name != "oracle.json")
            paths << dir.filePath(name);
    ASSERT_GT(paths.size(), 50);
    const int own = expectSameEntries(paths);
    EXPECT_GT(own, 0) << "no corpus file was described without MediaInfo";
}

TEST_F(IntakeSpeedupsTest, GeneratedFilesOfEveryFormatAreDescribedTheSame)
{
    const QString d = m_tmp.path() + "/gen";
    QDir().mkpath(d);
    const QString cover = d + "/cover.jpg";
    ASSERT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "testsrc=s=64x64:d=1", "-frames:v", "1", cover }));

    struct Made {
        const char* name;
        double seconds;
        int rate;
        int channels;
        QStringList args;
    };
    const QStringList tags { "-metadata", "title=T", "-metadata", "artist=A", "-metadata", "album=Al" };
    const QList<Made> made = {
        { "plain.flac", 1.5, 44100, 2, QStringList { "-c:a", "flac" } + tags },
        { "short.flac", 0.3, 48000, 1, { "-c:a", "flac" } },
        { "long.flac", 20.0, 44100, 2, { "-c:a", "flac", "-compression_level", "0" } },
        { "odd-length.flac", 1.2345, 44100, 2, { "-c:a", "flac" } },
        { "hires.flac", 2.0, 96000, 2, { "-c:a", "flac", "-sample_fmt", "s32" } },
        { "r192k.flac", 1.0, 192000, 2, { "-c:a", "flac", "-sample_fmt", "s32" } },
        { "r8k.flac", 1.0, 8000, 1, { "-c:a", "flac" } },
        { "r22k.flac", 1.7, 22050, 1, { "-c:a", "flac" } },
        { "r11k.flac", 1.0, 11025, 2, { "-c:a", "flac" } },
        { "r32k.flac", 1.0, 32000, 2, { "-c:a", "flac" } },
        { "six.flac", 1.0, 48000, 6, { "-c:a", "flac" } },
        { "language.flac", 1.0, 44100, 2, { "-c:a", "flac", "-metadata", "LANGUAGE=eng" } },
        { "cbr.mp3", 1.5, 44100, 2, QStringList { "-c:a", "libmp3lame", "-b:a", "128k" } + tags },
        { "vbr.mp3", 2.5, 44100, 2, { "-c:a", "libmp3lame", "-q:a", "4" } },
        { "noxing.mp3", 2.0, 22050, 1, { "-c:a", "libmp3lame", "-write_xing", "0" } },
        { "vbr-noxing.mp3", 3.0, 44100, 2, { "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0" } },
        { "id3v1.mp3", 1.0, 48000, 2,
            { "-c:a", "libmp3lame", "-write_id3v1", "1", "-metadata", "title=V1" } },
        { "aac.m4a", 1.5, 44100, 2, QStringList { "-c:a", "aac", "-b:a", "96k" } + tags },
        { "alac.m4a", 1.5, 44100, 2, { "-c:a", "alac" } },
        { "aac.mp4", 1.0, 48000, 1, { "-c:a", "aac" } },
        { "book.m4b", 1.0, 44100, 2, { "-c:a", "aac", "-f", "mp4" } },
        { "voice.opus", 1.5, 48000, 2, QStringList { "-c:a", "libopus", "-b:a", "64k" } + tags },
        { "mono.opus", 0.7, 24000, 1, { "-c:a", "libopus" } },
        { "music.ogg", 1.5, 44100, 2, QStringList { "-c:a", "libvorbis" } + tags },
        { "flac.oga", 1.0, 44100, 2, { "-c:a", "flac", "-f", "ogg" } },
        { "pcm16.wav", 1.0, 44100, 2, { "-c:a", "pcm_s16le" } },
        { "pcm24.wav", 1.0, 96000, 2, { "-c:a", "pcm_s24le" } },
        { "float.wav", 1.0, 48000, 1, { "-c:a", "pcm_f32le" } },
        { "sound.aiff", 1.0, 44100, 2, { "-c:a", "pcm_s16be" } },
        { "pack.wv", 1.0, 44100, 2, { "-c:a", "wavpack" } },
        { "true.tta", 1.0, 44100, 2, { "-c:a", "tta" } },
        { "dolby.ac3", 1.0, 48000, 2, { "-c:a", "ac3" } },
        { "layer2.mp2", 1.0, 48000, 2, { "-c:a", "mp2" } },
        { "stream.aac", 1.0, 44100, 2, { "-c:a", "aac", "-f", "adts" } },
        { "audio.mka", 1.0, 44100, 2, { "-c:a", "flac", "-metadata:s:a:0", "language=ger" } },
    };
    QStringList paths;
    for (const Made& m : made) {
        const QString path = d + "/" + m.name;
        if (testutil::makeTone(path, m.seconds, m.args, m.rate, m.channels))
            paths << path;
        else
            ADD_FAILURE() << "ffmpeg could not make " << m.name;
    }
    // A cover picture, and tags in front of and behind the audio, which the library treats apart.
    const QString pictured = d + "/pictured.flac";
    if (ffmpeg({ "-f", "lavfi", "-i", "sine=d=1", "-i", cover, "-map", "0", "-map", "1", "-c:a", "flac",
            "-c:v", "copy", "-disposition:v", "attached_pic", pictured }))
        paths << pictured;
    const QByteArray flac = testutil::readFile(d + "/plain.flac");
    ASSERT_FALSE(flac.isEmpty());
    const QByteArray frame
        = QByteArray("TIT2") + QByteArray::fromHex("00000005") + QByteArray(2, 0) + "\x03Pre";
    const QByteArray id3
        = QByteArray("ID3") + QByteArray::fromHex("030000") + syncsafe(quint32(frame.size())) + frame;
    QByteArray v1(128, 0);
    v1.replace(0, 4, "TAGx");
    const struct {
        const char* name;
        QByteArray bytes;
    } edited[] = {
        { "id3v2-prefix.flac", id3 + flac },
        { "id3v1-suffix.flac", flac + v1 },
        { "junk-suffix.flac", flac + QByteArray(300, 'j') },
    };
    for (const auto& e : edited) {
        ASSERT_TRUE(testutil::writeFile(d + "/" + e.name, e.bytes));
        paths << d + "/" + e.name;
    }
    // MP4 with video, and video with two audio streams.
    const QString movie = d + "/movie.mp4";
    if (ffmpeg({ "-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=10", "-f", "lavfi", "-i", "sine=d=2", "-map",
            "0", "-map", "1", "-c:v", "mpeg4", "-c:a", "aac", movie }))
        paths << movie;
    const QString video = d + "/two.mkv";
    if (ffmpeg({ "-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=10", "-f", "lavfi", "-i", "sine=d=2", "-f",
            "lavfi", "-i", "sine=f=880:d=2", "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a:0",
            "aac", "-c:a:1", "ac3", video }))
        paths << video;

    const int own = expectSameEntries(paths);
    EXPECT_GT(own, 5);
    EXPECT_TRUE(OwnStreamFacts(d + "/plain.flac").has_value());
    EXPECT_TRUE(OwnStreamFacts(d + "/junk-suffix.flac").has_value());
    // Left to the library: a language field, tags the library takes out of the stream's size.
    EXPECT_FALSE(OwnStreamFacts(d + "/language.flac").has_value());
    EXPECT_FALSE(OwnStreamFacts(d + "/id3v1-suffix.flac").has_value());
    EXPECT_FALSE(OwnStreamFacts(d + "/id3v2-prefix.flac").has_value());
}

// Sizes, rates, channel counts, bit depths and durations that the generated files do not reach,
// including the edges where the library's texts change form, in FLAC headers over sparse files.
TEST_F(IntakeSpeedupsTest, FlacHeaderSweepIsDescribedTheSame)
{
    const QString d = m_tmp.path() + "/sweep";
    QDir().mkpath(d);
    const quint32 rates[] = { 1, 7999, 8000, 9999, 10000, 10001, 11025, 12000, 16000, 22050, 24000, 32000,
        37800, 44056, 44100, 47250, 48000, 50000, 64000, 88200, 96000, 99999, 100000, 100001, 176400, 192000,
        352800, 384000, 655350, 705600, 1000000, 1048575 };
    const quint64 sizes[]
        = { 1023, 1024, 1075, 10239, 10240, 10291, 102348, 102400, 1023487, 1023999, 1024000, 1048575,
              1048576, 10485759, 10485760, 104857599, 104857600, 1073741823, 1073741824, 5000000000ull };
    QRandomGenerator random(27);
    QStringList paths;
    int n = 0;
    for (const quint32 rate : rates) {
        for (int k = 0; k < 3; ++k) {
            const quint64 size = sizes[random.bounded(int(std::size(sizes)))];
            const int channels = 1 + random.bounded(8);
            const int bits = 4 + random.bounded(29);
            // Durations from a few milliseconds to hours, some of them whole seconds.
            const quint64 ms = k == 0 ? 1000 * (1 + random.bounded(600)) : 1 + random.bounded(7200000);
            const quint64 samples
                = ms * rate / 1000 + quint64(random.bounded(int(std::max<quint32>(rate / 1000, 1))));
            const QString path = d + QString("/s%1.flac").arg(n++);
            if (writeFlacHeaders(path, rate, channels, bits, samples, size))
                paths << path;
        }
    }
    // Bit rates at the edges of their texts: a stream of exactly so many bytes per second.
    const quint64 bitrates[] = { 9999, 10000, 10001, 10008, 99992, 100000, 100008, 1411200, 9999992, 10000000,
        10000008, 99999992, 100000000, 100000008 };
    for (const quint64 b : bitrates) {
        const QString path = d + QString("/b%1.flac").arg(b);
        // Ten seconds at 44.1 kHz; the metadata (4 + 38 + 20 bytes) is not part of the stream.
        if (writeFlacHeaders(path, 44100, 2, 16, 441000, 62 + b * 10 / 8))
            paths << path;
    }
    const QString language = d + "/lang.flac";
    ASSERT_TRUE(writeFlacHeaders(language, 44100, 2, 16, 44100, 100000, "language=fre"));
    paths << language;
    const QString other = d + "/other.flac";
    ASSERT_TRUE(writeFlacHeaders(other, 44100, 2, 16, 44100, 100000, "TITLE=Same"));
    paths << other;

    const int own = expectSameEntries(paths);
    EXPECT_GT(own, paths.size() / 2) << own << " of " << paths.size();
    EXPECT_FALSE(OwnStreamFacts(language).has_value());
    EXPECT_TRUE(OwnStreamFacts(other).has_value());
}
