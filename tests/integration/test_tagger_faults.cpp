// tagger when the system gets in the way: a file size limit (as on a full or quota-bound disk), the
// scratch files of a save that was killed, and the reason of a failure said in words.
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString tagger() { return testutil::binDir() + "/tagger"; }

QString makeWavPack(const QString& dir)
{
    const QString out = dir + "/song.wv";
    return testutil::makeTone(out, 2.0, { "-c:a", "wavpack" }) ? out : QString();
}

QString tagInfo(const QString& dir, const QString& cover, const QString& type = "apev2")
{
    const QString path = dir + "/tag-" + type + ".txt";
    testutil::writeFile(
        path, QString("[taginfo]\ntype=%1\n[tag]\nTitle=New title\nCover=%2\n").arg(type, cover).toUtf8());
    return path;
}

QStringList scratchFiles(const QString& dir)
{
    return QDir(dir).entryList({ "*.ondrel-tmp" }, QDir::Files | QDir::Hidden);
}

// A save that meets the file size limit fails with the save's exit code and its reason, keeps the
// file as it was and leaves no scratch file (the signal of the limit does not end the program).
TEST(TaggerFaults, FileSizeLimitFailsTheSaveCleanly)
{
    QTemporaryDir tmp;
    const QString wv = makeWavPack(tmp.path());
    ASSERT_FALSE(wv.isEmpty());
    // A cover far larger than the limit leaves room for the file itself.
    const QString cover = tmp.path() + "/cover.jpg";
    ASSERT_EQ(testutil::run("ffmpeg",
                  { "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      "nullsrc=s=800x800,geq=random(1)*255:128:128", "-frames:v", "1", "-q:v", "2", cover })
                  .exitCode,
        0);
    const QByteArray before = testutil::readFile(wv);
    const qint64 limit = before.size() + 20000;
    ASSERT_GT(QFileInfo(cover).size(), 3 * 20000);

    const auto r = testutil::run(
        "prlimit", { QString("--fsize=%1").arg(limit), tagger(), tagInfo(tmp.path(), cover), wv });
    EXPECT_EQ(r.exitCode, 4) << r.out.constData();
    const QStringList out = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(out.size(), 2);
    EXPECT_TRUE(out[out.size() - 2].startsWith("Error: Error code is ")) << r.out.constData();
    EXPECT_TRUE(out.last().startsWith("Error: Cannot write the file: ")) << r.out.constData();
    EXPECT_TRUE(out.last().endsWith(QString::fromLocal8Bit(strerror(EFBIG)))) << r.out.constData();
    EXPECT_EQ(testutil::readFile(wv), before);
    EXPECT_EQ(scratchFiles(tmp.path()), QStringList());
}

// What a killed save left beside the file is removed by the next save of that file; names that
// only look alike stay.
TEST(TaggerFaults, NextSaveRemovesScratchFilesOfAKilledSave)
{
    QTemporaryDir tmp;
    const QString wv = makeWavPack(tmp.path());
    ASSERT_FALSE(wv.isEmpty());
    const QStringList ours = { "song.wv.0badf00d.ondrel-tmp", "song.wv.12345678.ondrel-tmp" };
    const QStringList others = { "song.wv.0badf00.ondrel-tmp", "song.wv.zzzzzzzz.ondrel-tmp",
        "other.wv.0badf00d.ondrel-tmp", "song.wv.0badf00d.ondrel-tmp.keep" };
    for (const QString& n : ours + others)
        testutil::writeFile(tmp.path() + "/" + n, "left over");
    const auto r = testutil::run(tagger(), { tagInfo(tmp.path(), ""), wv });
    EXPECT_EQ(r.exitCode, 0) << r.out.constData();
    for (const QString& n : ours)
        EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/" + n)) << n.toStdString();
    for (const QString& n : others)
        EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/" + n)) << n.toStdString();
}

// The reason follows the exit code's line in words.
TEST(TaggerFaults, FailuresSayWhyInWords)
{
    QTemporaryDir tmp;
    const QString fifo = tmp.path() + "/pipe.wv";
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString garbage = tmp.path() + "/garbage.m4a";
    testutil::writeFile(garbage, QByteArray(5000, 'x'));
    struct Case {
        QString file;
        QString type;
        QString reason;
    };
    for (const Case& c :
        { Case { fifo, "apev2", "Error: Cannot write the file: " + fifo + ": not a regular file" },
            Case { garbage, "mp4", "Error: The file's contents do not allow this tag to be written" } }) {
        const auto r = testutil::run(tagger(), { tagInfo(tmp.path(), "", c.type), c.file });
        EXPECT_EQ(r.exitCode, 4) << r.out.constData();
        const QStringList out = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(out.size(), 2);
        EXPECT_TRUE(out[out.size() - 2].startsWith("Error: Error code is ")) << r.out.constData();
        EXPECT_TRUE(out.last().startsWith(c.reason)) << r.out.constData();
    }
}

} // namespace
