#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class TJob;
class ProgressListModel;

/// How `ondrel-cli convert` shows a running job on stderr: on a terminal one line that rewrites
/// itself (files done of all, the files being converted, percent, elapsed and time left);
/// otherwise one line per finished or failed file. Verbose adds a line for every command's end.
class CliProgress : public QObject {
    Q_OBJECT
public:
    enum class Mode { Quiet, Lines, Terminal };
    CliProgress(TJob& job, int files, Mode mode, bool verbose);
    ~CliProgress() override;
    /// Clears the rewriting line (before the end of the job is printed).
    void Finish();
    /// "00:01:23".
    static QString Clock(qint64 ms);

private:
    void rowChanged(int row);
    void redraw();
    void write(const QString& text);

    ProgressListModel* m_list;
    int m_files;
    Mode m_mode;
    bool m_verbose;
    int m_done = 0;
    int m_failed = 0;
    int m_position = 0;
    int m_maximum = 0;
    QSet<QString> m_failedCaptions;
    QHash<int, QString> m_reportedRows; ///< the status each row was last reported with
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_lineShown = false;
};
