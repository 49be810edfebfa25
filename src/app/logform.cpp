/*
 * Builds the modeless log window, with one read-only text page per LogPage, in enum order. The
 * Encoders page also gets a selector for which encoder's log to show. ShowLogs and Reload All read
 * each page's file from the data folder. Clear and Clear All empty the pages and delete the
 * matching files. Save writes the page shown, and Create log.zip bundles the texts as displayed
 * together with files from the data folder. Tabs are added in LogPage order, so a tab index maps
 * straight back to a LogPage and to its slot in m_texts.
 */
#include "logform.h"

#include "engine/logbundle.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTabWidget>
#include <QVBoxLayout>

TLogForm::TLogForm(QString dataFolder, QString title, QWidget* parent)
    : QDialog(parent)
    , m_dataFolder(std::move(dataFolder))
    , m_title(std::move(title))
{
    setObjectName(QStringLiteral("LogForm"));
    setWindowTitle(QStringLiteral("Logs/Outputs"));
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("LogPages"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int i = 0; i < kLogPageCount; ++i) {
        const auto page = LogPage(i);
        // The text edit is created without a parent. The tab, or the holder widget, takes
        // ownership when it is added.
        auto* text = new QPlainTextEdit;
        text->setObjectName(LogPageControlName(page));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setFont(fixed);
        // m_texts holds the text edits themselves, so on the Encoders page it points at the edit
        // inside the holder and not at the tab widget.
        m_texts[std::size_t(i)] = text;
        if (page == LogPage::Encoders) {
            auto* holder = new QWidget;
            auto* v = new QVBoxLayout(holder);
            v->setContentsMargins(0, 4, 0, 0);
            m_encodersList = new QComboBox(holder);
            m_encodersList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            m_encodersList->setObjectName(QStringLiteral("EncodersList"));
            // The entries are numbered from 1. SelectedEncoder adds 1 to the index so that it
            // matches this numbering.
            for (int n = 1; n <= kEncoderLogCount; ++n)
                m_encodersList->addItem(QStringLiteral("Encoder %1 output").arg(n));
            m_encodersList->setCurrentIndex(0);
            v->addWidget(m_encodersList, 0, Qt::AlignLeft);
            v->addWidget(text, 1);
            m_pages->addTab(holder, LogPageCaption(page));
        } else {
            m_pages->addTab(text, LogPageCaption(page));
        }
    }
    layout->addWidget(m_pages, 1);

    auto* row = new QHBoxLayout;
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    connect(button("SaveBtn", QStringLiteral("Save")), &QPushButton::clicked, this, &TLogForm::SaveBtnClick);
    connect(
        button("ClearBtn", QStringLiteral("Clear")), &QPushButton::clicked, this, &TLogForm::ClearBtnClick);
    connect(button("ClearAllBtn", QStringLiteral("Clear All")), &QPushButton::clicked, this,
        &TLogForm::ClearAllBtnClick);
    connect(button("ReLoadBtn", QStringLiteral("Reload All")), &QPushButton::clicked, this,
        &TLogForm::ReLoadBtnClick);
    connect(button("CreateLogBtn", QStringLiteral("Create log.zip")), &QPushButton::clicked, this,
        &TLogForm::CreateLogBtnClick);
    row->addStretch(1);
    connect(button("CloseBtn", QStringLiteral("Close")), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(row);

    // activated fires only on a user choice. The setCurrentIndex above therefore triggers no load.
    connect(m_encodersList, &QComboBox::activated, this, &TLogForm::EncodersListChange);
    resize(760, 520);
}

void TLogForm::ShowLogs()
{
    // A window already visible keeps its pages, so any text the user has cleared stays cleared
    // until Reload All is pressed.
    if (!isVisible())
        ReLoadBtnClick();
    show();
    raise();
    activateWindow();
}

int TLogForm::SelectedEncoder() const { return m_encodersList->currentIndex() + 1; }

LogPage TLogForm::CurrentPage() const { return LogPage(m_pages->currentIndex()); }

QString TLogForm::PageText(LogPage page) const { return m_texts[std::size_t(page)]->toPlainText(); }

void TLogForm::LoadPage(LogPage page)
{
    // The selected encoder number is passed for every page.
    m_texts[std::size_t(page)]->setPlainText(ReadLogPage(m_dataFolder, page, SelectedEncoder()));
}

void TLogForm::ReLoadBtnClick()
{
    for (int i = 0; i < kLogPageCount; ++i)
        LoadPage(LogPage(i));
}

void TLogForm::EncodersListChange() { LoadPage(LogPage::Encoders); }

bool TLogForm::SavePage(const QString& path)
{
    // An empty Main page blocks saving of any page, even if the page shown has text.
    if (PageText(LogPage::Main).isEmpty())
        return false;
    // These leading bytes give the saved file the byte order mark the header describes.
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += PageText(CurrentPage()).toUtf8();
    QSaveFile f(path);
    // A short write counts as a failure like an open error. Nothing replaces the target unless
    // commit succeeds.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        ShowBox("SaveError", true, QStringLiteral("Error"),
            QStringLiteral("Cannot write %1: %2").arg(path, f.errorString()));
        return false;
    }
    return true;
}

void TLogForm::SaveBtnClick()
{
    if (PageText(LogPage::Main).isEmpty())
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The dialog asks before an existing file is replaced.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save"),
        QDir(folder).filePath(LogPageSaveName(CurrentPage(), SelectedEncoder())),
        QStringLiteral("Text files (*.txt)"));
    if (!path.isEmpty())
        SavePage(path);
}

void TLogForm::ClearBtnClick()
{
    const LogPage page = CurrentPage();
    // Only the page shown is cleared. On the Encoders page this means only the selected encoder's
    // log, both on screen and on disk.
    m_texts[std::size_t(page)]->clear();
    // A file that cannot be deleted is left alone.
    DeleteLogPage(m_dataFolder, page, SelectedEncoder());
}

void TLogForm::ClearAllBtnClick()
{
    for (QPlainTextEdit* t : m_texts)
        t->clear();
    for (int i = 0; i < kLogPageCount; ++i) {
        const auto page = LogPage(i);
        if (page == LogPage::Encoders) {
            // Every encoder log is deleted, not just the selected one.
            for (int n = 1; n <= kEncoderLogCount; ++n)
                DeleteLogPage(m_dataFolder, page, n);
        } else {
            DeleteLogPage(m_dataFolder, page);
        }
    }
}

void TLogForm::CreateLogBtnClick()
{
    QStringList texts;
    // The texts follow LogPage order, and what is on screen is bundled. This includes text cleared
    // from the display but not reloaded.
    for (int i = 0; i < kLogPageCount; ++i)
        texts << PageText(LogPage(i));
    // An empty bundle folder means DefaultBundleFolder is used.
    const QString folder = m_bundleFolder.isEmpty() ? DefaultBundleFolder() : m_bundleFolder;
    const TArchiveResult result = CreateLogBundle(folder, m_title, texts, m_dataFolder);
    if (!result.Ok) {
        ShowBox("BundleError", true, QStringLiteral("Error"),
            QStringLiteral("logs.zip was not created.\n%1").arg(result.Error));
        return;
    }
    const bool onDesktop
        = QDir(folder) == QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    ShowBox("BundleInfo", false, QStringLiteral("Info"),
        onDesktop ? QStringLiteral("Created logs.zip in desktop folder.")
                  : QStringLiteral("Created logs.zip in %1.").arg(QDir::toNativeSeparators(folder)));
}

void TLogForm::ShowBox(const char* name, bool error, const QString& title, const QString& text)
{
    // Shown over the main window when the log window is hidden ("Create log.zip" of the menu).
    QWidget* owner = isVisible() ? static_cast<QWidget*>(this) : parentWidget();
    auto* box = new QMessageBox(
        error ? QMessageBox::Critical : QMessageBox::Information, title, text, QMessageBox::Ok, owner);
    box->setObjectName(QString::fromLatin1(name));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is opened without blocking and deletes itself once it is dismissed.
    box->open();
}

void TLogForm::done(int result)
{
    // The pages are emptied; the files stay.
    for (QPlainTextEdit* t : m_texts)
        t->clear();
    QDialog::done(result);
}
