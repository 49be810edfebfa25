// The built-in ReplayGain scanner's pure parts: reading ffmpeg's ebur128 lines, gating the blocks of
// one track or an album, the texts written as tags, and the files passed from a slot to the album pass.
#include "core/replaygain.h"

#include <QStringList>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Captured from ffmpeg 5.1 (-af ebur128=peak=true:framelog=info) on a 0.6 s stereo tone.
const QStringList kCaptured = {
    "[Parsed_ebur128_0 @ 0x559278c7b200] t: 0.0999773  TARGET:-23 LUFS    M:-120.7 S:-120.7     I: -70.0 LUFS"
    "       LRA:   0.0 LU  FTPK: -38.1 -38.1 dBFS  TPK: -38.1 -38.1 dBFS",
    "[Parsed_ebur128_0 @ 0x559278c7b200] t: 0.399977   TARGET:-23 LUFS    M: -38.1 S:-120.7     I: -38.1 LUFS"
    "       LRA:   0.0 LU  FTPK: -38.1 -38.1 dBFS  TPK: -38.1 -38.1 dBFS",
    "[Parsed_ebur128_0 @ 0x559278c7b200] t: 0.499977   TARGET:-23 LUFS    M: -38.2 S:-120.7     I: -38.1 LUFS"
    "       LRA:   0.0 LU  FTPK: -38.1 -38.1 dBFS  TPK: -38.1 -38.1 dBFS",
    "size=N/A time=00:00:00.60 bitrate=N/A speed=48.5x",
    "[Parsed_ebur128_0 @ 0x5567ca8ac2c0] Summary:",
    "",
    "  Integrated loudness:",
    "    I:         -38.1 LUFS",
    "    Threshold: -48.1 LUFS",
    "",
    "  Loudness range:",
    "    LRA:        20.0 LU",
    "    Threshold: -58.1 LUFS",
    "    LRA low:   -58.1 LUFS",
    "    LRA high:  -38.1 LUFS",
    "",
    "  True peak:",
    "    Peak:      -38.0 dBFS",
};

LoudnessMeasurement parse(const QStringList& lines)
{
    TEbur128Parser p;
    for (const QString& l : lines)
        p.AddLine(l);
    return p.Result();
}

} // namespace

TEST(Ebur128Parser, ReadsBlocksSummaryAndPeak)
{
    TEbur128Parser p;
    for (const QString& l : kCaptured)
        p.AddLine(l);
    EXPECT_TRUE(p.Complete());
    const LoudnessMeasurement& m = p.Result();
    EXPECT_DOUBLE_EQ(m.IntegratedLufs, -38.1);
    EXPECT_DOUBLE_EQ(m.TruePeakDbfs, -38.0);
    ASSERT_EQ(m.Blocks.size(), 3);
    EXPECT_FLOAT_EQ(m.Blocks[0], -120.7f);
    EXPECT_FLOAT_EQ(m.Blocks[2], -38.2f);
    EXPECT_TRUE(m.Audible());
}

TEST(Ebur128Parser, IncompleteOrForeignOutput)
{
    // Cut before the peak, silence, a summary of another filter, garbage.
    EXPECT_FALSE(parse(kCaptured.mid(0, 10)).HasPeak);
    const LoudnessMeasurement silent = parse({ "t: 0.4 TARGET:-23 LUFS    M:-120.7 S:-120.7",
        "Summary:", "Integrated loudness:", "I: -70.0 LUFS", "True peak:", "Peak: -inf dBFS" });
    EXPECT_TRUE(silent.HasSummary && silent.HasPeak);
    EXPECT_FALSE(silent.Audible());
    EXPECT_EQ(PeakText(silent.TruePeakDbfs), "0.000000");
    // "Peak:" of a sample-peak section and an "I:" outside the integrated section are not taken.
    const LoudnessMeasurement other = parse({ "Summary:", "Sample peak:", "Peak: -1.0 dBFS",
        "Loudness range:", "I: -5 LUFS", "M: -1 TARGET:", "I: nan" });
    EXPECT_FALSE(other.HasPeak);
    EXPECT_FALSE(other.HasSummary);
    EXPECT_TRUE(other.Blocks.isEmpty());
    const LoudnessMeasurement junk
        = parse({ "TARGET: M:", "TARGET: M: 1e999", "TARGET: M: --", QString(5000, 'M') });
    EXPECT_TRUE(junk.Blocks.isEmpty());
}

TEST(Gating, TrackAndAlbum)
{
    // Steady blocks give their own loudness; silence and blocks under the relative gate do not count.
    const QList<float> steady(30, -20.0f);
    EXPECT_NEAR(*GatedLoudness(steady), -20.0, 1e-4);
    QList<float> withSilence = steady;
    withSilence << QList<float>(50, -120.7f) << QList<float>(10, -40.0f);
    EXPECT_NEAR(*GatedLoudness(withSilence), -20.0, 1e-4);
    EXPECT_FALSE(GatedLoudness(QList<float>(10, -120.7f)));
    EXPECT_FALSE(GatedLoudness(QList<float> {}));

    // Two tracks of equal length at -20 and -30 LUFS: the album is the mean of their energies
    // (-22.6 LUFS), not the mean of their loudness (-25).
    const QList<float> quiet(30, -30.0f);
    const double album = *GatedLoudness(QList<const QList<float>*> { &steady, &quiet });
    EXPECT_NEAR(album, -20.0 - 10 * std::log10(2.0 / 1.1), 1e-3);
    // A track 25 LU quieter falls under the album's relative gate.
    const QList<float> faint(30, -45.0f);
    EXPECT_NEAR(*GatedLoudness(QList<const QList<float>*> { &steady, &faint }), -20.0, 1e-3);
}

TEST(GainTexts, ReplayGainPeakAndR128)
{
    struct Case {
        double lufs;
        const char* gain;
        const char* r128;
    };
    for (const Case& c : { Case { -23.0, "+5.00 dB", "0" }, Case { -18.0, "+0.00 dB", "-1280" },
             Case { -17.996, "+0.00 dB", "-1281" }, Case { -9.55, "-8.45 dB", "-3443" },
             Case { 200.0, "-218.00 dB", "-32768" }, Case { -300.0, "+282.00 dB", "32767" } }) {
        EXPECT_EQ(ReplayGainText(c.lufs), c.gain) << c.lufs;
        EXPECT_EQ(R128GainText(c.lufs), c.r128) << c.lufs;
    }
    EXPECT_EQ(PeakText(-20.0), "0.100000");
    EXPECT_EQ(PeakText(0.0), "1.000000");
    EXPECT_EQ(PeakText(1.0), "1.122018"); // a lossy encoder's overshoot stays above 1
}

TEST(GainFiles, MeasurementRoundTripAndDamage)
{
    LoudnessMeasurement m;
    m.HasSummary = m.HasPeak = true;
    m.IntegratedLufs = -23.4;
    m.TruePeakDbfs = -1.2;
    m.Blocks = { -120.7f, -23.4f, -23.5f };
    const QByteArray text = MeasurementFileText(m);
    EXPECT_EQ(ParseMeasurementFile(text), m);
    for (const QByteArray& bad : { QByteArray(), QByteArray("ondrel-loudness 2\n"),
             text.left(text.size() - 7), QByteArray(text).replace("blocks 3", "blocks 99999999"),
             QByteArray(text).replace("-23.5", "x"), QByteArray(text).replace("peak -1.20", "peak nan") })
        EXPECT_FALSE(ParseMeasurementFile(bad)) << bad.toStdString();
}

TEST(GainFiles, AlbumListAndGroups)
{
    AlbumGainList list;
    list.IsAlbum = true;
    list.Members = { { 3, "ogg", "/music/a\tb.opus" }, { 12, "mp4", "/music/c.m4a" } };
    EXPECT_EQ(ParseAlbumList(AlbumListText(list)), list);
    const AlbumGainList damaged
        = ParseAlbumList("single\nx\tmp4\t/a\n-1\tmp4\t/b\n4\t\t/c\n5\tmp4\t\n6\tid3v2\t/d.mp3");
    EXPECT_FALSE(damaged.IsAlbum);
    ASSERT_EQ(damaged.Members.size(), 1);
    EXPECT_EQ(damaged.Members[0].FinalPath, "/d.mp3");

    // Same album and album artist share a group; no album is a group of its own.
    const QList<QList<int>> groups
        = AlbumGroups({ { "A", "X" }, { "", "X" }, { "A", "Y" }, { "A", "X" }, { "", "X" } });
    EXPECT_EQ(groups, (QList<QList<int>> { { 0, 3 }, { 1 }, { 2 }, { 4 } }));
}

TEST(GainTagType, EveryTargetWithTags)
{
    EXPECT_EQ(GainTagType(TEncoderType::etFFMpegAAC), "mp4");
    EXPECT_EQ(GainTagType(TEncoderType::etFFmpegALAC), "alac");
    EXPECT_EQ(GainTagType(TEncoderType::etOpus), "ogg");
    EXPECT_EQ(GainTagType(TEncoderType::etMPC), "apev2");
    EXPECT_EQ(GainTagType(TEncoderType::etTAK), "apev2");
    EXPECT_EQ(GainTagType(TEncoderType::etWMA), "wma");
    EXPECT_EQ(GainTagType(TEncoderType::etLAME), "id3v2");
    EXPECT_TRUE(GainTagType(TEncoderType::etWAV).isEmpty());
    EXPECT_TRUE(GainTagType(TEncoderType::etFFMpegAC3).isEmpty());
}
