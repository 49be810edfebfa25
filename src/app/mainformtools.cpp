// The main window's tag, information, log, about and components commands and their windows.
#include "aboutform.h"
#include "core/components.h"
#include "engine/componentlist.h"
#include "engine/entrylist.h"
#include "engine/job.h"
#include "engine/jobui.h"
#include "engine/logs.h"
#include "filtersform.h"
#include "formstore.h"
#include "infoform.h"
#include "logform.h"
#include "mainform.h"
#include "settingsform.h"
#include "tageditorform.h"
#include "tagform.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStyle>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace {

/// Where the AAC encoder that is not shipped can be had.
const char* const kNeroAacPage = "https://www.nero.com/eng/company/about-nero/nero-aac-codec.php";

// Takes the icon of this name from the desktop theme and falls back to the style's standard pixmap
// when the theme has none.
QIcon toolIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

/// The box layout, inside layout, that holds widget itself.
QBoxLayout* findLayoutOf(QLayout* layout, QWidget* widget)
{
    // A null layout means the item was a widget or a spacer rather than a nested layout, so that
    // branch holds nothing to search.
    if (!layout)
        return nullptr;
    auto* box = qobject_cast<QBoxLayout*>(layout);
    // indexOf finds only direct children, so a box that holds the widget deeper down is not
    // matched here; the nested layouts are searched next.
    if (box && box->indexOf(widget) >= 0)
        return box;
    // The search is depth first, and the first box found wins. With a panel layout holding a row
    // box that contains the button, the row box is returned, not the panel's layout.
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = findLayoutOf(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

} // namespace

void TMainForm::CreateToolCommands()
{
    // The actions come first: the menu items add them and the tool buttons copy their icons, so
    // both later steps need them to exist.
    CreateToolActions();
    AddToolMenuItems();
    AddToolButtons();
    AddLog2Button();
    CreateToolWindows();
    CreateAlbumLookup();
    // A visible log window shows what the job has just written.
    connect(m_job, &TJob::finished, this, [this] {
        // A hidden log window is not reloaded here; it is reloaded when it is next shown or when
        // the log bundle is made.
        if (m_logForm->isVisible())
            m_logForm->ReLoadBtnClick();
    });
}

void TMainForm::CreateToolActions()
{
    // Each action gets an object name so it can be found by name, and a window-wide shortcut only
    // when a key is given. Without a key the action has no shortcut.
    auto make = [this](const char* name, const QString& text, const QKeySequence& key = {}) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        return a;
    };
    // These are the tag commands. They are enabled and disabled together in
    // UpdateToolCommandStates.
    m_e2 = make("E2", QStringLiteral("Edit custom tags"));
    m_e3 = make("E3", QStringLiteral("Edit selected file's tags"));
    m_e4 = make("E4", QStringLiteral("Edit tags"));
    m_e5 = make("E5", QStringLiteral("Edit merged file tags"));
    m_info1 = make("Info1", QStringLiteral("Info"), QKeySequence(Qt::CTRL | Qt::Key_I));
    m_info2 = make("Info2", QStringLiteral("Info"));
    m_logsOutput1 = make("LogsOutput1", QStringLiteral("Logs/Output"), QKeySequence(Qt::CTRL | Qt::Key_L));
    m_c2 = make("C2", QStringLiteral("Create log.zip"));
    m_seeLogtxt1 = make("SeeLogtxt1", QStringLiteral("See logs"));
    m_downloadNeroAACTools1 = make("DownloadNeroAACTools1", QStringLiteral("Download NeroAAC Tools"));
    m_c1 = make("C1", QStringLiteral("Components"));
    m_about1 = make("About1", QStringLiteral("About"));
    // Ctrl+I and Ctrl+L work while the menus are closed.
    addAction(m_info1);
    addAction(m_logsOutput1);

    // The tool buttons and the progress panel's log button copy these icons, so the icons have to
    // be set before AddToolButtons and AddLog2Button run.
    m_info1->setIcon(toolIcon("dialog-information", QStyle::SP_MessageBoxInformation));
    m_logsOutput1->setIcon(toolIcon("text-x-generic", QStyle::SP_FileDialogContentsView));
    m_e3->setIcon(toolIcon("document-properties", QStyle::SP_FileDialogDetailedView));

    connect(m_e2, &QAction::triggered, this, &TMainForm::E2Click);
    connect(m_e3, &QAction::triggered, this, &TMainForm::E3Click);
    // m_e4 runs the same handler as m_e3. It is the list menu's entry for the same command under
    // another caption.
    connect(m_e4, &QAction::triggered, this, &TMainForm::E3Click);
    connect(m_e5, &QAction::triggered, this, &TMainForm::E5Click);
    connect(m_info1, &QAction::triggered, this, &TMainForm::InfoBtnClick);
    connect(m_info2, &QAction::triggered, this, &TMainForm::InfoBtnClick);
    connect(m_logsOutput1, &QAction::triggered, this, &TMainForm::LogsBtnClick);
    connect(m_c2, &QAction::triggered, this, &TMainForm::C2Click);
    connect(m_seeLogtxt1, &QAction::triggered, this, &TMainForm::SeeLogtxt1Click);
    connect(m_downloadNeroAACTools1, &QAction::triggered, this, &TMainForm::DownloadNeroAACTools1Click);
    connect(m_c1, &QAction::triggered, this, &TMainForm::C1Click);
    connect(m_about1, &QAction::triggered, this, &TMainForm::AboutBtnClick);

    // This menu holds E2, E3 and E5 but not E4. It is both the drop-down of the tag button and the
    // source of the Edit menu's Tags submenu.
    m_tagEditMenu = new QMenu(this);
    m_tagEditMenu->setObjectName(QStringLiteral("TagEditMenu"));
    m_tagEditMenu->addAction(m_e2);
    m_tagEditMenu->addAction(m_e3);
    m_tagEditMenu->addAction(m_e5);
}

void TMainForm::AddToolMenuItems()
{
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_info1);
    QMenu* tags = m_editMenu->addMenu(QStringLiteral("Tags"));
    tags->setObjectName(QStringLiteral("Tags1"));
    // The same action objects are added, not copies, so enabling or disabling one shows in both
    // menus.
    tags->addActions(m_tagEditMenu->actions());

    const QList<QAction*> help = m_helpMenu->actions();
    // With an empty help menu, first is null, and insertAction with a null position appends, so
    // the items then go at the end.
    QAction* first = help.isEmpty() ? nullptr : help.first();
    // All three go before the same first action, so they keep this order: logs, log.zip, see logs,
    // then a separator, then the menu's existing items.
    m_helpMenu->insertAction(first, m_logsOutput1);
    m_helpMenu->insertAction(first, m_c2);
    m_helpMenu->insertAction(first, m_seeLogtxt1);
    m_helpMenu->insertSeparator(first);
    // These are appended after the menu's existing items, so the encoder download, the components
    // and the about entries end the menu.
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_downloadNeroAACTools1);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_c1);
    m_helpMenu->addAction(m_about1);

    m_listMenu->addSeparator();
    m_listMenu->addAction(m_e4);
    m_listMenu->addAction(m_info2);
}

void TMainForm::AddToolButtons()
{
    // The buttons follow the settings button, before the spacer that ends the bar.
    QAction* before = nullptr;
    // The loop stops one short of the end so actions[i + 1] exists. If the settings button is last
    // or missing, before stays null and the widgets are appended. Example: [open, settings,
    // spacer] gives before = spacer.
    const QList<QAction*> actions = m_toolBar->actions();
    for (qsizetype i = 0; i + 1 < actions.size(); ++i)
        if (m_toolBar->widgetForAction(actions[i]) == m_settingsBtn)
            before = actions[i + 1];
    // Every button goes before the same action, so they appear in the order they are made:
    // separator, Tags, Info, Logs.
    auto button = [&](const char* name, const QString& text, const QString& hint, const QIcon& icon) {
        auto* b = new QToolButton(m_toolBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(icon);
        b->setAutoRaise(true);
        m_toolBar->insertWidget(before, b);
        return b;
    };
    m_toolBar->insertSeparator(before);
    m_tagEditorBtn = button("TagEditorBtn", QStringLiteral("Tags"),
        QStringLiteral("Edit file tags or custom tags"), m_e3->icon());
    // The menu opens right below the button.
    m_tagEditorBtn->setMenu(m_tagEditMenu);
    // InstantPopup makes a click open the menu, so the button has no clicked handler of its own.
    m_tagEditorBtn->setPopupMode(QToolButton::InstantPopup);
    m_infoBtn = button(
        "InfoBtn", QStringLiteral("Info"), QStringLiteral("Shows info about selected file"), m_info1->icon());
    connect(m_infoBtn, &QToolButton::clicked, this, &TMainForm::InfoBtnClick);
    m_logsBtn = button("LogsBtn", QStringLiteral("Logs"), QStringLiteral("Log and outputs of backends"),
        m_logsOutput1->icon());
    connect(m_logsBtn, &QToolButton::clicked, this, &TMainForm::LogsBtnClick);
}

void TMainForm::AddLog2Button()
{
    // On the progress panel, beside its output folder button.
    auto* row = findLayoutOf(m_progressPanel->layout(), m_openOut2Btn);
    // row is null when the output folder button sits in no box layout. The log button is then
    // appended to the panel's own layout.
    m_log2Btn = new QToolButton(m_progressPanel);
    m_log2Btn->setObjectName(QStringLiteral("Log2Btn"));
    m_log2Btn->setText(QStringLiteral("Logs"));
    m_log2Btn->setToolTip(QStringLiteral("Log and outputs of backends"));
    m_log2Btn->setIcon(m_logsOutput1->icon());
    m_log2Btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_log2Btn, &QToolButton::clicked, this, &TMainForm::LogsBtnClick);
    // indexOf + 1 places the log button directly after the output folder button.
    if (row)
        row->insertWidget(row->indexOf(m_openOut2Btn) + 1, m_log2Btn);
    else
        m_progressPanel->layout()->addWidget(m_log2Btn);
}

void TMainForm::CreateToolWindows()
{
    // The tag editor works on the main list, so it is given m_list. When it closes, the main
    // window comes back to the front.
    m_tagEditorForm = new TTagEditorForm(m_list, this);
    connect(m_tagEditorForm, &TTagEditorForm::closed, this, [this] {
        raise();
        activateWindow();
    });
    m_tagForm = new TTagForm(this);
    // The window starts from the values in the settings. On close, its values replace those
    // settings and are written to the data folder, and a failed write is handed to
    // ReportSaveError.
    m_tagForm->Load(m_settings.Tags);
    connect(m_tagForm, &TTagForm::closed, this, [this] {
        m_settings.Tags = m_tagForm->Values();
        ReportSaveError(
            QStringLiteral("custom tag setting"), SaveCustomTags(m_env.DataFolder, m_settings.Tags));
        raise();
        activateWindow();
    });
    m_mergeTagForm = new TMergeTagForm(this);
    m_mergeTagForm->Load(m_settings.Merge);
    connect(m_mergeTagForm, &TMergeTagForm::closed, this, [this] {
        m_settings.Merge = m_mergeTagForm->Values();
        ReportSaveError(
            QStringLiteral("merge tag setting"), SaveMergeTags(m_env.DataFolder, m_settings.Merge));
        raise();
        activateWindow();
    });
    // The info window is given the ffprobe backend's path.
    m_infoForm = new TInfoForm(m_env.Backends.path(Backend::ffprobe), this);
    m_logForm = new TLogForm(m_env.DataFolder, m_env.Title, this);
    m_aboutForm = new TAboutForm(m_env.Title, m_env.Branding, this);
    m_componentsForm = new TComponentsForm(this);
    // All seven tool windows are handed to the form store.
    for (QWidget* w : std::initializer_list<QWidget*> { m_tagEditorForm, m_tagForm, m_mergeTagForm,
             m_infoForm, m_logForm, m_aboutForm, m_componentsForm })
        m_formStore->Track(w);
}

void TMainForm::UpdateToolCommandStates(bool listFree)
{
    // Before the tool buttons exist this does nothing, so a call made during setup cannot touch
    // null pointers.
    if (!m_tagEditorBtn)
        return;
    for (QAction* a : { m_e2, m_e3, m_e4, m_e5 })
        a->setEnabled(listFree);
    // The album lookup actions are optional. m_lookUpAlbum2 is used only when m_lookUpAlbum1 is
    // set.
    if (m_lookUpAlbum1)
        for (QAction* a : { m_lookUpAlbum1, m_lookUpAlbum2 })
            a->setEnabled(listFree);
    m_tagEditorBtn->setEnabled(listFree);
}

void TMainForm::ApplyToolWindowsOnTop(bool onTop)
{
    // Before the tool windows are made this does nothing.
    if (!m_infoForm)
        return;
    // The tag editor, the merge tag window, the codec settings and the components window never
    // stay on top.
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_infoForm, m_tagForm, m_logForm, m_aboutForm, m_settingsForm, m_filtersForm }) {
        // The settings and filters windows can still be null here, so they are skipped.
        if (!w)
            continue;
        const bool visible = w->isVisible();
        // Changing the flags of a visible window hides it, so the visibility is saved first and
        // the window is shown again afterwards.
        w->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            w->show();
    }
}

// Returns the current row if it is selected, otherwise the first selected row, and -1 with no
// selection. Example: selection {3, 7} with current 7 gives 7; with current 5 it gives 3.
int TMainForm::FocusedSelectedRow() const
{
    const QModelIndex current = m_fileList->currentIndex();
    const QList<int> rows = SelectedRows();
    if (current.isValid() && rows.contains(current.row()))
        return current.row();
    return rows.isEmpty() ? -1 : rows.first();
}

void TMainForm::E2Click()
{
    // Tag settings cannot be opened while a job runs or files are being added.
    if (m_running || m_adding)
        return;
    m_tagForm->Open();
}

void TMainForm::E3Click()
{
    // An open tag editor is not switched to another row.
    if (m_running || m_adding || m_tagEditorForm->isVisible())
        return;
    m_tagEditorForm->OpenFor(FocusedSelectedRow());
}

void TMainForm::E5Click()
{
    if (m_running || m_adding)
        return;
    m_mergeTagForm->Open();
}

void TMainForm::InfoBtnClick()
{
    const int row = FocusedSelectedRow();
    // IsValidRow also rejects the -1 returned when nothing is selected.
    if (!m_list->IsValidRow(row))
        return;
    // The window works on a copy: the list may change while the reports are read.
    m_infoForm->ShowEntry(m_list->Entry(row));
}

void TMainForm::LogsBtnClick() { m_logForm->ShowLogs(); }

void TMainForm::C2Click()
{
    // The bundle holds the files as they are now, also when the log window was never opened.
    m_logForm->ReLoadBtnClick();
    // Reloading first means the bundle includes what was written since the window was last loaded.
    m_logForm->CreateLogBtnClick();
}

// The log files are kept in the data folder, so this opens that folder.
void TMainForm::SeeLogtxt1Click() { m_actions->openFolder(m_env.DataFolder); }

void TMainForm::AboutBtnClick()
{
    // Showing, raising and activating also brings an already open window to the front.
    m_aboutForm->show();
    m_aboutForm->raise();
    m_aboutForm->activateWindow();
}

void TMainForm::C1Click()
{
    // The list is read once per run, when it is first shown.
    if (!m_componentsRead) {
        // The flag is set before the read, so a file that failed to load is not read again. Later
        // clicks only show the window.
        m_componentsRead = true;
        // The components file is looked up in the program folder.
        const QString path = QDir(m_env.ProgramFolder).filePath(QString::fromLatin1(kComponentsFileName));
        QString error;
        QList<TComponent> rows = LoadComponentsFile(path, &error);
        // A read error is only logged. The rows that were read, possibly none, are still shown.
        if (!error.isEmpty())
            WriteLog(LogMain, QStringLiteral("Components: ") + error);
        UpdateLibraryVersions(rows);
        m_componentsForm->SetComponents(rows);
        // The backends on this machine tell their versions now; they may have changed since the
        // list was made. They are asked on a worker thread, which waits for each of them.
        QPointer<TComponentsForm> form(m_componentsForm);
        // The backend paths and the rows are captured by value, so the worker thread touches
        // neither m_env nor the window.
        const BackendPaths backends = m_env.Backends;
        QThreadPool::globalInstance()->start([form, backends, rows] {
            QList<TComponent> merged = rows;
            MergeComponents(merged, BackendComponents(backends));
            // The lambda is queued to qApp, which lives on the GUI thread, so SetComponents runs
            // there and not on the worker thread.
            QMetaObject::invokeMethod(
                qApp,
                [form, merged] {
                    // If the window was destroyed while the backends were being asked, the
                    // QPointer is null and the merged list is dropped.
                    if (form)
                        form->SetComponents(merged);
                },
                Qt::QueuedConnection);
        });
    }
    m_componentsForm->show();
    m_componentsForm->raise();
    m_componentsForm->activateWindow();
}

void TMainForm::DownloadNeroAACTools1Click()
{
    // The box is opened without blocking and deletes itself on close.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Info"),
        QStringLiteral("You must copy neroaacenc next to %1 to get it working.")
            .arg(QFileInfo(QApplication::applicationFilePath()).fileName()),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("NeroInfo"));
    // Plain text keeps the program's file name from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted however the box is closed, so the download page opens once the box is
    // dismissed.
    connect(box, &QMessageBox::finished, this,
        [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kNeroAacPage))); });
    box->open();
}
