// ondrel-cli and file names that are not valid UTF-8 (old disks, network shares): a file named so
// is refused with a message that says why, and a non-zero exit, instead of being called missing;
// met in a folder, it is named instead of being dropped without a word.
#include "core/textdecode.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// QTemporaryDir cannot remove a name it cannot spell: the test removes its own.
struct RawName {
    QByteArray path;
    ~RawName() { ::unlink(path.constData()); }
};

TEST(CliNames, NameThatIsNotUtf8IsRefusedWithItsReason)
{
    QTemporaryDir d;
    ASSERT_TRUE(testutil::makeTone(d.filePath("tone.flac"), 0.5, { "-c:a", "flac" }));
    // "caf" + 0xE9 + ".flac", made from its bytes.
    const QByteArray raw = QFile::encodeName(d.path()) + "/caf\xE9.flac";
    ASSERT_EQ(::link(QFile::encodeName(d.filePath("tone.flac")).constData(), raw.constData()), 0);
    const RawName cleanUp { raw };

    // The argument is passed byte for byte through the shell.
    const QString script = QString("exec \"$0\" convert --data-dir \"$1\" --codec flac --out \"$2\" "
                                   "\"$(printf '%s/caf\\351.flac' \"$3\")\"");
    const auto r = testutil::run("sh",
        { "-c", script, testutil::binDir() + "/ondrel-cli", d.filePath("data"), d.filePath("out"),
            d.path() });
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("Cannot handle the file name (not valid UTF-8; rename the file): "))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("No such file or folder")) << r.err.toStdString();
}

TEST(CliNames, EscapedNamesKeepEveryByte)
{
    const struct {
        QByteArray raw;
        QString shown;
        bool valid;
    } cases[] = {
        { "caf\xC3\xA9.flac", QString::fromUtf8("caf\xC3\xA9.flac"), true },
        { "caf\xE9.flac", "caf\\xE9.flac", false },
        { "a\\b", "a\\x5Cb", true }, // the escape character itself cannot be mistaken for one
        { "line\nbreak", "line\\x0Abreak", true }, { "\xC0\xAF", "\\xC0\\xAF", false }, // overlong "/"
        { "\xED\xA0\x80", "\\xED\\xA0\\x80", false }, // a surrogate
        { "\xF0\x9F\x8E\xB5", QString::fromUtf8("\xF0\x9F\x8E\xB5"), true },
        { "\xF0\x9F\x8E", "\\xF0\\x9F\\x8E", false }, // cut short
        { "\xEF\xBB\xBFx", "\\xEF\\xBB\\xBFx", false }, // Qt's decoding drops a leading BOM
        { "x\xEF\xBB\xBF", QString::fromUtf8("x\xEF\xBB\xBF"), true }, // elsewhere it is a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapedFileName(c.raw), c.shown) << c.raw.toHex().toStdString();
        EXPECT_EQ(IsUtf8FileName(c.raw), c.valid) << c.raw.toHex().toStdString();
    }
}

// Inside a folder that is searched, such a name is named on stderr and the run ends non-zero;
// the other files are still described and converted.
TEST(CliNames, NamesInAFolderAreNamedAndFailTheRun)
{
    QTemporaryDir d;
    const QString folder = d.filePath("in");
    QDir().mkpath(folder);
    ASSERT_TRUE(testutil::makeTone(folder + "/good.flac", 0.5, { "-c:a", "flac" }));
    const QByteArray raw = QFile::encodeName(folder) + "/caf\xE9.flac";
    ASSERT_EQ(::link(QFile::encodeName(folder + "/good.flac").constData(), raw.constData()), 0);
    const RawName cleanUp { raw };
    const QString line
        = "Cannot handle the file name (not valid UTF-8; rename the file): " + folder + "/caf\\xE9.flac";

    const auto probe = testutil::run(
        testutil::binDir() + "/ondrel-cli", { "probe", "--data-dir", d.filePath("data"), folder });
    EXPECT_EQ(probe.exitCode, 1) << probe.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(probe.err).contains(line)) << probe.err.toStdString();
    const QJsonArray entries = QJsonDocument::fromJson(probe.out).array();
    ASSERT_EQ(entries.size(), 1) << probe.out.toStdString();
    EXPECT_EQ(entries[0].toObject()["SourcePath"].toString(), folder + "/good.flac");

    if (!testutil::haveProgram("flac"))
        GTEST_SKIP() << "flac missing";
    const auto convert = testutil::run(testutil::binDir() + "/ondrel-cli",
        { "convert", "--data-dir", d.filePath("data"), "--codec", "flac", "--out", d.filePath("out"),
            folder });
    EXPECT_NE(convert.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(convert.err).contains(line)) << convert.err.toStdString();
    QDirIterator outputs(d.filePath("out"), { "good.flac" }, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_TRUE(outputs.hasNext()) << convert.err.toStdString();
}

} // namespace
