/*
 * Checks that SplitCommandLine follows the Windows rules for blanks, tabs, quotes, doubled quotes
 * and backslashes before a quote, and that any text passed through Quoted comes back unchanged
 * from CommandLineArguments, including quotes, trailing backslashes, shell characters, line
 * breaks, non-Latin letters and the empty string.
 */
#include "core/commandline.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* text;
    QStringList tokens;
};

TEST(CommandLine, SplitsByWindowsRules)
{
    // The first token is the program name: a leading blank makes it empty, and an empty line still
    // yields one empty token.
    const SplitCase cases[] = {
        { " -y -i \"a b.flac\" out.wav", { "", "-y", "-i", "a b.flac", "out.wav" } },
        { "\" \" \"C:\\x y\\\" z", { " ", "C:\\x y\" z" } },
        { " a\\\\\\\"b", { "", "a\\\"b" } }, // 3 backslashes + quote: one backslash and a quote
        { " \"a\\\\\" b", { "", "a\\", "b" } }, // 2 backslashes + quote: one backslash, quote closes
        { " a\\b\\\\c", { "", "a\\b\\\\c" } }, // backslashes not before a quote stand for themselves
        { " \"he said \"\"hi\"\"\"", { "", "he said \"hi\"" } },
        { " --tag=TITLE=\"x y\"  -5  ", { "", "--tag=TITLE=x y", "-5" } },
        { "prog\targ", { "prog", "arg" } },
        { "", { "" } },
        { " \"\"", { "", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(QString::fromUtf8(c.text)), c.tokens) << c.text;
}

TEST(CommandLine, QuotedPathsRoundTripWhateverTheyHold)
{
    const QStringList hostile = {
        "/music/with space/song.flac",
        "/music/quote\"inside.flac",
        "/music/back\\slash\\",
        "/music/trailing\\\\",
        "/music/$(touch pwned)`id`;|&.flac",
        "/music/new\nline.flac",
        "-leading-dash.flac",
        "/music/Дмитрий Шостакович — 交響曲.flac",
        "\\\"\\\\\"",
        "",
        "\t tab and blanks \t",
    };
    // The leading blank makes the program token empty; CommandLineArguments leaves it out, so "-i"
    // comes first and every quoted path follows in its order.
    QString line = " -i";
    for (const auto& h : hostile)
        line += " " + Quoted(h);
    EXPECT_EQ(CommandLineArguments(line), QStringList { "-i" } + hostile);
}

} // namespace
