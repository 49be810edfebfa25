// Console progress readers: the shared routines, every reader on its documented lines and edge cases,
// the choice of reader for every backend kind, and lines captured from the real tools.
#include "core/outputparsers.h"

#include <gtest/gtest.h>
#include <limits>

using namespace OutputParsers;
using ET = TEncoderType;

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();

struct LineCase {
    ET type;
    const char* line;
    const char* argument;
    int expected;
};

std::string describe(const LineCase& c)
{
    return encoderTypeName(c.type).toStdString() + " \"" + c.line + "\" arg \"" + c.argument + "\"";
}

void expectAll(const std::vector<LineCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(ParseProgress(c.type, QString::fromUtf8(c.line), QString::fromUtf8(c.argument)), c.expected)
            << describe(c);
}

} // namespace

TEST(ParserRoutines, IsDigits)
{
    EXPECT_TRUE(IsDigits("0"));
    EXPECT_TRUE(IsDigits("0123456789"));
    for (const char* text : { "", " 1", "1 ", "+1", "-1", "1.0", "1a", "\xd9\xa3" /* Arabic-Indic 3 */ })
        EXPECT_FALSE(IsDigits(QString::fromUtf8(text))) << text;
}

TEST(ParserRoutines, HMSToSeconds)
{
    const struct {
        const char* text;
        qint64 seconds;
    } cases[] = {
        { "00:01:23", 83 },
        { "01:02:05", 3725 },
        { "00:0a:10", 10 }, // a part with a non-digit counts 0
        { "-0:00:05", 5 },
        { "12::3456", 12 * 3600 + 3456 }, // empty parts count
        { "999999::", 999999LL * 3600 }, // beyond 32 bits
        { "0:01:23", 0 }, // 7 characters
        { "00:01:23.", 0 }, // 9 characters
        { "", 0 },
        { "00-01-23", 0 }, // one part
        { "0:0:0:00", 0 }, // four parts
        { "::::::::", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HMSToSeconds(c.text), c.seconds) << c.text;
}

TEST(ParserRoutines, Ratio)
{
    const struct {
        qint64 seconds;
        const char* argument;
        int expected;
    } cases[] = {
        { 83, "166", 50 },
        { 83, "0166", 50 },
        { 1, "3", 33 }, // fraction dropped
        { 180, "120", 150 }, // beyond the duration
        { 83, "0", 0 },
        { 83, "", 0 },
        { 83, "+166", 0 },
        { 83, "-166", 0 },
        { 83, " 166", 0 },
        { 83, "16.6", 0 },
        { 0, "166", 0 },
        { 83, "99999999999999999999999", 0 }, // too long to be a number
        { 999999LL * 3600, "1", kIntMax }, // capped, not wrapped
        { std::numeric_limits<qint64>::max(), "9223372036854775807", 100 },
        { std::numeric_limits<qint64>::max() - 1, "9223372036854775807", 99 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ratio(c.seconds, c.argument), c.expected) << c.seconds << " / " << c.argument;
}

TEST(ParserRoutines, ReadInteger)
{
    EXPECT_EQ(ReadInteger("45"), 45);
    EXPECT_EQ(ReadInteger("   5"), 5);
    EXPECT_EQ(ReadInteger("007"), 7);
    EXPECT_EQ(ReadInteger("-5"), -5);
    EXPECT_EQ(ReadInteger("+5"), 5);
    EXPECT_EQ(ReadInteger("2147483647"), kIntMax);
    EXPECT_EQ(ReadInteger("-2147483648"), std::numeric_limits<int>::min());
    for (const char* text : { "", "   ", "45 ", "4 5", "- 5", "45.3", "0x10", "$10", "2147483648",
             "99999999999999999999999", "\t45" })
        EXPECT_EQ(ReadInteger(text), std::nullopt) << text;
}

TEST(ParserRoutines, TrimConsoleLineDropsBlanksAndControlCharacters)
{
    EXPECT_EQ(TrimConsoleLine(QString::fromLatin1(" \t\r\x01[45.3%] x \x1b\n")), "[45.3%] x");
    EXPECT_EQ(TrimConsoleLine("  "), "");
    // A no-break space is not a blank here.
    EXPECT_EQ(TrimConsoleLine(QString::fromUtf8("\xc2\xa0x")), QString::fromUtf8("\xc2\xa0x"));
}

TEST(OutputParsers, FFMpegTime)
{
    expectAll({
        { ET::etFFMpeg, "size=  1024kB time=00:01:23.45 bitrate= 128.0kbits/s", "166", 50 },
        { ET::etFFMpeg, "size=  2048kB time=00:03:00.00 bitrate= 128.0kbits/s", "120", 150 },
        { ET::etFFMpeg, "size=  1024kB time=00:0a:10.00 bitrate= 128.0kbits/s", "100", 10 },
        { ET::etFFMpeg, "time=00:01:23.45 bitrate=", "166", 50 },
        { ET::etFFMpeg, "time=  00:01:23.45   bitrate=", "166", 50 }, // blanks around the time
        { ET::etFFMpeg, "size=       0kB time=N/A bitrate=N/A speed=N/A", "166", 0 },
        // The time is cut at 8 characters and each part counts alone: "0:01:23." is 0 h, 1 min and
        // a part that is not digits.
        { ET::etFFMpeg, "size=  1024kB time=0:01:23.45 bitrate= 128.0kbits/s", "166", 36 },
        { ET::etFFMpeg, "size=  1024kB time=1:23 bitrate= 128.0kbits/s", "166", 0 },
        { ET::etFFMpeg, "size=  1024kB time=-00:00:00.02 bitrate= 128.0kbits/s", "166", 0 },
        // Cuts come from the first "time=" and the first "bitrate=": with either missing or out of
        // order nothing is read.
        { ET::etFFMpeg, "size=  1024kB time=00:01:23.45", "166", 0 },
        { ET::etFFMpeg, "size=  1024kB bitrate= 128.0kbits/s", "166", 0 },
        { ET::etFFMpeg, "bitrate= 128.0kbits/s time=00:01:23.45", "166", 0 },
        { ET::etFFMpeg, "00:01:23 bitrate=", "166", 0 },
    });
}

TEST(OutputParsers, DurationArgumentOfZeroEmptyOrSignedGivesZero)
{
    const std::pair<ET, const char*> lines[] = {
        { ET::etFFMpeg, "size=  1024kB time=00:01:23.45 bitrate= 128.0kbits/s" },
        { ET::etOpus, "[|] 00:01:23.45 16.3x realtime" },
        { ET::etNeroAAC, "Processed 83 seconds..." },
    };
    for (const auto& [type, line] : lines) {
        EXPECT_EQ(ParseProgress(type, line, "166"), 50) << line;
        for (const char* argument : { "0", "", "+166", "-166", "1 66", "abc" })
            EXPECT_EQ(ParseProgress(type, line, argument), 0) << line << " / " << argument;
    }
}

TEST(OutputParsers, BracketedDecimalPercent)
{
    for (const ET type : { ET::etQAAC, ET::etOgg })
        expectAll({
            { type, "[45.3%] 0:12.345/3:00.000", "1", 45 },
            { type, "[100.0%]", "1", 100 },
            { type, "[ 5.2%]", "1", 5 },
            { type, "[  0.2%] [ 0m23s remaining] |", "1", 0 },
            // LastLine is trimmed, so leading blanks or a tab do not hide the "[".
            { type, "   [45.3%] 0:12.345/3:00.000", "1", 45 },
            { type, "\t[45.3%] 0:12.345/3:00.000", "1", 45 },
            { type, "x [45.3%]", "1", 0 },
            { type, "[45.3%", "1", 0 },
            { type, "[5%]", "1", 0 }, // shorter than the four characters that are cut
            { type, "[4a.3%]", "1", 0 },
            { type, "[99999999999.0%]", "1", 0 },
        });
}

TEST(OutputParsers, BracketedWholePercentAndItsOutputNote)
{
    const struct {
        const char* line;
        int expected;
        QStringList output;
    } cases[] = {
        { "[45%] 00:12.345/03:00.000", 45, {} }, { "[100%] 03:00.000/03:00.000", 100, {} },
        { "[ 7%]", 7, {} }, { "[abc%]", 0, { "abc" } }, { "[45.5%]", 0, { "45.5" } },
        { "[45%", 0, { "" } }, // no "%]": nothing to read
        { "45%]", 0, {} }, // not a bracketed line
    };
    for (const auto& c : cases) {
        TParserNotes notes;
        EXPECT_EQ(ParseProgress(ET::etFDKAAC, c.line, "1", &notes), c.expected) << c.line;
        EXPECT_EQ(notes.OutputLines, c.output) << c.line;
        EXPECT_TRUE(notes.DebugLines.isEmpty());
    }
    EXPECT_EQ(ParseBracketedWholePercent("[abc%]"), 0); // no notes wanted
}

TEST(OutputParsers, Sox)
{
    expectAll({
        { ET::etSox, "In:45.3% 00:01:14.58 [00:01:30.42] Out:3.28M [ -====|====- ] Hd:0.0 Clip:0", "1", 45 },
        { ET::etSox, "In:100%  00:10:00.00 [00:00:00.00] Out:26.5M", "1", 100 },
        { ET::etSox, "In:0.00% 00:00:00.00 [00:10:00.00] Out:0", "1", 0 },
        { ET::etSox, "In:9.18% 00:00:55.08 [00:09:04.92] Out:0", "1", 9 },
        { ET::etSox, "In:", "1", 0 },
        { ET::etSox, "In:abc", "1", 0 },
        { ET::etSox, "In:99999999999%", "1", 0 },
        // Lines without "In:" keep the column rule: characters 3 to 5, then 3 and 4.
        { ET::etSox, "x 100", "1", 100 },
        { ET::etSox, "x 45.3%", "1", 45 },
        { ET::etSox, "x 4", "1", 4 },
        { ET::etSox, "x 4.5%", "1", 0 },
        { ET::etSox, "Done.", "1", 0 },
        { ET::etSox, "in:45.3%", "1", 0 },
    });
}

TEST(OutputParsers, ParenthesisedAndColonPercent)
{
    expectAll({
        { ET::etLAME, "1234/5678 (22%)|", "1", 22 },
        { ET::etLAME, "100/22970  ( 0%)|", "1", 0 },
        { ET::etLAME, "(1 2%)", "1", 12 }, // every blank is removed
        { ET::etLAME, "45% done", "1", 45 }, // no "(": everything before the "%"
        { ET::etLAME, "(abc%)", "1", 0 },
        { ET::etLAME, "%) (45", "1", 0 },
        { ET::etLAME, "(45)", "1", 0 },
        { ET::etLAME, "(99999999999%)", "1", 0 },
        { ET::etFLAC, "x.wav: 51% complete, ratio=0.078", "1", 51 },
        { ET::etFLAC, "x.wav:  5% complete, ratio=0.078", "1", 5 },
        { ET::etFLAC, "C:\\music\\x.wav: 51% complete, ratio=0.078", "1", 0 }, // first colon is the drive's
        { ET::etFLAC, "x.wav: Verify OK, wrote 8273313 bytes, ratio=0.078", "1", 0 },
        { ET::etFLAC, "x.wav: 5a% complete", "1", 0 },
    });
}

TEST(OutputParsers, ProgressPrefix)
{
    expectAll({
        { ET::etFHGAAC, "Progress: 45%", "1", 45 },
        { ET::etFHGAAC, "Progress:45%", "1", 45 },
        { ET::etFHGAAC, "Progress: 100 %", "1", 100 },
        { ET::etFHGAAC, "Progress:", "1", 0 },
        { ET::etFHGAAC, "progress: 45%", "1", 0 },
        { ET::etFHGAAC, "Progress : 45%", "1", 0 },
        { ET::etFHGAAC, "Progress: 45.3%", "1", 0 },
        { ET::etFHGAAC, "x Progress: 45%", "1", 0 },
    });
}

TEST(OutputParsers, OpusencTime)
{
    expectAll({
        { ET::etOpus, "[|] 00:01:23.45 16.3x realtime", "166", 50 },
        { ET::etOpus, "[|] 15% 00:01:31.48 45.7x realtime, 133.1 kbit/s", "600", 15 }, // file input
        { ET::etOpus, "[/] 100% 00:10:00.00 45.7x realtime", "1", 100 },
        { ET::etOpus, "[/] 00:03:00.00 16.3x realtime", "120", 150 },
        { ET::etOpus, "[|] 00:0a:10.00 16.3x realtime", "100", 10 },
        { ET::etOpus, "00:01:23.45", "166", 50 }, // no "]": from the start
        { ET::etOpus, "[|] 0:01:23.45 16.3x realtime", "166", 0 },
        { ET::etOpus, "[|] 00:01:23 16.3x realtime", "166", 0 }, // the first "." is in "16.3x"
        { ET::etOpus, ". [|] 00:01:23.45", "166", 0 },
    });
}

TEST(OutputParsers, LeadingPercent)
{
    expectAll({
        { ET::etMPC, "45.2% done", "1", 45 },
        { ET::etMPC, "100.0%", "1", 100 },
        { ET::etMPC, "5.2%", "1", 0 },
        { ET::etMPC, "12 kbps", "1", 0 }, // three characters that are digits without blanks but not 100
        { ET::etMPC, "1 2.0", "1", 0 },
        { ET::etMPC, "-.-    -.- kbps", "1", 0 },
        { ET::etMPC, "%|avg.bitrate| speed", "1", 0 },
    });
}

TEST(OutputParsers, FixedColumn)
{
    for (const ET type : { ET::etAPE, ET::etTTA })
        expectAll({
            { type, "Progress:100.0%", "1", 100 },
            { type, "Progress:045.3%", "1", 45 },
            { type, "123456789999", "1", 999 },
            { type, "Progress: 45.3%", "1", 0 }, // a blank inside the column
            { type, "Progress:4", "1", 4 },
            { type, "Progress:", "1", 0 },
        });
}

TEST(OutputParsers, DotCounter)
{
    expectAll({
        { ET::etTAK, "x.wav .....", "1", 50 }, { ET::etTAK, "x.wav . . . . . . . . . .", "1", 100 },
        { ET::etTAK, "x.wav", "1", 0 }, { ET::etTAK, "x.wav abc", "1", 0 },
        { ET::etTAK, "ab...", "1", 30 }, // no "wav": from character 3
        { ET::etTAK, "a.WAV ..", "1", 20 }, // "wav" is case-sensitive: from character 3
        { ET::etTAK, "wav.wav ....", "1", 50 }, // after the first "wav"
    });
}

TEST(OutputParsers, ProcessedSeconds)
{
    expectAll({
        { ET::etNeroAAC, "Processed 83 seconds...", "166", 50 },
        { ET::etNeroAAC, "Processed 180 seconds...", "120", 150 },
        { ET::etNeroAAC, "Processed 83", "166", 50 },
        { ET::etNeroAAC, "Processed abc seconds...", "166", 0 },
        { ET::etNeroAAC, "processed 83 seconds...", "166", 0 },
        { ET::etNeroAAC, "Processed 8 3 seconds...", "166", 0 },
        { ET::etNeroAAC, "Processed 99999999999 seconds...", "166", 0 },
    });
}

TEST(OutputParsers, WMAEncodePercent)
{
    expectAll({
        { ET::etWMA, "Start encoding... 45%", "1", 45 },
        { ET::etWMA, "START ENCODING...45%", "1", 45 },
        { ET::etWMA, "45%", "1", 45 },
        { ET::etWMA, "Start encoding...", "1", 0 },
        { ET::etWMA, "4 5%", "1", 0 },
        { ET::etWMA, "45.3%", "1", 0 },
    });
}

TEST(OutputParsers, LossyWAVProgress)
{
    expectAll({
        { ET::etLossyWAV, "Progress  : 45.3%", "1", 45 },
        { ET::etLossyWAV, "Progress  :100.0%", "1", 100 },
        { ET::etLossyWAV, "Progress  :  5.2%", "1", 5 },
        { ET::etLossyWAV, "Progress  : 5.2%", "1", 0 },
        { ET::etLossyWAV, "Progress : 45.3%", "1", 0 },
        { ET::etLossyWAV, "Progress  :", "1", 0 },
    });
}

TEST(OutputParsers, DcaencBracketAndItsDebugNotes)
{
    const struct {
        const char* line;
        int expected;
        const char* debug;
    } cases[] = {
        { "[45.3%]", 45, "45" },
        { "[100.0%]", 100, "100" },
        { "[ 5.2%]", 5, "5" },
        { "45.3%]", 45, "45" }, // no "[": from the start
        { "]45.3%[", 0, "dcaenc output index" },
        { "no brackets", 0, "dcaenc output index" },
        { "[45.3%", 0, "dcaenc output index" },
        { "[ab.c%]", 0, "dcaenc output not numeric" },
        { "[5]", 0, "dcaenc output not numeric" },
        { "[99999999999.0%]", 0, "dcaenc output not numeric" },
    };
    for (const auto& c : cases) {
        TParserNotes notes;
        EXPECT_EQ(ParseProgress(ET::etDCA, c.line, "1", &notes), c.expected) << c.line;
        EXPECT_EQ(notes.DebugLines, QStringList { c.debug }) << c.line;
        EXPECT_TRUE(notes.OutputLines.isEmpty());
    }
    TParserNotes notes;
    EXPECT_EQ(ParseDcaencBracket("", &notes), 0);
    EXPECT_EQ(notes.DebugLines, QStringList { "dcaenc output is too short" });
}

TEST(OutputParsers, EveryReaderGivesZeroForAnEmptyLine)
{
    for (int i = 0; i < kEncoderTypeCount; ++i) {
        TParserNotes notes;
        EXPECT_EQ(ParseProgress(static_cast<ET>(i), "", "166", &notes), 0) << i;
        EXPECT_EQ(ParseProgress(static_cast<ET>(i), " \t\r ", "166", &notes), 0) << i;
        EXPECT_EQ(RunParser(ParserForEncoderType(static_cast<ET>(i)), "", "166"), 0) << i;
        // An empty last line never reaches a reader, so no side texts either.
        EXPECT_TRUE(notes.OutputLines.isEmpty() && notes.DebugLines.isEmpty()) << i;
    }
}

TEST(OutputParsers, DispatchCoversEveryKind)
{
    using P = TOutputParser;
    const P expected[kEncoderTypeCount] = {
        P::BracketedWholePercent, // etFDKAAC
        P::FFMpegTime, // etFFMpegAAC
        P::ProgressPrefix, // etFHGAAC
        P::ProcessedSeconds, // etNeroAAC
        P::BracketedDecimalPercent, // etQAAC
        P::FFMpegTime, // etFFMpegAC3
        P::ParenthesisedPercent, // etLAME
        P::LeadingPercent, // etMPC
        P::BracketedDecimalPercent, // etOgg
        P::OpusencTime, // etOpus
        P::WMAEncodePercent, // etWMA
        P::FFMpegTime, // etFFmpegALAC
        P::ColonPercent, // etFLAC
        P::None, // etFLACCL
        P::FixedColumn, // etAPE
        P::DotCounter, // etTAK
        P::FixedColumn, // etTTA
        P::None, // etWavPack
        P::None, // etAIFF
        P::None, // etWAV
        P::DcaencBracket, // etDCA
        P::FFMpegTime, // etFFMpeg
        P::Sox, // etSox
        P::LossyWAVProgress, // etLossyWAV
        P::None, // etMarlet
        P::None, // etAACGain
        P::None, // etVorbisGain
        P::None, // etMP3Gain
        P::None, // etMetaFlac
        P::None, // etMPCGain
        P::None, // etWVGain
        P::None, // etLyricDownloader
        P::None, // etAtomicParsley
        P::None, // etQuillon
    };
    // A line each reader reads to a value of its own, so the wiring is checked and not just the
    // table: a kind must give exactly what its reader gives on every probe line.
    const char* probes[] = { "size=  1024kB time=00:01:23.45 bitrate= 128.0kbits/s",
        "[45.3%] 0:12.345/3:00.000", "[45%] 00:12.345/03:00.000", "In:37.3% 00:01:14.58", "1234/5678 (22%)|",
        "x.wav: 51% complete", "Progress: 64%", "[|] 00:02:00.45 16.3x realtime", "71.2  39.1 kbps",
        "Progress:088.1%", "x.wav ......", "Processed 83 seconds...", "Start encoding... 28%",
        "Progress  : 12.3%", "[93.0%]" };
    for (int i = 0; i < kEncoderTypeCount; ++i) {
        const auto type = static_cast<ET>(i);
        EXPECT_EQ(ParserForEncoderType(type), expected[i]) << encoderTypeName(type).toStdString();
        for (const char* probe : probes)
            EXPECT_EQ(ParseProgress(type, probe, "166"), RunParser(expected[i], probe, "166"))
                << encoderTypeName(type).toStdString() << " " << probe;
    }
    // Each probe line is read by its own reader (and the readers disagree on most of them).
    int nonZero = 0;
    for (const char* probe : probes)
        for (int i = 0; i < kEncoderTypeCount; ++i)
            nonZero += ParseProgress(static_cast<ET>(i), probe, "166") != 0;
    EXPECT_GE(nonZero, 15);
    for (const int outside : { -1, kEncoderTypeCount, 1000 }) {
        EXPECT_EQ(ParserForEncoderType(static_cast<ET>(outside)), P::None);
        EXPECT_EQ(ParseProgress(static_cast<ET>(outside), "[45.3%]", "166"), 0);
    }
}

// Console lines captured from the Debian 12 tools through a pipe (stderr merged), decoded as the slot's
// terminal does and trimmed: ffmpeg 5.1.9, sox 14.4.2, lame 3.100, flac 1.4.2, opusenc 0.2 (libopus 1.3.1),
// oggenc 1.4.2, mpcenc 1.30.1, wavpack 5.6.0, mp3gain, vorbisgain. The source was a 600 s (or 60 s) sine
// from ffmpeg's lavfi source, so the duration argument is "600" (or "60").
TEST(OutputParsers, RealToolLines)
{
    expectAll({
        // ffmpeg -y -i long.wav -c:a libmp3lame -b:a 128k out.mp3
        { ET::etFFMpeg, "size=    3840kB time=00:04:17.56 bitrate= 122.1kbits/s speed= 129x", "600", 42 },
        { ET::etFFMpeg, "size=    9376kB time=00:10:00.00 bitrate= 128.0kbits/s speed= 130x", "600", 100 },
        // ffmpeg -y -i long.wav -f wav dec.wav (the decode stage; bitrate above 1000 kbit/s has no blank)
        { ET::etFFMpeg, "size=  103359kB time=00:10:00.00 bitrate=1411.2kbits/s speed=2.87e+03x", "600",
            100 },
        { ET::etFFMpeg, "size=       4kB time=00:00:00.02 bitrate=1438.1kbits/s speed=N/A", "600", 0 },
        // ffmpeg AAC, AC3 and ALAC encodes of the 60 s file
        { ET::etFFMpegAAC, "size=     512kB time=00:00:28.72 bitrate= 146.0kbits/s speed=28.7x", "60", 46 },
        { ET::etFFMpegAAC, "size=       0kB time=00:00:00.00 bitrate=N/A speed=   0x", "60", 0 },
        { ET::etFFMpegAC3, "size=    1407kB time=00:01:00.00 bitrate= 192.0kbits/s speed= 377x", "60", 100 },
        { ET::etFFmpegALAC, "size=     996kB time=00:01:00.00 bitrate= 136.0kbits/s speed= 309x", "60", 100 },
        // sox long.wav -V6 --show-progress out.wav speed 1.5 (and sox -S)
        { ET::etSox, "In:60.3% 00:06:01.67 [00:03:58.33] Out:15.9M [     -|-     ]        Clip:0", "1", 60 },
        { ET::etSox, "In:9.18% 00:00:55.08 [00:09:04.92] Out:0     [      |      ]        Clip:0", "1", 9 },
        { ET::etSox, "In:100%  00:10:00.00 [00:00:00.00] Out:14.5M [!=====|=====!] Hd:0.0 Clip:25", "1",
            100 },
        { ET::etSox, "sox DBUG wav: Finished writing Wave file, 70560000 data bytes 17640000 samples", "1",
            0 },
        // lame --cbr -b 128 --nohist  -q 2  long.wav -o out.mp3
        { ET::etLAME, "1000/22970  ( 4%)|    0:00/    0:07|    0:00/    0:07|   78.403x|    0:07", "1", 4 },
        { ET::etLAME, "2200/22970  (10%)|    0:00/    0:07|    0:00/    0:07|   78.183x|    0:06", "1", 10 },
        { ET::etLAME, "Frame          |  CPU time/estim | REAL time/estim | play/CPU |    ETA", "1", 0 },
        // flac -5 --verify  /tmp/cap/long.wav -o out.flac (it prints the name without the folder)
        { ET::etFLAC, "long.wav: 51% complete, ratio=0.078", "1", 51 },
        { ET::etFLAC, "long.wav: Verify OK, wrote 8273313 bytes, ratio=0.078", "1", 0 },
        // opusenc reading a WAV stream of unknown length from a pipe: the time form this reader expects
        { ET::etOpus, "[-] 00:02:04.74 62.4x realtime, 104.8 kbit/s", "600", 20 },
        // opusenc --vbr --comp 10 --bitrate 128 long.wav out.opus: reading a file it puts a percentage
        // before the time, which the reader takes as it stands.
        { ET::etOpus, "[|] 15% 00:01:31.48 45.7x realtime, 133.1 kbit/s", "600", 15 },
        { ET::etOpus, "[\\] 67% 00:06:47.44 45.3x realtime,   133 kbit/s", "600", 67 },
        // oggenc -q 5  long.wav -o out.ogg (a tab before the "[", dropped by the trim)
        { ET::etOgg, "\t[ 40.1%] [ 0m03s remaining] -", "1", 40 },
        { ET::etOgg, "[ 99.9%] [ 0m00s remaining] |", "1", 99 },
        { ET::etOgg, "[  0.2%] [ 0m23s remaining] |", "1", 0 },
        // mpcenc --quality 5 --unicode  long.wav out.mpc
        { ET::etMPC, "11.8   39.2 kbps 114.07x     1:10.7   10:00.0     0:00.6    0:05.2     0:04.6", "1",
            11 },
        { ET::etMPC, "100.0   39.1 kbps 104.99x    10:00.0   10:00.0     0:05.7    0:05.7", "1", 100 },
        { ET::etMPC, "0.0  251.2 kbps 47.93x     0:00.0   10:00.0     0:00.0    0:12.5     0:12.5", "1", 0 },
        // Kinds without a reader: their progress is never shown.
        { ET::etWavPack, "creating long.wv,  45% done...", "1", 0 },
        { ET::etMP3Gain, "43% of 960887 bytes analyzed", "1", 0 },
        { ET::etVorbisGain, "48% - out.ogg", "1", 0 },
    });
}
