#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TProbeLauncher;

/// What the six probe runners share: one program run once over one media file. The caller
/// creates a runner, calls Run() (or Start() and WaitUntilDone()), reads the result and destroys
/// the runner. The wait blocks the calling thread without handling its events: runners are run
/// on worker threads (the intake's pool, the job's planner), never on the window's thread.
///
/// Done() is false from construction until the completion step has finished, and true after it
/// in every case: when the output was parsed, when the program could not be started, when it ran
/// out of time (60 s) and when a path was refused. A failed run leaves the initial results and
/// says why in ErrorText(). The program's exit code is not judged: only its output counts.
class TProbeRunner {
public:
    virtual ~TProbeRunner();
    TProbeRunner(const TProbeRunner&) = delete;
    TProbeRunner& operator=(const TProbeRunner&) = delete;

    /// Starts the program. False when it was not started (missing program, refused path); Done()
    /// is then already true. A runner is started once; later calls do nothing.
    bool Start();
    /// Blocks until Done() is true; returns at once when it already is.
    void WaitUntilDone();
    /// Start() and WaitUntilDone(); true when the program ran to its end in time.
    bool Run();

    [[nodiscard]] bool Done() const { return m_done; }
    /// True when the program could not be started, ran out of time or a path was refused.
    [[nodiscard]] bool Failed() const;
    [[nodiscard]] QString ErrorText() const;

    /// The media file as the caller passed it.
    [[nodiscard]] QString FileName() const { return m_fileName; }
    /// Full path of the program (ffprobe or the cover tool).
    [[nodiscard]] QString ProgramPath() const { return m_programPath; }
    /// The command line text, without the program path; its first token is the program-name position.
    [[nodiscard]] QString CommandLine() const { return BuildCommandLine(); }
    /// The arguments the program is started with.
    [[nodiscard]] QStringList Arguments() const { return ArgumentsFor(BuildCommandLine()); }

    /// The time limit of the run (60 s unless changed before Start).
    void SetTimeoutMs(int ms);

protected:
    TProbeRunner(QString fileName, QString programPath);

    virtual QString BuildCommandLine() const = 0;
    /// The argument vector of a command line text (by default CommandLineArguments).
    virtual QStringList ArgumentsFor(const QString& commandLine) const;
    /// Empty when the paths may be handed to the program, else the reason they are refused.
    /// Only absolute paths are handed on, so that a name can never be read as an option or a
    /// protocol by the program.
    virtual QString RefusedPaths() const;
    /// Turns the captured output into the result; called once, on the thread of the runner.
    virtual void Parse(const QStringList& lines, const QStringList& standardOutput) = 0;
    /// Called instead of Parse when the run failed.
    virtual void RunFailed() { }

    static QString RefusalFor(const QString& path, const QString& what);
    /// Leaves the captured lines as a UTF-8 text file in a folder (replacing an older one), for
    /// whoever wants to see what the probe printed. Nothing is read back from it; a folder that
    /// is not absolute or cannot be written leaves no file and changes no result.
    static void SaveDump(const QString& folder, const QString& name, const QStringList& lines);

private:
    void HandleTerminate();

    QString m_fileName;
    QString m_programPath;
    bool m_done = false;
    bool m_startCalled = false;
    QString m_refusal;
    std::unique_ptr<TProbeLauncher> m_launcher;
};
