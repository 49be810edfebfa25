// Jobs in the window, with real backends on files made at test time: Start runs the job through
// the progress view back to the idle state; Stop asks, and ends the job with no process left;
// paths handed over during a job wait for its end; closing during a job asks first.
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "engine/entrylist.h"
#include "engine/intakebatch.h"
#include "engine/job.h"
#include "engine/progresslist.h"
#include "guitestutil.h"
#include "mainform.h"
#include "testutil.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

/// The processes whose parent is this test.
QList<int> childProcesses()
{
    QList<int> out;
    const QString self = QString::number(::getpid());
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        pid.toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = testutil::readFile("/proc/" + pid + "/stat");
        // pid (comm) state ppid ...: the name may hold blanks, so read after its closing bracket.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && QString::fromLatin1(fields[1]) == self)
            out << pid.toInt();
    }
    return out;
}

class WindowJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is needed";
        m_codec = testutil::haveProgram("lame") ? 6 : 13;
        m_doneText = "Done encoding";
        m_out = m_dir.filePath("out");
        // The settings of a quiet job: two processes, no sound, no update check.
        ASSERT_EQ(IniFile(settingsIniPath(m_dir.filePath("data"))).update([&](IniDocument& ini) {
            ini.writeString("Settings", "OutDir", m_out);
            ini.writeInteger("Settings", "Codec", m_codec);
            ini.writeInteger("Settings", "Process", 1);
            ini.writeInteger("Settings", "playwav", 0);
            ini.writeInteger("Settings", "Update", 0);
            ini.writeString("Settings", "Temp", m_dir.filePath("tmp"));
            ini.writeInteger("seetings", "modesliderindex", 1);
        }),
            IniFileError::None);
    }

    std::unique_ptr<TMainForm> open()
    {
        auto w = std::make_unique<TMainForm>(guitest::testEnvironment(m_dir.filePath("data")), &m_actions);
        w->show();
        guitest::waitFor([&] { return w->findChild<QComboBox*>("ProfilesList")->count() > 0; }, 5000);
        return w;
    }

    QStringList makeSources(int count, double seconds)
    {
        QStringList files;
        QDir().mkpath(m_dir.filePath("src"));
        for (int i = 0; i < count; ++i) {
            const QString f = m_dir.filePath(QString("src/%1 - Tone.flac").arg(i + 1, 2, 10, QChar('0')));
            EXPECT_TRUE(testutil::makeTone(
                f, seconds, { "-c:a", "flac", "-metadata", QString("title=Tone %1").arg(i + 1) }));
            files << f;
        }
        return files;
    }

    static bool addAndWait(TMainForm& w, const QStringList& files)
    {
        w.AddFiles(files);
        return guitest::waitFor([&] { return !w.IsAdding(); });
    }

    QStringList outputs() const
    {
        QStringList found;
        QDirIterator it(m_out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QFileInfo(it.next()).fileName();
        found.sort();
        return found;
    }

    template <class T> static T* child(QWidget* w, const char* name)
    {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(c) << name;
        return c;
    }

    QTemporaryDir m_dir;
    QString m_out;
    QString m_doneText;
    int m_codec = 6;
    guitest::RecordingActions m_actions;
};

TEST_F(WindowJobTest, StartRunsTheJobToTheEnd)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, makeSources(3, 2.0)));
    ASSERT_EQ(w->EntryList()->Count(), 3);

    QList<JobPhase> phases;
    QObject::connect(w->Job(), &TJob::phaseChanged, [&](JobPhase p) { phases << p; });
    bool progressShown = false;
    QObject::connect(w->Job(), &TJob::totalProgress,
        [&] { progressShown = progressShown || child<QWidget>(w.get(), "ProgressPanel")->isVisible(); });
    bool finished = false;
    JobResult result;
    QObject::connect(w->Job(), &TJob::finished, [&](const JobResult& r) {
        result = r;
        finished = true;
    });
    child<QToolButton>(w.get(), "StartBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 300000));

    EXPECT_TRUE(phases.contains(JobPhase::Running));
    EXPECT_EQ(phases.last(), JobPhase::Idle);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(result.outputsOk);
    EXPECT_EQ(result.count(FileStatus::Converted), 3);
    const QString ext = m_codec == 6 ? ".mp3" : ".flac";
    EXPECT_EQ(outputs(), QStringList({ "01 - Tone" + ext, "02 - Tone" + ext, "03 - Tone" + ext }));

    // Every row of the progress list ended well; the encoding rows say so.
    const ProgressListModel* rows = w->Job()->ProgressList();
    ASSERT_GT(rows->count(), 0);
    int encoded = 0;
    for (int r = 0; r < rows->count(); ++r) {
        EXPECT_NE(rows->row(r).stateImage, ProgressListModel::ImageError)
            << rows->row(r).status.toStdString();
        encoded += rows->row(r).status == m_doneText;
    }
    EXPECT_EQ(encoded, 3);

    // Back to idle: Start on, Stop off, the list in view, the title and the clock reset.
    EXPECT_TRUE(child<QToolButton>(w.get(), "StartBtn")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(w.get(), "StopBtn")->isEnabled());
    EXPECT_FALSE(child<QWidget>(w.get(), "ProgressPanel")->isVisible());
    EXPECT_TRUE(child<QLineEdit>(w.get(), "DirectoryEdit")->isEnabled());
    EXPECT_EQ(w->windowTitle(), "Ondrel");
    EXPECT_EQ(child<QLineEdit>(w.get(), "TimeEdit")->text(), "00:00:00");
    // The summary of the job's settings, and the end-of-job report in the status bar (no tray).
    auto* summary = child<QTreeWidget>(w.get(), "SummaryView");
    ASSERT_GT(summary->topLevelItemCount(), 0);
    EXPECT_TRUE(summary->topLevelItem(0)->text(0).startsWith("Number of processes: 2"));
    EXPECT_TRUE(w->statusBar()->currentMessage().contains("converted files with speed of"))
        << w->statusBar()->currentMessage().toStdString();
    // The state was saved at the end of the job.
    EXPECT_EQ(LoadMainWindowState(m_dir.filePath("data")).AudioCodecList, m_codec);
}

TEST_F(WindowJobTest, StopAsksAndLeavesNoProcess)
{
    auto w = open();
    ASSERT_TRUE(addAndWait(*w, makeSources(2, 240.0)));
    bool finished = false;
    JobResult result;
    QObject::connect(w->Job(), &TJob::finished, [&](const JobResult& r) {
        result = r;
        finished = true;
    });
    child<QToolButton>(w.get(), "StartBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return child<QToolButton>(w.get(), "StopBtn")->isEnabled(); }, 60000));
    ASSERT_TRUE(guitest::waitFor([&] { return !childProcesses().isEmpty(); }, 60000));

    // No: nothing changes.
    child<QToolButton>(w.get(), "StopBtn")->click();
    QMessageBox* box = guitest::waitForBox(w.get(), "JobQuestion");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Stop encoding?");
    EXPECT_EQ(box->windowTitle(), "Stop");
    box->button(QMessageBox::No)->click();
    guitest::waitFor([] { return false; }, 300);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(child<QToolButton>(w.get(), "StopBtn")->isEnabled());

    // Yes: every process ends, the window is idle again, nothing half-made is left.
    child<QToolButton>(w.get(), "StopBtn")->click();
    ASSERT_TRUE(guitest::answerBox(w.get(), QMessageBox::Yes, "JobQuestion"));
    ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 60000));
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(guitest::waitFor([] { return childProcesses().isEmpty(); }, 10000))
        << childProcesses().size();
    EXPECT_TRUE(child<QToolButton>(w.get(), "StartBtn")->isEnabled());
    EXPECT_EQ(child<QLabel>(w.get(), "TotalProgressLabel")->text(), "0% 0 steps of 0 total steps so far");
    EXPECT_TRUE(outputs().isEmpty()) << outputs().join(", ").toStdString();
}

TEST_F(WindowJobTest, HandOverWaitsForTheJobAndCloseAsks)
{
    auto w = open();
    const QStringList sources = makeSources(3, 120.0);
    ASSERT_TRUE(addAndWait(*w, sources.mid(0, 2)));
    bool finished = false;
    QObject::connect(w->Job(), &TJob::finished, [&] { finished = true; });
    child<QToolButton>(w.get(), "StartBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return child<QToolButton>(w.get(), "StopBtn")->isEnabled(); }, 60000));

    // A path from a second start waits while the job runs.
    w->AcceptHandOver({ sources[2] });
    guitest::waitFor([] { return false; }, 500);
    EXPECT_EQ(w->EntryList()->Count(), 2);

    // Closing asks to stop; No keeps the window and the job.
    w->close();
    ASSERT_TRUE(guitest::answerBox(w.get(), QMessageBox::No, "JobQuestion"));
    guitest::waitFor([] { return false; }, 300);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(finished);

    // Stop with Yes: the waiting path is admitted once the job has ended.
    child<QToolButton>(w.get(), "StopBtn")->click();
    ASSERT_TRUE(guitest::answerBox(w.get(), QMessageBox::Yes, "JobQuestion"));
    ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 60000));
    ASSERT_TRUE(guitest::waitFor([&] { return w->EntryList()->Count() == 3 && !w->IsAdding(); }, 60000));
    EXPECT_TRUE(guitest::waitFor([] { return childProcesses().isEmpty(); }, 10000));
}

TEST_F(WindowJobTest, OpenOutputFolderAfterTheJob)
{
    ASSERT_EQ(IniFile(settingsIniPath(m_dir.filePath("data"))).update([](IniDocument& ini) {
        ini.writeInteger("Settings", "Post", 2);
    }),
        IniFileError::None);
    auto w = open();
    EXPECT_EQ(child<QComboBox>(w.get(), "PostEncodeList")->currentText(), "Open output folder");
    ASSERT_TRUE(addAndWait(*w, makeSources(1, 1.0)));
    bool finished = false;
    QObject::connect(w->Job(), &TJob::finished, [&] { finished = true; });
    child<QToolButton>(w.get(), "StartBtn")->click();
    ASSERT_TRUE(guitest::waitFor([&] { return finished; }, 120000));
    EXPECT_TRUE(m_actions.Calls.contains("open:" + m_out)) << m_actions.Calls.join(", ").toStdString();
}

} // namespace

// A copy of the program without its renamer: Start refuses with a box that names the missing
// program, nothing runs and no output is made (before, every output was deleted at the end).
TEST_F(WindowJobTest, StartRefusesWhenAProgramTheJobNeedsIsMissing)
{
    const QString program = m_dir.filePath("program");
    ASSERT_TRUE(QDir().mkpath(program));
    for (const QFileInfo& f : QDir(testutil::binDir()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (f.fileName() != "quillon") {
            ASSERT_TRUE(QFile::link(f.absoluteFilePath(), program + '/' + f.fileName()));
        }
    TAppEnvironment env = guitest::testEnvironment(m_dir.filePath("data"));
    env.ProgramFolder = program;
    env.Backends = BackendPaths::resolve(program);
    ASSERT_FALSE(env.Backends.exists(Backend::quillon));
    TMainForm w(env, &m_actions);
    w.show();
    ASSERT_TRUE(addAndWait(w, makeSources(1, 1.0)));

    QList<JobPhase> phases;
    QObject::connect(w.Job(), &TJob::phaseChanged, [&](JobPhase p) { phases << p; });
    child<QToolButton>(&w, "StartBtn")->click();
    QMessageBox* box = guitest::waitForBox(&w, "JobError");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().contains("Cannot find quillon.")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(program + "/quillon")) << box->text().toStdString();
    box->close();
    EXPECT_TRUE(phases.isEmpty());
    EXPECT_FALSE(w.Job()->IsBusy());
    EXPECT_FALSE(QFileInfo::exists(m_out));
    EXPECT_TRUE(child<QToolButton>(&w, "StartBtn")->isEnabled());
}
