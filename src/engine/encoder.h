#pragma once

#include "core/commontypes.h"
#include "core/terminaldecoder.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QVector>
#include <functional>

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

    /// Empties the queue and every per-job state; events of processes of the earlier queue are dropped.
    void ResetQueue();
    /// Starts the first command; nothing when already running or the queue is empty.
    void Start();
    /// Ends the running command with its whole process group; the queue does not go on.
    void Stop();

    /// Indexes (FileIndex) of the entries that failed or were cut by Stop in this queue.
    [[nodiscard]] QSet<int> FailedEntries() const { return m_failedEntries; }

    /// The parser used by CurrentProgress (the output parser dispatch by default).
    static void SetProgressParser(ProgressParserFn parser);

    /// Hooks of the main window: a running merge keeps the progress list as it is; a shown CD
    /// rip scrolls its own list to the command's row.
    std::function<bool()> mergeRunning;
    std::function<bool()> cdRipShown;
    std::function<void(int fileIndex)> scrollCdRow;

signals:
    /// One command has ended (whatever its result) or was skipped: one step of the job.
    void stepCompleted();
    /// The queue has nothing more to run.
    void queueFinished();

private:
    void launch(int index);
    void handleRead(const QString& line);
    void handleTerminate(int generation, int exitCode, QProcess::ExitStatus status);
    void handleLaunchFailure(int generation, const QString& reason);
    void commandEnded(bool success, const QString& errorLine);
    void failEntry(int index);
    void deleteAfter(const TBackendCommand& c);
    void advance();
    void killGroup();
    void setRowStatus(const QString& status, int image);

    int m_slotNumber;
    QPointer<ProgressListModel> m_progressList;
    QVector<TBackendCommand> m_queue;
    int m_currentIndex = 0;
    QString m_lastLine;
    bool m_stopped = false;
    bool m_finished = false;
    int m_progressRow = -1;
    int m_generation = 0;
    QProcess* m_process = nullptr;
    qint64 m_pgid = 0;
    TerminalDecoder m_console;
    QSet<int> m_failedEntries;
};
