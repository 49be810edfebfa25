// A real CUE sheet over a real FLAC file made at test time: the track ranges the parser gives must
// match the sheet and the file's duration as ffprobe reads it, and cutting by them must give
// pieces of those lengths.
#include "core/cuesplitter.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Asks ffprobe for the container's duration in seconds and rounds it to whole milliseconds. It
// returns -1 when ffprobe fails or prints something that is not a number, and the callers'
// ASSERT_EQ on the total then fails with that value.
qint64 probeDurationMs(const QString& path)
{
    const auto r = testutil::run("ffprobe",
        { "-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
            path });
    bool ok = false;
    const double seconds = QString::fromLatin1(r.out).trimmed().toDouble(&ok);
    // llround rather than truncation, so a reading such as 11.9995 s gives 12000 and not 11999.
    return r.exitCode == 0 && ok ? std::llround(seconds * 1000.0) : -1;
}

// CUE times are mm:ss:ff with 75 frames to the second. Track 2's INDEX 00 marks its pregap and
// INDEX 01 its start. The expected ranges below show that INDEX 01 sets each boundary, so the
// pregap stays in track 1. The FILE line spells the name "Tone.FLAC", while the file made on disk
// is "tone.flac".
const QByteArray kSheet = "REM GENRE Test\r\n"
                          "PERFORMER \"Tester\"\r\n"
                          "TITLE \"Tone Album\"\r\n"
                          "FILE \"Tone.FLAC\" WAVE\r\n"
                          "  TRACK 01 AUDIO\r\n"
                          "    TITLE \"First\"\r\n"
                          "    INDEX 01 00:00:00\r\n"
                          "  TRACK 02 AUDIO\r\n"
                          "    TITLE \"Second\"\r\n"
                          "    INDEX 00 00:04:00\r\n"
                          "    INDEX 01 00:04:37\r\n"
                          "  TRACK 03 AUDIO\r\n"
                          "    TITLE \"Third\"\r\n"
                          "    INDEX 01 00:09:12\r\n";

} // namespace

TEST(CueReal, TracksOfARealFlac)
{
    if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    QTemporaryDir tmp;
    const QString flac = tmp.path() + "/tone.flac";
    ASSERT_TRUE(testutil::makeTone(flac, 12.0, { "-c:a", "flac" }));
    ASSERT_TRUE(testutil::writeFile(tmp.path() + "/album.cue", kSheet));

    TCueSplitter cue(tmp.path() + "/album.cue");
    const QString audio = cue.AudioFilePath();
    EXPECT_EQ(audio, flac); // found although the sheet spells it otherwise
    const qint64 total = probeDurationMs(audio);
    ASSERT_EQ(total, 12000);
    // The total is set before Parse. Track 3's end of 12000 comes from it, and the second test
    // shows Parse also checks track starts against it.
    cue.SetTotalDurationMs(qint32(total));
    cue.Parse();
    ASSERT_EQ(cue.ErrorCode(), 0) << cue.ErrorMessage().toStdString();
    ASSERT_EQ(cue.TrackCount(), 3);

    // The worked numbers: 00:04:37 is 4000 + 37 × 1000 / 75 = 4493.3, which gives 4493. 00:09:12
    // is 9000 + 12 × 1000 / 75 = 9160.
    const struct {
        const char* title;
        qint32 start, end;
    } expected[] = {
        { "First", 0, 4493 }, // 37 frames are 493 ms
        { "Second", 4493, 9160 }, // 12 frames are 160 ms
        { "Third", 9160, 12000 },
    };
    // The durations must add up to the file's length, so the tracks leave no gap and do not
    // overlap.
    qint64 sum = 0;
    for (int i = 0; i < 3; ++i) {
        const TCueTrackInfo& t = cue.Tracks()[i];
        EXPECT_EQ(t.Tag.Title, expected[i].title);
        EXPECT_EQ(t.Tag.Performer, "Tester");
        EXPECT_EQ(t.Tag.Album, "Tone Album");
        EXPECT_EQ(t.StartMs, expected[i].start);
        EXPECT_EQ(t.EndMs, expected[i].end);
        EXPECT_EQ(t.DurationMs, expected[i].end - expected[i].start);
        sum += t.DurationMs;
    }
    EXPECT_EQ(sum, total);
    EXPECT_EQ(cue.Tracks().last().EndMs, total);

    // Cut each track as the pipeline does and measure the piece.
    for (int i = 0; i < 3; ++i) {
        const TCueTrackInfo& t = cue.Tracks()[i];
        const QString piece = tmp.path() + QString("/piece%1.wav").arg(i);
        // The seek and length are passed as seconds with three decimals, for example 4493 ms
        // becomes "4.493". With -ss after -i, ffmpeg decodes up to that point and discards the
        // output until it is reached.
        const auto r = testutil::run("ffmpeg",
            { "-nostdin", "-v", "error", "-y", "-i", audio, "-ss",
                QString::number(t.StartMs / 1000.0, 'f', 3), "-t",
                QString::number(t.DurationMs / 1000.0, 'f', 3), piece });
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The cut piece may differ from the track's duration by up to 25 ms either way.
        EXPECT_NEAR(probeDurationMs(piece), t.DurationMs, 25) << i;
    }
}

// The same sheet over an 8-second file: track 3 begins at 9160 ms, beyond the 8000 ms the file
// holds.
TEST(CueReal, SheetLongerThanItsFile)
{
    if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg/ffprobe not installed";
    QTemporaryDir tmp;
    const QString flac = tmp.path() + "/tone.flac";
    ASSERT_TRUE(testutil::makeTone(flac, 8.0, { "-c:a", "flac" }));
    ASSERT_TRUE(testutil::writeFile(tmp.path() + "/album.cue", kSheet));
    TCueSplitter cue(tmp.path() + "/album.cue");
    const qint64 total = probeDurationMs(cue.AudioFilePath());
    ASSERT_EQ(total, 8000);
    cue.SetTotalDurationMs(qint32(total));
    cue.Parse();
    EXPECT_EQ(cue.ErrorCode(), CueError::BadRange); // track 3 would start after the end of the file
    EXPECT_TRUE(cue.ErrorMessage().contains("track 3")) << cue.ErrorMessage().toStdString();
}
