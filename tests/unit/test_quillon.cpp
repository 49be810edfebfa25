/*
 * Runs the built quillon program on real files in temporary folders and checks its exit code, its
 * printed text and the files left behind. Each run reads a rename file of three lines: a mode, the
 * encoded output path and the final path. Mode 1 adds an index when the final name is taken, 2
 * skips and 3 overwrites. A .wvc file beside a .wv output is handled as part of the pair. Further
 * tests cover each error code, moves from a second file system and the limits on what counts as a
 * rename file.
 */
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString quillon() { return testutil::binDir() + "/quillon"; }

testutil::RunResult rename(const QString& renameFile, int mode, const QString& out, const QString& final)
{
    // arg(mode) fills %1, and the two-argument arg then fills %2 and %3 with out and final. The
    // program gets the rename file as its only argument.
    testutil::writeFile(renameFile, QString("%1\n%2\n%3\n").arg(mode).arg(out, final).toUtf8());
    return testutil::run(quillon(), { renameFile });
}

TEST(Quillon, ModesWhenTheFinalNameExists)
{
    // Every step reuses the same out and final, so each depends on the files left by the step
    // before: final holds new after the first move.
    QTemporaryDir d;
    const QString rf = d.filePath("rename0.txt");
    const QString out = d.filePath("{GUID}.mp3");
    const QString final = d.filePath("song ä \"q\".mp3");

    // Free name: a plain move; the correction file of a hybrid WavPack moves along.
    testutil::writeFile(out, "new");
    auto r = rename(rf, 1, out, final);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(final), "new");
    EXPECT_FALSE(QFile::exists(out));

    // 1: add an index, growing the name as the planner does.
    testutil::writeFile(out, "second");
    // With the final name and its _1 name both taken, the index is added to the indexed name, so
    // the file lands at _1_2 rather than _2.
    testutil::writeFile(d.filePath("song ä \"q\"_1.mp3"), "taken");
    EXPECT_EQ(rename(rf, 1, out, final).exitCode, 0);
    EXPECT_EQ(testutil::readFile(d.filePath("song ä \"q\"_1_2.mp3")), "second");

    // 2: skip keeps the existing file and removes the new one (never both).
    testutil::writeFile(out, "third");
    r = rename(rf, 2, out, final);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("already exists, so it is skipped."));
    EXPECT_EQ(testutil::readFile(final), "new");
    EXPECT_FALSE(QFile::exists(out));

    // 3: overwrite.
    testutil::writeFile(out, "fourth");
    EXPECT_EQ(rename(rf, 3, out, final).exitCode, 0);
    EXPECT_EQ(testutil::readFile(final), "fourth");

    // WavPack correction file.
    const QString wv = d.filePath("{GUID}.wv");
    testutil::writeFile(wv, "audio");
    testutil::writeFile(d.filePath("{GUID}.wvc"), "correction");
    // The .wvc beside {GUID}.wv takes the stem of the final name, track.
    EXPECT_EQ(rename(rf, 3, wv, d.filePath("track.wv")).exitCode, 0);
    EXPECT_EQ(testutil::readFile(d.filePath("track.wvc")), "correction");
    EXPECT_FALSE(QFile::exists(d.filePath("{GUID}.wvc")));
}

TEST(Quillon, NeverReplacesACorrectionFileItWasNotToldToOverwrite)
{
    QTemporaryDir d;
    const QString rf = d.filePath("rename3.txt");
    const QString wv = d.filePath("{GUID}.wv");
    const QString wvc = d.filePath("{GUID}.wvc");
    // song.wvc exists while song.wv does not, so each mode must treat the pair as taken when
    // either name exists.
    testutil::writeFile(d.filePath("song.wvc"), "users own");

    // Add index: both names must be free, so the pair goes to song_1.
    testutil::writeFile(wv, "audio");
    testutil::writeFile(wvc, "correction");
    auto r = rename(rf, 1, wv, d.filePath("song.wv"));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(d.filePath("song.wvc")), "users own");
    EXPECT_FALSE(QFile::exists(d.filePath("song.wv")));
    EXPECT_EQ(testutil::readFile(d.filePath("song_1.wv")), "audio");
    EXPECT_EQ(testutil::readFile(d.filePath("song_1.wvc")), "correction");

    // Skip: the existing correction file counts as an existing output.
    testutil::writeFile(wv, "audio");
    testutil::writeFile(wvc, "correction");
    r = rename(rf, 2, wv, d.filePath("song.wv"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("already exists, so it is skipped."));
    EXPECT_EQ(testutil::readFile(d.filePath("song.wvc")), "users own");
    EXPECT_FALSE(QFile::exists(wv));
    EXPECT_FALSE(QFile::exists(wvc));

    // Overwrite: told to, so both are replaced.
    testutil::writeFile(wv, "audio");
    testutil::writeFile(wvc, "correction");
    EXPECT_EQ(rename(rf, 3, wv, d.filePath("song.wv")).exitCode, 0);
    EXPECT_EQ(testutil::readFile(d.filePath("song.wvc")), "correction");
}

TEST(Quillon, ErrorsLeaveEverythingInPlace)
{
    QTemporaryDir d;
    const QString rf = d.filePath("rename1.txt");
    // Exit codes: 1 with no argument, 2 for a missing rename file, 3 for mode 9 with a relative
    // path, 4 when the output file is missing, and 5 when the final folder is missing.
    EXPECT_EQ(testutil::run(quillon(), {}).exitCode, 1);
    EXPECT_EQ(testutil::run(quillon(), { d.filePath("missing.txt") }).exitCode, 2);
    testutil::writeFile(rf, "9\nrelative\n/x\n");
    EXPECT_EQ(testutil::run(quillon(), { rf }).exitCode, 3);
    auto r = rename(rf, 1, d.filePath("gone.mp3"), d.filePath("final.mp3"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.out.startsWith("Error: "));
    // A final folder that does not exist: the encoded file stays where it is.
    testutil::writeFile(d.filePath("enc.mp3"), "x");
    r = rename(rf, 1, d.filePath("enc.mp3"), d.filePath("no/such/folder/final.mp3"));
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(QFile::exists(d.filePath("enc.mp3")));
}

TEST(Quillon, MovesAcrossFileSystems)
{
    QTemporaryDir here;
    QTemporaryDir there("/dev/shm/quillon-test-XXXXXX");
    // When /dev/shm cannot be used or is on the same device as the first folder, the test is
    // skipped.
    if (!there.isValid() || QStorageInfo(here.path()).device() == QStorageInfo(there.path()).device())
        GTEST_SKIP() << "no second file system";
    const QString out = there.filePath("{GUID}.flac");
    // 3 << 20 bytes, that is 3 MiB, must arrive whole. No file ending in .part may remain in the
    // target folder.
    const QByteArray data(3 << 20, 'a');
    testutil::writeFile(out, data);
    const auto r = rename(here.filePath("rename2.txt"), 3, out, here.filePath("final.flac"));
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(here.filePath("final.flac")), data);
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(QDir(here.path()).entryList({ "*.part" }, QDir::Files).size(), 0);
}

// Only a regular file of at most 64 KiB is read as the rename file.
TEST(Quillon, RenameFileMustBeASmallRegularFile)
{
    QTemporaryDir d;
    const QString fifo = d.filePath("fifo.txt");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = d.filePath("big.txt");
    // The three lines plus 65 * 1024 newlines make 66568 bytes, above the 65536-byte limit even
    // though the first lines are valid.
    testutil::writeFile(big, "1\n/a\n/b\n" + QByteArray(65 * 1024, '\n'));
    // A device, a fifo, the oversized file and a folder all give exit code 2 with the same
    // message.
    for (const QString& f : { QString("/dev/zero"), fifo, big, d.path() }) {
        const auto r = testutil::run(quillon(), { f }, 20000);
        EXPECT_EQ(r.exitCode, 2) << f.toStdString() << r.out.toStdString();
        EXPECT_TRUE(r.out.startsWith("Error: cannot read the rename file ")) << r.out.toStdString();
    }
}

// A final name of 240 bytes moves across file systems: the scratch name stays within the limit.
TEST(Quillon, LongFinalNameMovesAcrossFileSystems)
{
    QTemporaryDir here;
    QTemporaryDir there("/dev/shm/quillon-test-XXXXXX");
    if (!there.isValid() || QStorageInfo(here.path()).device() == QStorageInfo(there.path()).device())
        GTEST_SKIP() << "no second file system";
    const QString out = there.filePath("{GUID}.flac");
    testutil::writeFile(out, "data");
    // 235 copies of one character plus .flac make the 240-byte name.
    const QString final = here.filePath(QString(235, QChar(0x61)) + ".flac");
    const auto r = rename(here.filePath("rename4.txt"), 1, out, final);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(testutil::readFile(final), "data");
    EXPECT_FALSE(QFile::exists(out));
    // Counting hidden files too, only the final file and the rename file remain, so no scratch
    // file is left behind.
    EXPECT_EQ(QDir(here.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // final and rename file
}

} // namespace
