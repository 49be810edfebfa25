/*
 * Runs one probe over one media file: Start refuses a non-absolute media path, else hands the
 * program path and the arguments built from the subclass's command line to one owned launcher. The
 * launcher's ended signal leads to HandleTerminate, which calls Parse or RunFailed once and only
 * then sets Done. WaitUntilDone blocks in the launcher's own wait, so on the runner's thread that
 * step runs inside the wait.
 */
#include "engine/proberunner.h"

#include "core/commandline.h"
#include "engine/logs.h"
#include "engine/probelauncher.h"

#include <QDir>
#include <QSaveFile>

TProbeRunner::TProbeRunner(QString fileName, QString programPath)
    : m_fileName(std::move(fileName))
    , m_programPath(std::move(programPath))
    , m_launcher(std::make_unique<TProbeLauncher>())
{
    // The launcher is the connection's context and dies with the runner, so the handler never runs
    // for a destroyed runner.
    QObject::connect(
        m_launcher.get(), &TProbeLauncher::ended, m_launcher.get(), [this] { HandleTerminate(); });
}

TProbeRunner::~TProbeRunner() = default;

void TProbeRunner::SetTimeoutMs(int ms) { m_launcher->setTimeoutMs(ms); }

QStringList TProbeRunner::ArgumentsFor(const QString& commandLine) const
{
    return CommandLineArguments(commandLine);
}

QString TProbeRunner::RefusalFor(const QString& path, const QString& what)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return "Refused " + what + " that is not an absolute path: " + path;
    return {};
}

QString TProbeRunner::RefusedPaths() const { return RefusalFor(m_fileName, "a media file"); }

bool TProbeRunner::Start()
{
    // A second call reports the first call's outcome without starting anything.
    if (m_startCalled)
        return !Failed();
    m_startCalled = true;
    m_refusal = RefusedPaths();
    if (!m_refusal.isEmpty()) {
        WriteLog(LogMain, m_refusal);
        RunFailed();
        // Nothing was started, so Done is set here; WaitUntilDone then returns at once.
        m_done = true;
        return false;
    }
    m_launcher->setProgram(m_programPath);
    m_launcher->setArguments(Arguments());
    // A launcher that cannot start emits ended from inside start, so Done is already true when
    // this returns false.
    return m_launcher->start();
}

void TProbeRunner::WaitUntilDone()
{
    if (!m_done)
        m_launcher->waitForEnded();
}

bool TProbeRunner::Run()
{
    if (Start())
        WaitUntilDone();
    return !Failed();
}

// A crash or a nonzero exit does not count as failed; only a refusal or the launcher's error text
// does.
bool TProbeRunner::Failed() const { return !m_refusal.isEmpty() || m_launcher->failed(); }

QString TProbeRunner::ErrorText() const { return m_refusal.isEmpty() ? m_launcher->errorText() : m_refusal; }

void TProbeRunner::HandleTerminate()
{
    // Done stays false while Parse or RunFailed runs.
    m_done = false;
    // A program that never started printed nothing to parse; a run that timed out keeps the
    // initial results, since its output may be cut anywhere.
    if (m_launcher->failed())
        RunFailed();
    else
        Parse(m_launcher->lines(), m_launcher->standardOutputLines());
    m_done = true;
}

void TProbeRunner::SaveDump(const QString& folder, const QString& name, const QStringList& lines)
{
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !QDir(folder).exists())
        return;
    QSaveFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly))
        return;
    for (const QString& line : lines) {
        f.write(line.toUtf8());
        f.write("\n");
    }
    // QSaveFile replaces an older file only here; when writing fails, no file is left.
    f.commit();
}
