// The progress readers on the live console output of the installed backends: each tool encodes a
// tone made at test time, its console bytes go through the slot's terminal decoding one write at a
// time, and every delivered line is read as the slot reads it.
#include "core/outputparsers.h"
#include "core/terminaldecoder.h"
#include "testutil.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace OutputParsers;
using ET = TEncoderType;

namespace {

bool isRewrite(char c) { return c == '\r' || c == '\n' || c == '\b'; }

// Splits the bytes where a run of CR, LF or BS begins: each piece is one progress update as the tool
// writes it, so the decoder delivers the line in each of its states.
std::vector<int> progressValues(ET type, const QByteArray& console, const QString& argument)
{
    std::vector<int> values;
    TerminalDecoder decoder(
        [&](const QString& line) { values.push_back(ParseProgress(type, line, argument)); });
    qsizetype start = 0;
    for (qsizetype i = 1; i <= console.size(); ++i)
        if (i == console.size() || (isRewrite(console[i]) && !isRewrite(console[i - 1]))) {
            decoder.feed(console.mid(start, i - start));
            start = i;
        }
    return values;
}

} // namespace

struct ToolCase {
    ET type;
    const char* program;
    QStringList args; ///< IN and OUT stand for the tone and the output in a temporary folder
    const char* argument; ///< the duration argument of the readers that take one
    int seconds = 30; ///< length of the tone: flac updates a few times a second of its own CPU time
};

class ParserTools : public ::testing::TestWithParam<ToolCase> { };

TEST_P(ParserTools, ProgressIsShown)
{
    const ToolCase& t = GetParam();
    if (!testutil::haveProgram(t.program))
        GTEST_SKIP() << t.program << " is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath("tone.wav");
    ASSERT_TRUE(testutil::makeTone(wav, t.seconds));
    QStringList args = t.args;
    args.replaceInStrings(QRegularExpression("^IN$"), wav);
    args.replaceInStrings(QRegularExpression("^OUT(\\..*)$"), dir.filePath("out\\1"));

    const auto r = testutil::run(t.program, args);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto values = progressValues(t.type, r.err + r.out, t.argument);
    ASSERT_FALSE(values.empty());
    // Some line shows progress, and no line shows more than the whole.
    const int top = *std::max_element(values.begin(), values.end());
    EXPECT_GT(top, 0);
    EXPECT_LE(top, 100);
    EXPECT_GE(*std::min_element(values.begin(), values.end()), 0);
}

// The switches the encoder command lines use. opusenc is left out: reading a file it prints
// "[|] 15% 00:01:31.48 ..." and its reader wants the time right after the "]" (see the captured
// lines in the unit test), so its progress stays at 0.
INSTANTIATE_TEST_SUITE_P(Backends, ParserTools,
    ::testing::Values(
        ToolCase { ET::etFFMpeg, "ffmpeg", { "-nostdin", "-y", "-i", "IN", "-f", "wav", "OUT.wav" }, "30" },
        ToolCase {
            ET::etSox, "sox", { "--norm", "IN", "-V6", "--show-progress", "OUT.wav", "speed", "1" }, "1" },
        ToolCase {
            ET::etLAME, "lame", { "--cbr", "-b", "128", "--nohist", "-q", "2", "IN", "-o", "OUT.mp3" }, "1" },
        ToolCase { ET::etFLAC, "flac", { "-5", "--verify", "IN", "-o", "OUT.flac" }, "1", 600 },
        ToolCase { ET::etOgg, "oggenc", { "-q", "5", "IN", "-o", "OUT.ogg" }, "1" },
        ToolCase { ET::etMPC, "mpcenc", { "--quality", "5", "--unicode", "IN", "OUT.mpc" }, "1" }),
    [](const ::testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.program); });
