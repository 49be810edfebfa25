/*
 * Runs TEncoder against the fakebackend program, whose arguments tell it what to print, how long
 * to sleep, which exit code or signal to end with and which files to touch or write. Each test
 * queues TBackendCommand values built by command() with AddCommand, calls Start and polls
 * IsFinished through waitUntil. It then checks the stepCompleted count, the rows of the shared
 * ProgressListModel, the files left on disk and the logs under the fixture's temporary folder. The
 * progress parser is set through a static call, so the fixture installs simpleParser again before
 * each test.
 */
#include "core/commandline.h"
#include "engine/encoder.h"
#include "engine/logs.h"
#include "engine/progresslist.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The program is looked up in the test fakes folder, and SetUp asserts it exists.
QString fake() { return testutil::fakesDir() + "/fakebackend"; }

// Percentage = the number before the last "%" of the line (enough for the fake's lines).
int simpleParser(TEncoderType, const QString& line, const QString&)
{
    // The pattern is anchored at the end with no further percent in between, so "a 5% b 45%"
    // yields 45, and a line without a percent yields 0. Being static, the pattern is compiled
    // once.
    static const QRegularExpression re("(\\d+)%[^%]*$");
    const auto m = re.match(line);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Builds one command of the entry at fileIndex that runs fakebackend with args under the ffmpeg
// type. deleteAfter holds paths, each ended by '|', and partial names the output that is removed
// if the entry fails.
TBackendCommand command(const QString& args, int fileIndex, const QString& status = "Encoding",
    const QString& deleteAfter = {}, const QString& partial = {})
{
    TBackendCommand c;
    c.CommandLine = " " + args;
    c.ProgramPath = fake();
    c.EncoderType = TEncoderType::etFFMpeg;
    c.ParserArgument = "20";
    c.StatusText = status;
    c.FileIndex = QString::number(fileIndex);
    c.DeleteAfter = deleteAfter;
    c.PartialOutput = partial;
    c.Caption = QString("file%1").arg(fileIndex);
    return c;
}

using testutil::waitUntil;

QString readLog(const QString& dir, int channel)
{
    return QString::fromUtf8(testutil::readFile(QDir(dir).filePath(LogFileName(channel))));
}

// The process state is the letter two places after the last ')', searched from the end because the
// command name in parentheses may itself hold one. A process that has exited but is not yet reaped
// shows 'Z' and counts as gone. An unreadable file counts as no such process.
bool processAlive(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    const auto close = s.lastIndexOf(')');
    return close > 0 && s.size() > close + 2 && s[close + 2] != 'Z';
}

class EncoderTest : public ::testing::Test {
protected:
    // The log folder goes under the temporary folder so readLog finds the files there.
    // simpleParser is installed anew because an earlier test may have cleared the static parser.
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(fake()));
        SetLogFolder(m_dir.path() + "/data");
        TEncoder::SetProgressParser(simpleParser);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Deleted with all its contents when the fixture ends. Every encoder of a test writes into the
    // one list m_list.
    QTemporaryDir m_dir;
    ProgressListModel m_list;
};

TEST_F(EncoderTest, ThreeSlotsRunQueuesWithCarriageReturnProgress)
{
    // Each printed line ends in a carriage return, not a newline, so progress only shows if the
    // output is also split on carriage returns.
    TEncoder::SetProgressParser({}); // the real readers: ffmpeg's "time=" against 20 seconds
    std::vector<std::unique_ptr<TEncoder>> encoders;
    int steps = 0;
    QMap<int, QStringList> seen; // row -> statuses in order
    // Keeps, per row, each status in the order shown, skipping a repeat of the last one because
    // dataChanged can fire again with an unchanged status.
    QObject::connect(
        &m_list, &QAbstractItemModel::dataChanged, [&](const QModelIndex& tl, const QModelIndex&) {
            const QString s = m_list.row(tl.row()).status;
            if (seen[tl.row()].isEmpty() || seen[tl.row()].last() != s)
                seen[tl.row()] << s;
        });
    const QString progress = "--print \"size=1kB time=00:00:02.00 bitrate=1\\r\" --sleep 60 "
                             "--print \"size=2kB time=00:00:09.50 bitrate=1\\r\" --sleep 60 "
                             "--print \"size=3kB time=00:00:20.00 bitrate=1\\r\" --sleep 30";
    for (int s = 0; s < 3; ++s) {
        // Slots are numbered from 1, and all three report into m_list.
        auto e = std::make_unique<TEncoder>(s + 1, &m_list);
        QObject::connect(e.get(), &TEncoder::stepCompleted, [&] { ++steps; });
        e->ResetQueue();
        // Entry s and entry s+3 in slot s; entry s+3's first command fails with exit code 1.
        const QString tmp = path(QString("s%1.wav").arg(s));
        const QString tmp2 = path(QString("s%1b.wav").arg(s));
        testutil::writeFile(tmp, "x");
        testutil::writeFile(tmp2, "x");
        // Both temporary files are listed for deletion after the first decode. The checks at the
        // end expect them gone and the second one named in the deleted-files log.
        e->AddCommand(command(progress, s, "Decoding", tmp + "|" + tmp2 + "|"));
        e->AddCommand(command(progress, s, "Encoding"));
        // fakebackend prints oops, which must then appear in ConsoleOutput, and exits with 1. That
        // fails entry s+3, so its encode is skipped.
        e->AddCommand(command("--print oops\\n --exit 1", s + 3, "Decoding"));
        e->AddCommand(command(progress, s + 3, "Encoding"));
        encoders.push_back(std::move(e));
    }
    for (auto& e : encoders)
        e->Start();
    // All three slots run at once, and the test waits until each one has drained its queue.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(encoders.begin(), encoders.end(), [](auto& e) { return e->IsFinished(); });
    }));

    EXPECT_EQ(steps, 12); // every command counts, the skipped one of each failed entry too
    for (auto& e : encoders) {
        EXPECT_EQ(e->FailedEntries().size(), 1);
        EXPECT_TRUE(e->ConsoleOutput().contains("oops"));
    }
    // Each slot shows its decode, its encode and the failed decode of the second entry (the list
    // already has a row at that entry's index, so the command gets a row of its own).
    ASSERT_EQ(m_list.count(), 9);
    // Six rows finish (a decode and an encode per slot), and three end in Error, one failed decode
    // per slot.
    int done = 0, errors = 0;
    for (int r = 0; r < m_list.count(); ++r) {
        const QString st = m_list.row(r).status;
        if (st == "Done encoding" || st == "Done decoding") {
            ++done;
            EXPECT_EQ(m_list.row(r).stateImage, ProgressListModel::ImageDone);
            // The row's final status tells whether to look for the encoding or the decoding
            // intermediate state in its history.
            EXPECT_TRUE(seen[r].contains(st.endsWith("encoding") ? "Encoding 45%" : "Decoding 45%"))
                << seen[r].join(",").toStdString();
        } else {
            EXPECT_EQ(st, "Error");
            EXPECT_EQ(m_list.row(r).stateImage, ProgressListModel::ImageError);
            ++errors;
        }
    }
    EXPECT_EQ(done, 3 * 2);
    EXPECT_EQ(errors, 3);
    const QString mainLog = readLog(m_dir.path() + "/data", LogMain);
    // One exit-code line per slot, from its failed decode.
    EXPECT_EQ(mainLog.count("[fakebackend] Exit code: 1"), 3);
    const QString delLog = readLog(m_dir.path() + "/data", LogDeleted);
    for (int s = 0; s < 3; ++s) {
        EXPECT_FALSE(QFile::exists(path(QString("s%1.wav").arg(s))));
        EXPECT_FALSE(QFile::exists(path(QString("s%1b.wav").arg(s))));
        EXPECT_TRUE(delLog.contains("Encoder deleted: " + path(QString("s%1b.wav").arg(s))));
    }
}

TEST_F(EncoderTest, FailedEntryLosesItsPartialOutputAndSkipsItsRest)
{
    TEncoder e(1, &m_list);
    int steps = 0;
    QObject::connect(&e, &TEncoder::stepCompleted, [&] { ++steps; });
    const QString encoded = path("{GUID}.mp3");
    // Entry 0 writes its partial output and then dies by signal 9 in the tagging step. Its
    // renaming step must be skipped and the partial file removed, while entry 1 still runs. The
    // count of 4 includes the skipped step.
    e.AddCommand(command("--touch \"" + encoded + "\"", 0, "Encoding", {}, encoded));
    e.AddCommand(command("--signal 9", 0, "Writing Tags"));
    e.AddCommand(command("--touch \"" + path("never") + "\"", 0, "Renaming"));
    e.AddCommand(command("--touch \"" + path("next") + "\"", 1, "Encoding"));
    e.Start();
    ASSERT_TRUE(waitUntil([&] { return e.IsFinished(); }));
    EXPECT_EQ(steps, 4);
    EXPECT_FALSE(QFile::exists(encoded));
    EXPECT_FALSE(QFile::exists(path("never")));
    EXPECT_TRUE(QFile::exists(path("next")));
    EXPECT_EQ(e.FailedEntries(), QSet<int> { 0 });
    EXPECT_TRUE(readLog(m_dir.path() + "/data", LogMain).contains("[fakebackend] killed by signal 9"));
}

TEST_F(EncoderTest, MissingProgramIsAnErrorAndTheSlotGoesOn)
{
    TEncoder e(1, &m_list);
    int steps = 0;
    QObject::connect(&e, &TEncoder::stepCompleted, [&] { ++steps; });
    TBackendCommand missing = command("-x", 0);
    // The program path names a file that does not exist, so the process cannot start. This must
    // show as Error on the row and in the main log, and the slot goes on to entry 1.
    missing.ProgramPath = path("no-such-encoder");
    e.AddCommand(missing);
    e.AddCommand(command("--touch \"" + path("after") + "\"", 1));
    QStringList statuses;
    QObject::connect(
        &m_list, &QAbstractItemModel::dataChanged, [&](const QModelIndex& tl, const QModelIndex&) {
            if (statuses.isEmpty() || statuses.last() != m_list.row(tl.row()).status)
                statuses << m_list.row(tl.row()).status;
        });
    e.Start();
    ASSERT_TRUE(waitUntil([&] { return e.IsFinished(); }));
    // Both commands count as a step, including the one that could not start.
    EXPECT_EQ(steps, 2);
    EXPECT_TRUE(QFile::exists(path("after")));
    // The list has no row at the next command's index: the same row shows the next command.
    EXPECT_EQ(statuses, (QStringList { "Error", "Done encoding" }));
    EXPECT_TRUE(readLog(m_dir.path() + "/data", LogMain).contains("[no-such-encoder] could not be started"));
}

TEST_F(EncoderTest, StopEndsTheGroupWithGrandchildrenAndDeletesFiles)
{
    TEncoder e(1, &m_list);
    int steps = 0;
    QObject::connect(&e, &TEncoder::stepCompleted, [&] { ++steps; });
    const QString tmp = path("decoded.wav");
    const QString encoded = path("{GUID}.flac");
    testutil::writeFile(tmp, "x");
    testutil::writeFile(encoded, "partial");
    const QString pidFile = path("child.pid");
    const QString gcFile = path("grandchild.pid");
    // fakebackend records its own pid, starts a grandchild that records its pid, and then sleeps.
    // The wait below blocks until the grandchild's file has content, so both processes exist
    // before Stop.
    e.AddCommand(
        command("--write-pid \"" + pidFile + "\" --grandchild \"" + gcFile + "\" --print 5%\\r --sleep 60000",
            0, "Encoding", tmp, encoded));
    e.AddCommand(command("--touch \"" + path("never") + "\"", 0));
    e.Start();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(gcFile) && testutil::readFile(gcFile).size() > 0; }));
    const qint64 child = testutil::readFile(pidFile).toLongLong();
    const qint64 grandchild = testutil::readFile(gcFile).toLongLong();
    ASSERT_TRUE(processAlive(child));
    ASSERT_TRUE(processAlive(grandchild));
    // Stop must end the child's whole process group, grandchild included, delete both the
    // DeleteAfter file and the partial output, and drop the queued command.
    e.Stop();
    ASSERT_TRUE(waitUntil([&] { return e.IsFinished(); }));
    // Checked separately, with a 5000 ms limit, after IsFinished is already true.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(child) && !processAlive(grandchild); }, 5000));
    // Only the stopped command counts as a step, and the queued one never runs.
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(e.Stopped());
    EXPECT_EQ(m_list.row(0).status, "Stopped");
    EXPECT_FALSE(QFile::exists(tmp));
    EXPECT_FALSE(QFile::exists(encoded));
    EXPECT_FALSE(QFile::exists(path("never")));

    // Stop on an idle slot changes nothing.
    e.Stop();
    EXPECT_EQ(m_list.row(0).status, "Stopped");
}

TEST_F(EncoderTest, ResetQueueDropsTheEndOfTheEarlierJob)
{
    TEncoder e(1, &m_list);
    int steps = 0;
    QObject::connect(&e, &TEncoder::stepCompleted, [&] { ++steps; });
    e.AddCommand(command("--sleep 300", 0));
    e.Start();
    // ResetQueue right after Start drops the running job, so the count and progress are zero at
    // once. The 600 ms wait on a condition that is never true only lets time pass, after which no
    // stepCompleted from the dropped job may have arrived.
    e.ResetQueue();
    EXPECT_EQ(e.CommandCount(), 0);
    EXPECT_EQ(e.CurrentProgress(), 0);
    waitUntil([] { return false; }, 600);
    EXPECT_EQ(steps, 0);
}

TEST_F(EncoderTest, HostileFileNamesReachTheChildExactly)
{
    const QStringList names
        = { "/tmp/a b/\"quoted\" 'single'.flac", "/tmp/$(rm -rf ~)`x`.flac", "/tmp/new\nline.flac",
              "-starts-with-dash.flac", "/tmp/back\\slash\\", "/tmp/Мусоргский 展覧会の絵.flac" };
    TEncoder e(1, &m_list);
    const QString out = path("argv.bin");
    // Quoted builds each argument's text, and fakebackend writes the arguments after -- to
    // argv.bin separated by NUL bytes. The pieces must equal the names byte for byte, quotes,
    // shell syntax, newline, leading dash, trailing backslash and non-Latin letters included.
    QString args = "--argv-out " + Quoted(out) + " --";
    for (const auto& n : names)
        args += " " + Quoted(n);
    e.AddCommand(command(args, 0));
    e.Start();
    ASSERT_TRUE(waitUntil([&] { return e.IsFinished(); }));
    const QList<QByteArray> got = testutil::readFile(out).split('\0');
    QStringList gotNames;
    // The last piece after the final NUL is empty and is left out.
    for (int i = 0; i + 1 < got.size(); ++i)
        gotNames << QString::fromUtf8(got[i]);
    EXPECT_EQ(gotNames, names);
}

} // namespace
