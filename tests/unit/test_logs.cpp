/*
 * Checks the log writer end to end: SetLogFolder picks where the files go, WriteLog adds one line
 * to a numbered channel's file, AppendLogLines adds several bare lines, and DeleteLogs empties the
 * folder. Each channel number maps to its own fixed file name, and some channels prefix a
 * date-time stamp while others do not.
 */
#include "engine/logs.h"
#include "testutil.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(Logs, ChannelsFilesStampsAndUtf8)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data"); // created on first write
    SetLogFolder(folder);
    for (int c = 0; c < kLogChannelCount; ++c)
        WriteLog(c, QString::fromUtf8("line ✓ %1").arg(c));
    // An empty message still adds a line, which is why the main log ends in a bare blank line
    // after the stamped one.
    WriteLog(LogMain, "");

    const QStringList names = { "log_main.txt", "log_encoder1.txt", "log_encoder16.txt", "log_deleted.txt",
        "log_cmd.txt", "log_comp.txt", "log_merge.txt" };
    for (const auto& n : names)
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(n))) << n.toStdString();
    // A number past the channels has no file name.
    EXPECT_EQ(LogFileName(21), "");

    const QString mainLog = QString::fromUtf8(testutil::readFile(QDir(folder).filePath("log_main.txt")));
    EXPECT_TRUE(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] line ✓ 0\\n\\n$")
                    .match(mainLog)
                    .hasMatch())
        << mainLog.toStdString();
    // Channel 18 is the command log, which holds the bare text with no stamp.
    EXPECT_EQ(
        testutil::readFile(QDir(folder).filePath("log_cmd.txt")), QString::fromUtf8("line ✓ 18\n").toUtf8());
    EXPECT_TRUE(testutil::readFile(QDir(folder).filePath("log_deleted.txt")).startsWith("["));

    // The lines follow the WriteLog line already there in encoder channel 3, each without a stamp.
    EXPECT_TRUE(AppendLogLines(3, { "a", QString::fromUtf8("é") }));
    EXPECT_EQ(testutil::readFile(QDir(folder).filePath("log_encoder3.txt")),
        QString::fromUtf8("line ✓ 3\na\né\n").toUtf8());

    DeleteLogs();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

TEST(Logs, UnwritableFolderWritesNothing)
{
    // The folder cannot be created, so every write must fail quietly.
    SetLogFolder("/proc/ondrel-cannot-exist/data");
    WriteLog(LogMain, "x"); // must neither crash nor throw
    EXPECT_FALSE(AppendLogLines(LogMerge, { "x" }));
}

} // namespace
