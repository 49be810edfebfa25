// What ondrel-cli and the tools make of the paths users give them: names outside ASCII under the
// C locale (cron, systemd units, containers), paths that cannot be added, and a CUE image beside
// its sheet.
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Tests the ondrel-cli binary built beside the test binaries.
QString cli() { return testutil::binDir() + "/ondrel-cli"; }

// Runs a program as a cron job would: LC_ALL=C, no LANG.
testutil::RunResult runInCLocale(const QString& program, const QStringList& args)
{
    // env removes LANG, LANGUAGE and LC_CTYPE and sets LC_ALL=C before starting the program, so
    // nothing in the environment provides UTF-8.
    return testutil::run("env",
        QStringList { "-u", "LANG", "-u", "LANGUAGE", "-u", "LC_CTYPE", "LC_ALL=C", program } + args, 300000);
}

// Prints only the tag's value, with no key or section wrapper (nw=1, nk=1). The result is empty
// when the tag is missing.
QString tagOf(const QString& path, const QString& key)
{
    const auto r = testutil::run("ffprobe",
        { "-v", "error", "-show_entries", "format_tags=" + key, "-of", "default=nw=1:nk=1", path });
    return QString::fromUtf8(r.out).trimmed();
}

class CliAdmission : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg missing";
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Names may include subfolders, so the parent folder is created before a 2-second FLAC is
    // written there with the given metadata arguments.
    bool tone(const QString& name, const QStringList& meta = {})
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        return testutil::makeTone(path(name), 2.0, QStringList { "-c:a", "flac" } + meta);
    }
    // Options that plan and convert share. With these two settings, outputs go straight into the
    // output folder, as the expected paths below show.
    QStringList common(const QString& out) const
    {
        return { "--data-dir", path("data"), "--codec", "lame", "--processes", "2", "--out", out, "--set",
            "Settings.folder=0", "--set", "Settings.FolderSuf=0" };
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CliAdmission, NamesOutsideAsciiUnderTheCLocale)
{
    // Cyrillic letters, a blank, a number sign and single quotes in the folder name test both byte
    // handling and shell quoting.
    const QString folder = QString::fromUtf8("Кино 'Группа'");
    const QString song = folder + QString::fromUtf8("/Песня №1.flac");
    ASSERT_TRUE(tone(song, { "-metadata", QString::fromUtf8("title=Звезда") }));
    ASSERT_TRUE(tone(folder + "/plain.flac"));

    // plan prints JSON and converts nothing. Its expectedOutputs array holds one path for each of
    // the two sources.
    const auto plan = runInCLocale(cli(), QStringList { "plan" } + common(path("planned")) << path(folder));
    ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(plan.out).object()["expectedOutputs"].toArray();
    ASSERT_EQ(expected.size(), 2) << plan.out.toStdString();
    EXPECT_TRUE(expected.contains(path("planned") + QString::fromUtf8("/Песня №1.mp3")))
        << plan.out.toStdString();

    const auto r = runInCLocale(cli(), QStringList { "convert" } + common(path("out")) << path(folder));
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // The summary line comes last on stdout, after all per-file lines.
    EXPECT_TRUE(r.out.endsWith("2 converted, 0 skipped, 0 failed\n")) << r.out.toStdString();
    const QString mp3 = path("out") + QString::fromUtf8("/Песня №1.mp3");
    ASSERT_TRUE(QFile::exists(mp3)) << QDir(path("out")).entryList().join(", ").toStdString();
    // The title only reaches the MP3 if the tagger tool was built beside the CLI.
    if (QFile::exists(testutil::binDir() + "/tagger")) {
        EXPECT_EQ(tagOf(mp3, "title"), QString::fromUtf8("Звезда"));
    }

    // The tools take names as bytes.
    const auto dump = runInCLocale(testutil::binDir() + "/tagdump", { path(song) });
    EXPECT_EQ(dump.exitCode, 0) << dump.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(dump.out).contains(QString::fromUtf8("Звезда"))) << dump.out.toStdString();
    const QString info = path("tags.txt");
    ASSERT_TRUE(
        testutil::writeFile(info, QString::fromUtf8("[taginfo]\ntype=id3v2\n[tag]\nTitle=Луна\n").toUtf8()));
    // tagger takes the info file first and the target file second, and it must handle the
    // non-ASCII file name without a UTF-8 locale.
    const auto tagged = runInCLocale(testutil::binDir() + "/tagger", { info, mp3 });
    EXPECT_EQ(tagged.exitCode, 0) << tagged.out.toStdString();
    EXPECT_EQ(tagOf(mp3, "title"), QString::fromUtf8("Луна"));
}

TEST_F(CliAdmission, APathThatCannotBeAddedEndsNonZero)
{
    ASSERT_TRUE(tone("good.flac"));
    const QString broken = path("broken.mp3");
    // 4096 'x' bytes are not a decodable MP3, and the empty folder holds no sources, so neither
    // path yields anything to add.
    ASSERT_TRUE(testutil::writeFile(broken, QByteArray(4096, 'x')));
    const QString empty = path("empty");
    QDir().mkpath(empty);

    // Both commands must treat an unusable path the same way.
    for (const char* command : { "plan", "convert" }) {
        SCOPED_TRACE(command);
        const QString out = path(QString("out-") + command);
        const auto r = testutil::run(
            cli(), QStringList { command } + common(out) << path("good.flac") << broken << empty, 300000);
        // Exit code 1 even though good.flac is usable, because two of the given paths were not
        // added.
        EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
        const QString err = QString::fromUtf8(r.err);
        // Each path that was not added gets its own stderr line, prefixed with the command name.
        EXPECT_TRUE(err.contains(QString("ondrel-cli %1: not added: %2").arg(command, broken)))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QString("ondrel-cli %1: not added: %2").arg(command, empty)));
        // Only the unusable paths are reported.
        EXPECT_FALSE(err.contains("not added: " + path("good.flac")));
        if (QString(command) == "convert") {
            EXPECT_TRUE(QFile::exists(out + "/good.mp3"));
            EXPECT_TRUE(r.out.endsWith("1 converted, 0 skipped, 0 failed\n")) << r.out.toStdString();
        }
    }
    // The help text for convert mentions paths that could not be added.
    const auto help = testutil::run(cli(), { "convert", "--help" });
    EXPECT_TRUE(help.out.contains("could not be added"));
}

TEST_F(CliAdmission, ACueImageIsConvertedOnceByItsTracks)
{
    // The 2-second FLAC is cut by the sheet at 00:01:00, so it becomes two 1-second tracks.
    ASSERT_TRUE(tone("image/album.flac"));
    ASSERT_TRUE(testutil::writeFile(path("image/album.cue"),
        "PERFORMER \"Band\"\nTITLE \"Album\"\nFILE \"album.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
        "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n"));
    const auto r
        = testutil::run(cli(), QStringList { "convert" } + common(path("out")) << path("image"), 300000);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.endsWith("2 converted, 0 skipped, 0 failed\n")) << r.out.toStdString();
    // Only the sheet's two tracks are written, not the FLAC as a whole file.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files).size(), 2)
        << QDir(path("out")).entryList(QDir::Files).join(", ").toStdString();
    // The FLAC is found when the folder is scanned, and it is reported exactly once as not added
    // whole because the sheet covers it.
    EXPECT_EQ(QString::fromUtf8(r.err).count("Not added as a whole: " + path("image/album.flac")), 1)
        << r.err.toStdString();
}
