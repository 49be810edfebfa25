/*
 * Runs the modeless file information window with three pages: the MediaInfo report tree, ffprobe's
 * text and the entry's tags. ShowEntry clears the pages, fills the tags at once and starts a pool
 * thread that reads both reports. That thread's result comes back on the GUI thread into
 * ReportsRead. A counter in m_generation, bumped by each ShowEntry and by done, lets ReportsRead
 * drop results of an entry no longer shown. ExportPage and SaveBtnClick write the current page
 * through QSaveFile, but only once a MediaInfo tree exists.
 */
#include "infoform.h"

#include "core/filereports.h"
#include "core/tageditfields.h"
#include "engine/filereports.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// This role holds a tag's full value, while the shown text is shortened and flattened. Export
// reads this role, so it writes the whole value.
constexpr int kValueRole = Qt::UserRole + 1;
}

TInfoForm::TInfoForm(QString ffprobePath, QWidget* parent)
    : QDialog(parent)
    , m_ffprobePath(std::move(ffprobePath))
{
    setObjectName(QStringLiteral("InfoForm"));
    setWindowTitle(QStringLiteral("File Info [ESC to close]"));
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("InfoPages"));
    m_infoList = new QTreeWidget(m_pages);
    m_infoList->setObjectName(QStringLiteral("InfoList"));
    m_infoList->setHeaderHidden(true);
    m_infoList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_infoList->setUniformRowHeights(true);
    m_pages->addTab(m_infoList, QStringLiteral("MediaInfo"));

    m_ffprobeList = new QPlainTextEdit(m_pages);
    m_ffprobeList->setObjectName(QStringLiteral("FFProbeList"));
    m_ffprobeList->setReadOnly(true);
    m_ffprobeList->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_ffprobeList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pages->addTab(m_ffprobeList, QStringLiteral("FFProbe"));

    m_tagList = new QTreeWidget(m_pages);
    m_tagList->setObjectName(QStringLiteral("TagList"));
    m_tagList->setHeaderLabels({ QStringLiteral("Tag"), QStringLiteral("Value") });
    m_tagList->setRootIsDecorated(false);
    m_tagList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tagList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tagList->setUniformRowHeights(true);
    // The captions take the width they need and the values the rest, whichever page is shown
    // when the window changes size.
    m_tagList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_tagList->header()->setStretchLastSection(true);
    m_pages->addTab(m_tagList, QStringLiteral("Tags"));
    layout->addWidget(m_pages, 1);

    auto* row = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusLabel"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    row->addWidget(m_status, 1);
    m_saveBtn = new QPushButton(QStringLiteral("Export to text file"), this);
    m_saveBtn->setObjectName(QStringLiteral("SaveBtn"));
    m_saveBtn->setAutoDefault(false);
    m_closeBtn = new QPushButton(QStringLiteral("Close"), this);
    m_closeBtn->setObjectName(QStringLiteral("CloseBtn"));
    m_closeBtn->setAutoDefault(false);
    row->addWidget(m_saveBtn);
    row->addWidget(m_closeBtn);
    layout->addLayout(row);

    connect(m_saveBtn, &QPushButton::clicked, this, &TInfoForm::SaveBtnClick);
    connect(m_closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 600);
}

void TInfoForm::ShowEntry(const TFileEntry& entry)
{
    // What the window showed before is replaced, and the reports of an earlier Info still being
    // read are dropped when they come.
    ClearPages();
    // The generation is taken after the pages are cleared. Only a result carrying this exact
    // number may fill them.
    const quint64 generation = ++m_generation;

    for (const auto& [caption, value] : TagInfoRows(entry.Tags)) {
        auto* item = new QTreeWidgetItem(m_tagList);
        item->setText(0, caption);
        // At most 4096 characters are shown on one line, which keeps huge tags from swamping the
        // row.
        item->setText(1, SingleLineDisplay(value.left(4096)));
        item->setData(1, kValueRole, value);
    }

    const QString path = entry.SourcePath;
    // A source that is gone is reported at once, and no worker is started, so IsLoading stays
    // false.
    if (!QFileInfo(path).isFile()) {
        m_loading = false;
        m_status->setText(QStringLiteral("The file does not exist any more: %1").arg(path));
    } else {
        m_loading = true;
        m_status->setText(QStringLiteral("Reading file information..."));
        // The worker holds a guarded pointer and plain copies only. If the window is destroyed
        // before the result arrives, the queued call finds self null and does nothing.
        QPointer<TInfoForm> self(this);
        // The path is copied, because the worker must not read the member from another thread.
        const QString probe = m_ffprobePath;
        // The probe waits for ffprobe: off the window's thread. The result is handed back through
        // the application object, so the window is looked at only on its own thread.
        QThreadPool::globalInstance()->start([self, generation, path, probe] {
            const TFileReports reports = ReadFileReports(path, probe);
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, reports] {
                    if (self)
                        self->ReportsRead(generation, reports);
                },
                Qt::QueuedConnection);
        });
    }
    show();
    raise();
    activateWindow();
}

void TInfoForm::ReportsRead(quint64 generation, const TFileReports& reports)
{
    // A result from an earlier ShowEntry, or one that arrives after the window closed, is ignored.
    if (generation != m_generation)
        return;
    m_loading = false;
    m_status->clear();
    // The status line already left "Reading…" above, so a missing file leaves every report page
    // empty with this message.
    if (!reports.Exists) {
        m_status->setText(QStringLiteral("The file could not be read."));
        return;
    }
    if (!reports.FFProbeLines.isEmpty())
        m_ffprobeList->setPlainText(reports.FFProbeLines.join(u'\n'));
    else if (!reports.Error.isEmpty())
        m_status->setText(reports.Error);
    m_reportLines = reports.ReportLines;

    // Built in one go: the nodes are made first and handed to the tree together.
    std::function<QTreeWidgetItem*(const ReportNode&)> make = [&](const ReportNode& n) {
        auto* item = new QTreeWidgetItem({ SingleLineDisplay(n.Text.left(4096)) });
        for (const ReportNode& c : n.Children)
            item->addChild(make(c));
        return item;
    };
    QList<QTreeWidgetItem*> top;
    for (const ReportNode& n : BuildReportTree(m_reportLines))
        top << make(n);
    // The items are handed to the tree in one call and then all expanded.
    m_infoList->addTopLevelItems(top);
    m_infoList->expandAll();
    // The fallback message is set only when no earlier message, such as ffprobe's error, is
    // already shown.
    if (m_reportLines.isEmpty() && m_status->text().isEmpty())
        m_status->setText(QStringLiteral("MediaInfo gave no report for this file."));
}

bool TInfoForm::ExportPage(int page, const QString& path)
{
    // The MediaInfo tree is the gate for every page, Tags and FFProbe included.
    if (m_infoList->topLevelItemCount() == 0)
        return false;
    QStringList lines;
    // The page index is cast unchecked. An index that matches no InfoPage falls to default and
    // writes nothing.
    switch (InfoPage(page)) {
    case InfoPage::MediaInfo:
        lines = m_reportLines;
        break;
    case InfoPage::FFProbe:
        lines = m_ffprobeList->toPlainText().split(u'\n');
        // Splitting an empty text gives one empty string. That case is turned into no lines, so an
        // empty page exports as nothing.
        if (lines.size() == 1 && lines.first().isEmpty())
            lines.clear();
        break;
    case InfoPage::Tags: {
        QList<std::pair<QString, QString>> rows;
        for (int i = 0; i < m_tagList->topLevelItemCount(); ++i)
            rows.append({ m_tagList->topLevelItem(i)->text(0),
                SingleLineDisplay(m_tagList->topLevelItem(i)->data(1, kValueRole).toString()) });
        lines = TagRowsExportLines(rows);
        break;
    }
    default:
        return false;
    }
    // QSaveFile replaces the target only on commit. A failed write leaves any existing file as it
    // was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(ExportTextBytes(lines)) < 0 || !f.commit()) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"),
            QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ExportError"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The message box is window-modal and non-blocking, and it deletes itself when dismissed.
        box->open();
        return false;
    }
    return true;
}

void TInfoForm::SaveBtnClick()
{
    if (m_infoList->topLevelItemCount() == 0)
        return;
    const int page = m_pages->currentIndex();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The suggested name depends on the page and sits in the user's documents folder.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export to text file"),
        QDir(folder).filePath(InfoExportFileName(InfoPage(page))), QStringLiteral("Text Files (*.txt)"));
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty())
        ExportPage(page, path);
}

void TInfoForm::ClearPages()
{
    m_infoList->clear();
    m_ffprobeList->clear();
    m_tagList->clear();
    m_reportLines.clear();
    m_status->clear();
}

void TInfoForm::done(int result)
{
    // Bumping the generation makes a report still being read at close time get dropped when it
    // arrives.
    ++m_generation;
    m_loading = false;
    ClearPages();
    QDialog::done(result);
}
