// The log pages read from the data folder and the diagnostic bundle "logs.zip", checked with the
// real unzip: what goes in and in which order, replacing an older bundle, a folder that has to
// be made, and one that cannot be.
#include "engine/logbundle.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class LogBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("unzip"))
            GTEST_SKIP() << "unzip is needed to check the archive";
        m_data = m_dir.filePath("data");
        QDir().mkpath(m_data);
        write("log_main.txt", "[2026-01-01 10:00:00] started\n");
        write("log_encoder1.txt", "encoder one\n");
        write("log_encoder3.txt", QByteArray(200000, 'x')); // compresses well
        write("log_cmd.txt",
            "\xEF\xBB\xBF"
            "ffmpeg -i \"a.wav\"\n");
        write("log_comp.txt", "caf\xE9\n"); // not UTF-8: read as Windows-1252
        // Settings hold the CDDB e-mail and the cover service key: never in the bundle.
        write("settings.ini", "[settings]\nlastfmkey=0123456789abcdef0123456789abcdef\n");
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        ASSERT_TRUE(testutil::writeFile(QDir(m_data).filePath(name), bytes));
    }

    QStringList pages() const
    {
        QStringList texts;
        for (int i = 0; i < kLogPageCount; ++i)
            texts << ReadLogPage(m_data, LogPage(i));
        return texts;
    }

    static QStringList archiveNames(const QString& zip)
    {
        const auto r = testutil::run("unzip", { "-Z1", zip });
        return QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_dir;
    QString m_data;
};

TEST_F(LogBundleTest, PagesComeFromTheirFiles)
{
    const QStringList texts = pages();
    EXPECT_EQ(texts[int(LogPage::Main)], "[2026-01-01 10:00:00] started\n");
    EXPECT_EQ(texts[int(LogPage::Encoders)], "encoder one\n");
    EXPECT_EQ(ReadLogPage(m_data, LogPage::Encoders, 3).size(), 200000);
    EXPECT_EQ(ReadLogPage(m_data, LogPage::Encoders, 2), "");
    EXPECT_EQ(texts[int(LogPage::CommandLines)], "ffmpeg -i \"a.wav\"\n");
    EXPECT_EQ(texts[int(LogPage::Compression)], QString::fromUtf8("café\n"));
    EXPECT_EQ(texts[int(LogPage::Merge)], "");
    write("log_merge.txt",
        QByteArray("\xFF\xFE"
                   "m\0e\0\n\0",
            8));
    EXPECT_EQ(ReadLogPage(m_data, LogPage::Merge), "me\n");

    // Clearing the "Encoders" page with encoder 3 chosen deletes encoder 3's file only.
    EXPECT_TRUE(DeleteLogPage(m_data, LogPage::Encoders, 3));
    EXPECT_FALSE(QFile::exists(QDir(m_data).filePath("log_encoder3.txt")));
    EXPECT_TRUE(QFile::exists(QDir(m_data).filePath("log_encoder1.txt")));
    EXPECT_TRUE(DeleteLogPage(m_data, LogPage::Encoders, 3)); // already gone
}

TEST_F(LogBundleTest, BundleHoldsEveryLogAndNothingElse)
{
    const QString desktop = m_dir.filePath("home/Desktop"); // missing: made on the way
    const TArchiveResult r = CreateLogBundle(desktop, "Ondrel", pages(), m_data);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    const QString zip = desktop + "/logs.zip";
    EXPECT_EQ(r.Path, zip);
    EXPECT_EQ(testutil::run("unzip", { "-t", zip }).exitCode, 0);
    // The page files, and the encoder logs that exist, in this order and without folders.
    EXPECT_EQ(archiveNames(zip),
        QStringList({ "Ondrel.txt", "encoder1.txt", "encoder3.txt", "deleted.txt", "cmd.txt", "comp.txt",
            "merge.txt" }));
    EXPECT_EQ(testutil::run("unzip", { "-p", zip, "Ondrel.txt" }).out, "[2026-01-01 10:00:00] started\n");
    EXPECT_EQ(testutil::run("unzip", { "-p", zip, "encoder3.txt" }).out, QByteArray(200000, 'x'));
    EXPECT_EQ(testutil::run("unzip", { "-p", zip, "comp.txt" }).out, QString::fromUtf8("café\n").toUtf8());
    EXPECT_EQ(testutil::run("unzip", { "-p", zip, "deleted.txt" }).out, "");
    // Deflate, not stored.
    EXPECT_TRUE(testutil::run("unzip", { "-v", zip }).out.contains("Defl:"));
    EXPECT_LT(QFileInfo(zip).size(), 10000);
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden), QStringList({ "logs.zip" }));

    // An older bundle is replaced; a title that could name another folder is not used as a name.
    testutil::writeFile(zip, "old");
    ASSERT_TRUE(CreateLogBundle(desktop, "../../Evil", pages(), m_data).Ok);
    EXPECT_EQ(testutil::run("unzip", { "-t", zip }).exitCode, 0);
    EXPECT_EQ(archiveNames(zip).first(), "Ondrel.txt");
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden), QStringList({ "logs.zip" }));
}

TEST_F(LogBundleTest, FolderThatCannotBeMadeSaysSo)
{
    // A file where the desktop folder should be.
    const QString blocked = m_dir.filePath("Desktop");
    ASSERT_TRUE(testutil::writeFile(blocked, "not a folder"));
    const TArchiveResult r = CreateLogBundle(blocked, "Ondrel", pages(), m_data);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains(blocked)) << r.Error.toStdString();
    EXPECT_EQ(testutil::readFile(blocked), "not a folder");

    // A folder where the archive should be: the old name stays, no part file is left.
    const QString desktop = m_dir.filePath("desk");
    QDir().mkpath(desktop + "/logs.zip");
    const TArchiveResult r2 = CreateLogBundle(desktop, "Ondrel", pages(), m_data);
    EXPECT_FALSE(r2.Ok);
    EXPECT_FALSE(r2.Error.isEmpty());
    EXPECT_FALSE(QFile::exists(desktop + "/logs.zip.part"));
}

} // namespace
