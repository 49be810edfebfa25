/*
 * Runs one conversion job through its phases. StartJob checks folders and programs and then starts
 * planning on a single worker thread. planningDone gives the planned command queues to the encoder
 * slots, or holds them back for slots as they become free. Step signals advance progress until
 * every step is done. After that, a merge or the album gain pass runs on a separate slot, outputs
 * may be verified on the worker thread, and finishJob builds the per-file result. Workers report
 * back through queued calls, which are matched against m_run or m_verifyRun, so results of a run
 * that is no longer current are dropped.
 */
#include "engine/scheduler.h"

#include "engine/encoder.h"
#include "engine/jobui.h"
#include "engine/logs.h"
#include "engine/progresslist.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {
// Written after each log section: the command lists, the compression report and the slot console
// logs.
const QString kEndLine = QStringLiteral("===========================End===========================");
// Job folders are named prefix, process id, counter. makeJobTempFolder reads the id back from the
// second dash-separated part.
const QString kJobFolderPrefix = QStringLiteral("job-");

// Names of the files the pipeline, the merge and the rip put into a job's temporary folder.
bool isOwnTempFile(const QString& name)
{
    // Names that begin with a braced GUID. The pattern is anchored only at the start, so any
    // extension may follow.
    static const QRegularExpression guid(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}");
    // Whole names only. Examples: rename3.txt, 12tag.txt, albumgain2.txt, sox_4.lossy.wav, 7.png.
    // Both cleaners leave any other file alone.
    static const QRegularExpression numbered(
        "^(rename\\d+\\.txt|\\d+tag\\.txt|\\d+gain\\.txt|\\d+rgtag\\.txt|"
        "albumgain\\d+\\.txt|sox_\\d+(\\.lossy)?\\.wav|\\d+"
        "\\.(jpg|png|gif|bmp)|fileinfo\\.ini|info\\.ini)$");
    return guid.match(name).hasMatch() || numbered.match(name).hasMatch() || name == "mergelist.txt"
        || name == "merge.wav" || name == "mergetag.txt" || name == "cdcover.jpg";
}

// Signal 0 only tests whether the process is there. EPERM means it exists but belongs to another
// user, so it counts as alive. A pid of 0 or less counts as gone.
bool processExists(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

/// Removes what a job of a program that is gone (killed, crashed) left behind: the outputs its
/// rename files name under their temporary names (never moved to their final names, so partial),
/// with their correction files, and the program's own files in its folder and the folders inside.
void removeDeadJobFolder(const QString& path)
{
    QDir dir(path);
    // The rename files are read first so that partial outputs stored elsewhere are found. Files
    // larger than 64 KiB, files whose name does not match, and files that cannot be opened are
    // passed over.
    for (const QFileInfo& f : dir.entryInfoList({ "rename*.txt" }, QDir::Files)) {
        QFile file(f.absoluteFilePath());
        if (!isOwnTempFile(f.fileName()) || f.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Splitting on newlines gives three parts only when the file holds at least two newlines.
        if (lines.size() < 3)
            continue;
        // The second line names the output under its temporary name. A carriage return is removed
        // so that files with CRLF line ends still give a usable path.
        const QFileInfo encoded(QString::fromUtf8(lines[1]).remove(QLatin1Char('\r')));
        // Only an absolute path that has one of the program's own names and is not a symbolic link
        // gets removed.
        if (!encoded.isAbsolute() || !isOwnTempFile(encoded.fileName()) || encoded.isSymLink())
            continue;
        // The partial output goes together with a correction file that shares its complete base
        // name. For example, x.a.wv goes with x.a.wvc.
        QFile::remove(encoded.absoluteFilePath());
        QFile::remove(
            encoded.absolutePath() + QLatin1Char('/') + encoded.completeBaseName() + QStringLiteral(".wvc"));
    }
    // Inside a folder named Strell every .wav file is removed, whatever its name; elsewhere only
    // the program's own names are removed.
    const auto clean = [](const QDir& d) {
        for (const QFileInfo& f : d.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
            if (isOwnTempFile(f.fileName())
                || (d.dirName() == "Strell" && f.suffix().compare("wav", Qt::CaseInsensitive) == 0))
                QFile::remove(f.absoluteFilePath());
    };
    // Only one level of subfolders is cleaned, and symbolic links are skipped. rmdir succeeds only
    // on an empty folder, so a folder holding foreign files stays.
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (sub.isSymLink())
            continue;
        clean(QDir(sub.absoluteFilePath()));
        dir.rmdir(sub.fileName());
    }
    clean(dir);
    // Removes the job folder itself through its parent. This too works only when nothing else is
    // left in it.
    QDir(QFileInfo(path).absolutePath()).rmdir(QFileInfo(path).fileName());
}
} // namespace

// Shared between the scheduler and the verification worker. The worker fills Verdicts before it
// posts back, and Cancel is atomic because both threads touch it.
struct TJobScheduler::VerifyRun {
    std::atomic<bool> Cancel { false };
    QHash<QString, OutputVerdict> Verdicts;
};

// One planning attempt. The worker fills Job, one command queue per slot or per entry, and
// MergeQueue. planningDone takes these over only if this run is still m_run.
struct TJobScheduler::PlanningRun {
    std::atomic<bool> Cancel { false };
    JobState Job;
    QList<CommandQueue> Queues;
    CommandQueue MergeQueue;
};

TJobScheduler::TJobScheduler(const BackendPaths& backends, IPostEncodeActions* actions, QObject* parent)
    : QObject(parent)
    , m_backends(backends)
    , m_actions(actions)
    , m_progressList(std::make_unique<ProgressListModel>())
{
    // Registered so these types can travel through queued signal connections.
    qRegisterMetaType<JobResult>();
    qRegisterMetaType<JobQuestion>();
    // Planning runs on one worker thread, one job at a time.
    m_planner.setMaxThreadCount(1);
    // Each encoder gets the number i + 1, so slot numbers run from 1 to kSlotCount, while m_slots
    // is indexed from 0. The merge slot gets kSlotCount + 1.
    for (int i = 0; i < kSlotCount; ++i) {
        m_slots[std::size_t(i)] = std::make_unique<TEncoder>(i + 1, m_progressList.get());
        connect(
            m_slots[std::size_t(i)].get(), &TEncoder::stepCompleted, this, &TJobScheduler::AddStepCompleted);
        // While the job runs, a slot that runs dry takes the next pending entry queue. During a
        // stop it reports to checkStopDone instead, so the stop ends once every slot is idle.
        connect(m_slots[std::size_t(i)].get(), &TEncoder::queueFinished, this, [this, i] {
            if (m_phase == JobPhase::Stopping)
                checkStopDone();
            else if (m_phase == JobPhase::Running && !m_pendingEntries.empty()) {
                // A free slot takes the next file.
                TEncoder& slot = *m_slots[std::size_t(i)];
                for (const TBackendCommand& c : m_pendingEntries.front())
                    slot.AddCommand(c);
                m_pendingEntries.pop_front();
                slot.Continue();
            }
        });
    }
    // A separate slot for the merge or the album gain pass, shown as a single progress row. Its
    // commands are not counted in TotalSteps.
    m_mergeSlot = std::make_unique<TEncoder>(kSlotCount + 1, m_progressList.get());
    m_mergeSlot->SetSingleProgressRow(true);
    // The end of this queue finishes the job when Merging, and counts toward completing a stop
    // when Stopping.
    connect(m_mergeSlot.get(), &TEncoder::queueFinished, this, [this] {
        if (m_phase == JobPhase::Merging)
            finishJob();
        else if (m_phase == JobPhase::Stopping)
            checkStopDone();
    });
    // The position timer checks for the end of the steps twice a second, the clock counts elapsed
    // seconds, and the merge timer refreshes the merge progress.
    m_positionTimer.setInterval(500);
    connect(&m_positionTimer, &QTimer::timeout, this, &TJobScheduler::PositionTimerTimer);
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &TJobScheduler::TimerTimer);
    m_mergeTimer.setInterval(500);
    connect(&m_mergeTimer, &QTimer::timeout, this, &TJobScheduler::MergeTimerTimer);
}

TJobScheduler::~TJobScheduler()
{
    // A planning run still going reports to this object: it stops at the next entry.
    if (m_run)
        m_run->Cancel = true;
    if (m_verifyRun)
        m_verifyRun->Cancel = true;
    // Blocks until a running planning or verification lambda returns, because those lambdas
    // capture this.
    m_planner.waitForDone();
}

// Emits only on a real change, so listeners see each phase once every time it is entered.
void TJobScheduler::setPhase(JobPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

QString TJobScheduler::progressLabel(int position, int total)
{
    // 64-bit multiplication keeps position × 100 from overflowing, and a zero total gives 0%.
    // Example: 3 of 8 steps gives 300 / 8 = 37%.
    const int percent = total > 0 ? int(qint64(position) * 100 / total) : 0;
    return QString("%1% %2 steps of %3 total steps so far").arg(percent).arg(position).arg(total);
}

QString TJobScheduler::formatThousands(double value)
{
    // Rounds to whole units and groups digits the US way, so 12345.6 becomes "12,346". A value
    // that rounds to 0 gives an empty text.
    const qint64 rounded = qRound64(value);
    if (rounded == 0)
        return {};
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(rounded);
}

QString TJobScheduler::formatPercent3(double value)
{
    // Trailing zeros and a trailing point are trimmed while a point remains, then the leading zero
    // goes. Examples: 45.500 becomes 45.5, 0.250 becomes .25, -0.100 becomes -.1, 100.000 becomes
    // 100, and 0.000 becomes an empty text.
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
    // Clears each job folder whose pid is neither this process nor a live one. A name without a
    // number parses as 0, which processExists treats as gone.
    for (const QFileInfo& fi :
        temp.entryInfoList({ kJobFolderPrefix + "*" }, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 pid = fi.fileName().section('-', 1, 1).toLongLong();
        if (pid != QCoreApplication::applicationPid() && !processExists(pid))
            removeDeadJobFolder(fi.absoluteFilePath());
    }
    // The counter is shared by every scheduler in the process, so two jobs in one run get
    // different folders.
    static int counter = 0;
    const QString name
        = QString("%1%2-%3").arg(kJobFolderPrefix).arg(QCoreApplication::applicationPid()).arg(++counter);
    if (!temp.mkpath(name))
        return {};
    // The job folder is private to the user, as the temporary folder made below is.
    QFile::setPermissions(temp.filePath(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return temp.filePath(name);
}

bool TJobScheduler::StartJob(
    const JobSettings& settings, int entryCount, const EntryPlanner& plan, const MergePlanner& merge)
{
    // Refused in every phase but Idle, including Stopping.
    if (m_phase != JobPhase::Idle)
        return false;
    if (entryCount <= 0) {
        showError("Add files first!");
        return false;
    }
    if (!QDir(settings.tempFolder).exists()) {
        if (!QDir().mkpath(settings.tempFolder)) {
            showError("Cannot find and create temp folder1!");
            return false;
        }
        // A temporary folder the program makes is private to the user.
        QFile::setPermissions(settings.tempFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!settings.sameAsSource && !QDir(settings.outputFolder).exists()) {
        // The folder and the system's reason, so that the message says what to mend.
        std::error_code ec;
        std::filesystem::create_directories(QFile::encodeName(settings.outputFolder).toStdString(), ec);
        if (ec) {
            showError("Cannot create output folder!\n" + settings.outputFolder + ": "
                + QString::fromLocal8Bit(ec.message()));
            return false;
        }
    }
    // Each check shows the first unavailable codec or missing program and refuses the job there.
    if (const QString msg = m_backends.codecUnavailableMessage(settings.selectedEncoder); !msg.isEmpty()) {
        showError(msg);
        return false;
    }
    for (const Backend b : settings.extraPrograms) {
        if (const QString msg = m_backends.missingProgramMessage(b); !msg.isEmpty()) {
            showError(msg);
            return false;
        }
    }
    if (!settings.sameAsSource && !QDir(settings.outputFolder).exists()) {
        showError("Output folder does not exist!");
        return false;
    }

    // Reset.
    m_settings = settings;
    m_entryCount = entryCount;
    m_job = JobState();
    m_position = 0;
    m_lastResult = JobResult();
    m_verdicts.clear();
    m_albumPass = false;
    // A new generation turns late stop answers and queued stop completions of an earlier job into
    // no-ops.
    ++m_generation;
    for (auto& s : m_slots) {
        s->ResetQueue();
        s->SetWatchdogSeconds(settings.watchdogSeconds);
    }
    m_mergeSlot->ResetQueue();
    m_mergeSlot->SetWatchdogSeconds(settings.watchdogSeconds);
    // If this fails, the phase is still Idle, so another StartJob may follow.
    const QString jobFolder = makeJobTempFolder();
    if (jobFolder.isEmpty()) {
        showError("Cannot find and create temp folder1!");
        return false;
    }
    m_job.JobTempFolder = jobFolder;

    // processCountIndex counts from 0, so index 3 asks for four slots. The number is clamped to
    // 1..kSlotCount and then cut to the entries this job converts itself. Example: 10 entries of
    // which 8 are converted elsewhere allow at most 2 slots, whatever the setting.
    int n = std::clamp(settings.processCountIndex + 1, 1, kSlotCount);
    n = std::min(n, std::max(1, entryCount - int(settings.elsewhereEntries.size())));
    m_activeSlots = n;
    if (n >= QThread::idealThreadCount()) {
        WriteLog(LogMain, "");
        WriteLog(LogMain,
            "Number of processes is more than/equal to your CPU's core count. Consider lowering it.");
        WriteLog(LogMain, "");
    }

    // From here on the job is under way: a second Start is ignored, Stop is heard.
    m_progressList->clear();
    setPhase(JobPhase::Planning);
    emit planningProgress(0, entryCount);

    // The run is shared with the worker. m_run marks it as current, so planningDone and the
    // destructor can tell it apart from any replaced run.
    auto run = std::make_shared<PlanningRun>();
    run->Job.JobTempFolder = jobFolder;
    run->Job.ElsewhereEntries = settings.elsewhereEntries;
    m_run = run;
    const bool freeSlots = settings.freeSlots;
    // plan and merge are copied into the lambda. Since they run on the worker thread, they must
    // not touch objects that belong to the GUI thread.
    m_planner.start([this, run, entryCount, n, plan, merge, freeSlots] {
        QElapsedTimer sinceReport;
        sinceReport.start();
        // With free slots every entry gets a queue of its own, dealt out while the job runs.
        const int queues = freeSlots ? entryCount : n;
        // The callback posts progress to this object's thread at most once every 50 ms. Returning
        // false once the run is cancelled stops the dealing.
        DealEntries(entryCount, queues, plan, run->Queues, run->Job, [&](int done) {
            if (sinceReport.elapsed() >= 50) {
                sinceReport.restart();
                QMetaObject::invokeMethod(
                    this, [this, done, entryCount] { emit planningProgress(done, entryCount); },
                    Qt::QueuedConnection);
            }
            return !run->Cancel;
        });
        // The merge, or in encode mode the album pass of the built-in ReplayGain scanner.
        if (!run->Cancel && merge)
            merge(run->MergeQueue, run->Job);
        // Always posts back, cancelled or not, so the scheduler can leave Planning either way.
        QMetaObject::invokeMethod(
            this, [this, run] { planningDone(run); }, Qt::QueuedConnection);
    });
    return true;
}

void TJobScheduler::planningDone(const std::shared_ptr<PlanningRun>& run)
{
    // A run that is no longer current is ignored.
    if (run != m_run)
        return;
    m_run.reset();
    // A total of -1 tells listeners that planning is over.
    emit planningProgress(0, -1);
    if (run->Cancel) {
        // Stopped while planning: nothing ran, the files planning wrote go.
        m_job = std::move(run->Job);
        completeStop();
        return;
    }
    m_job = std::move(run->Job);
    m_pendingEntries.clear();
    if (m_settings.freeSlots) {
        // Each of the N slots starts with the next entry that has commands; the others wait.
        for (CommandQueue& q : run->Queues)
            if (!q.isEmpty())
                m_pendingEntries.push_back(std::move(q));
        // Slots are numbered from 1 here. Empty entry queues never reach the pending list, so no
        // slot is handed an empty queue.
        for (int s = 1; s <= m_activeSlots && !m_pendingEntries.empty(); ++s) {
            for (const TBackendCommand& c : m_pendingEntries.front())
                Slot(s).AddCommand(c);
            m_pendingEntries.pop_front();
        }
    } else {
        // In fixed mode there are n queues, and queue s goes to the encoder at 0-based index s.
        for (int s = 0; s < int(run->Queues.size()) && s < kSlotCount; ++s)
            for (const TBackendCommand& c : std::as_const(run->Queues[s]))
                m_slots[std::size_t(s)]->AddCommand(c);
    }
    for (const TBackendCommand& c : run->MergeQueue)
        m_mergeSlot->AddCommand(c);

    WriteLog(LogMain, m_settings.applicationTitle + QString(" package is %1bit.").arg(QSysInfo::WordSize));
    if (m_settings.mergeMode)
        WriteLog(LogMain, "Video files are ignored in merging mode.");
    WriteLog(LogMain, "");
    WriteLog(LogMain, "Number of commands per process are as follows:");
    for (int s = 1; s <= kSlotCount; ++s)
        WriteLog(LogMain, QString("Encoder%1: %2").arg(s).arg(Slot(s).CommandCount()));
    if (m_settings.freeSlots)
        WriteLog(LogMain,
            QString("%1 more file(s) go to the processes as they become free.").arg(m_pendingEntries.size()));
    WriteLog(LogMain, "");
    emit captionChanged("0% [" + m_settings.applicationTitle + "]");

    if (!m_settings.logEnableBtn) {
        WriteLog(LogMain, "Writing commands to logs");
        for (int s = 1; s <= kSlotCount; ++s) {
            if (Slot(s).CommandCount() == 0)
                continue;
            WriteLog(LogCommands, QString("Encoder%1 commands:").arg(s));
            for (const auto& c : Slot(s).Commands())
                WriteLog(LogCommands, "  " + LoggedCommandLine(c));
        }
        if (!m_pendingEntries.empty()) {
            WriteLog(LogCommands, "Commands of the files for the first free process:");
            for (const CommandQueue& q : m_pendingEntries)
                for (const auto& c : q)
                    WriteLog(LogCommands, "  " + LoggedCommandLine(c));
        }
        if (m_settings.mergeMode || m_mergeSlot->CommandCount() > 0) {
            WriteLog(LogCommands, m_settings.mergeMode ? "Merging commands: " : "ReplayGain commands: ");
            for (const auto& c : m_mergeSlot->Commands())
                WriteLog(LogCommands, "  " + LoggedCommandLine(c));
        }
    }
    // The end line is written even when the command lists are not.
    WriteLog(LogCommands, kEndLine);
    WriteLog(LogCommands, "");

    // Total steps count the slot commands and the pending queues but not the merge slot, whose
    // progress is reported separately.
    m_job.TotalSteps = 0;
    for (int s = 1; s <= kSlotCount; ++s)
        m_job.TotalSteps += Slot(s).CommandCount();
    for (const CommandQueue& q : m_pendingEntries)
        m_job.TotalSteps += int(q.size());
    // Nothing to run: the result reports nothing planned with the outputs counted as fine, and the
    // job returns to Idle without entering Running.
    if (m_job.TotalSteps == 0) {
        CleanTempFolder();
        emit captionChanged(m_settings.applicationTitle);
        showError("No commands created. This may be due to invalid source files or maybe output file already "
                  "exists and you selected to skip if it exists.");
        JobResult result;
        result.nothingPlanned = true;
        result.outputsOk = true;
        result.Files = fileOutcomes(result);
        m_lastResult = result;
        setPhase(JobPhase::Idle);
        emit jobFinished(result);
        return;
    }

    for (const QString& line : m_settings.summaryLogLines)
        WriteLog(LogMain, line);
    setPhase(JobPhase::Running);
    emit totalProgress(0, m_job.TotalSteps, progressLabel(0, m_job.TotalSteps));
    // Only the active slots start. In fixed mode the others received no queue; in free-slot mode
    // they take nothing.
    for (int s = 1; s <= m_activeSlots; ++s)
        Slot(s).Start();
    m_positionTimer.start();
    m_clock.start();
}

void TJobScheduler::AddStepCompleted()
{
    // Steps that arrive after leaving Running are not counted.
    if (m_phase != JobPhase::Running)
        return;
    ++m_position;
    emit totalProgress(m_position, m_job.TotalSteps, progressLabel(m_position, m_job.TotalSteps));
    // The last step ends the job at once rather than at the next tick of the position timer.
    if (m_position >= m_job.TotalSteps)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again in the queued call, because a timer tick may already have ended
                // the job.
                if (m_positionTimer.isActive())
                    PositionTimerTimer();
            },
            Qt::QueuedConnection);
}

void TJobScheduler::TimerTimer()
{
    ++m_job.ElapsedSeconds;
    emit clockChanged(FormatHMS(m_job.ElapsedSeconds));
}

void TJobScheduler::PositionTimerTimer()
{
    if (m_phase != JobPhase::Running)
        return;
    const int percent = m_job.TotalSteps > 0 ? int(qint64(m_position) * 100 / m_job.TotalSteps) : 0;
    emit captionChanged(QString("%1% [%2]").arg(percent).arg(m_settings.applicationTitle));
    // Until the last step, only the caption changes.
    if (m_position < m_job.TotalSteps)
        return;
    m_positionTimer.stop();
    // In merge mode, the merge runs only when merge commands were planned. With none, the job
    // simply finishes.
    if (m_settings.mergeMode && m_mergeSlot->CommandCount() > 0) {
        startMerge();
        return;
    }
    if (!m_settings.mergeMode && m_mergeSlot->CommandCount() > 0) {
        // The album pass: every file is done, so every album is complete.
        m_albumPass = true;
        setPhase(JobPhase::Merging);
        emit mergeProgress(0, m_mergeSlot->Commands().constFirst().StatusText + " (0%)");
        m_mergeSlot->Start();
        m_mergeTimer.start();
        return;
    }
    finishJob();
}

void TJobScheduler::startMerge()
{
    // A piece that could not be decoded would leave a gap in the joined audio: nothing is merged.
    QSet<int> failed;
    // The failed entries of every encoder slot; any single one of them blocks the merge.
    for (const auto& s : m_slots)
        failed |= s->FailedEntries();
    if (!failed.isEmpty()) {
        WriteLog(
            LogMain, QString("%1 piece(s) could not be decoded, so nothing is merged.").arg(failed.size()));
        finishJob();
        return;
    }
    setPhase(JobPhase::Merging);
    emit mergeProgress(0, m_mergeSlot->Commands().constFirst().StatusText + " (0%)");
    m_mergeSlot->Start();
    m_mergeTimer.start();
}

void TJobScheduler::MergeTimerTimer()
{
    if (m_phase != JobPhase::Merging)
        return;
    const int c = m_mergeSlot->CommandCount();
    if (c == 0)
        return;
    // Clamped so that a finished queue counts as 100%. Example: with 4 commands, index 1 and the
    // current command at 50%, the result is 100 / 4 + 50 / 4 = 25 + 12 = 37.
    const int i = std::min(m_mergeSlot->CurrentIndex(), c);
    const int p = m_mergeSlot->CurrentProgress();
    const int total = i * 100 / c + p / c;
    emit captionChanged(QString("%1% [%2]").arg(total).arg(m_settings.applicationTitle));
    emit mergeProgress(total, m_mergeSlot->CurrentStatusText() + " (" + QString::number(p) + "%)");
}

void TJobScheduler::finishJob()
{
    m_positionTimer.stop();
    m_mergeTimer.stop();
    // When verification is on, the first call starts it and returns. The call from
    // verificationDone comes while m_verifyRun is still set, so it carries on to the report. When
    // nothing can be checked, startVerification returns false and the report follows at once.
    if (m_settings.verifyOutputs && !m_verifyRun && startVerification())
        return;
    m_clock.stop();
    // Clears the merge progress display whenever a merge or album pass was shown.
    if (m_settings.mergeMode || m_albumPass)
        emit mergeProgress(-1, QString());
    emit captionChanged(m_settings.applicationTitle);
    emit totalProgress(0, m_job.TotalSteps, progressLabel(0, m_job.TotalSteps));
    emit clockChanged("00:00:00");
    WriteSlotConsoleLogs();
    setPhase(JobPhase::Idle);
    if (m_settings.clrListAfterEncodeBtn)
        emit clearListRequested();
    CleanTempFolder();

    JobResult result;
    for (auto& s : m_slots)
        result.failedEntries |= s->FailedEntries();
    // Fills in the output check and reports according to the post-encode action. fileOutcomes and
    // mergeOutcome then read its missing and bad lists.
    runPostEncodeAction(result);
    result.Files = fileOutcomes(result);
    if (m_settings.mergeMode)
        result.Merged = mergeOutcome(result);
    result.merge = m_settings.mergeMode;
    // Reset only after SpeedReport inside runPostEncodeAction has used it.
    m_job.ElapsedSeconds = 0;
    m_lastResult = result;
    emit jobFinished(result);
}

bool TJobScheduler::startVerification()
{
    // Outputs that exist and belong to an entry that did not fail, with what they are checked against.
    QSet<int> failed;
    for (const auto& s : m_slots)
        failed |= s->FailedEntries();
    QList<QPair<QString, OutputCheck>> items;
    for (int i = 0; i < m_job.ExpectedOutputs.size(); ++i) {
        // A missing entry index reads as -2. This keeps it apart from -1, which mergeOutcome uses
        // for the merge output.
        const int entry = m_job.ExpectedOutputEntries.value(i, -2);
        const QString& path = m_job.ExpectedOutputs[i];
        if (failed.contains(entry) || !m_job.Checks.contains(entry) || !QFileInfo(path).isFile())
            continue;
        items << qMakePair(path, m_job.Checks.value(entry));
    }
    // Nothing to check, so finishJob goes on without verifying.
    if (items.isEmpty())
        return false;
    // Progress shows as full while the outputs are checked.
    emit totalProgress(m_job.TotalSteps, m_job.TotalSteps, QStringLiteral("Checking the outputs..."));
    auto run = std::make_shared<VerifyRun>();
    m_verifyRun = run;
    const QString ffprobe = m_backends.path(Backend::ffprobe);
    const QString ffmpeg = m_backends.path(Backend::ffmpeg);
    const bool samples = m_settings.verifyLossless;
    // Checks run in as many threads as the job had active slots, and at least one.
    const int threads = std::max(1, m_activeSlots);
    m_planner.start([this, run, items, ffprobe, ffmpeg, samples, threads] {
        // As many outputs are checked at once as the job ran processes.
        const qsizetype count = items.size();
        std::vector<std::optional<OutputVerdict>> verdicts(std::size_t(count), std::nullopt);
        std::atomic<qsizetype> next { 0 };
        // Threads take indices from the atomic counter, so each output is checked exactly once.
        // Each thread writes only its own element of verdicts, so no lock is needed. After
        // cancelling, the outputs not yet taken get no verdict.
        auto work = [&] {
            for (qsizetype i = next++; i < count && !run->Cancel; i = next++)
                verdicts[std::size_t(i)]
                    = VerifyOutput(items[i].first, items[i].second, ffprobe, ffmpeg, samples);
        };
        std::vector<std::thread> helpers;
        // Starts threads - 1 helper threads and also works on this thread, never using more
        // threads than there are outputs. Example: 4 slots and 2 outputs give one helper.
        for (qsizetype t = 1; t < std::min<qsizetype>(threads, count); ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread& h : helpers)
            h.join();
        // Only the verdicts that were produced go into the map, keyed by output path.
        for (qsizetype i = 0; i < count; ++i)
            if (verdicts[std::size_t(i)])
                run->Verdicts.insert(items[i].first, *verdicts[std::size_t(i)]);
        QMetaObject::invokeMethod(
            this, [this, run] { verificationDone(run); }, Qt::QueuedConnection);
    });
    return true;
}

void TJobScheduler::verificationDone(const std::shared_ptr<VerifyRun>& run)
{
    // Ignores a verification run that is no longer current.
    if (run != m_verifyRun)
        return;
    // Verdicts are kept even after a stop, so the outcomes still show what was checked.
    m_verdicts = run->Verdicts;
    if (run->Cancel) {
        m_verifyRun.reset();
        completeStop();
        return;
    }
    // The reset comes after finishJob, so finishJob does not start a second verification.
    finishJob();
    m_verifyRun.reset();
}

void TJobScheduler::openOutputFolder()
{
    // There is nothing to open when outputs sit beside their sources or when there is no actions
    // object.
    if (m_settings.sameAsSource || !m_actions)
        return;
    if (QDir(m_settings.outputFolder).exists())
        m_actions->openFolder(m_settings.outputFolder);
    else
        showError("Cannot open output folder because it does not exist!");
}

void TJobScheduler::runPostEncodeAction(JobResult& result)
{
    // Checks the outputs, adds a speed line only when all of them are fine, and then writes the
    // compression report.
    auto reports = [&] {
        const JobResult check = CheckOutputs();
        result.outputsOk = check.outputsOk;
        result.missingOutputs = check.missingOutputs;
        result.badOutputs = check.badOutputs;
        if (result.outputsOk)
            result.speedLine = SpeedReport();
        if (m_actions)
            m_actions->saveMainWindowState();
        result.compressionLines = CompressionReport();
    };
    // The actions that leave the program or the session still check the outputs, so that a
    // caller learns the result.
    auto checkThenLeave = [&](const std::function<void(IPostEncodeActions&)>& leave) {
        const JobResult check = CheckOutputs();
        result.outputsOk = check.outputsOk;
        result.missingOutputs = check.missingOutputs;
        result.badOutputs = check.badOutputs;
        if (m_actions) {
            m_actions->saveMainWindowState();
            leave(*m_actions);
        }
    };
    switch (m_settings.postEncode) {
    case PostEncodeAction::DoNothing:
        reports();
        break;
    case PostEncodeAction::Close:
        checkThenLeave([](IPostEncodeActions& a) { a.closeApplication(); });
        break;
    case PostEncodeAction::OpenOutputFolder:
        if (m_settings.mergeMode) {
            // After a merge the folder opens without the output check and speed report; the
            // result still says whether the output is there.
            for (const QString& path : std::as_const(m_job.ExpectedOutputs))
                if (!QFileInfo::exists(path))
                    result.missingOutputs << path;
            result.outputsOk = result.missingOutputs.isEmpty();
            if (m_actions)
                m_actions->saveMainWindowState();
            result.compressionLines = CompressionReport();
        } else {
            reports();
        }
        openOutputFolder();
        break;
    case PostEncodeAction::Shutdown:
        checkThenLeave([](IPostEncodeActions& a) { a.shutdown(); });
        break;
    case PostEncodeAction::Restart:
        checkThenLeave([](IPostEncodeActions& a) { a.restart(); });
        break;
    case PostEncodeAction::LogOff:
        checkThenLeave([](IPostEncodeActions& a) { a.logOff(); });
        break;
    }
}

FileOutcome TJobScheduler::mergeOutcome(const JobResult& result) const
{
    FileOutcome m;
    // The merge output is the expected output recorded for entry -1, and its check is stored under
    // -1 as well.
    const int at = int(m_job.ExpectedOutputEntries.indexOf(-1));
    m.Output = at >= 0 ? m_job.ExpectedOutputs.value(at) : QString();
    m.ExpectedMs = m_job.Checks.value(-1).ExpectedMs;
    if (const auto v = m_verdicts.constFind(m.Output); v != m_verdicts.cend())
        m.ActualMs = v->ActualMs;
    // Source ends up as the SourcePath of the last merge command, and each command's outcome is
    // read at the same index.
    for (int k = 0; k < m_mergeSlot->Commands().size(); ++k) {
        m.Source = m_mergeSlot->Commands()[k].SourcePath;
        m.Commands << m_mergeSlot->Outcomes()[k];
    }
    // No merge commands means skipped, with the planner's reason under entry -1 when there is one.
    if (m.Commands.isEmpty()) {
        m.Status = FileStatus::Skipped;
        m.Reason = m_job.SkipReasons.value(-1, QStringLiteral("nothing was merged"));
        return m;
    }
    // The first command with an error decides the failure, the program named and the exit code.
    for (const CommandOutcome& c : std::as_const(m.Commands)) {
        if (!c.Error.isEmpty()) {
            m.Status = FileStatus::Failed;
            m.Program = c.Program;
            m.ExitCode = c.ExitCode;
            m.Reason = c.Error;
            return m;
        }
    }
    // A command that did not run, or was stopped, means stopped if the job was stopped. Otherwise
    // startMerge refused to start the merge because pieces had failed. When every command ran,
    // only the output check and the verification can still fail the merge.
    if (!std::all_of(m.Commands.cbegin(), m.Commands.cend(),
            [](const CommandOutcome& c) { return c.Ran && !c.Stopped; })) {
        m.Status = result.stopped ? FileStatus::Stopped : FileStatus::Failed;
        m.Reason = result.stopped ? QStringLiteral("stopped")
                                  : QStringLiteral("a piece could not be decoded, so nothing was merged");
    } else if (result.missingOutputs.contains(m.Output)) {
        m.Status = FileStatus::Failed;
        m.Reason = "Cannot find output file " + m.Output;
    } else if (result.badOutputs.contains(m.Output)) {
        m.Status = FileStatus::Failed;
        m.Reason = m_verdicts.value(m.Output).Problem;
    }
    return m;
}

QList<FileOutcome> TJobScheduler::fileOutcomes(const JobResult& result) const
{
    // One outcome per entry, where the index equals the entry, before the entries converted
    // elsewhere are removed.
    QList<FileOutcome> files(m_entryCount);
    for (int i = 0; i < m_entryCount; ++i) {
        files[i].EntryIndex = i;
        files[i].Source = m_settings.entrySources.value(i);
        files[i].Output = m_job.FinalOutputs.value(i);
        files[i].ExpectedMs = m_job.Checks.value(i).ExpectedMs;
        if (const auto v = m_verdicts.constFind(files[i].Output); v != m_verdicts.cend()) {
            files[i].ActualMs = v->ActualMs;
            files[i].SamplesChecked = v->SamplesChecked;
            files[i].SamplesEqual = v->SamplesChecked && v->SamplesEqual;
        }
    }
    // Commands are matched to entries through their FileIndex text. Indices that are not numbers
    // or lie out of range are ignored.
    auto collect = [&](const TEncoder& slot) {
        for (int k = 0; k < slot.Commands().size(); ++k) {
            bool ok = false;
            const int i = slot.Commands()[k].FileIndex.toInt(&ok);
            if (ok && i >= 0 && i < m_entryCount)
                files[i].Commands << slot.Outcomes()[k];
        }
    };
    for (const auto& s : m_slots)
        collect(*s);
    // Entries another shard converts are not this job's.
    files.removeIf([this](const FileOutcome& f) { return m_job.ElsewhereEntries.contains(f.EntryIndex); });
    // A set, so each output path can be looked up quickly.
    const QSet<QString> missing(result.missingOutputs.begin(), result.missingOutputs.end());
    for (FileOutcome& f : files) {
        if (f.Commands.isEmpty()) {
            if (result.stopped && !m_job.SkipReasons.contains(f.EntryIndex)) {
                // Stop came while planning, before this entry's turn.
                f.Status = FileStatus::Stopped;
                f.Reason = QStringLiteral("stopped");
            } else {
                f.Status = FileStatus::Skipped;
                f.Reason
                    = m_job.SkipReasons.value(f.EntryIndex, QStringLiteral("nothing was planned for it"));
            }
            continue;
        }
        const auto failed = std::find_if(f.Commands.cbegin(), f.Commands.cend(),
            [](const CommandOutcome& c) { return !c.Error.isEmpty(); });
        if (failed != f.Commands.cend()) {
            f.Status = FileStatus::Failed;
            f.Program = failed->Program;
            f.ExitCode = failed->ExitCode;
            f.Reason = failed->Error;
            continue;
        }
        // Complete means every command ran and none was stopped. A complete entry with an output
        // that exists and is fine keeps its default status.
        const bool complete = std::all_of(f.Commands.cbegin(), f.Commands.cend(),
            [](const CommandOutcome& c) { return c.Ran && !c.Stopped; });
        if (!complete) {
            f.Status = FileStatus::Stopped;
            f.Reason = QStringLiteral("stopped");
        } else if (missing.contains(f.Output)) {
            // Every command ended well and still there is no output: that is no success.
            f.Status = FileStatus::Failed;
            f.Program = f.Commands.constLast().Program;
            f.Reason = "Cannot find output file " + f.Output;
        } else if (result.badOutputs.contains(f.Output)) {
            f.Status = FileStatus::Failed;
            f.Reason = m_verdicts.value(f.Output).Problem;
        }
    }
    return files;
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
        // An output of an entry that some slot marked as failed counts as missing even if the file
        // exists. An index past ExpectedOutputEntries never counts as failed.
        const bool entryFailed
            = i < m_job.ExpectedOutputEntries.size() && failed.contains(m_job.ExpectedOutputEntries[i]);
        if (QFileInfo::exists(path) && !entryFailed) {
            // There, but not what it should be: listed with the missing ones.
            const QString problem = m_verdicts.value(path).Problem;
            if (!problem.isEmpty()) {
                WriteLog(LogMain, problem);
                r.badOutputs << path;
                missingNames << QFileInfo(path).fileName();
            }
            continue;
        }
        WriteLog(LogMain, "Cannot find output file " + path);
        r.missingOutputs << path;
        missingNames << QFileInfo(path).fileName();
    }
    r.outputsOk = r.missingOutputs.isEmpty() && r.badOutputs.isEmpty();
    if (r.outputsOk) {
        WriteLog(LogMain, m_settings.applicationTitle + " could locate all the output files");
    } else {
        QString text = "Following files could not be created: ";
        for (const auto& n : missingNames)
            text += "\n\r-" + n;
        text += "\n\r\n\rSee log for more detail.";
        emit balloon(m_settings.applicationTitle, text, false);
    }
    return r;
}

QString TJobScheduler::SpeedReport()
{
    // Zero elapsed seconds counts as one, so there is no division by zero. Example: 600 s of audio
    // in 40 s gives x15. A speed below 0.5 rounds to 0 and prints as an empty number.
    const qint64 elapsed = m_job.ElapsedSeconds == 0 ? 1 : m_job.ElapsedSeconds;
    const QString speed = formatThousands(double(m_job.TotalDurationSeconds) / double(elapsed));
    const QString tail
        = " (Converted " + FormatHMS(m_job.TotalDurationSeconds) + " in " + FormatHMS(elapsed) + ").";
    emit balloon(m_settings.applicationTitle,
        m_settings.applicationTitle + " converted files with speed of x" + speed + tail, true);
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
    // Sizes are added to the totals only when both files exist. The line for each pair names the
    // first problem found, checked in the order below.
    for (const auto& pair : m_job.CompressionPairs) {
        const QFileInfo src(pair.SourceFile);
        const QFileInfo out(pair.OutputFile);
        if (src.exists() && out.exists()) {
            sumSource += src.size();
            sumOutput += out.size();
        }
        // A pair of 100 MB in and 40 MB out is listed as "[40%]", since formatPercent3 trims
        // 40.000 to 40.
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
    // The total line appears only when some source bytes were added up.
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
    // Console logs, like the command lists, are written only when logEnableBtn is false.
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
    // Nothing is deleted when this job made no folder.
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
            // Subfolders are never entered here. Each one except Strell is logged as not deleted.
            if (fi.isDir() && !fi.isSymLink()) {
                if (logFolders && fi.fileName() != "Strell")
                    WriteLog(LogMain, "Cannot find to delete: " + fi.absoluteFilePath());
                continue;
            }
            // Only files with the program's own names, or .wav files when the folder being cleaned
            // is named Strell, are removed. Every other file is logged and kept.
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
    // An idle job or one that is already stopping gets neither a question nor a stop.
    if (m_phase == JobPhase::Idle || m_phase == JobPhase::Stopping)
        return;
    if (!ask) {
        beginStop();
        return;
    }
    // A question nobody hears counts as No.
    if (!isSignalConnected(QMetaMethod::fromSignal(&TJobScheduler::question)))
        return;
    const QPointer<TJobScheduler> self(this);
    // The generation ties a late answer to this job.
    const int generation = m_generation;
    emit question(
        JobQuestion { QStringLiteral("Stop encoding?"), QStringLiteral("Stop"), [self, generation](bool yes) {
                         // The answer may come late: only the job it was asked for is stopped.
                         if (!yes || !self || self->m_generation != generation)
                             return;
                         if (self->m_phase != JobPhase::Idle && self->m_phase != JobPhase::Stopping)
                             self->beginStop();
                     } });
}

void TJobScheduler::beginStop()
{
    // Read before setPhase overwrites the phase.
    const bool planning = m_phase == JobPhase::Planning;
    setPhase(JobPhase::Stopping);
    m_positionTimer.stop();
    m_mergeTimer.stop();
    m_clock.stop();
    // Entries not yet given to a slot are dropped. A slot that goes idle then reports to
    // checkStopDone instead of taking more work.
    m_pendingEntries.clear();
    if (planning) {
        // The worker stops at the next entry; planningDone then ends the job.
        if (m_run)
            m_run->Cancel = true;
        return;
    }
    if (m_verifyRun) {
        // The check stops at the next output; verificationDone then ends the job.
        m_verifyRun->Cancel = true;
        return;
    }
    // Each slot is stopped, and the direct call below ends the stop at once if none is busy.
    // Otherwise the queueFinished handlers call checkStopDone as the slots end.
    for (auto& s : m_slots)
        s->Stop();
    m_mergeSlot->Stop();
    checkStopDone();
}

void TJobScheduler::checkStopDone()
{
    // While a planning or verification run is active, that run's own callback completes the stop.
    if (m_phase != JobPhase::Stopping || m_run || m_verifyRun)
        return;
    bool busy = m_mergeSlot->IsBusy();
    for (const auto& s : m_slots)
        busy = busy || s->IsBusy();
    if (busy)
        return;
    // Every process has ended and its deletions are done; the rest happens once, after the
    // handlers of this event.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            // Dropped if a new job has started or the stop has already completed.
            if (m_phase == JobPhase::Stopping && generation == m_generation)
                completeStop();
        },
        Qt::QueuedConnection);
}

void TJobScheduler::completeStop()
{
    m_positionTimer.stop();
    m_mergeTimer.stop();
    if (m_settings.mergeMode || m_albumPass)
        emit mergeProgress(-1, QString());
    m_clock.stop();
    m_job.ElapsedSeconds = 0;
    // A zero total resets the progress display.
    emit totalProgress(0, 0, "0% 0 steps of 0 total steps so far");
    emit clockChanged("00:00:00");
    emit captionChanged(m_settings.applicationTitle);
    WriteSlotConsoleLogs();
    CleanTempFolder();
    setPhase(JobPhase::Idle);
    // The open-folder action still opens the output folder after a stop.
    if (m_settings.postEncode == PostEncodeAction::OpenOutputFolder)
        openOutputFolder();
    JobResult result;
    result.stopped = true;
    for (auto& s : m_slots)
        result.failedEntries |= s->FailedEntries();
    // With stopped set, entries that have no commands and no skip reason show as stopped instead
    // of skipped.
    result.Files = fileOutcomes(result);
    if (m_settings.mergeMode) {
        result.merge = true;
        result.Merged = mergeOutcome(result);
    }
    m_lastResult = result;
    emit jobFinished(result);
}
