// The intake's speed-ups leave every entry as MediaInfo alone makes it: the shared corpus, files of
// every format made at test time (MPEG audio and MP4 audio in many forms) and a sweep of hand-made
// FLAC headers are described with each
// speed-up on and with none, and the entries (with their rows and log lines) compared byte for
// byte as JSON.
#include "core/entryjson.h"
#include "engine/intake.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/mediainfotexts.h"
#include "engine/ownstreamfacts.h"
#include "engine/pipeline.h"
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
            const bool ownFormat = ext == "flac" || ext == "ogg" || ext == "opus" || ext == "mp3"
                || ext == "mp2" || IsQuickReadable(path);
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

// Noise (so that a variable bit rate varies; a different noise in each channel of a stereo file)
// of a length, rate and channel count as WAV or through the codec arguments.
bool makeNoise(const QString& path, double seconds, int rate, int channels, const QStringList& codec)
{
    QStringList args;
    for (int c = 0; c < channels; ++c)
        args << "-f"
             << "lavfi"
             << "-i" << QString("anoisesrc=d=%1:c=pink:a=0.3:r=%2:seed=%3").arg(seconds).arg(rate).arg(c + 1);
    if (channels > 1)
        args << "-filter_complex" << QString("amerge=inputs=%1").arg(channels);
    return ffmpeg(args + codec + QStringList { path });
}

// An APEv2 tag (header, items, footer) with one text item.
QByteArray apeTag(const QByteArray& key, const QByteArray& value)
{
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        for (int i = 0; i < 4; ++i)
            b[i] = char(v >> (8 * i));
        return b;
    };
    const QByteArray item = le32(quint32(value.size())) + le32(0) + key + QByteArray(1, 0) + value;
    auto frame = [&](quint32 flags) {
        return QByteArray("APETAGEX") + le32(2000) + le32(quint32(item.size() + 32)) + le32(1) + le32(flags)
            + QByteArray(8, 0);
    };
    return frame(0xA0000000u) + item + frame(0x80000000u);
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
    // A measured MPEG rate near a rate of the format's table is shown as that rate.
    EXPECT_EQ(MediaInfoMpegBitRate(125439), 125439u);
    EXPECT_EQ(MediaInfoMpegBitRate(125440), 128000u);
    EXPECT_EQ(MediaInfoMpegBitRate(130560), 128000u);
    EXPECT_EQ(MediaInfoMpegBitRate(144000), 144000u);
    EXPECT_EQ(MediaInfoMpegBitRate(7500), 8000u);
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
    // The job's planning reads MP4 files quickly: the same facts as with every frame parsed.
    for (const QString& path : paths) {
        if (!IsQuickReadable(path))
            continue;
        TFileEntry entry;
        entry.SourcePath = path;
        EXPECT_EQ(ReadSourceFacts(entry, true), ReadSourceFacts(entry, false)) << path.toStdString();
    }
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

// MPEG audio as lame and ffmpeg write it (constant, variable and average bit rates, with and
// without a Xing or Info header, every sampling rate of MPEG-1, 2 and 2.5, Layer II), with tags in
// front and behind, and damaged: each is described as the library describes it.
TEST_F(IntakeSpeedupsTest, MpegFilesAreDescribedTheSame)
{
    if (!testutil::haveProgram("lame"))
        GTEST_SKIP() << "lame missing";
    const QString d = m_tmp.path() + "/mpeg";
    QDir().mkpath(d);
    const QString cover = d + "/cover.jpg";
    ASSERT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "testsrc=s=96x96:d=1", "-frames:v", "1", cover }));

    struct Made {
        const char* name;
        double seconds;
        int rate;
        int channels;
        QStringList lame; ///< lame's arguments; empty for ffmpeg's
        QStringList ffmpeg = {};
    };
    const QList<Made> made = {
        { "cbr128.mp3", 3.7, 44100, 2, { "-b", "128" } },
        { "cbr320-48k.mp3", 2.0, 48000, 2, { "-b", "320" } },
        { "cbr32-32k-mono.mp3", 2.5, 32000, 1, { "-b", "32", "-m", "m" } },
        { "cbr8-8k.mp3", 3.0, 8000, 1, { "-b", "8" } },
        { "cbr64-22k.mp3", 1.3, 22050, 2, { "-b", "64" } },
        { "cbr24-11k.mp3", 2.2, 11025, 1, { "-b", "24" } },
        { "cbr40-12k.mp3", 2.2, 12000, 2, { "-b", "40" } },
        { "cbr160-long.mp3", 45.0, 44100, 2, { "-b", "160" } },
        { "v0.mp3", 4.0, 44100, 2, { "-V", "0" } },
        { "v2-long.mp3", 40.0, 44100, 2, { "-V", "2" } },
        { "v6-mono-22k.mp3", 3.3, 22050, 1, { "-V", "6" } },
        { "v5-24k.mp3", 2.0, 24000, 2, { "-V", "5" } },
        { "v9-8k.mp3", 2.8, 8000, 1, { "-V", "9" } },
        { "v4-16k.mp3", 1.9, 16000, 2, { "-V", "4" } },
        { "abr96-32k.mp3", 3.1, 32000, 2, { "--abr", "96" } },
        { "abr56-long.mp3", 30.0, 48000, 2, { "--abr", "56" } },
        // Average rates near the rate asked for (within 5 %: the text is the rate asked for) and
        // further from it (LAME asks for 64 kb/s at 8 kHz).
        { "abr96-8k.mp3", 12.0, 8000, 2, { "--abr", "96" } },
        { "abr96-16k.mp3", 3.7, 16000, 2, { "--abr", "96" } },
        { "short.mp3", 0.1, 44100, 2, { "-b", "128" } },
        { "noxing-cbr.mp3", 3.7, 44100, 2, { "-t", "-b", "128" } },
        { "noxing-cbr-16k.mp3", 5.0, 16000, 1, { "-t", "-b", "32" } },
        { "noxing-cbr-long.mp3", 40.0, 48000, 2, { "-t", "-b", "96" } },
        { "noxing-vbr.mp3", 3.0, 44100, 2, { "-t", "-V", "3" } },
        { "id3v2-padded.mp3", 2.0, 44100, 2,
            { "-V", "2", "--tt", "Title", "--ta", "Artist", "--add-id3v2", "--pad-id3v2" } },
        { "id3v2-cover.mp3", 2.0, 44100, 2, { "-b", "192", "--tt", "Title", "--ti", cover } },
        { "id3v1-only.mp3", 2.0, 48000, 2, { "-b", "112", "--tt", "Title", "--id3v1-only" } },
        { "id3v1-v2.mp3", 2.0, 44100, 2, { "-V", "4", "--tt", "Title", "--ty", "2001", "--add-id3v2" } },
        { "ff-cbr.mp3", 3.7, 44100, 2, {}, { "-c:a", "libmp3lame", "-b:a", "128k" } },
        { "ff-vbr.mp3", 3.7, 44100, 2, {}, { "-c:a", "libmp3lame", "-q:a", "4" } },
        { "ff-abr.mp3", 3.0, 48000, 2, {}, { "-c:a", "libmp3lame", "-b:a", "96k", "-abr", "1" } },
        { "ff-noxing.mp3", 2.0, 22050, 1, {}, { "-c:a", "libmp3lame", "-b:a", "48k", "-write_xing", "0" } },
        { "ff-vbr-noxing.mp3", 3.0, 44100, 2, {}, { "-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0" } },
        { "ff-id3v23.mp3", 2.0, 44100, 2, {},
            { "-c:a", "libmp3lame", "-b:a", "160k", "-id3v2_version", "3", "-metadata", "title=T" } },
        { "ff-id3v1.mp3", 2.0, 48000, 2, {},
            { "-c:a", "libmp3lame", "-b:a", "96k", "-write_id3v1", "1", "-metadata", "title=V1" } },
        { "ff-language.mp3", 2.0, 44100, 2, {},
            { "-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "language=eng" } },
        { "ff-long.mp3", 50.0, 44100, 2, {}, { "-c:a", "libmp3lame", "-q:a", "5" } },
        { "layer2.mp2", 2.0, 48000, 2, {}, { "-c:a", "mp2", "-b:a", "192k" } },
        { "layer2-24k.mp2", 2.0, 24000, 2, {}, { "-c:a", "mp2", "-b:a", "64k" } },
        { "layer2-mono.mp2", 2.0, 32000, 1, {}, { "-c:a", "mp2" } },
        { "layer2-long.mp2", 40.0, 44100, 2, {}, { "-c:a", "mp2", "-b:a", "128k" } },
    };
    QStringList paths;
    for (const Made& m : made) {
        const QString path = d + "/" + m.name;
        bool ok = false;
        if (m.lame.isEmpty()) {
            ok = makeNoise(path, m.seconds, m.rate, m.channels, m.ffmpeg);
        } else {
            const QString wav = d + "/source.wav";
            ok = makeNoise(wav, m.seconds, m.rate, m.channels, { "-c:a", "pcm_s16le" })
                && testutil::run("lame", QStringList { "--quiet" } + m.lame + QStringList { wav, path })
                        .exitCode
                    == 0;
        }
        if (ok)
            paths << path;
        else
            ADD_FAILURE() << "could not make " << m.name;
    }

    // Edited copies: tags behind the stream, bytes before and after it, a cut last frame.
    const QByteArray cbr = testutil::readFile(d + "/cbr128.mp3");
    const QByteArray vbr = testutil::readFile(d + "/v0.mp3");
    const QByteArray plain = testutil::readFile(d + "/noxing-cbr.mp3");
    ASSERT_FALSE(cbr.isEmpty() || vbr.isEmpty() || plain.isEmpty());
    QByteArray v1(128, 0);
    v1.replace(0, 7, "TAGBack");
    const QByteArray frame
        = QByteArray("TIT2") + QByteArray::fromHex("00000005") + QByteArray(2, 0) + "\x03Pre";
    const QByteArray id3 = QByteArray("ID3") + QByteArray::fromHex("030000")
        + syncsafe(quint32(frame.size() + 40)) + frame + QByteArray(40, 0);
    const QByteArray lyrics = QByteArray("LYRICSBEGIN") + "IND0000210" + "000021LYRICS200";
    // A VBRI header in the first frame, an Info header in the second (both after the side
    // information of MPEG-1 stereo), an APEv2 tag without its header.
    const qsizetype second = plain.indexOf(QByteArray::fromHex("fffb"), 300);
    ASSERT_GT(second, 300);
    QByteArray vbri = plain;
    vbri.replace(36, 6, QByteArray("VBRI") + QByteArray::fromHex("0001"));
    QByteArray infoLater = plain;
    infoLater.replace(second + 36, 4, "Info");
    const QByteArray ape = apeTag("Title", "Ape");
    const struct {
        const char* name;
        QByteArray bytes;
    } edited[] = {
        { "ape.mp3", cbr + apeTag("Title", "Ape") },
        { "ape-id3v1.mp3", vbr + apeTag("Artist", "Ape") + v1 },
        { "ape-noxing.mp3", plain + apeTag("Album", "Ape") + v1 },
        { "ape-language.mp3", cbr + apeTag("Language", "fre") },
        { "id3v2-made.mp3", id3 + plain },
        { "id3v2-vbr.mp3", id3 + vbr + v1 },
        { "id3v2-zeros.mp3", id3 + QByteArray(64, 0) + cbr },
        { "junk-before.mp3", QByteArray(100, 'j') + plain },
        { "junk-after.mp3", plain + QByteArray(300, 'j') },
        { "cut.mp3", plain.left(plain.size() - 100) },
        { "cut-xing.mp3", cbr.left(cbr.size() - 100) },
        { "lyrics.mp3", plain + lyrics + v1 },
        { "two-id3v1.mp3", plain + v1 + v1 },
        { "vbri.mp3", vbri },
        { "info-later.mp3", infoLater },
        { "ape-noheader.mp3", plain + ape.mid(32) },
    };
    for (const auto& e : edited) {
        ASSERT_TRUE(testutil::writeFile(d + "/" + e.name, e.bytes));
        paths << d + "/" + e.name;
    }

    const int own = expectSameEntries(paths);
    EXPECT_GT(own, paths.size() / 2) << own << " of " << paths.size();
    for (const char* name :
        { "cbr128.mp3", "v0.mp3", "abr96-32k.mp3", "noxing-cbr.mp3", "ff-cbr.mp3", "ff-vbr.mp3",
            "v2-long.mp3", "noxing-cbr-long.mp3", "id3v2-cover.mp3", "ape-id3v1.mp3", "layer2.mp2" })
        EXPECT_TRUE(OwnStreamFacts(d + "/" + name).has_value()) << name;
    // Left to the library: a variable rate without a Xing header, a language, damaged streams.
    for (const char* name :
        { "noxing-vbr.mp3", "ff-vbr-noxing.mp3", "ff-language.mp3", "ape-language.mp3", "junk-before.mp3",
            "junk-after.mp3", "cut.mp3", "lyrics.mp3", "vbri.mp3", "info-later.mp3", "ape-noheader.mp3" })
        EXPECT_FALSE(OwnStreamFacts(d + "/" + name).has_value()) << name;
}

// MP4 audio as ffmpeg writes it (AAC at many rates, bit rates and channel layouts, ALAC of 16 and 24
// bits), with the movie before and after the samples, tags and a cover, under each of its names,
// and in forms the file's own reader leaves to the library: a language, fragments, chapters, a
// QuickTime sample description, a channel layout of its own, damaged and empty files.
TEST_F(IntakeSpeedupsTest, Mp4FilesAreDescribedTheSame)
{
    const QString d = m_tmp.path() + "/mp4";
    QDir().mkpath(d);
    const QString cover = d + "/cover.jpg";
    ASSERT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "testsrc=s=96x96:d=1", "-frames:v", "1", cover }));
    const QStringList front { "-movflags", "+faststart" };
    const QStringList tags { "-metadata", "title=T", "-metadata", "artist=A", "-metadata", "album=Al" };

    struct Made {
        const char* name;
        double seconds;
        int rate;
        int channels;
        QStringList args;
    };
    const QList<Made> made = {
        { "aac96.m4a", 2.0, 44100, 2, QStringList { "-c:a", "aac", "-b:a", "96k" } + tags },
        { "aac128-front.m4a", 3.7, 44100, 2, QStringList { "-c:a", "aac", "-b:a", "128k" } + front },
        { "aac-8k-mono.m4a", 2.5, 8000, 1, { "-c:a", "aac" } },
        { "aac-11k.m4a", 1.234, 11025, 1, { "-c:a", "aac", "-b:a", "32k" } },
        { "aac-22k.m4a", 7.77, 22050, 2, { "-c:a", "aac", "-b:a", "48k" } },
        { "aac-32k.m4a", 2.5, 32000, 2, { "-c:a", "aac", "-b:a", "160k" } },
        { "aac-48k-320.m4a", 2.0, 48000, 2, { "-c:a", "aac", "-b:a", "320k" } },
        { "aac-64k.m4a", 1.0, 64000, 2, { "-c:a", "aac", "-b:a", "192k" } },
        { "aac-88k.m4a", 1.5, 88200, 1, { "-c:a", "aac", "-b:a", "256k" } },
        { "aac-96k.m4a", 0.5, 96000, 2, { "-c:a", "aac", "-b:a", "96k" } },
        { "aac-short.m4a", 0.03, 16000, 1, { "-c:a", "aac" } },
        { "aac-51.m4a", 2.0, 48000, 1, { "-c:a", "aac", "-af", "aformat=channel_layouts=5.1" } },
        { "aac-71.m4a", 1.0, 48000, 1, { "-c:a", "aac", "-af", "aformat=channel_layouts=7.1" } },
        { "aac-long.m4a", 31.0, 44100, 2, QStringList { "-c:a", "aac", "-b:a", "64k" } + front },
        { "aac-noedit.m4a", 2.3, 44100, 2, { "-c:a", "aac", "-use_editlist", "0" } },
        { "aac.mp4", 1.5, 48000, 1, { "-c:a", "aac" } },
        { "book.m4b", 2.0, 44100, 2, QStringList { "-c:a", "aac", "-f", "mp4" } + tags },
        { "ipod.m4a", 2.0, 44100, 2, { "-c:a", "aac", "-f", "ipod" } },
        { "alac16.m4a", 2.0, 44100, 2, { "-c:a", "alac", "-sample_fmt", "s16p" } },
        { "alac24.m4a", 2.5, 96000, 2, QStringList { "-c:a", "alac", "-sample_fmt", "s32p" } + front },
        { "alac-mono-11k.m4a", 2.5, 11025, 1, { "-c:a", "alac", "-sample_fmt", "s16p" } },
        { "alac-51.m4a", 1.0, 48000, 1,
            { "-c:a", "alac", "-sample_fmt", "s16p", "-af", "aformat=channel_layouts=5.1" } },
        { "alac.mp4", 1.0, 44100, 2, QStringList { "-c:a", "alac" } + tags },
        // Left to the library.
        { "language.m4a", 2.0, 44100, 2, { "-c:a", "aac", "-metadata:s:a:0", "language=eng" } },
        { "fragments.m4a", 2.0, 44100, 2, { "-c:a", "aac", "-movflags", "+frag_keyframe+empty_moov" } },
        { "quicktime.m4a", 2.0, 44100, 2, { "-c:a", "aac", "-f", "mov" } },
        { "quad.m4a", 1.0, 44100, 1, { "-c:a", "aac", "-af", "aformat=channel_layouts=quad" } },
        { "empty.m4a", 1.0, 44100, 2, { "-c:a", "aac", "-t", "0" } },
    };
    QStringList paths;
    for (const Made& m : made) {
        const QString path = d + "/" + m.name;
        if (makeNoise(path, m.seconds, m.rate, m.channels, m.args))
            paths << path;
        else
            ADD_FAILURE() << "could not make " << m.name;
    }
    // A cover and tags in the item list; the same audio moved into other files by ffmpeg; chapters.
    const QString pictured = d + "/pictured.m4a";
    ASSERT_TRUE(makeNoise(pictured, 2.3, 44100, 1,
        QStringList { "-i", cover, "-map", "0:a", "-map", "1", "-c:a", "aac", "-c:v", "copy",
            "-disposition:v", "attached_pic" }
            + tags));
    paths << pictured;
    for (const char* name : { "remuxed.mp4", "remuxed.m4b" }) {
        ASSERT_TRUE(ffmpeg({ "-i", pictured, "-map", "0:a", "-c", "copy", "-f", "mp4", d + "/" + name }));
        paths << d + "/" + name;
    }
    const QString chapters = d + "/chapters.txt";
    ASSERT_TRUE(testutil::writeFile(
        chapters, ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"));
    ASSERT_TRUE(ffmpeg({ "-i", d + "/aac96.m4a", "-i", chapters, "-map", "0", "-map_chapters", "1", "-c",
        "copy", d + "/chapters.m4a" }));
    paths << d + "/chapters.m4a";
    // Edited copies: bytes after the last atom, a file cut in its movie, a cut sample.
    const QByteArray end = testutil::readFile(d + "/aac96.m4a");
    const QByteArray front1 = testutil::readFile(d + "/aac128-front.m4a");
    ASSERT_FALSE(end.isEmpty() || front1.isEmpty());
    const struct {
        const char* name;
        QByteArray bytes;
    } edited[] = {
        { "junk-after.m4a", end + QByteArray(300, 'j') },
        { "cut-movie.m4a", end.left(end.size() - 100) },
        { "cut-samples.m4a", front1.left(front1.size() - 100) },
    };
    for (const auto& e : edited) {
        ASSERT_TRUE(testutil::writeFile(d + "/" + e.name, e.bytes));
        paths << d + "/" + e.name;
    }

    const int own = expectSameEntries(paths);
    EXPECT_GT(own, paths.size() / 2) << own << " of " << paths.size();
    // The job's planning reads these files quickly too: the same facts as with every frame parsed.
    for (const QString& path : paths) {
        TFileEntry entry;
        entry.SourcePath = path;
        const SourceFacts full = ReadSourceFacts(entry, false);
        EXPECT_EQ(ReadSourceFacts(entry, true), full) << path.toStdString();
        EXPECT_EQ(ReadSourceFacts(entry), full) << path.toStdString();
    }
    for (const char* name : { "aac96.m4a", "aac128-front.m4a", "aac-8k-mono.m4a", "aac-96k.m4a", "aac-51.m4a",
             "aac-long.m4a", "aac-noedit.m4a", "aac.mp4", "book.m4b", "alac16.m4a", "alac24.m4a",
             "alac-51.m4a", "pictured.m4a", "remuxed.mp4", "remuxed.m4b" })
        EXPECT_TRUE(OwnStreamFacts(d + "/" + name).has_value()) << name;
    for (const char* name : { "language.m4a", "fragments.m4a", "quicktime.m4a", "quad.m4a", "empty.m4a",
             "chapters.m4a", "junk-after.m4a", "cut-movie.m4a", "cut-samples.m4a" })
        EXPECT_FALSE(OwnStreamFacts(d + "/" + name).has_value()) << name;
}
