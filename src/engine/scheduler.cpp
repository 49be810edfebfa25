#include "engine/scheduler.h"

#include "engine/encoder.h"
#include "engine/logs.h"
#include "engine/progresslist.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <csignal>
#include <unistd.h>

namespace {
const QString kEndLine = QStringLiteral("===========================End===========================");
const QString kJobFolderPrefix = QStringLiteral("job-");

// Names of the files the pipeline, the merge and the rip put into a job's temporary folder.
bool isOwnTempFile(const QString& name)
{
    static const QRegularExpression guid(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}");
    static const QRegularExpression numbered("^(rename\\d+\\.txt|\\d+tag\\.txt|sox_\\d+(\\.lossy)?\\.wav|\\d+"
                                             "\\.(jpg|png|gif|bmp)|fileinfo\\.ini|info\\.ini)$");
    return guid.match(name).hasMatch() || numbered.match(name).hasMatch() || name == "mergelist.txt"
        || name == "cdcover.jpg";
}

bool processExists(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }
} // namespace

TJobScheduler::TJobScheduler(const BackendPaths& backends, IJobView* view, IPostEncodeActions* actions,
    ProgressListModel* progressList, QObject* parent)
    : QObject(parent)
    , m_backends(backends)
    , m_view(view)
    , m_actions(actions)
    , m_progressList(progressList)
{
    for (int i = 0; i < kSlotCount; ++i) {
        m_slots[std::size_t(i)] = std::make_unique<TEncoder>(i + 1, progressList);
        connect(
            m_slots[std::size_t(i)].get(), &TEncoder::stepCompleted, this, &TJobScheduler::AddStepCompleted);
    }
    m_mergeSlot = std::make_unique<TEncoder>(kSlotCount + 1, progressList);
    connect(m_mergeSlot.get(), &TEncoder::queueFinished, this, [this] {
        if (m_running && m_settings.mergeMode)
            finishJob();
    });
    m_positionTimer.setInterval(500);
    connect(&m_positionTimer, &QTimer::timeout, this, &TJobScheduler::PositionTimerTimer);
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &TJobScheduler::TimerTimer);
}

TJobScheduler::~TJobScheduler() = default;

QString TJobScheduler::progressLabel(int position, int total)
{
    const int percent = total > 0 ? int(qint64(position) * 100 / total) : 0;
    return QString("%1% %2 steps of %3 total steps so far").arg(percent).arg(position).arg(total);
}

QString TJobScheduler::formatThousands(double value)
{
    const qint64 rounded = qRound64(value);
    if (rounded == 0)
        return {};
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(rounded);
}

QString TJobScheduler::formatPercent3(double value)
{
    QString s = QString::number(value, 'f', 3);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.')))
        s.chop(1);
    if (s.startsWith("0."))
        s.remove(0, 1);
    else if (s.startsWith("-0."))
        s.remove(1, 1);
    return s == "0" ? QString() : s;
}

QString TJobScheduler::makeJobTempFolder()
{
    // Folders of earlier jobs whose program has ended are removed; running programs keep theirs.
    QDir temp(m_settings.tempFolder);
    for (const QFileInfo& fi :
        temp.entryInfoList({ kJobFolderPrefix + "*" }, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 pid = fi.fileName().section('-', 1, 1).toLongLong();
        if (pid != QCoreApplication::applicationPid() && !processExists(pid)) {
            QDir old(fi.absoluteFilePath());
            for (const QFileInfo& f : old.entryInfoList(QDir::Files | QDir::Hidden))
                if (isOwnTempFile(f.fileName()))
                    QFile::remove(f.absoluteFilePath());
            temp.rmdir(fi.fileName());
        }
    }
    static int counter = 0;
    const QString name
        = QString("%1%2-%3").arg(kJobFolderPrefix).arg(QCoreApplication::applicationPid()).arg(++counter);
    if (!temp.mkpath(name))
        return {};
    QFile::setPermissions(temp.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return temp.filePath(name);
}

bool TJobScheduler::StartJob(
    const JobSettings& settings, int entryCount, const EntryPlanner& plan, const MergePlanner& merge)
{
    if (m_running)
        return false;
    m_settings = settings;
    if (entryCount <= 0) {
        m_view->showError("Add files first!");
        return false;
    }
    if (!QDir(settings.tempFolder).exists()) {
        if (!QDir().mkpath(settings.tempFolder)) {
            m_view->showError("Cannot find and create temp folder1!");
            return false;
        }
        // A temporary folder the program makes is private to the user.
        QFile::setPermissions(settings.tempFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!settings.sameAsSource && !QDir(settings.outputFolder).exists()
        && !QDir().mkpath(settings.outputFolder)) {
        m_view->showError("Cannot create output folder!");
        return false;
    }
    if (const QString msg = m_backends.codecUnavailableMessage(settings.selectedEncoder); !msg.isEmpty()) {
        m_view->showError(msg);
        return false;
    }
    for (const Backend b : settings.extraPrograms) {
        if (const QString msg = m_backends.missingProgramMessage(b); !msg.isEmpty()) {
            m_view->showError(msg);
            return false;
        }
    }
    if (!settings.sameAsSource && !QDir(settings.outputFolder).exists()) {
        m_view->showError("Output folder does not exist!");
        return false;
    }

    // Reset.
    m_job = JobState();
    m_position = 0;
    m_lastResult = JobResult();
    for (auto& s : m_slots)
        s->ResetQueue();
    m_mergeSlot->ResetQueue();
    m_job.JobTempFolder = makeJobTempFolder();
    if (m_job.JobTempFolder.isEmpty()) {
        m_view->showError("Cannot find and create temp folder1!");
        return false;
    }
    m_mergeSlot->mergeRunning = [this] { return m_running && m_settings.mergeMode; };

    int n = std::clamp(settings.processCountIndex + 1, 1, kSlotCount);
    n = std::min(n, entryCount);
    if (n >= QThread::idealThreadCount()) {
        WriteLog(LogMain, "");
        WriteLog(LogMain,
            "Number of processes is more than/equal to your CPU's core count. Consider lowering it.");
        WriteLog(LogMain, "");
    }

    if (m_progressList)
        m_progressList->clear();
    m_view->setPlanningProgress(0, entryCount);
    for (int i = 0; i < entryCount; ++i) {
        m_view->processEvents();
        m_view->setPlanningProgress(i, entryCount);
        const int slot = (i % n) + 1;
        plan(i, Slot(slot), slot, m_job);
    }

    WriteLog(LogMain, settings.applicationTitle + QString(" package is %1bit.").arg(QSysInfo::WordSize));
    if (settings.mergeMode) {
        WriteLog(LogMain, "Video files are ignored in merging mode.");
        if (merge)
            merge(*m_mergeSlot, m_job);
    }
    WriteLog(LogMain, "");
    WriteLog(LogMain, "Number of commands per process are as follows:");
    for (int s = 1; s <= kSlotCount; ++s)
        WriteLog(LogMain, QString("Encoder%1: %2").arg(s).arg(Slot(s).CommandCount()));
    WriteLog(LogMain, "");
    m_view->setPlanningProgress(0, -1);
    m_view->setCaption("0% [" + settings.applicationTitle + "]");

    if (!settings.logEnableBtn) {
        WriteLog(LogMain, "Writing commands to logs");
        for (int s = 1; s <= kSlotCount; ++s) {
            if (Slot(s).CommandCount() == 0)
                continue;
            WriteLog(LogCommands, QString("Encoder%1 commands:").arg(s));
            for (const auto& c : Slot(s).Commands())
                WriteLog(LogCommands, "  " + c.CommandLine);
        }
        if (settings.mergeMode) {
            WriteLog(LogCommands, "Merging commands: ");
            for (const auto& c : m_mergeSlot->Commands())
                WriteLog(LogCommands, "  " + c.CommandLine);
        }
    }
    WriteLog(LogCommands, kEndLine);
    WriteLog(LogCommands, "");

    m_job.TotalSteps = 0;
    for (int s = 1; s <= kSlotCount; ++s)
        m_job.TotalSteps += Slot(s).CommandCount();
    if (m_job.TotalSteps == 0) {
        CleanTempFolder();
        m_view->showError(
            "No commands created. This may be due to invalid source files or maybe output file already "
            "exists and you selected to skip if it exists.");
        return false;
    }

    for (const QString& line : settings.summaryLogLines)
        WriteLog(LogMain, line);
    m_running = true;
    m_view->setRunning(true);
    m_view->setTotalProgress(0, m_job.TotalSteps, progressLabel(0, m_job.TotalSteps));
    for (int s = 1; s <= n; ++s)
        Slot(s).Start();
    m_positionTimer.start();
    m_clock.start();
    return true;
}

void TJobScheduler::AddStepCompleted()
{
    ++m_position;
    m_view->setTotalProgress(m_position, m_job.TotalSteps, progressLabel(m_position, m_job.TotalSteps));
    // The last step ends the job at once rather than at the next tick of the position timer.
    if (m_position >= m_job.TotalSteps)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_positionTimer.isActive())
                    PositionTimerTimer();
            },
            Qt::QueuedConnection);
}

void TJobScheduler::TimerTimer()
{
    ++m_job.ElapsedSeconds;
    m_view->setClock(FormatHMS(m_job.ElapsedSeconds));
}

void TJobScheduler::PositionTimerTimer()
{
    if (!m_running)
        return;
    const int percent = m_job.TotalSteps > 0 ? int(qint64(m_position) * 100 / m_job.TotalSteps) : 0;
    m_view->setCaption(QString("%1% [%2]").arg(percent).arg(m_settings.applicationTitle));
    if (m_position < m_job.TotalSteps)
        return;
    m_positionTimer.stop();
    if (m_settings.mergeMode && m_mergeSlot->CommandCount() > 0) {
        m_mergeSlot->Start();
        return;
    }
    finishJob();
}

void TJobScheduler::finishJob()
{
    m_positionTimer.stop();
    m_clock.stop();
    m_running = false;
    m_view->setCaption(m_settings.applicationTitle);
    m_view->setTotalProgress(0, m_job.TotalSteps, progressLabel(0, m_job.TotalSteps));
    m_view->setClock("00:00:00");
    WriteSlotConsoleLogs();
    m_view->setRunning(false);
    if (m_settings.clrListAfterEncodeBtn)
        emit clearListRequested();
    CleanTempFolder();

    JobResult result;
    for (auto& s : m_slots)
        result.failedEntries |= s->FailedEntries();
    runPostEncodeAction(result);
    m_job.ElapsedSeconds = 0;
    m_lastResult = result;
    emit jobFinished(result);
}

void TJobScheduler::runPostEncodeAction(JobResult& result)
{
    auto reports = [&] {
        const JobResult check = CheckOutputs();
        result.outputsOk = check.outputsOk;
        result.missingOutputs = check.missingOutputs;
        if (result.outputsOk)
            result.speedLine = SpeedReport();
        if (m_actions)
            m_actions->saveMainWindowState();
        result.compressionLines = CompressionReport();
    };
    switch (m_settings.postEncodeIndex) {
    case 1:
        // "Close" still checks the outputs so that a caller learns the result.
        result.outputsOk = CheckOutputs().outputsOk;
        if (m_actions) {
            m_actions->saveMainWindowState();
            m_actions->closeApplication();
        }
        break;
    case 2:
        reports();
        if (!m_settings.sameAsSource && m_actions) {
            if (QDir(m_settings.outputFolder).exists())
                m_actions->openFolder(m_settings.outputFolder);
            else
                m_view->showError("Cannot open output folder because it does not exist!");
        }
        break;
    case 3:
    case 4:
    case 5:
        result.outputsOk = CheckOutputs().outputsOk;
        if (m_actions) {
            m_actions->saveMainWindowState();
            if (m_settings.postEncodeIndex == 3)
                m_actions->shutdown();
            else if (m_settings.postEncodeIndex == 4)
                m_actions->restart();
            else
                m_actions->logOff();
        }
        break;
    default:
        reports();
    }
}

JobResult TJobScheduler::CheckOutputs()
{
    JobResult r;
    QSet<int> failed;
    for (auto& s : m_slots)
        failed |= s->FailedEntries();
    QStringList missingNames;
    for (int i = 0; i < m_job.ExpectedOutputs.size(); ++i) {
        const QString& path = m_job.ExpectedOutputs[i];
        const bool entryFailed
            = i < m_job.ExpectedOutputEntries.size() && failed.contains(m_job.ExpectedOutputEntries[i]);
        if (QFileInfo::exists(path) && !entryFailed)
            continue;
        WriteLog(LogMain, "Cannot find output file " + path);
        r.missingOutputs << path;
        missingNames << QFileInfo(path).fileName();
    }
    r.outputsOk = r.missingOutputs.isEmpty();
    if (r.outputsOk) {
        WriteLog(LogMain, m_settings.applicationTitle + " could locate all the output files");
    } else {
        QString text = "Following files could not be created: ";
        for (const auto& n : missingNames)
            text += "\n\r-" + n;
        text += "\n\r\n\rSee log for more detail.";
        m_view->showBalloon(m_settings.applicationTitle, text, IJobView::Icon::Error);
    }
    return r;
}

QString TJobScheduler::SpeedReport()
{
    const qint64 elapsed = m_job.ElapsedSeconds == 0 ? 1 : m_job.ElapsedSeconds;
    const QString speed = formatThousands(double(m_job.TotalDurationSeconds) / double(elapsed));
    const QString tail
        = " (Converted " + FormatHMS(m_job.TotalDurationSeconds) + " in " + FormatHMS(elapsed) + ").";
    m_view->showBalloon(m_settings.applicationTitle,
        m_settings.applicationTitle + " converted files with speed of x" + speed + tail,
        IJobView::Icon::Information);
    const QString line = m_settings.applicationTitle + " converted files with speed x" + speed + tail;
    WriteLog(LogMain, line);
    WriteLog(LogMain, "");
    return line;
}

QStringList TJobScheduler::CompressionReport()
{
    QStringList lines;
    qint64 sumSource = 0;
    qint64 sumOutput = 0;
    for (const auto& pair : m_job.CompressionPairs) {
        const QFileInfo src(pair.SourceFile);
        const QFileInfo out(pair.OutputFile);
        if (src.exists() && out.exists()) {
            sumSource += src.size();
            sumOutput += out.size();
        }
        if (!src.exists())
            lines << "Source doesn't exist " + pair.SourceFile;
        else if (!out.exists())
            lines << "Destination doesn't exist " + pair.OutputFile;
        else if (src.size() == 0)
            lines << "Source is empty " + pair.SourceFile;
        else if (out.size() == 0)
            lines << "Destination is empty " + pair.OutputFile;
        else
            lines << "[" + formatPercent3(100.0 * double(out.size()) / double(src.size())) + "%] "
                    + pair.SourceFile + " to " + pair.OutputFile;
    }
    if (sumSource > 0)
        lines << "[" + formatPercent3(100.0 * double(sumOutput) / double(sumSource))
                + "%] Total compression.";
    lines << kEndLine << "";
    for (const auto& l : lines)
        WriteLog(LogCompression, l);
    return lines;
}

void TJobScheduler::WriteSlotConsoleLogs()
{
    if (m_settings.logEnableBtn)
        return;
    if (!QDir(LogFolder()).exists() && !QDir().mkpath(LogFolder())) {
        WriteLog(LogMain, "Couldn't create log folder.");
        return;
    }
    for (int s = 1; s <= kSlotCount; ++s) {
        const QStringList lines = Slot(s).ConsoleOutput();
        if (!lines.isEmpty())
            AppendLogLines(s, lines + QStringList { kEndLine });
    }
    const QStringList mergeLines = m_mergeSlot->ConsoleOutput();
    if (!mergeLines.isEmpty())
        AppendLogLines(LogMerge, mergeLines + QStringList { kEndLine });
}

int TJobScheduler::CleanTempFolder()
{
    const QString folder = m_job.JobTempFolder;
    if (folder.isEmpty())
        return 0;
    WriteLog(LogMain, "Started deleting temp files...");
    WriteLog(LogMain, "Temp Folder: " + folder);
    int count = 0;
    QDir dir(folder);
    const auto clean = [&](QDir& d, bool logFolders) {
        for (const QFileInfo& fi :
            d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
            if (fi.isDir() && !fi.isSymLink()) {
                if (logFolders && fi.fileName() != "Strell")
                    WriteLog(LogMain, "Cannot find to delete: " + fi.absoluteFilePath());
                continue;
            }
            if (!isOwnTempFile(fi.fileName())
                && !(d.dirName() == "Strell" && fi.suffix().compare("wav", Qt::CaseInsensitive) == 0)) {
                WriteLog(LogMain, "Left alone (not made by this program): " + fi.absoluteFilePath());
                continue;
            }
            if (QFile::remove(fi.absoluteFilePath())) {
                WriteLog(LogDeleted, "Deleted: " + fi.absoluteFilePath());
                ++count;
            } else {
                WriteLog(LogDeleted, "Can't delete: " + fi.absoluteFilePath());
            }
        }
    };
    clean(dir, true);
    WriteLog(LogMain, QString("Deleted %1 file(s).").arg(count));
    WriteLog(LogMain, "Finished deleting temp files.");
    WriteLog(LogMain, "");
    // The job's folder goes when nothing else is left in it.
    QDir(m_settings.tempFolder).rmdir(QFileInfo(folder).fileName());
    return count;
}

void TJobScheduler::StopJob(bool ask)
{
    if (!m_running)
        return;
    if (ask && !m_view->ask("Stop encoding?", "Stop"))
        return;
    m_positionTimer.stop();
    for (auto& s : m_slots)
        s->Stop();
    m_mergeSlot->Stop();
    // Wait for the ended processes so that their last events and deletions happen now.
    for (int i = 0; i < 200; ++i) {
        bool anyRunning = m_mergeSlot->IsRunning();
        for (auto& s : m_slots)
            anyRunning = anyRunning || s->IsRunning();
        if (!anyRunning)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    m_running = false;
    m_clock.stop();
    m_job.ElapsedSeconds = 0;
    m_view->setTotalProgress(0, 0, "0% 0 steps of 0 total steps so far");
    m_view->setClock("00:00:00");
    m_view->setCaption(m_settings.applicationTitle);
    WriteSlotConsoleLogs();
    CleanTempFolder();
    m_view->setRunning(false);
    if (m_settings.postEncodeIndex == 2 && !m_settings.sameAsSource && m_actions) {
        if (QDir(m_settings.outputFolder).exists())
            m_actions->openFolder(m_settings.outputFolder);
        else
            m_view->showError("Cannot open output folder because it does not exist!");
    }
    JobResult result;
    result.stopped = true;
    for (auto& s : m_slots)
        result.failedEntries |= s->FailedEntries();
    m_lastResult = result;
    emit jobFinished(result);
}
