/*
 * CliProgress follows a TJob through two sources. totalProgress gives the overall position and
 * maximum, and the job's ProgressListModel rows are reported once they reach done or error. In
 * Terminal mode a 250 ms timer redraws one status line on stderr, and every reported line first
 * erases it so the two never mix. Finish stops the timer and clears the line; the destructor calls
 * it.
 */
#include "cliprogress.h"

#include "clicommand.h"
#include "engine/job.h"
#include "engine/progresslist.h"

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int terminalWidth()
{
    winsize w {};
    // Falls back to 80 columns when stderr is not a terminal or reports 10 columns or fewer.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 10)
        return w.ws_col;
    return 80;
}

// The rename that ends every file's commands.
const QString kFileDone = QStringLiteral("Done renaming");

} // namespace

CliProgress::CliProgress(TJob& job, int files, Mode mode, bool verbose)
    : m_list(job.ProgressList())
    , m_files(files)
    , m_mode(mode)
    , m_verbose(verbose)
{
    m_clock.start();
    // The label text of totalProgress is ignored; only the numbers feed redraw.
    connect(&job, &TJob::totalProgress, this, [this](int position, int maximum, const QString&) {
        m_position = position;
        m_maximum = maximum;
    });
    if (m_list)
        connect(m_list, &ProgressListModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                for (int r = from.row(); r <= to.row(); ++r)
                    rowChanged(r);
            });
    if (m_mode == Mode::Terminal) {
        connect(&m_timer, &QTimer::timeout, this, &CliProgress::redraw);
        m_timer.start(250);
    }
}

CliProgress::~CliProgress() { Finish(); }

QString CliProgress::Clock(qint64 ms)
{
    const qint64 s = ms / 1000;
    // Hours are not wrapped, e.g. 3723456 ms gives 3723 s and "01:02:03".
    return QString("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void CliProgress::write(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    std::fflush(stderr);
}

void CliProgress::Finish()
{
    m_timer.stop();
    if (m_lineShown)
        write(QStringLiteral("\r\x1b[K"));
    m_lineShown = false;
}

void CliProgress::rowChanged(int r)
{
    if (!m_list || !m_list->hasRow(r))
        return;
    const ProgressListModel::Row& row = m_list->row(r);
    // A row is reported again only when its status text differs from the last one reported for
    // that row index.
    if (m_reportedRows.value(r) == row.status)
        return;
    const bool done = row.stateImage == ProgressListModel::ImageDone;
    const bool error = row.stateImage == ProgressListModel::ImageError;
    if (!done && !error)
        return;
    m_reportedRows.insert(r, row.status);
    QString line;
    if (m_verbose)
        line = row.caption + ": " + row.status;
    // Only the final rename status counts a file as done; other Done rows print only in verbose
    // mode.
    if (done && row.status == kFileDone) {
        ++m_done;
        if (!m_verbose && m_mode == Mode::Lines)
            line = QString("[%1/%2] %3").arg(m_done + m_failed).arg(m_files).arg(row.caption);
    } else if (error && row.status != QLatin1String("Stopped") && !m_failedCaptions.contains(row.caption)) {
        m_failedCaptions.insert(row.caption);
        ++m_failed;
        if (!m_verbose && m_mode != Mode::Quiet)
            line = QString("[%1/%2] failed: %3 (%4)")
                       .arg(m_done + m_failed)
                       .arg(m_files)
                       .arg(row.caption, row.status);
    }
    // Quiet without verbose prints nothing, but the done and failed counts still advance for
    // redraw.
    if (line.isEmpty() || (m_mode == Mode::Quiet && !m_verbose))
        return;
    if (m_lineShown)
        write(QStringLiteral("\r\x1b[K"));
    m_lineShown = false;
    cliError(line);
}

void CliProgress::redraw()
{
    const qint64 elapsed = m_clock.elapsed();
    // The qint64 product avoids overflow, e.g. position 30 of 120 gives 25%.
    const int percent = m_maximum > 0 ? int(qint64(m_position) * 100 / m_maximum) : 0;
    QString line
        = QString("[%1/%2] %3% %4").arg(m_done + m_failed).arg(m_files).arg(percent).arg(Clock(elapsed));
    if (m_position > 0 && m_maximum > m_position)
        line += " left " + Clock(elapsed * (m_maximum - m_position) / m_position);
    QStringList running;
    if (m_list)
        for (int r = 0; r < m_list->count(); ++r)
            if (m_list->row(r).stateImage == ProgressListModel::ImageRunning
                && !running.contains(m_list->row(r).caption))
                running << m_list->row(r).caption;
    running.sort();
    if (!running.isEmpty())
        line += "  " + running.join(QStringLiteral(", "));
    const int width = terminalWidth() - 1;
    if (line.size() > width)
        line = line.left(width - 1) + QChar(0x2026);
    write("\r\x1b[K" + line);
    m_lineShown = true;
}
