#pragma once

#include "core/fileentry.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
struct TFileReports;

/// The file information window ("File Info [ESC to close]"): the MediaInfo report of an entry's
/// source as a tree, ffprobe's JSON report, and the entry's tags, each exportable to a text file.
/// Modeless: the main window stays usable while it is open. The reports are read on a worker
/// thread from a copy of the entry; choosing Info again replaces what the window shows.
class TInfoForm : public QDialog {
    Q_OBJECT
public:
    TInfoForm(QString ffprobePath, QWidget* parent);

    /// Shows the entry: its tags at once, the reports of its source when they have been read.
    void ShowEntry(const TFileEntry& entry);
    /// True while the reports of the last entry are being read.
    [[nodiscard]] bool IsLoading() const { return m_loading; }
    /// The MediaInfo report as it was read (ReportLines).
    [[nodiscard]] const QStringList& ReportLines() const { return m_reportLines; }

    /// Writes the page shown (or the page given) to a text file: UTF-8 with a byte order mark,
    /// replacing the file. Does nothing, and gives false, while the MediaInfo tree is empty.
    bool ExportPage(int page, const QString& path);
    void SaveBtnClick();

protected:
    void done(int result) override;

private:
    void ReportsRead(quint64 generation, const TFileReports& reports);
    void ClearPages();

    QString m_ffprobePath;
    QTabWidget* m_pages;
    QTreeWidget* m_infoList;
    QPlainTextEdit* m_ffprobeList;
    QTreeWidget* m_tagList;
    QLabel* m_status;
    QPushButton* m_saveBtn;
    QPushButton* m_closeBtn;
    QStringList m_reportLines;
    quint64 m_generation = 0; ///< results of an older Info are dropped
    bool m_loading = false;
};
