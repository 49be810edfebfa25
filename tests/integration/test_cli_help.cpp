// --version and -h/--help on ondrel-cli, each of its commands and each tool; the tools' own usage
// messages for a wrong command line stay as they were.
#include "testutil.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Joins the folder that testutil reports for built programs with a bare program name; no extension
// is added, so the name must match the built file exactly.
QString bin(const QString& name) { return testutil::binDir() + "/" + name; }

} // namespace

TEST(CliHelp, VersionAndHelpEverywhere)
{
    // Each program must print one version line and must answer both help spellings with a usage
    // text on stdout.
    for (const char* program : { "ondrel", "ondrel-cli", "tagger", "corvid", "quillon", "tagdump" }) {
        SCOPED_TRACE(program);
        if (!QFile::exists(bin(program)))
            continue; // the window program is built only with Qt Widgets
        const auto r = testutil::run(bin(program), { "--version" });
        EXPECT_EQ(r.exitCode, 0);
        // The pattern is anchored at both ends and allows exactly one trailing newline, so
        // "tagdump 1.2.3\n" passes, while a second line, a missing patch number or a trailing
        // space fails.
        const QRegularExpression versionLine(QString("^%1 \\d+\\.\\d+\\.\\d+\n$").arg(program));
        EXPECT_TRUE(versionLine.match(QString::fromUtf8(r.out)).hasMatch()) << r.out.toStdString();
        for (const char* option : { "-h", "--help" }) {
            SCOPED_TRACE(option);
            const auto h = testutil::run(bin(program), { option });
            EXPECT_EQ(h.exitCode, 0) << h.err.toStdString();
            EXPECT_TRUE(h.out.startsWith("Usage: ")) << h.out.toStdString();
            // Help must go wholly to stdout; any byte on stderr fails the check, even when the
            // exit code is 0.
            EXPECT_TRUE(h.err.isEmpty()) << h.err.toStdString();
        }
    }
    // Each command must answer all three help forms with its own usage line; the space after the
    // command in the expected prefix keeps a longer name that merely begins with it from passing.
    for (const char* command : { "convert", "plan", "probe", "rip", "tags" }) {
        SCOPED_TRACE(command);
        for (const QStringList& args : { QStringList { command, "--help" }, QStringList { command, "-h" },
                 QStringList { "help", command } }) {
            const auto h = testutil::run(bin("ondrel-cli"), args);
            EXPECT_EQ(h.exitCode, 0) << h.err.toStdString();
            EXPECT_TRUE(h.out.startsWith(QString("Usage: ondrel-cli %1 ").arg(command).toUtf8()))
                << h.out.toStdString();
        }
    }
}

TEST(CliHelp, UsageErrorsAreUnchanged)
{
    // One row per wrong command line: the arguments, the exit code expected, and the exact output
    // text, or null where only the exit code is compared.
    const struct {
        const char* program;
        QStringList args;
        int exitCode;
        const char* output; // stdout, or stderr where the tool writes there
    } cases[] = {
        { "tagger", {}, 1,
            "Tagger\nTool to write tags to audio files.\nUsage: tagger.exe tagsinifile.ini "
            "filetowritetags\n\n"
            "Error: Not enough parameters (0).\nUsage: marlet.exe tagsfile.txt filetowritetags\n" },
        { "tagger", { "--help", "x" }, 2, nullptr }, // no tag-info file named --help
        { "quillon", {}, 1, "Usage: quillon RENAMEFILE\n" },
        { "quillon", { "--help", "x" }, 1, "Usage: quillon RENAMEFILE\n" },
        { "tagdump", {}, 2, "Usage: tagdump FILE...\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.program, c.args.join(' ')).toStdString());
        const auto r = testutil::run(bin(c.program), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (c.output) {
            // Stdout and stderr are joined, stdout first, before the comparison, so the expected
            // text matches whichever stream the tool writes to.
            EXPECT_EQ(QString::fromUtf8(r.out + r.err), QString::fromUtf8(c.output));
        }
    }
}
