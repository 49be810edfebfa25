#include "core/commandline.h"
#include "engine/encoder.h"
#include "engine/logs.h"
#include "engine/progresslist.h"
#include "engine/scheduler.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct RecordingView : IJobView {
    QStringList errors, balloons, captions;
    bool answer = true;
    bool running = false;
    void showError(const QString& text, const QString&) override { errors << text; }
    bool ask(const QString&, const QString&) override { return answer; }
    void showBalloon(const QString&, const QString& text, Icon) override { balloons << text; }
    void setCaption(const QString& c) override { captions << c; }
    void setTotalProgress(int, int, const QString&) override { }
    void setClock(const QString&) override { }
    void setRunning(bool r) override { running = r; }
    void setPlanningProgress(int, int) override { }
    void processEvents() override { QCoreApplication::processEvents(); }
};

struct RecordingActions : IPostEncodeActions {
    QStringList calls;
    void saveMainWindowState() override { calls << "save"; }
    void closeApplication() override { calls << "close"; }
    void openFolder(const QString&) override { calls << "open"; }
    void shutdown() override { calls << "shutdown"; }
    void restart() override { calls << "restart"; }
    void logOff() override { calls << "logoff"; }
};

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLogFolder(m_dir.filePath("data"));
        m_backends = BackendPaths::resolve(m_dir.filePath("prog"), QString::fromLocal8Bit(qgetenv("PATH")));
        m_backends.setPath(Backend::lame, fake());
        m_settings.tempFolder = m_dir.filePath("temp");
        m_settings.outputFolder = m_dir.filePath("out");
        m_settings.selectedEncoder = TEncoderType::etLAME;
        m_settings.processCountIndex = 3;
        m_scheduler = std::make_unique<TJobScheduler>(m_backends, &m_view, &m_actions, &m_list);
    }
    static QString fake() { return testutil::fakesDir() + "/fakebackend"; }

    // Each entry: an encode writing a GUID-named file in the job folder, then a "rename" to its output.
    TJobScheduler::EntryPlanner planner(QSet<int> failing = {}, int sleepMs = 0)
    {
        return [=, this](int i, TEncoder& slot, int slotNumber, JobState& job) {
            m_slotOf[i] = slotNumber;
            const QString tmp = job.JobTempFolder + "/" + NewTempName() + ".wav";
            const QString out = m_settings.outputFolder + QString("/song%1.mp3").arg(i);
            TBackendCommand c;
            c.ProgramPath = fake();
            c.EncoderType = TEncoderType::etLAME;
            c.StatusText = "Encoding";
            c.FileIndex = QString::number(i);
            c.Caption = QString("song%1").arg(i);
            c.CommandLine = QString(" --sleep %1 --touch %2 --exit %3")
                                .arg(sleepMs)
                                .arg(Quoted(tmp))
                                .arg(failing.contains(i) ? 1 : 0);
            slot.AddCommand(c);
            c.StatusText = "Renaming";
            c.CommandLine = " --touch " + Quoted(out);
            c.DeleteAfter = tmp + "|";
            slot.AddCommand(c);
            job.addExpectedOutput(out, i);
            job.TotalDurationSeconds += 10;
            testutil::writeFile(m_dir.filePath(QString("src%1.flac").arg(i)), QByteArray(1000, 'x'));
            job.CompressionPairs << TCompressionFileNamesPair { m_dir.filePath(QString("src%1.flac").arg(i)),
                out };
        };
    }

    bool runToEnd(int ms = 20000)
    {
        QSignalSpy spy(m_scheduler.get(), &TJobScheduler::jobFinished);
        return spy.wait(ms);
    }

    QTemporaryDir m_dir;
    BackendPaths m_backends;
    JobSettings m_settings;
    RecordingView m_view;
    RecordingActions m_actions;
    ProgressListModel m_list;
    std::unique_ptr<TJobScheduler> m_scheduler;
    QMap<int, int> m_slotOf;
};

TEST_F(SchedulerTest, DealsEntriesInTurnAndEndsWithReports)
{
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 2, planner()));
    // Two entries and 4 processes: N is 2.
    EXPECT_EQ(m_slotOf, (QMap<int, int> { { 0, 1 }, { 1, 2 } }));
    EXPECT_EQ(m_scheduler->Job().TotalSteps, 4);
    const QString jobFolder = m_scheduler->Job().JobTempFolder;
    EXPECT_TRUE(jobFolder.startsWith(m_settings.tempFolder + "/job-"));
    testutil::writeFile(jobFolder + "/users-own-file.txt", "keep me");
    ASSERT_TRUE(runToEnd());

    EXPECT_EQ(m_scheduler->StepsCompleted(), 4);
    EXPECT_FALSE(m_view.running);
    EXPECT_TRUE(QRegularExpression(
        "^Ondrel converted files with speed of x\\d+ \\(Converted 00:00:20 in 00:00:0\\d\\)\\.$")
                    .match(m_view.balloons.last())
                    .hasMatch())
        << m_view.balloons.join("|").toStdString();
    EXPECT_EQ(m_actions.calls, QStringList { "save" });
    const QString data = m_dir.filePath("data/");
    const QString mainLog = QString::fromUtf8(testutil::readFile(data + "log_main.txt"));
    EXPECT_TRUE(mainLog.contains("Ondrel could locate all the output files"));
    EXPECT_TRUE(mainLog.contains("Encoder1: 2"));
    EXPECT_TRUE(mainLog.contains("Encoder3: 0"));
    EXPECT_TRUE(
        mainLog.contains("Left alone (not made by this program): " + jobFolder + "/users-own-file.txt"));
    EXPECT_TRUE(QFile::exists(jobFolder + "/users-own-file.txt"));
    EXPECT_EQ(QDir(jobFolder).entryList(QDir::Files), QStringList { "users-own-file.txt" });
    const QString comp = QString::fromUtf8(testutil::readFile(data + "log_comp.txt"));
    EXPECT_TRUE(comp.contains("[.6%] " + m_dir.filePath("src0.flac") + " to ")) << comp.toStdString();
    EXPECT_TRUE(comp.contains("[.6%] Total compression."));
    const QString cmdLog = QString::fromUtf8(testutil::readFile(data + "log_cmd.txt"));
    EXPECT_TRUE(cmdLog.startsWith("Encoder1 commands:\n   --sleep 0")) << cmdLog.toStdString();
    EXPECT_TRUE(cmdLog.endsWith("===========================End===========================\n\n"));
}

TEST_F(SchedulerTest, FailedEntryIsListedMissingAndTheJobStillEnds)
{
    m_settings.processCountIndex = 0;
    QSignalSpy spy(m_scheduler.get(), &TJobScheduler::jobFinished);
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 3, planner({ 1 })));
    ASSERT_TRUE(spy.wait(20000));
    const auto result = spy.takeFirst().at(0).value<JobResult>();
    EXPECT_FALSE(result.outputsOk);
    EXPECT_EQ(result.missingOutputs, QStringList { m_settings.outputFolder + "/song1.mp3" });
    EXPECT_EQ(result.failedEntries, QSet<int> { 1 });
    EXPECT_EQ(m_scheduler->StepsCompleted(), 6);
    EXPECT_TRUE(m_view.balloons.last().startsWith(
        "Following files could not be created: \n\r-song1.mp3\n\r\n\rSee log"));
}

TEST_F(SchedulerTest, RefusalsAndTheirMessages)
{
    EXPECT_FALSE(m_scheduler->StartJob(m_settings, 0, planner()));
    m_settings.selectedEncoder = TEncoderType::etNeroAAC;
    EXPECT_FALSE(m_scheduler->StartJob(m_settings, 1, planner()));
    m_settings.selectedEncoder = TEncoderType::etLAME;
    m_settings.extraPrograms = { Backend::mpcgain };
    m_backends.setPath(Backend::mpcgain, "/nonexistent/mpcgain", false);
    TJobScheduler withMissing(m_backends, &m_view, &m_actions, &m_list);
    EXPECT_FALSE(withMissing.StartJob(m_settings, 1, planner()));
    m_settings.extraPrograms.clear();
    EXPECT_FALSE(m_scheduler->StartJob(m_settings, 2, [](int, TEncoder&, int, JobState&) {}));
    ASSERT_EQ(m_view.errors.size(), 4);
    EXPECT_EQ(m_view.errors[0], "Add files first!");
    EXPECT_EQ(m_view.errors[1], "Cannot find neroaacenc. Please download it and place it in program folder.");
    EXPECT_TRUE(m_view.errors[2].startsWith("Cannot find mpcgain."));
    EXPECT_TRUE(m_view.errors[3].startsWith("No commands created."));
    EXPECT_FALSE(m_scheduler->IsRunning());
}

TEST_F(SchedulerTest, StopEndsEveryProcessAndCleansTheJobFolder)
{
    m_settings.processCountIndex = 15;
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 16, planner({}, 30000)));
    const QString jobFolder = m_scheduler->Job().JobTempFolder;
    QElapsedTimer t;
    t.start();
    auto allRunning = [&] {
        for (int s = 1; s <= kSlotCount; ++s)
            if (!m_scheduler->Slot(s).IsRunning())
                return false;
        return true;
    };
    while (!allRunning() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(allRunning());
    m_view.answer = false;
    m_scheduler->StopJob(); // "No" changes nothing
    EXPECT_TRUE(m_scheduler->IsRunning());
    m_view.answer = true;
    m_scheduler->StopJob();
    EXPECT_FALSE(m_scheduler->IsRunning());
    for (int s = 1; s <= kSlotCount; ++s)
        EXPECT_FALSE(m_scheduler->Slot(s).IsRunning());
    EXPECT_FALSE(QDir(jobFolder).exists());
    EXPECT_TRUE(QDir(m_settings.outputFolder).entryList(QDir::Files).isEmpty());
}

TEST_F(SchedulerTest, PostEncodeActionsGoThroughTheInterface)
{
    const struct {
        int index;
        QStringList calls;
    } cases[] = { { 1, { "save", "close" } }, { 2, { "save", "open" } }, { 3, { "save", "shutdown" } },
        { 4, { "save", "restart" } }, { 5, { "save", "logoff" } } };
    for (const auto& c : cases) {
        m_actions.calls.clear();
        m_settings.postEncodeIndex = c.index;
        ASSERT_TRUE(m_scheduler->StartJob(m_settings, 1, planner()));
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(m_actions.calls, c.calls) << c.index;
    }
}

TEST(SchedulerFormats, ReportNumberPatterns)
{
    EXPECT_EQ(TJobScheduler::formatThousands(1234567.4), "1,234,567");
    EXPECT_EQ(TJobScheduler::formatThousands(0.4), "");
    EXPECT_EQ(TJobScheduler::formatThousands(20), "20");
    EXPECT_EQ(TJobScheduler::formatPercent3(54.32109), "54.321");
    EXPECT_EQ(TJobScheduler::formatPercent3(0.5), ".5");
    EXPECT_EQ(TJobScheduler::formatPercent3(100), "100");
    EXPECT_EQ(TJobScheduler::progressLabel(9, 20), "45% 9 steps of 20 total steps so far");
    EXPECT_EQ(TJobScheduler::progressLabel(0, 0), "0% 0 steps of 0 total steps so far");
}

} // namespace
