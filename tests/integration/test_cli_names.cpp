// ondrel-cli and file names that are not valid UTF-8 (old disks, network shares): a file named so
// is refused with a message that says why, and a non-zero exit, instead of being called missing.
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(CliNames, NameThatIsNotUtf8IsRefusedWithItsReason)
{
    QTemporaryDir d;
    ASSERT_TRUE(testutil::makeTone(d.filePath("tone.flac"), 0.5, { "-c:a", "flac" }));
    // "caf" + 0xE9 + ".flac", made from its bytes.
    const QByteArray raw = QFile::encodeName(d.path()) + "/caf\xE9.flac";
    ASSERT_EQ(::link(QFile::encodeName(d.filePath("tone.flac")).constData(), raw.constData()), 0);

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

} // namespace
