// What ondrel-cli convert adds to the job: outputs checked after the job, the watchdog, free
// slots, the job report, resuming, and shards of a list. Real sources and backends; stand-in
// encoders (shell scripts in front of PATH) where a backend must misbehave.
#include "engine/outputcheck.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString cli() { return testutil::binDir() + "/ondrel-cli"; }

class CliChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("lame"))
            GTEST_SKIP() << "ffmpeg and lame are needed";
        m_path = qEnvironmentVariable("PATH");
        QDir().mkpath(src());
    }
    void TearDown() override { qputenv("PATH", m_path.toUtf8()); }

    QString src() const { return m_dir.filePath("src"); }
    QString out() const { return m_dir.filePath("out"); }

    // Tones titled with their base names, so that a stand-in encoder can tell them apart.
    void tones(const QStringList& names, double seconds = 2.0)
    {
        for (const QString& n : names) {
            QStringList extra { "-metadata", "title=" + QFileInfo(n).completeBaseName() };
            if (n.endsWith(".flac"))
                extra << "-c:a"
                      << "flac";
            ASSERT_TRUE(testutil::makeTone(QDir(src()).filePath(n), seconds, extra));
        }
    }

    // A stand-in for lame, found on PATH before the real one, which it reaches as $LAME.
    void fakeLame(const QByteArray& script)
    {
        const QString real = QStandardPaths::findExecutable("lame");
        ASSERT_FALSE(real.isEmpty());
        const QString dir = m_dir.filePath("fakebin");
        QDir().mkpath(dir);
        const QString lame = dir + "/lame";
        ASSERT_TRUE(testutil::writeFile(lame, "#!/bin/sh\nLAME='" + real.toUtf8() + "'\n" + script));
        QFile::setPermissions(lame, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", (dir + ":" + m_path).toUtf8());
    }

    testutil::RunResult convert(const QStringList& extra, const QString& outFolder = QString())
    {
        QStringList args
            = { "convert", "--data-dir", m_dir.filePath("data"), "--codec", "lame", "--processes", "2",
                  "--out", outFolder.isEmpty() ? out() : outFolder, "--set", "Settings.folder=0", "--set",
                  "Settings.FolderSuf=0", "--set", "Settings.Temp=" + m_dir.filePath("temp") };
        args << extra << src();
        return testutil::run(cli(), args, 300000);
    }

    // The log folder of the newest run ("" when there is none).
    QString lastRunLogs() const
    {
        const QDir logs(m_dir.filePath("data/logs"));
        const QStringList runs = logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        return runs.isEmpty() ? QString() : logs.filePath(runs.last());
    }

    QStringList outputs(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST(OutputCheckRule, ShortMeansMoreThanHalfASecondAndMoreThanOnePercent)
{
    const struct {
        qint64 actual, expected;
        bool isShort;
    } cases[] = {
        { 2000, 2000, false },
        { 1990, 2000, false }, // frame rounding
        { 1400, 2000, true },
        { 1000, 2000, true },
        { 599000, 600000, false }, // 1 s of 10 minutes is under 1 %
        { 590000, 600000, true },
        { 2100, 2000, false }, // longer is never short
        { -1, 2000, false }, // not read: no verdict here
        { 0, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsShortOutput(c.actual, c.expected), c.isShort) << c.actual << " of " << c.expected;
}

TEST_F(CliChecks, AnOutputShorterThanItsSourceIsAFailureAndTheReportSaysWhy)
{
    tones({ "good.wav", "cut.wav" }, 3.0);
    // Encodes the cut file's first second only, and says nothing about it.
    fakeLame("in=''; out=''; prev=''\n"
             "for a in \"$@\"; do case \"$a\" in *.wav) in=\"$a\";; esac; [ \"$prev\" = -o ] && out=\"$a\"; "
             "prev=\"$a\"; done\n"
             "case \"$*\" in *cut*) exec ffmpeg -nostdin -v error -y -i \"$in\" -t 1 -f mp3 \"$out\";; esac\n"
             "exec ffmpeg -nostdin -v error -y -i \"$in\" -f mp3 \"$out\"\n");
    const QString report = m_dir.filePath("report.json");
    // lame writes the title into its switches, so the stand-in can tell the files apart.
    const auto r = convert({ "--set", "settings.lamemarlet=0", "--report", report });
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("1 converted, 0 skipped, 1 failed")) << r.out.toStdString();
    EXPECT_TRUE(
        r.out.contains("Output is shorter than its source: " + out().toUtf8() + "/cut.mp3 (1.0 s of 3.0 s)"))
        << r.out.toStdString();

    const QJsonObject root = QJsonDocument::fromJson(testutil::readFile(report)).object();
    ASSERT_FALSE(root.isEmpty());
    EXPECT_EQ(root["counts"].toObject()["failed"].toInt(), 1);
    EXPECT_FALSE(root["settings"].toArray().isEmpty());
    const QJsonArray files = root["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    QJsonObject cut, good;
    for (const auto& f : files)
        (f.toObject()["source"].toString().endsWith("cut.wav") ? cut : good) = f.toObject();
    EXPECT_EQ(good["status"].toString(), "converted");
    EXPECT_NEAR(good["check"].toObject()["actualMs"].toDouble(), 3000, 100);
    EXPECT_EQ(cut["status"].toString(), "failed");
    EXPECT_EQ(cut["check"].toObject()["expectedMs"].toDouble(), 3000);
    const QJsonArray commands = cut["commands"].toArray();
    ASSERT_GE(commands.size(), 2);
    EXPECT_EQ(commands[1].toObject()["program"].toString(), "lame");
    EXPECT_EQ(commands[1].toObject()["exitCode"].toInt(), 0);
    EXPECT_FALSE(commands[1].toObject()["started"].toString().isEmpty());

    // A report into a folder that cannot be written is refused before anything runs.
    const auto refused = convert({ "--report", "/proc/no-such-folder/report.json" }, m_dir.filePath("out2"));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("cannot write the job report")) << refused.err.toStdString();
    EXPECT_FALSE(QDir(m_dir.filePath("out2")).exists());
}

TEST_F(CliChecks, TheWatchdogEndsASilentBackendAndSparesOneThatPrints)
{
    tones({ "hang.wav", "chatty.wav", "plain.wav" }, 1.0);
    fakeLame(
        "case \"$*\" in\n"
        "*hang*) sleep 600;;\n"
        // Progress for 4 s, with pauses shorter than the watchdog's time.
        "*chatty*) for i in 1 2 3 4 5 6 7 8; do echo \"($i%)\"; sleep 0.5; done; exec \"$LAME\" \"$@\";;\n"
        "esac\nexec \"$LAME\" \"$@\"\n");
    const auto r = convert({ "--set", "settings.lamemarlet=0", "--watchdog", "2", "--processes", "1" });
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("2 converted, 0 skipped, 1 failed")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("hang.wav: [lame] made no progress for 2 s")) << r.out.toStdString();
    EXPECT_EQ(outputs(out()), (QStringList { "chatty.mp3", "plain.mp3" }));
    const QString log = QString::fromUtf8(testutil::readFile(lastRunLogs() + "/log_main.txt"));
    EXPECT_TRUE(log.contains("[lame] printed nothing for 2 s and was ended: " + src() + "/hang.wav"))
        << log.toStdString();
}

// The end of a failed run says why each file failed and where the run's logs are, which hold the
// backend's own words.
TEST_F(CliChecks, AFailedRunNamesTheProgramsLastWordsAndTheLogFolder)
{
    tones({ "bad.wav", "good.wav" }, 1.0);
    fakeLame("case \"$*\" in\n*bad*) echo 'Error: bitrate 0 bits/sec is insane' >&2; exit 3;;\nesac\n"
             "exec \"$LAME\" \"$@\"\n");
    const auto r = convert({ "--set", "settings.lamemarlet=0" });
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Failed: " + src().toUtf8() + "/bad.wav: ")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("(Error: bitrate 0 bits/sec is insane)")) << r.out.toStdString();
    const QString logs = lastRunLogs();
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_TRUE(r.out.contains("Logs of this run: " + logs.toUtf8() + "\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("1 converted, 0 skipped, 1 failed\n")) << r.out.toStdString();
    QByteArray slotLogs;
    for (const QString& f : QDir(logs).entryList({ "log_encoder*.txt" }))
        slotLogs += testutil::readFile(logs + "/" + f);
    EXPECT_TRUE(slotLogs.contains("bitrate 0 bits/sec is insane")) << slotLogs.toStdString();
    // A run that went well names no logs.
    qputenv("PATH", m_path.toUtf8());
    QDir(out()).removeRecursively();
    const auto fine = convert({ "--set", "settings.lamemarlet=0", "--existing", "overwrite" });
    EXPECT_FALSE(fine.out.contains("Logs of this run")) << fine.out.toStdString();
}

TEST_F(CliChecks, ResumeSkipsWholeOutputsAndRemakesCutOnes)
{
    tones({ "a.wav", "b.wav", "c.wav" });
    ASSERT_EQ(convert({ "--resume" }).exitCode, 0);
    // One output is cut short behind the program's back.
    ASSERT_TRUE(testutil::makeTone(out() + "/b.mp3", 0.5, { "-f", "mp3" }));
    const auto again = convert({ "--resume" });
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("1 converted, 2 skipped, 0 failed")) << again.out.toStdString();
    // Made again under the existing-output rule (add index).
    EXPECT_EQ(outputs(out()), (QStringList { "a.mp3", "b.mp3", "b_1.mp3", "c.mp3" }));
}

TEST_F(CliChecks, ShardsTogetherMakeTheOutputsOfOneRunEachOnce)
{
    // Two sources share a name: one run calls them song.mp3 and song_1.mp3.
    tones({ "song.wav", "song.flac", "one.wav", "two.wav", "three.wav", "four.wav", "five.wav" }, 1.0);
    ASSERT_EQ(convert({}, m_dir.filePath("whole")).exitCode, 0);
    const QStringList whole = outputs(m_dir.filePath("whole"));
    ASSERT_EQ(whole.size(), 7);
    const QString shared = m_dir.filePath("shards");
    int converted = 0;
    for (int k = 0; k < 4; ++k) {
        const auto r = convert({ "--shard", QString("%1/4").arg(k), "--processes", "1" }, shared);
        ASSERT_EQ(r.exitCode, 0) << k << r.err.toStdString();
        const QString counts = QString::fromUtf8(r.out).section('\n', -2, -2);
        converted += counts.section(' ', 0, 0).toInt();
    }
    EXPECT_EQ(converted, 7);
    EXPECT_EQ(outputs(shared), whole);

    // plan shows a shard's files first: positions 1 and 5 of seven.
    const auto planned = testutil::run(cli(),
        { "plan", "--data-dir", m_dir.filePath("data"), "--codec", "lame", "--out", out(), "--shard", "1/4",
            src() });
    ASSERT_EQ(planned.exitCode, 0) << planned.err.toStdString();
    const QJsonObject plan = QJsonDocument::fromJson(planned.out).object();
    EXPECT_EQ(plan["shard"].toString(), "1/4");
    EXPECT_EQ(plan["expectedOutputs"].toArray().size(), 2);

    for (const char* bad : { "5/4", "0/0", "1/x", "-1/3" }) {
        const auto r = convert({ "--shard", bad }, m_dir.filePath("never"));
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_TRUE(r.err.contains("--shard takes K/N")) << r.err.toStdString();
    }
}

TEST_F(CliChecks, FreeSlotsConvertEveryFile)
{
    tones({ "1.wav", "2.wav", "3.wav", "4.wav", "5.wav" }, 1.0);
    const auto r = convert({ "--free-slots" });
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("5 converted, 0 skipped, 0 failed")) << r.out.toStdString();
    EXPECT_EQ(outputs(out()).size(), 5);
}

} // namespace
