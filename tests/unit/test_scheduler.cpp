/*
 * Drives TJobScheduler from start to end with a fake backend program. Each test starts a job with
 * an entry planner that queues two fake commands per entry, waits for jobFinished through a
 * QSignalSpy, and then checks phases, step counts, balloons, logs and the job folder.
 * RecordingView keeps every signal the scheduler sends to a window and answers its questions with
 * a reply the test can set. RecordingActions records which post-encode action the scheduler calls.
 * SetUp points the log folder, the LAME backend and the temp and output folders into one
 * QTemporaryDir, so every file a job writes is removed with the fixture.
 */
#include "core/commandline.h"
#include "engine/encoder.h"
#include "engine/jobui.h"
#include "engine/logs.h"
#include "engine/progresslist.h"
#include "engine/scheduler.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// What the job reports, as a window would show it.
struct RecordingView : QObject {
    // Signal texts are kept in the order they arrive; the tests read the last balloon and index
    // errors by position, so that order matters.
    QStringList errors, balloons, captions, questions;
    // This reply is given to every question signal; a test sets it to false so that StopJob's
    // confirmation is declined.
    bool answer = true;
    QList<JobPhase> phases;
    // Attach before StartJob, or signals sent during planning are lost. Attaching a second
    // scheduler appends to the same lists, which lets RefusalsAndTheirMessages count errors from
    // two schedulers together.
    void attach(TJobScheduler& s)
    {
        connect(&s, &TJobScheduler::errorMessage, this,
            [this](const QString& text, const QString&) { errors << text; });
        connect(&s, &TJobScheduler::balloon, this,
            [this](const QString&, const QString& text, bool) { balloons << text; });
        connect(&s, &TJobScheduler::captionChanged, this, [this](const QString& c) { captions << c; });
        connect(&s, &TJobScheduler::phaseChanged, this, [this](JobPhase p) { phases << p; });
        // The reply is given inside the slot, before it returns, so StopJob already knows the
        // answer when the call comes back, as StopEndsEveryProcess checks right after calling it.
        connect(&s, &TJobScheduler::question, this, [this](const JobQuestion& q) {
            questions << q.Text;
            q.Reply(answer);
        });
    }
    // A view counts as running only when at least one phase was reported and the latest one is not
    // Idle; a view that saw no phase at all is not running.
    [[nodiscard]] bool running() const { return !phases.isEmpty() && phases.last() != JobPhase::Idle; }
};

// Each action is recorded as a short word, so a test can compare the exact order of calls with one
// QStringList.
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
        // Backend paths are resolved from a program folder inside the temp dir and from the real
        // PATH. The LAME backend is then forced to the fake program, so no real encoder runs.
        m_backends = BackendPaths::resolve(m_dir.filePath("prog"), QString::fromLocal8Bit(qgetenv("PATH")));
        m_backends.setPath(Backend::lame, fake());
        m_settings.tempFolder = m_dir.filePath("temp");
        m_settings.outputFolder = m_dir.filePath("out");
        m_settings.selectedEncoder = TEncoderType::etLAME;
        // Index 3 asks for four processes; the first test relies on this to show that two entries
        // still use only two slots.
        m_settings.processCountIndex = 3;
        m_scheduler = std::make_unique<TJobScheduler>(m_backends, &m_actions);
        m_view.attach(*m_scheduler);
    }
    // The planner drives this fake program with --sleep, --touch and --exit options on each
    // command line.
    static QString fake() { return testutil::fakesDir() + "/fakebackend"; }

    // Each entry: an encode writing a GUID-named file in the job folder, then a "rename" to its output.
    EntryPlanner planner(QSet<int> failing = {}, int sleepMs = 0)
    {
        // failing and sleepMs are captured by value because the planner runs after planner() and
        // StartJob have returned. m_slotOf records the slot number each entry was dealt to.
        return [=, this](int i, CommandQueue& slot, int slotNumber, JobState& job) {
            m_slotOf[i] = slotNumber;
            // Planning writes files of its own into the job's folder, as the pipeline's rename files.
            testutil::writeFile(job.JobTempFolder + QString("/rename%1.txt").arg(i), "x");
            // The intermediate WAV gets a fresh unique name in the job folder; the first test
            // checks that these files are gone at the end while a file the job did not create
            // stays.
            const QString tmp = job.JobTempFolder + "/" + NewTempName() + ".wav";
            const QString out = m_settings.outputFolder + QString("/song%1.mp3").arg(i);
            TBackendCommand c;
            c.ProgramPath = fake();
            c.EncoderType = TEncoderType::etLAME;
            c.StatusText = "Encoding";
            c.FileIndex = QString::number(i);
            c.Caption = QString("song%1").arg(i);
            // --exit 1 on a failing entry makes its encode fail. The scheduler then reports that
            // entry's output missing and the entry failed, yet both of its steps still count as
            // completed.
            c.CommandLine = QString(" --sleep %1 --touch %2 --exit %3")
                                .arg(sleepMs)
                                .arg(Quoted(tmp))
                                .arg(failing.contains(i) ? 1 : 0);
            slot.push_back(c);
            c.StatusText = "Renaming";
            c.CommandLine = " --touch " + Quoted(out);
            // Marks the intermediate WAV for removal after this rename step; the trailing '|'
            // closes the list.
            c.DeleteAfter = tmp + "|";
            slot.push_back(c);
            // Each entry expects one output and adds ten seconds, so two entries give the 00:00:20
            // total that the speed balloon reports.
            job.addExpectedOutput(out, i);
            job.TotalDurationSeconds += 10;
            // A 1000-byte source file per entry, paired with its output, feeds the compression log
            // lines that the first test checks.
            testutil::writeFile(m_dir.filePath(QString("src%1.flac").arg(i)), QByteArray(1000, 'x'));
            job.CompressionPairs << TCompressionFileNamesPair { m_dir.filePath(QString("src%1.flac").arg(i)),
                out };
        };
    }

    // Returns false if jobFinished does not arrive within ms. The spy is made here, so call this
    // right after StartJob, before the event loop has had a chance to deliver the end.
    bool runToEnd(int ms = 20000)
    {
        QSignalSpy spy(m_scheduler.get(), &TJobScheduler::jobFinished);
        return spy.wait(ms);
    }

    QTemporaryDir m_dir;
    BackendPaths m_backends;
    JobSettings m_settings;
    RecordingActions m_actions;
    RecordingView m_view;
    std::unique_ptr<TJobScheduler> m_scheduler;
    // Maps each entry index to its slot number; the planner fills it.
    QMap<int, int> m_slotOf;
};

TEST_F(SchedulerTest, DealsEntriesInTurnAndEndsWithReports)
{
    // Phases arrive through the event loop, so the test waits on the spy until Planning is over.
    // Only then has every entry been dealt to a slot.
    QSignalSpy running(m_scheduler.get(), &TJobScheduler::phaseChanged);
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 2, planner()));
    while (m_scheduler->Phase() == JobPhase::Planning)
        ASSERT_TRUE(running.wait(10000));
    // Two entries and 4 processes: N is 2.
    EXPECT_EQ(m_slotOf, (QMap<int, int> { { 0, 1 }, { 1, 2 } }));
    // Two entries with two commands each give four steps.
    EXPECT_EQ(m_scheduler->Job().TotalSteps, 4);
    const QString jobFolder = m_scheduler->Job().JobTempFolder;
    EXPECT_TRUE(jobFolder.startsWith(m_settings.tempFolder + "/job-"));
    // This file was not made by the job, so it must survive the cleanup and be named in the main
    // log.
    testutil::writeFile(jobFolder + "/users-own-file.txt", "keep me");
    ASSERT_TRUE(runToEnd());

    EXPECT_EQ(m_scheduler->StepsCompleted(), 4);
    EXPECT_FALSE(m_view.running());
    // This is the exact phase sequence: a job that runs to its end shows no Stopping phase.
    EXPECT_EQ(m_view.phases, (QList<JobPhase> { JobPhase::Planning, JobPhase::Running, JobPhase::Idle }));
    EXPECT_TRUE(QRegularExpression(
        "^Ondrel converted files with speed of x\\d+ \\(Converted 00:00:20 in 00:00:0\\d\\)\\.$")
                    .match(m_view.balloons.last())
                    .hasMatch())
        << m_view.balloons.join("|").toStdString();
    // With the first-start post-encode action, only the main window state is saved.
    EXPECT_EQ(m_actions.calls, QStringList { "save" });
    const QString data = m_dir.filePath("data/");
    const QString mainLog = QString::fromUtf8(testutil::readFile(data + "log_main.txt"));
    EXPECT_TRUE(mainLog.contains("Ondrel could locate all the output files"));
    // The main log lists a figure per slot; slot 3, which got no entry here, shows 0.
    EXPECT_TRUE(mainLog.contains("Encoder1: 2"));
    EXPECT_TRUE(mainLog.contains("Encoder3: 0"));
    EXPECT_TRUE(
        mainLog.contains("Left alone (not made by this program): " + jobFolder + "/users-own-file.txt"));
    EXPECT_TRUE(QFile::exists(jobFolder + "/users-own-file.txt"));
    // After cleanup the only file left in the job folder is the one the job did not create.
    EXPECT_EQ(QDir(jobFolder).entryList(QDir::Files), QStringList { "users-own-file.txt" });
    const QString comp = QString::fromUtf8(testutil::readFile(data + "log_comp.txt"));
    EXPECT_TRUE(comp.contains("[.6%] " + m_dir.filePath("src0.flac") + " to ")) << comp.toStdString();
    EXPECT_TRUE(comp.contains("[.6%] Total compression."));
    const QString cmdLog = QString::fromUtf8(testutil::readFile(data + "log_cmd.txt"));
    // The command log opens with slot 1's heading and its first command line and closes with the
    // End banner.
    EXPECT_TRUE(cmdLog.startsWith("Encoder1 commands:\n   --sleep 0")) << cmdLog.toStdString();
    EXPECT_TRUE(cmdLog.endsWith("===========================End===========================\n\n"));
}

TEST_F(SchedulerTest, FailedEntryIsListedMissingAndTheJobStillEnds)
{
    // Index 0 means a single process, so all three entries share slot 1.
    m_settings.processCountIndex = 0;
    QSignalSpy spy(m_scheduler.get(), &TJobScheduler::jobFinished);
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 3, planner({ 1 })));
    ASSERT_TRUE(spy.wait(20000));
    // jobFinished carries a JobResult as its first argument.
    const auto result = spy.takeFirst().at(0).value<JobResult>();
    EXPECT_FALSE(result.outputsOk);
    EXPECT_EQ(result.missingOutputs, QStringList { m_settings.outputFolder + "/song1.mp3" });
    EXPECT_EQ(result.failedEntries, QSet<int> { 1 });
    // All six steps count as completed even though entry 1's encode failed.
    EXPECT_EQ(m_scheduler->StepsCompleted(), 6);
    EXPECT_TRUE(m_view.balloons.last().startsWith(
        "Following files could not be created: \n\r-song1.mp3\n\r\n\rSee log"));
}

TEST_F(SchedulerTest, RefusalsAndTheirMessages)
{
    // Zero entries are refused before anything runs, and the error is "Add files first!".
    EXPECT_FALSE(m_scheduler->StartJob(m_settings, 0, planner()));
    m_settings.selectedEncoder = TEncoderType::etNeroAAC;
    // The Nero encoder has no backend path in the fixture, so the start is refused with a download
    // hint.
    EXPECT_FALSE(m_scheduler->StartJob(m_settings, 1, planner()));
    m_settings.selectedEncoder = TEncoderType::etLAME;
    m_settings.extraPrograms = { Backend::mpcgain };
    m_backends.setPath(Backend::mpcgain, "/nonexistent/mpcgain", false);
    // m_backends was changed after m_scheduler was built, so a scheduler made from the new paths
    // is needed to see the missing mpcgain.
    TJobScheduler withMissing(m_backends, &m_actions);
    m_view.attach(withMissing);
    EXPECT_FALSE(withMissing.StartJob(m_settings, 1, planner()));
    m_settings.extraPrograms.clear();

    // Nothing planned: the job was taken, and its end says so.
    QSignalSpy finished(m_scheduler.get(), &TJobScheduler::jobFinished);
    // A planner that queues nothing is still accepted. The job then ends at once, with every entry
    // Skipped and a "No commands created." error.
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 2, [](int, CommandQueue&, int, JobState&) {}));
    ASSERT_TRUE(finished.wait(10000));
    const auto result = finished.takeFirst().at(0).value<JobResult>();
    EXPECT_TRUE(result.nothingPlanned);
    EXPECT_EQ(result.count(FileStatus::Skipped), 2);
    // Four errors arrive in order: three from the refused starts and one from the empty plan.
    ASSERT_EQ(m_view.errors.size(), 4);
    EXPECT_EQ(m_view.errors[0], "Add files first!");
    EXPECT_EQ(m_view.errors[1], "Cannot find neroaacenc. Please download it and place it in program folder.");
    EXPECT_TRUE(m_view.errors[2].startsWith("Cannot find mpcgain."));
    EXPECT_TRUE(m_view.errors[3].startsWith("No commands created."));
    EXPECT_FALSE(m_scheduler->IsRunning());
}

TEST_F(SchedulerTest, ASecondStartWhilePlanningIsIgnored)
{
    // A planner that holds the first entry until the test lets it go.
    std::atomic<bool> release { false };
    std::atomic<int> planned { 0 };
    const EntryPlanner base = planner();
    // Busy-waits on an atomic because the planner runs while the test thread is in StartJob or
    // QSignalSpy::wait. The short sleep keeps the loop from spinning hard.
    const EntryPlanner slow = [&](int i, CommandQueue& q, int n, JobState& job) {
        while (!release)
            QThread::msleep(5);
        ++planned;
        base(i, q, n, job);
    };
    QSignalSpy finished(m_scheduler.get(), &TJobScheduler::jobFinished);
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 2, slow));
    EXPECT_EQ(m_scheduler->Phase(), JobPhase::Planning);
    // Both later starts are refused while planning, and without an error message, as the empty
    // error list below shows.
    EXPECT_FALSE(m_scheduler->StartJob(m_settings, 2, planner()));
    EXPECT_FALSE(m_scheduler->StartJob(m_settings, 2, planner()));
    release = true;
    ASSERT_TRUE(finished.wait(20000));
    // Each entry of the first job was planned exactly once; the refused starts planned nothing.
    EXPECT_EQ(planned, 2);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(m_scheduler->StepsCompleted(), 4);
    EXPECT_TRUE(m_view.errors.isEmpty()) << m_view.errors.join("|").toStdString();

    // Stop while planning: no command runs, and the end still comes once.
    release = false;
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 2, slow));
    // StopJob(false) stops without asking; the phase turns to Stopping at once while the planner
    // is still held.
    m_scheduler->StopJob(false);
    EXPECT_EQ(m_scheduler->Phase(), JobPhase::Stopping);
    release = true;
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_TRUE(finished.last().at(0).value<JobResult>().stopped);
    EXPECT_EQ(m_scheduler->Phase(), JobPhase::Idle);
    // The stopped job left no command in slot 1's queue.
    EXPECT_EQ(m_scheduler->Slot(1).CommandCount(), 0);
}

TEST_F(SchedulerTest, StopEndsEveryProcessAndCleansTheJobFolder)
{
    // Index 15 asks for sixteen processes, and each entry sleeps 30 s, so every slot has a live
    // fake process when stop is requested.
    m_settings.processCountIndex = 15;
    ASSERT_TRUE(m_scheduler->StartJob(m_settings, 16, planner({}, 30000)));
    auto allRunning = [&] {
        for (int s = 1; s <= kSlotCount; ++s)
            if (!m_scheduler->Slot(s).IsRunning())
                return false;
        return true;
    };
    ASSERT_TRUE(testutil::waitUntil(allRunning, 10000));
    const QString jobFolder = m_scheduler->Job().JobTempFolder;
    ASSERT_FALSE(QDir(jobFolder).entryList(QDir::Files).isEmpty());
    QList<qint64> pids;
    // Process ids are taken from each slot's QProcess child so the test can later check that none
    // of those processes still exists.
    for (int s = 1; s <= kSlotCount; ++s)
        pids << m_scheduler->Slot(s).findChild<QProcess*>()->processId();

    // "No" changes nothing.
    m_view.answer = false;
    m_scheduler->StopJob();
    EXPECT_EQ(m_view.questions, QStringList { "Stop encoding?" });
    EXPECT_EQ(m_scheduler->Phase(), JobPhase::Running);
    EXPECT_TRUE(allRunning());

    // "Yes": Stop returns at once; the end comes once every process has ended and the job's
    // temporary files are gone.
    QSignalSpy finished(m_scheduler.get(), &TJobScheduler::jobFinished);
    bool processesGoneAtEnd = false;
    bool folderGoneAtEnd = false;
    // This check runs inside the jobFinished slot, so "gone" means gone at the moment the end is
    // signalled. kill with signal 0 only probes whether the pid still exists.
    QObject::connect(m_scheduler.get(), &TJobScheduler::jobFinished, &m_view, [&] {
        processesGoneAtEnd
            = std::none_of(pids.cbegin(), pids.cend(), [](qint64 pid) { return ::kill(pid_t(pid), 0) == 0; });
        folderGoneAtEnd = !QDir(jobFolder).exists();
    });
    m_view.answer = true;
    m_scheduler->StopJob();
    EXPECT_EQ(m_scheduler->Phase(), JobPhase::Stopping);
    EXPECT_TRUE(finished.isEmpty());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(processesGoneAtEnd);
    EXPECT_TRUE(folderGoneAtEnd);
    EXPECT_FALSE(m_scheduler->IsRunning());
    for (int s = 1; s <= kSlotCount; ++s)
        EXPECT_FALSE(m_scheduler->Slot(s).IsRunning());
    // No output was created, because every entry was stopped during its 30 s encode.
    EXPECT_TRUE(QDir(m_settings.outputFolder).entryList(QDir::Files).isEmpty());
    const auto result = finished.takeFirst().at(0).value<JobResult>();
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.count(FileStatus::Stopped), 16);

    // Without a listener the question counts as No.
    TJobScheduler unheard(m_backends, &m_actions);
    ASSERT_TRUE(unheard.StartJob(m_settings, 1, planner({}, 30000)));
    QSignalSpy unheardEnd(&unheard, &TJobScheduler::jobFinished);
    unheard.StopJob();
    EXPECT_EQ(unheard.Phase(), JobPhase::Planning);
    unheard.StopJob(false);
    ASSERT_TRUE(unheardEnd.wait(10000));
}

TEST_F(SchedulerTest, PostEncodeActionsGoThroughTheInterface)
{
    // Each PostEncodeAction index is paired with its expected calls: the window state is saved
    // first, then the one action.
    const struct {
        int index;
        QStringList calls;
    } cases[] = { { 1, { "save", "close" } }, { 2, { "save", "open" } }, { 3, { "save", "shutdown" } },
        { 4, { "save", "restart" } }, { 5, { "save", "logoff" } } };
    // The jobs run one after another on the same scheduler, so each must end fully before the next
    // StartJob is accepted.
    for (const auto& c : cases) {
        m_actions.calls.clear();
        m_settings.postEncode = PostEncodeAction(c.index);
        ASSERT_TRUE(m_scheduler->StartJob(m_settings, 1, planner()));
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(m_actions.calls, c.calls) << c.index;
    }
}

TEST(SchedulerFormats, ReportNumberPatterns)
{
    // formatThousands rounds to a whole number and groups digits with commas. A value that rounds
    // to zero gives an empty string, not "0".
    EXPECT_EQ(TJobScheduler::formatThousands(1234567.4), "1,234,567");
    EXPECT_EQ(TJobScheduler::formatThousands(0.4), "");
    EXPECT_EQ(TJobScheduler::formatThousands(20), "20");
    // formatPercent3 keeps at most three decimals, drops trailing zeros, and drops the leading
    // zero below 1, so 0.5 becomes ".5".
    EXPECT_EQ(TJobScheduler::formatPercent3(54.32109), "54.321");
    EXPECT_EQ(TJobScheduler::formatPercent3(0.5), ".5");
    EXPECT_EQ(TJobScheduler::formatPercent3(100), "100");
    EXPECT_EQ(TJobScheduler::progressLabel(9, 20), "45% 9 steps of 20 total steps so far");
    // Zero total steps gives 0% instead of dividing by zero.
    EXPECT_EQ(TJobScheduler::progressLabel(0, 0), "0% 0 steps of 0 total steps so far");
}

} // namespace
