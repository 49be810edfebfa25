#pragma once

#include "core/commontypes.h"
#include "core/terminaldecoder.h"
#include "engine/joboutcome.h"
#include "engine/libavdecoder.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class ProgressListModel;

/// Turns a console line into a percentage for a command kind (the output parsers).
using ProgressParserFn
    = std::function<int(TEncoderType type, const QString& line, const QString& parserArgument)>;

/// A backend slot: runs a queue of backend commands one after another, each as a child process
/// (nice 19, in its own process group, stdout and stderr merged, no shell), shows each command's
/// progress in the progress list and counts every ended command as one step of the job.
///
/// When a command of an entry fails (non-zero exit, killed by a signal, cannot be started), the
/// entry is failed: its remaining commands are skipped but still counted as steps, and the
/// partial outputs of its commands are deleted. Stop ends the whole process group.
///
/// A command with a feeding program (FeedProgramPath) runs as two processes, the feeder's standard
/// output piped into the command's standard input; its progress is the share of the source the
/// feeder has read. A feed done in process (FeedInProcess) is the program's own decoder on the
/// slot's worker thread writing into the command's standard input; its progress is the decoded
/// share of the source's duration, and it fails the command as the feeding process would. An
/// in-process command (InProcess) runs the tool's own code on a worker thread;
/// Stop lets a tag write or a rename finish (they take moments), ends a loudness measurement early, and
/// then counts it as stopped.
class TEncoder : public QObject {
    Q_OBJECT
public:
    /// slotNumber is 1..16 for the conversion slots and 17 for the merge slot (used in log lines).
    TEncoder(int slotNumber, ProgressListModel* progressList, QObject* parent = nullptr);
    ~TEncoder() override;

    void AddCommand(const TBackendCommand& command);
    [[nodiscard]] int CommandCount() const { return int(m_queue.size()); }
    [[nodiscard]] const QVector<TBackendCommand>& Commands() const { return m_queue; }
    /// Every console line captured since the last ResetQueue, over all commands.
    [[nodiscard]] QStringList ConsoleOutput() const;

    [[nodiscard]] int CurrentIndex() const { return m_currentIndex; }
    [[nodiscard]] QString LastLine() const { return m_lastLine; }
    [[nodiscard]] bool Stopped() const { return m_stopped; }
    [[nodiscard]] QString CurrentParserArgument() const;
    [[nodiscard]] QString CurrentStatusText() const;
    [[nodiscard]] QString CurrentCaption() const;
    [[nodiscard]] TEncoderType CurrentEncoderType() const;
    /// The running command's percentage from its parser; 0 with no line or no process.
    [[nodiscard]] int CurrentProgress() const;
    [[nodiscard]] bool IsRunning() const;
    /// True when the queue has ended (or never started) and no process runs.
    [[nodiscard]] bool IsFinished() const { return !IsRunning() && m_finished; }
    /// True from Start until the queue has ended: a command runs or the next one is about to.
    [[nodiscard]] bool IsBusy() const { return m_started && !m_finished; }

    /// Empties the queue and every per-job state; events of processes of the earlier queue are dropped.
    void ResetQueue();
    /// Starts the first command; nothing when already running or the queue is empty.
    void Start();
    /// After the queue has ended and more commands were added: runs them (the slots that take
    /// the next file when they are free). Nothing while running or after Stop.
    void Continue();
    /// Ends the running command with its whole process group; the queue does not go on. The
    /// end of the queue (queueFinished) follows once the process has ended.
    void Stop();

    /// Indexes (FileIndex) of the entries that failed or were cut by Stop in this queue.
    [[nodiscard]] QSet<int> FailedEntries() const { return m_failedEntries; }
    /// What became of each queued command, at the same index as Commands().
    [[nodiscard]] const QVector<CommandOutcome>& Outcomes() const { return m_outcomes; }

    /// With one row, the whole queue shows its progress in the row of its first command (the
    /// merge slot); otherwise each further command gets a row of its own.
    void SetSingleProgressRow(bool single) { m_singleProgressRow = single; }

    /// A command that prints nothing for this many seconds is ended the way Stop ends it, fails
    /// its entry with "Error (no progress)", and the queue goes on. 0 (the default) never.
    void SetWatchdogSeconds(int seconds) { m_watchdogSeconds = seconds; }

    /// The parser used by CurrentProgress (the output parser dispatch by default).
    static void SetProgressParser(ProgressParserFn parser);

signals:
    /// One command has ended (whatever its result) or was skipped: one step of the job.
    void stepCompleted();
    /// The queue has nothing more to run.
    void queueFinished();
    /// A command starts; fileIndex is its FileIndex (the CD rip scrolls its list to that row).
    void commandStarted(int fileIndex);

private:
    void launch(int index);
    void launchInProcess(const TBackendCommand& c, int generation);
    void inProcessEnded(int generation, int exitCode, const QStringList& lines);
    void startOwnFeed(const TBackendCommand& c, int writeFd, const InProcessDecode& request);
    void ownFeedEnded(int token, int exitCode, const QStringList& lines);
    void pollFeed();
    void joinWorker();
    void endFedCommand();
    void handleRead(const QString& line);
    void handleTerminate(int generation, int exitCode, QProcess::ExitStatus status);
    void handleLaunchFailure(int generation, const QString& reason);
    void commandEnded(
        bool success, const QString& errorLine, const QString& errorStatus = QStringLiteral("Error"));
    void failEntry(int index);
    void deleteAfter(const TBackendCommand& c);
    void advance();
    void killGroup();
    void setRowStatus(const QString& status, int image);
    void watchdogTimeout();
    [[nodiscard]] bool watched() const;

    int m_slotNumber;
    QPointer<ProgressListModel> m_progressList;
    QVector<TBackendCommand> m_queue;
    int m_currentIndex = 0;
    QString m_lastLine;
    QString m_commandLastLine; ///< the last non-empty line of the running command
    bool m_stopped = false;
    bool m_started = false;
    bool m_finished = false;
    bool m_singleProgressRow = false;
    int m_progressRow = -1;
    int m_generation = 0;
    QProcess* m_process = nullptr;
    qint64 m_pgid = 0;
    // The feeding process of a fed command, and the two ends as they come.
    QProcess* m_feeder = nullptr;
    qint64 m_feederPgid = 0;
    bool m_mainEnded = false;
    int m_mainExitCode = 0;
    QProcess::ExitStatus m_mainExitStatus = QProcess::NormalExit;
    bool m_feedEnded = false;
    int m_feedExitCode = 0;
    QProcess::ExitStatus m_feedExitStatus = QProcess::NormalExit;
    QTimer m_feedPoll;
    // A feed done in process: its run (m_feedToken tells a finished one's report apart) and its
    // progress.
    bool m_ownFeed = false;
    int m_feedToken = 0;
    std::shared_ptr<DecodeProgress> m_feedProgress;
    qint64 m_feedSourceSize = 0;
    qint64 m_feedRead = 0;
    int m_feedPercent = 0;
    // The worker of an in-process command.
    std::thread m_worker;
    /// Set by Stop, a reset or the end of the slot: a long in-process step (a loudness
    /// measurement) ends early.
    std::shared_ptr<std::atomic<bool>> m_workerCancel;
    bool m_inProcessRunning = false;
    TerminalDecoder m_console;
    QSet<int> m_failedEntries;
    QVector<CommandOutcome> m_outcomes;
    int m_watchdogSeconds = 0;
    QTimer m_watchdog;
    bool m_watchdogFired = false;
};
