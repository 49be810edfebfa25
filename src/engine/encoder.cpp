/*
 * Runs a queue of backend commands one after another for one slot. Each command runs as a plain
 * process, as an encoder fed through a pipe by a decoder process, as an encoder fed by an
 * in-process decoder on a worker thread, or entirely in process on a worker thread. launch starts
 * the command at m_currentIndex. The process and worker callbacks report its end into
 * handleTerminate, endFedCommand, ownFeedEnded or inProcessEnded, and all of these lead to
 * commandEnded, which records the outcome, updates the progress row and advances. Every callback
 * carries the generation it started in, so after ResetQueue stale callbacks do nothing. A watchdog
 * ends a watched command that stays silent.
 */
#include "engine/encoder.h"

#include "core/commandline.h"
#include "core/outputparsers.h"
#include "engine/fastroute.h"
#include "engine/logs.h"
#include "engine/progresslist.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Turns one output line into a percentage with the shared parsers and writes their debug notes to
// the debug stream, tagged with the encoder type.
int defaultParser(TEncoderType type, const QString& line, const QString& argument)
{
    OutputParsers::TParserNotes notes;
    const int percent = OutputParsers::ParseProgress(type, line, argument, &notes);
    for (const QString& d : notes.DebugLines)
        qDebug().noquote() << "[" + encoderTypeName(type) + "]: " + d;
    return percent;
}

// One parser shared by every encoder in the process; SetProgressParser replaces it, and an empty
// function restores the default.
ProgressParserFn& progressParser()
{
    static ProgressParserFn parser = defaultParser;
    return parser;
}

/// What every backend process does first, in the child.
std::function<void()> childSetup()
{
    // The parent's pid is taken before fork, so the child can compare it with getppid after the
    // death signal is set.
    return [parent = ::getpid()] {
        // Own process group, so Stop can end the command with everything it started; idle priority.
        ::setpgid(0, 0);
        ::setpriority(PRIO_PROCESS, 0, 19);
        // The command ends with the program, also when the program is killed; a program that
        // died before the death signal was set is noticed here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // _exit skips atexit handlers and destructors, which must not run in a forked child before
        // exec.
        if (::getppid() != parent)
            ::_exit(127);
    };
}

/// The bytes a process has read so far ("rchar" of /proc/PID/io); -1 when unreadable.
qint64 bytesRead(qint64 pid)
{
    QFile f("/proc/" + QString::number(pid) + "/io");
    // The pid is tested first, so a file is never opened for a zero or negative pid.
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

/// Writes all of data to a pipe; false when it cannot (its reader has gone).
bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::size_t(size));
        // EINTR retries the same write; any other error, including EPIPE when the reader has
        // closed the pipe, gives false.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write moves the pointer forward and loops for the rest.
        data += n;
        size -= n;
    }
    return true;
}

// A process that still runs is deleted only after its finished signal, so the object is never
// destroyed while its child runs.
void disposeProcess(QProcess* p)
{
    if (!p)
        return;
    if (p->state() == QProcess::NotRunning)
        p->deleteLater();
    else
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
}

} // namespace

void TEncoder::SetProgressParser(ProgressParserFn parser)
{
    progressParser() = parser ? std::move(parser) : ProgressParserFn(defaultParser);
}

// m_console passes each line it yields from the fed output to handleRead.
TEncoder::TEncoder(int slotNumber, ProgressListModel* progressList, QObject* parent)
    : QObject(parent)
    , m_slotNumber(slotNumber)
    , m_progressList(progressList)
    , m_console([this](const QString& line) { handleRead(line); })
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &TEncoder::watchdogTimeout);
    // While a feed runs, pollFeed samples its progress four times a second.
    m_feedPoll.setInterval(250);
    connect(&m_feedPoll, &QTimer::timeout, this, &TEncoder::pollFeed);
}

bool TEncoder::watched() const
{
    // Nothing is watched when the timeout is zero or negative, or when the index is past the
    // queue.
    if (m_watchdogSeconds <= 0 || m_currentIndex >= m_queue.size())
        return false;
    // The tag writer and the rename tool print nothing by design, as do quiet commands.
    const TBackendCommand& c = m_queue[m_currentIndex];
    return !c.Quiet && c.EncoderType != TEncoderType::etMarlet && c.EncoderType != TEncoderType::etQuillon;
}

void TEncoder::watchdogTimeout()
{
    // A timeout that arrives after the command ended, or after Stop, does nothing.
    if (!IsRunning() || m_stopped)
        return;
    const TBackendCommand& c = m_queue[m_currentIndex];
    // Set before the kill, so that handleTerminate reports no progress instead of a signal and
    // endFedCommand does not blame the feeder.
    m_watchdogFired = true;
    WriteLog(LogMain,
        "[" + QFileInfo(c.ProgramPath).fileName() + "] printed nothing for "
            + QString::number(m_watchdogSeconds) + " s and was ended: " + c.SourcePath);
    killGroup();
}

TEncoder::~TEncoder()
{
    // The worker thread captures this, so it is joined before any member goes away.
    joinWorker();
    // Cutting the connections first keeps the handlers of the killed processes from running
    // against an object being destroyed.
    if (m_process)
        m_process->disconnect(this);
    if (m_feeder)
        m_feeder->disconnect(this);
    killGroup();
    for (QProcess* p : { m_feeder, m_process }) {
        if (!p)
            continue;
        // Each killed process gets up to three seconds to be reaped before it is deleted.
        p->waitForFinished(3000);
        delete p;
    }
}

void TEncoder::joinWorker()
{
    // A decoder writing into the encoder may wait for it to read: the encoder goes first.
    if (m_ownFeed)
        killGroup();
    // The cancel flag makes the worker's decode or in-process run return soon; join blocks the
    // calling thread until it does.
    if (m_worker.joinable()) {
        if (m_workerCancel)
            *m_workerCancel = true;
        m_worker.join();
    }
}

void TEncoder::AddCommand(const TBackendCommand& command)
{
    // m_queue and m_outcomes stay index-aligned: outcome i describes command i.
    m_queue.push_back(command);
    CommandOutcome o;
    o.Program = QFileInfo(command.ProgramPath).fileName();
    o.CommandLine = LoggedCommandLine(command);
    o.StatusText = command.StatusText;
    m_outcomes.push_back(o);
}

QStringList TEncoder::ConsoleOutput() const { return m_console.collected(); }

QString TEncoder::CurrentParserArgument() const
{
    return m_currentIndex < m_queue.size() ? m_queue[m_currentIndex].ParserArgument : QString();
}

QString TEncoder::CurrentStatusText() const
{
    return m_currentIndex < m_queue.size() ? m_queue[m_currentIndex].StatusText : QString();
}

QString TEncoder::CurrentCaption() const
{
    return m_currentIndex < m_queue.size() ? m_queue[m_currentIndex].Caption : QString();
}

TEncoderType TEncoder::CurrentEncoderType() const
{
    return m_currentIndex < m_queue.size() ? m_queue[m_currentIndex].EncoderType : TEncoderType::etFFMpeg;
}

int TEncoder::CurrentProgress() const
{
    // For a fed command the progress comes from pollFeed, meaning the feed's share read or
    // decoded, not from the encoder's output.
    if (IsRunning() && m_currentIndex < m_queue.size() && !m_queue[m_currentIndex].FeedProgramPath.isEmpty())
        return m_feedPercent;
    // Zero before any line has arrived, or when nothing runs.
    if (m_lastLine.isEmpty() || !IsRunning() || !progressParser())
        return 0;
    return progressParser()(CurrentEncoderType(), m_lastLine, CurrentParserArgument());
}

bool TEncoder::IsRunning() const
{
    const auto running = [](const QProcess* p) { return p && p->state() != QProcess::NotRunning; };
    // An own feed counts as running until its worker has reported, even after the encoder process
    // has ended.
    return running(m_process) || running(m_feeder) || m_inProcessRunning || (m_ownFeed && !m_feedEnded);
}

void TEncoder::ResetQueue()
{
    // Raising the generation first makes every queued callback of the earlier queue return at its
    // generation check.
    ++m_generation;
    m_watchdog.stop();
    m_feedPoll.stop();
    // A worker of the earlier queue ends in moments; its result is dropped by its generation.
    joinWorker();
    m_inProcessRunning = false;
    m_ownFeed = false;
    // Processes of the earlier queue: their ends must not count in the new one.
    if (m_process)
        m_process->disconnect(this);
    if (m_feeder)
        m_feeder->disconnect(this);
    killGroup();
    // disposeProcess defers deleting each killed process until it has finished.
    disposeProcess(m_process);
    disposeProcess(m_feeder);
    m_process = nullptr;
    m_feeder = nullptr;
    m_queue.clear();
    m_outcomes.clear();
    m_currentIndex = 0;
    m_lastLine.clear();
    m_console.clear();
    m_stopped = false;
    m_started = false;
    m_finished = false;
    m_progressRow = -1;
    m_failedEntries.clear();
}

void TEncoder::Start()
{
    if (IsRunning() || m_queue.isEmpty() || IsBusy())
        return;
    m_started = true;
    m_finished = false;
    if (m_progressList)
        m_progressRow
            = m_progressList->addRow(m_queue[0].Caption, "Running", ProgressListModel::ImageRunning);
    launch(0);
}

void TEncoder::Continue()
{
    // Resumes at m_currentIndex rather than at the start; after Stop this is refused until
    // ResetQueue clears m_stopped.
    if (IsRunning() || IsBusy() || m_stopped || m_currentIndex >= m_queue.size())
        return;
    m_started = true;
    m_finished = false;
    if (m_progressList)
        m_progressRow = m_progressList->addRow(
            m_queue[m_currentIndex].Caption, "Running", ProgressListModel::ImageRunning);
    launch(m_currentIndex);
}

void TEncoder::setRowStatus(const QString& status, int image)
{
    // Does nothing when there is no list or no row was added; a negative image keeps the row's
    // current image.
    if (!m_progressList || m_progressRow < 0)
        return;
    m_progressList->setStatus(m_progressRow, status);
    if (image >= 0)
        m_progressList->setStateImage(m_progressRow, image);
}

void TEncoder::launch(int index)
{
    // Per-command state is cleared before anything starts, so the earlier command's last line
    // cannot reach this command's outcome.
    m_currentIndex = index;
    m_lastLine.clear();
    m_commandLastLine.clear();
    m_console.breakLine();
    const TBackendCommand& c = m_queue[index];
    // Every callback set up below compares this copy with m_generation.
    const int generation = m_generation;
    m_outcomes[index].Ran = true;
    m_outcomes[index].Started = QDateTime::currentDateTime();
    emit commandStarted(c.FileIndex.toInt());

    if (c.InProcess) {
        launchInProcess(c, generation);
        return;
    }
    if (!QFileInfo(c.ProgramPath).isFile()) {
        // Deferred so that a caller's Start returns before the step is counted.
        QMetaObject::invokeMethod(
            this,
            [this, generation, path = c.ProgramPath] {
                handleLaunchFailure(generation, QFileInfo(path).fileName() + " not found");
            },
            Qt::QueuedConnection);
        return;
    }

    const bool fed = !c.FeedProgramPath.isEmpty();
    // With ownFeed, a worker thread decodes into a pipe whose read end becomes the encoder's
    // standard input; otherwise a second process feeds the encoder.
    const bool ownFeed = fed && c.FeedInProcess;
    std::optional<InProcessDecode> decodeRequest;
    int feedPipe[2] = { -1, -1 };
    if (ownFeed) {
        decodeRequest = InProcessDecodeFor(CommandLineArguments(c.FeedCommandLine));
        // The first problem that applies is reported: no in-process decode for these arguments,
        // then pipe2 failing.
        const QString problem = !decodeRequest  ? QStringLiteral("its decode cannot run in process")
            : ::pipe2(feedPipe, O_CLOEXEC) != 0 ? "no pipe: " + QString::fromLocal8Bit(strerror(errno))
                                                : QString();
        if (!problem.isEmpty()) {
            QMetaObject::invokeMethod(
                this, [this, generation, problem] { handleLaunchFailure(generation, problem); },
                Qt::QueuedConnection);
            return;
        }
    } else if (fed && !QFileInfo(c.FeedProgramPath).isFile()) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, path = c.FeedProgramPath] {
                handleLaunchFailure(generation, QFileInfo(path).fileName() + " not found");
            },
            Qt::QueuedConnection);
        return;
    }

    auto* p = new QProcess(this);
    m_process = p;
    m_mainEnded = false;
    // Without a feed, the feed counts as already ended, so the encoder's finished goes straight
    // through endFedCommand to handleTerminate.
    m_feedEnded = !fed;
    // Merged channels send the encoder's standard error through readAll to the console as well.
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setProgram(c.ProgramPath);
    p->setArguments(CommandLineArguments(c.CommandLine));
    if (ownFeed) {
        // The pipe's reading end becomes the encoder's standard input; both ends close on exec.
        p->setStandardInputFile(QProcess::nullDevice());
        // dup2 makes a copy without close-on-exec, so file descriptor 0 survives exec while both
        // original pipe ends are closed.
        p->setChildProcessModifier([setup = childSetup(), in = feedPipe[0]] {
            ::dup2(in, STDIN_FILENO);
            setup();
        });
    } else {
        p->setInputChannelMode(QProcess::ManagedInputChannel);
        p->setChildProcessModifier(childSetup());
    }
    // Each chunk of output restarts the watchdog, so it fires only after a whole silent period.
    connect(p, &QProcess::readyRead, this, [this, p, generation] {
        if (generation != m_generation || p != m_process)
            return;
        m_console.feed(p->readAll());
        if (watched())
            m_watchdog.start(m_watchdogSeconds * 1000);
    });
    connect(p, &QProcess::finished, this, [this, p, generation](int code, QProcess::ExitStatus status) {
        if (generation != m_generation || p != m_process)
            return;
        m_console.feed(p->readAll());
        m_mainEnded = true;
        m_mainExitCode = code;
        m_mainExitStatus = status;
        // While the feed still runs, the command waits for the feeder's finished or ownFeedEnded;
        // a failed encoder has the feeder's whole process group killed, or the worker cancelled,
        // through the negative pid.
        if (!m_feedEnded) {
            // The encoder gave up: the feeder would wait on a pipe nobody reads.
            if ((status != QProcess::NormalExit || code != 0) && m_feederPgid > 0)
                ::kill(-pid_t(m_feederPgid), SIGKILL);
            if ((status != QProcess::NormalExit || code != 0) && m_ownFeed && m_workerCancel)
                *m_workerCancel = true;
            return;
        }
        endFedCommand();
    });
    connect(p, &QProcess::errorOccurred, this, [this, p, generation](QProcess::ProcessError e) {
        // Only FailedToStart is handled here; crashes arrive through finished.
        if (e == QProcess::FailedToStart && generation == m_generation && p == m_process)
            handleLaunchFailure(generation, p->errorString());
    });
    m_pgid = 0;
    m_feederPgid = 0;
    QProcess* feeder = nullptr;
    if (fed && !ownFeed) {
        feeder = new QProcess(this);
        m_feeder = feeder;
        feeder->setProgram(c.FeedProgramPath);
        feeder->setArguments(CommandLineArguments(c.FeedCommandLine));
        feeder->setChildProcessModifier(childSetup());
        // The feeder's standard output goes into the encoder's standard input, so only its
        // standard error reaches the console.
        feeder->setStandardOutputProcess(p);
        connect(feeder, &QProcess::readyReadStandardError, this, [this, feeder, generation] {
            if (generation != m_generation || feeder != m_feeder)
                return;
            m_console.feed(feeder->readAllStandardError());
        });
        connect(feeder, &QProcess::finished, this,
            [this, feeder, generation](int code, QProcess::ExitStatus status) {
                if (generation != m_generation || feeder != m_feeder)
                    return;
                m_console.feed(feeder->readAllStandardError());
                m_feedEnded = true;
                m_feedExitCode = code;
                m_feedExitStatus = status;
                if (m_mainEnded)
                    endFedCommand();
            });
        connect(feeder, &QProcess::errorOccurred, this, [this, feeder, generation](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart || generation != m_generation || feeder != m_feeder)
                return;
            // An exit code of -1 with CrashExit is the pair that endFedCommand reads as not
            // started.
            m_feedEnded = true;
            m_feedExitCode = -1;
            m_feedExitStatus = QProcess::CrashExit;
            // The encoder waits for input that never comes.
            if (m_pgid > 0)
                ::kill(-pid_t(m_pgid), SIGKILL);
            if (m_mainEnded)
                endFedCommand();
        });
    }
    // When start fails, handleLaunchFailure clears m_process, and the check below detects that.
    p->start();
    // The parent's copy of the read end is closed once the child has its own, so the decoder's
    // writes fail once the encoder exits.
    if (ownFeed)
        ::close(feedPipe[0]);
    if (m_process != p || generation != m_generation) {
        // With no encoder started, the write end has no reader and is closed here.
        if (ownFeed)
            ::close(feedPipe[1]);
        return; // it could not be started, and that is handled
    }
    // The child made itself a group leader in childSetup, so its pid is also its process group id.
    m_pgid = p->processId();
    if (ownFeed) {
        startOwnFeed(c, feedPipe[1], *decodeRequest);
    } else if (feeder) {
        feeder->start();
        // The feeder gets no input from this program.
        feeder->closeWriteChannel();
        m_feederPgid = feeder->processId();
        // The source file's size is the total for the share of bytes read that pollFeed shows.
        m_feedSourceSize = QFileInfo(c.SourcePath).size();
        m_feedRead = 0;
        m_feedPercent = 0;
        m_feedPoll.start();
    } else {
        p->closeWriteChannel();
    }
    m_watchdogFired = false;
    if (watched())
        m_watchdog.start(m_watchdogSeconds * 1000);
}

void TEncoder::handleRead(const QString& line)
{
    // m_lastLine drives CurrentProgress; m_commandLastLine keeps the last non-empty line for the
    // outcome. The row is updated only when it already has a status.
    m_lastLine = TrimControls(line);
    if (!m_lastLine.isEmpty())
        m_commandLastLine = m_lastLine;
    const QString text = CurrentStatusText() + " " + QString::number(CurrentProgress()) + "%";
    if (m_progressList && m_progressRow >= 0 && !m_progressList->row(m_progressRow).status.isEmpty())
        m_progressList->setStatus(m_progressRow, text);
}

void TEncoder::handleLaunchFailure(int generation, const QString& reason)
{
    if (generation != m_generation)
        return;
    m_feedPoll.stop();
    // The failed processes' callbacks are cut before disposal, so none of them can report a second
    // end.
    if (m_process) {
        m_process->disconnect(this);
        disposeProcess(m_process);
        m_process = nullptr;
    }
    if (m_feeder) {
        m_feeder->disconnect(this);
        if (m_feederPgid > 0)
            ::kill(-pid_t(m_feederPgid), SIGKILL);
        disposeProcess(m_feeder);
        m_feeder = nullptr;
    }
    if (m_ownFeed) {
        // Its report is dropped: the decoder ends as soon as it finds no reader.
        if (m_workerCancel)
            *m_workerCancel = true;
        m_ownFeed = false;
    }
    const QString program = QFileInfo(m_queue[m_currentIndex].ProgramPath).fileName();
    commandEnded(false, "[" + program + "] could not be started: " + reason);
}

void TEncoder::endFedCommand()
{
    m_feedPoll.stop();
    // m_ownFeed is cleared at once, so pollFeed and killGroup no longer treat the worker as the
    // feed.
    const bool ownFeed = m_ownFeed;
    m_ownFeed = false;
    if (m_feeder || ownFeed) {
        if (m_feeder)
            m_feeder->deleteLater();
        m_feeder = nullptr;
        // The feeder's failure is the command's when the encoder ended well, or was ended because
        // the feeder could not be started.
        const bool notStarted = m_feedExitCode == -1 && m_feedExitStatus == QProcess::CrashExit;
        const bool mainFailed = m_mainExitStatus != QProcess::NormalExit || m_mainExitCode != 0;
        const bool feedFailed = m_feedExitStatus != QProcess::NormalExit || m_feedExitCode != 0;
        // Stopped and watchdog-ended commands are left to handleTerminate.
        if ((notStarted || (!mainFailed && feedFailed)) && !m_stopped && !m_watchdogFired) {
            if (m_process) {
                m_process->deleteLater();
                m_process = nullptr;
            }
            m_watchdog.stop();
            m_outcomes[m_currentIndex].ExitCode = m_feedExitCode;
            const QString feeder = QFileInfo(m_queue[m_currentIndex].FeedProgramPath).fileName()
                + (ownFeed ? QStringLiteral(" (in process)") : QString());
            if (notStarted)
                commandEnded(false, "[" + feeder + "] could not be started");
            else if (m_feedExitStatus == QProcess::CrashExit)
                commandEnded(false, "[" + feeder + "] killed by signal " + QString::number(m_feedExitCode));
            else
                commandEnded(false, "[" + feeder + "] Exit code: " + QString::number(m_feedExitCode));
            return;
        }
    }
    // When no feed was involved, or the encoder itself failed, the encoder's exit decides the
    // result.
    handleTerminate(m_generation, m_mainExitCode, m_mainExitStatus);
}

void TEncoder::pollFeed()
{
    // The share of the source read by the feeding process, or the decoded share of its duration.
    qint64 done = 0;
    qint64 total = 0;
    // An own feed reports decoded milliseconds; a feeder process reports the bytes it has read,
    // taken from /proc.
    if (m_ownFeed && m_feedProgress) {
        done = m_feedProgress->DoneMs;
        total = m_feedProgress->TotalMs;
    } else if (m_feeder) {
        done = bytesRead(m_feeder->processId());
        total = m_feedSourceSize;
    }
    // No gain since the last poll, or an unreadable -1, leaves the percentage and the watchdog as
    // they are.
    if (done <= m_feedRead)
        return;
    m_feedRead = done;
    // Capped at 99, so 100 never shows while the command runs. Example: 750 of 1000 bytes gives
    // 75.
    m_feedPercent = total > 0 ? int(qMin<qint64>(99, done * 100 / total)) : 0;
    // Feed progress also counts as activity for the watchdog, so a fed encoder that prints nothing
    // while it reads is not ended.
    if (watched())
        m_watchdog.start(m_watchdogSeconds * 1000);
    if (m_progressList && m_progressRow >= 0 && !m_progressList->row(m_progressRow).status.isEmpty())
        m_progressList->setStatus(
            m_progressRow, CurrentStatusText() + " " + QString::number(m_feedPercent) + "%");
}

void TEncoder::startOwnFeed(const TBackendCommand& c, int writeFd, const InProcessDecode& request)
{
    // Any earlier worker is joined before m_worker is replaced, since assigning to a joinable
    // std::thread terminates the program.
    joinWorker();
    m_ownFeed = true;
    // The token lets ownFeedEnded drop the report of a feed that has been replaced.
    const int token = ++m_feedToken;
    // The cancel flag and the progress are shared with the thread, so they stay alive even after
    // the members point elsewhere.
    m_workerCancel = std::make_shared<std::atomic<bool>>(false);
    m_feedProgress = std::make_shared<DecodeProgress>();
    m_feedRead = 0;
    m_feedPercent = 0;
    m_console.feed(("Decoding in process: " + c.SourcePath + "\n").toUtf8());
    m_worker
        = std::thread([this, token, writeFd, request, cancel = m_workerCancel, progress = m_feedProgress] {
              // A reader that has gone shows as a failed write, not as a signal.
              sigset_t pipeSignal;
              sigemptyset(&pipeSignal);
              sigaddset(&pipeSignal, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
              const PcmSink sink
                  = [writeFd](const char* data, qsizetype size) { return writeAll(writeFd, data, size); };
              const InProcessDecodeResult r = DecodeInProcess(request, sink, cancel.get(), progress.get());
              ::close(writeFd);
              // A zero timeout makes sigtimedwait only poll: it takes each SIGPIPE that writes
              // into a closed pipe left pending while the signal was blocked.
              const timespec none {};
              while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) { }
              // The result is handed back to the object's thread by the queued call.
              QMetaObject::invokeMethod(
                  this, [this, token, r] { ownFeedEnded(token, r.ExitCode, r.Lines); }, Qt::QueuedConnection);
          });
    m_feedPoll.start();
}

void TEncoder::ownFeedEnded(int token, int exitCode, const QStringList& lines)
{
    // The report is also dropped when the feed has already been given up.
    if (token != m_feedToken || !m_ownFeed)
        return;
    for (const QString& line : lines)
        m_console.feed(line.toUtf8() + '\n');
    m_feedEnded = true;
    m_feedExitCode = exitCode;
    // The in-process decoder has no crash status, so a failure shows only in its exit code.
    m_feedExitStatus = QProcess::NormalExit;
    if (m_mainEnded)
        endFedCommand();
}

void TEncoder::launchInProcess(const TBackendCommand& c, int generation)
{
    // Joining here keeps at most one worker thread at a time.
    joinWorker();
    m_inProcessRunning = true;
    m_workerCancel = std::make_shared<std::atomic<bool>>(false);
    // The command is copied into the thread, so later changes to the queue do not affect it.
    m_worker = std::thread([this, c, generation, cancel = m_workerCancel] {
        const InProcessResult r = RunInProcess(c, cancel.get());
        QMetaObject::invokeMethod(
            this, [this, generation, r] { inProcessEnded(generation, r.ExitCode, r.Lines); },
            Qt::QueuedConnection);
    });
}

void TEncoder::inProcessEnded(int generation, int exitCode, const QStringList& lines)
{
    if (generation != m_generation)
        return;
    m_inProcessRunning = false;
    for (const QString& line : lines)
        m_console.feed(line.toUtf8() + '\n');
    // A stopped run records neither an exit code nor an error line.
    if (m_stopped) {
        commandEnded(false, QString());
        return;
    }
    m_outcomes[m_currentIndex].ExitCode = exitCode;
    const QString program = QFileInfo(m_queue[m_currentIndex].ProgramPath).fileName();
    if (exitCode != 0)
        commandEnded(false, "[" + program + "] Exit code: " + QString::number(exitCode));
    else
        commandEnded(true, QString());
}

void TEncoder::handleTerminate(int generation, int exitCode, QProcess::ExitStatus status)
{
    if (generation != m_generation)
        return;
    if (m_process) {
        m_process->deleteLater();
        m_process = nullptr;
    }
    const QString program = QFileInfo(m_queue[m_currentIndex].ProgramPath).fileName();
    m_watchdog.stop();
    if (m_stopped) {
        commandEnded(false, QString());
        return;
    }
    if (m_watchdogFired) {
        commandEnded(false,
            "[" + program + "] made no progress for " + QString::number(m_watchdogSeconds) + " s",
            QStringLiteral("Error (no progress)"));
        return;
    }
    // On a crash, exitCode holds the signal, so it is not stored as the outcome's exit code.
    if (status == QProcess::NormalExit)
        m_outcomes[m_currentIndex].ExitCode = exitCode;
    if (status == QProcess::CrashExit)
        commandEnded(false, "[" + program + "] killed by signal " + QString::number(exitCode));
    else if (exitCode != 0)
        commandEnded(false, "[" + program + "] Exit code: " + QString::number(exitCode));
    else
        commandEnded(true, QString());
}

void TEncoder::commandEnded(bool success, const QString& errorLine, const QString& errorStatus)
{
    // Copied, so c stays valid even if the queue changes during the signals emitted below.
    const TBackendCommand c = m_queue[m_currentIndex];
    CommandOutcome& outcome = m_outcomes[m_currentIndex];
    outcome.Ended = QDateTime::currentDateTime();
    outcome.Error = errorLine;
    outcome.LastLine = m_commandLastLine;
    outcome.Stopped = m_stopped;
    // stepCompleted is emitted once for this command; failEntry emits it again for each command of
    // the entry that it skips.
    emit stepCompleted();
    if (m_stopped) {
        setRowStatus("Stopped", ProgressListModel::ImageError);
    } else if (!success) {
        WriteLog(LogMain, errorLine);
        setRowStatus(errorStatus, ProgressListModel::ImageError);
    } else {
        setRowStatus("Done " + c.StatusText.toLower(), ProgressListModel::ImageDone);
    }
    // The DeleteAfter files are removed on success and on failure alike.
    deleteAfter(c);
    if (!success)
        failEntry(m_currentIndex);
    // A stopped queue ends here and does not advance.
    if (m_stopped) {
        m_finished = true;
        emit queueFinished();
        return;
    }
    advance();
}

void TEncoder::failEntry(int index)
{
    // Commands belong to the same entry when their FileIndex strings are equal; the set holds the
    // integer value.
    const QString entry = m_queue[index].FileIndex;
    m_failedEntries.insert(entry.toInt());
    // Delete what the entry's commands have made so far and skip the rest of the entry.
    for (int i = 0; i < m_queue.size(); ++i) {
        const TBackendCommand& c = m_queue[i];
        // Partial outputs of every command of the entry are removed, including those of earlier
        // commands that succeeded.
        if (c.FileIndex != entry || c.PartialOutput.isEmpty() || !QFileInfo::exists(c.PartialOutput))
            continue;
        if (QFile::remove(c.PartialOutput))
            WriteLog(LogDeleted, "Encoder deleted: " + c.PartialOutput);
        else
            WriteLog(LogDeleted, "Encoder failed to delete: " + c.PartialOutput);
    }
    if (m_stopped)
        return;
    // Example: with FileIndex values 1, 1, 1, 2 and a failure at index 0, indexes 1 and 2 are
    // skipped and advance then starts index 3.
    while (m_currentIndex + 1 < m_queue.size() && m_queue[m_currentIndex + 1].FileIndex == entry) {
        ++m_currentIndex;
        deleteAfter(m_queue[m_currentIndex]);
        emit stepCompleted();
    }
}

void TEncoder::deleteAfter(const TBackendCommand& c)
{
    if (c.DeleteAfter.isEmpty())
        return;
    for (const QString& path : c.DeleteAfter.split('|')) {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        if (QFile::remove(path))
            WriteLog(LogDeleted, "Encoder deleted: " + path);
        else
            WriteLog(LogDeleted, "Encoder failed to delete: " + path);
    }
}

void TEncoder::advance()
{
    const int next = m_currentIndex + 1;
    if (next >= m_queue.size()) {
        // The index is left past the end, so the Current accessors return their defaults.
        m_currentIndex = next;
        m_finished = true;
        emit queueFinished();
        return;
    }
    const TBackendCommand& c = m_queue[next];
    // A new row is added only when the list already has a row for this file index and rows are not
    // shared across the queue.
    if (!m_singleProgressRow && m_progressList && m_progressList->hasRow(c.FileIndex.toInt()))
        m_progressRow = m_progressList->addRow(c.Caption, "Running", ProgressListModel::ImageRunning);
    launch(next);
}

void TEncoder::killGroup()
{
    // The worker cannot be killed, only asked to stop through its cancel flag.
    if (m_ownFeed && m_workerCancel)
        *m_workerCancel = true;
    if (m_feeder && m_feeder->state() != QProcess::NotRunning) {
        if (m_feederPgid > 0)
            ::kill(-pid_t(m_feederPgid), SIGKILL);
        // QProcess::kill is sent as well, in case no group id was recorded.
        m_feeder->kill();
    }
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    if (m_pgid > 0)
        ::kill(-pid_t(m_pgid), SIGKILL);
    m_process->kill();
}

void TEncoder::Stop()
{
    if (!IsBusy())
        return;
    // Also when no process runs at this moment (a launch failure is about to be handled): the
    // queue must not go on.
    m_stopped = true;
    m_watchdog.stop();
    // The cancel flag also reaches a command run entirely in process, which killGroup leaves
    // alone.
    if (m_workerCancel)
        *m_workerCancel = true;
    killGroup();
}
