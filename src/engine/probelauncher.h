#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QTimer;

/// Runs one probe program once and captures what it prints. The child runs without a shell,
/// at idle priority (nice 19) in its own process group, with its standard input closed at once.
/// Standard output and standard error are read apart: lines() holds both in the order their lines
/// were completed (as one joined console would show them), standardOutputLines() only what the
/// program printed as its result, so a banner line on standard error (which repeats the file name
/// as it stands) can never be read as result data.
///
/// The run ends in exactly one of three ways, each followed by ended(): the program exits (also
/// by a crash), it cannot be started, or the time limit passes (the whole process group is then
/// killed). After ended() nothing changes any more.
class TProbeLauncher : public QObject {
    Q_OBJECT
public:
    /// A probe that takes longer than this counts as failed.
    static constexpr int kDefaultTimeoutMs = 60000;

    explicit TProbeLauncher(QObject* parent = nullptr);
    ~TProbeLauncher() override;

    void setProgram(const QString& program) { m_program = program; }
    void setArguments(const QStringList& arguments) { m_arguments = arguments; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    [[nodiscard]] QString program() const { return m_program; }
    [[nodiscard]] QStringList arguments() const { return m_arguments; }

    /// Starts the program. False when it could not be started; ended() has then been emitted and
    /// errorText() says why ("ffprobe not found", "... could not be started: ...").
    bool start();
    /// Waits until the run has ended or its time limit has passed, without handling events: call
    /// it on a worker thread (the intake's and the planner's). Returns at once when the run has
    /// already ended or was never started.
    void waitForEnded();

    [[nodiscard]] bool hasEnded() const { return m_ended; }
    /// True when the program could not be started or ran out of time.
    [[nodiscard]] bool failed() const { return !m_errorText.isEmpty(); }
    [[nodiscard]] bool timedOut() const { return m_timedOut; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    /// Exit code of a normal exit; -1 otherwise.
    [[nodiscard]] int exitCode() const { return m_exitCode; }
    [[nodiscard]] bool crashed() const { return m_crashed; }

    /// Every captured line of both channels, in the order the lines were completed.
    [[nodiscard]] const QStringList& lines() const { return m_lines; }
    /// The lines of standard output alone.
    [[nodiscard]] const QStringList& standardOutputLines() const { return m_stdoutLines; }

signals:
    void ended();

private:
    struct Channel {
        QByteArray pending;
        QStringList* own = nullptr;
    };
    void readChannel(QProcess::ProcessChannel channel, bool flush);
    void finish();
    void fail(const QString& text);
    void onTimeout();
    QString displayName() const;

    QString m_program;
    QStringList m_arguments;
    int m_timeoutMs = kDefaultTimeoutMs;
    QProcess* m_process = nullptr;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_clock;
    qint64 m_pgid = 0;
    bool m_started = false;
    bool m_ended = false;
    bool m_timedOut = false;
    bool m_crashed = false;
    int m_exitCode = -1;
    QString m_errorText;
    QStringList m_lines;
    QStringList m_stdoutLines;
    QStringList m_stderrLines;
    Channel m_out;
    Channel m_err;
};
