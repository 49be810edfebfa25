/*
 * Tests for TerminalDecoder, which turns raw tool output into text lines the way a terminal would
 * show them. Bytes go in through feed(); an optional callback receives the current line after each
 * chunk, and collected() returns the lines built so far. The cases cover carriage return and
 * backspace rewrites, tabs, control bytes, ANSI escapes, line endings and UTF-8 split across
 * reads.
 */
#include "core/terminaldecoder.h"

#include <gtest/gtest.h>

namespace {

struct Capture {
    QStringList delivered;
    // The callback captures this, so a Capture is only used where it was built.
    TerminalDecoder decoder { [this](const QString& l) { delivered << l; } };
};

TEST(TerminalDecoder, CarriageReturnRewritesTheLineAndEachChunkIsDelivered)
{
    Capture r;
    r.decoder.feed("size=  10kB 10%");
    r.decoder.feed("\rsize=  20kB 45%");
    r.decoder.feed("\rdone\n");
    // "\r" moves back to the start, and "done" overwrites only four characters, so the rest of the
    // earlier progress text stays on the line.
    EXPECT_EQ(r.delivered, (QStringList { "size=  10kB 10%", "size=  20kB 45%", "done=  20kB 45%" }));
    EXPECT_EQ(r.decoder.collected(), QStringList { "done=  20kB 45%" });
}

TEST(TerminalDecoder, TerminalControls)
{
    struct Case {
        QByteArray bytes;
        QStringList collected;
    };
    const Case cases[] = {
        { "12%\b\b\b34%\n", { "34%" } }, // backspace rewrite, as flac and wavpack do
        { "\b\bx\n", { "x" } }, // never before the start
        { "\tq\n", { "        q" } }, // tab = 8 blanks
        { QByteArray("a\0b\x07"
                     "c\n",
              6),
            { "a b c" } },
        { "\x1b[2K\x1b[1;32mOK\x1b[0m 50%\n", { "OK 50%" } }, // ANSI escapes dropped
        { "one\ntwo\r\nthree", { "one", "two", "three" } }, { "\n\n", { "", "" } },
        { "caf\xc3", { "caf" } }, // half a character waits for its end
    };
    for (const auto& c : cases) {
        // Each case gets a new decoder, so no partial line carries over from the previous case.
        TerminalDecoder d;
        d.feed(c.bytes);
        EXPECT_EQ(d.collected(), c.collected) << c.bytes.toStdString();
    }
}

TEST(TerminalDecoder, CharacterSplitAcrossReadsAndInvalidBytes)
{
    TerminalDecoder d;
    d.feed("caf\xc3");
    d.feed("\xa9 \xff!\n");
    // The lone \xc3 waits across the two feed() calls and joins \xa9 to make é, while the invalid
    // \xff becomes U+FFFD.
    EXPECT_EQ(d.collected(), QStringList { QString::fromUtf8("café \xef\xbf\xbd!") });
}

} // namespace
