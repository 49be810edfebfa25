#include "engine/probelauncher.h"

#include "core/probeparsers.h"
#include "engine/logs.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

TProbeLauncher::TProbeLauncher(QObject* parent)
    : QObject(parent)
{
    m_out.own = &m_stdoutLines;
    m_err.own = &m_stderrLines;
}

TProbeLauncher::~TProbeLauncher()
{
    if (m_process) {
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            if (m_pgid > 0)
                ::kill(pid_t(-m_pgid), SIGKILL);
            m_process->kill();
            m_process->waitForFinished(3000);
        }
        delete m_process;
    }
}

QString TProbeLauncher::displayName() const { return QFileInfo(m_program).fileName(); }

bool TProbeLauncher::start()
{
    if (m_started)
        return !failed();
    m_started = true;

    const QFileInfo program(m_program);
    if (m_program.isEmpty() || !program.isFile()) {
        fail((m_program.isEmpty() ? QStringLiteral("probe program") : displayName()) + " not found");
        return false;
    }

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setChildProcessModifier([parent = ::getpid()] {
        // Own process group, so a probe that runs too long ends with everything it started.
        ::setpgid(0, 0);
        ::setpriority(PRIO_PROCESS, 0, 19);
        // The command ends with the program, also when the program is killed (or already was).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    connect(m_process, &QProcess::readyReadStandardOutput, this,
        [this] { readChannel(QProcess::StandardOutput, false); });
    connect(m_process, &QProcess::readyReadStandardError, this,
        [this] { readChannel(QProcess::StandardError, false); });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (m_ended)
            return;
        if (m_timedOut) {
            finish();
            return;
        }
        if (status == QProcess::CrashExit) {
            m_crashed = true;
            WriteLog(LogMain, "[" + displayName() + "] killed by signal " + QString::number(code));
        } else {
            m_exitCode = code;
        }
        finish();
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && !m_ended)
            fail(displayName() + " could not be started: " + m_process->errorString());
    });

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TProbeLauncher::onTimeout);

    m_process->start(QIODevice::ReadWrite);
    if (m_ended) // FailedToStart was reported from inside start()
        return false;
    if (!m_process->waitForStarted(10000)) {
        if (!m_ended)
            fail(displayName() + " could not be started: " + m_process->errorString());
        return false;
    }
    m_pgid = m_process->processId();
    m_process->closeWriteChannel();
    m_clock.start();
    m_timer->start(m_timeoutMs);
    return true;
}

void TProbeLauncher::waitForEnded()
{
    if (m_ended || !m_started || !m_process)
        return;
    // QProcess reads both channels and reports the end from inside its own wait, so the
    // handlers above run here; the deadline is the run's time limit.
    while (!m_ended) {
        const qint64 left = m_timeoutMs - m_clock.elapsed();
        if (left <= 0 || !m_process->waitForFinished(int(std::min<qint64>(left, 1000)))) {
            if (m_ended)
                break;
            if (m_process->state() == QProcess::NotRunning) {
                // Ended between two waits: the finished handler has run or runs now.
                finish();
                break;
            }
            if (m_clock.elapsed() >= m_timeoutMs)
                onTimeout();
        }
    }
}

void TProbeLauncher::readChannel(QProcess::ProcessChannel channel, bool flush)
{
    if (!m_process)
        return;
    Channel& c = channel == QProcess::StandardOutput ? m_out : m_err;
    m_process->setReadChannel(channel);
    c.pending += m_process->readAll();
    const qsizetype lastEnd = c.pending.lastIndexOf('\n');
    if (lastEnd >= 0) {
        const QStringList done = SplitProbeOutput(c.pending.left(lastEnd + 1));
        c.pending.remove(0, lastEnd + 1);
        *c.own += done;
        m_lines += done;
    }
    if (flush && !c.pending.isEmpty()) {
        const QStringList rest = SplitProbeOutput(c.pending);
        c.pending.clear();
        *c.own += rest;
        m_lines += rest;
    }
}

void TProbeLauncher::finish()
{
    if (m_ended)
        return;
    if (m_timer)
        m_timer->stop();
    // What a probe printed before it was stopped stays readable, but the run counts as failed.
    readChannel(QProcess::StandardError, true);
    readChannel(QProcess::StandardOutput, true);
    if (m_timedOut) {
        fail(displayName() + " timed out after " + QString::number(m_timeoutMs / 1000.0, 'g', 3) + " s");
        return;
    }
    m_ended = true;
    emit ended();
}

void TProbeLauncher::fail(const QString& text)
{
    if (m_ended)
        return;
    m_errorText = text;
    WriteLog(LogMain, text);
    if (m_timer)
        m_timer->stop();
    m_ended = true;
    emit ended();
}

void TProbeLauncher::onTimeout()
{
    if (m_ended || !m_process)
        return;
    m_timedOut = true;
    if (m_pgid > 0)
        ::kill(pid_t(-m_pgid), SIGKILL);
    m_process->kill();
    // The finished signal normally arrives within this wait and ends the run; a child that does
    // not go away ends it here all the same.
    m_process->waitForFinished(5000);
    finish();
}
