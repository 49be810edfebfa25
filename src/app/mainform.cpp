/*
 * Builds and runs the converter's main window. It wires the file list (TEntryList behind a view),
 * the intake of new files (TIntakeBatch), the encoding job (TJob) and the settings windows, which
 * share the one m_settings copy of every setting. The flags m_running, m_adding and m_ripping gate
 * what the user may do, and UpdateCommandStates turns them into enabled actions and buttons. The
 * constructor builds every widget and form first. The first show defers FormShow, which loads the
 * presets and applies the saved main state. closeEvent holds the close back while a batch, a rip
 * or a job is still busy, and each of those ends by calling close again.
 */
#include "mainform.h"

#include "codecsettingsform.h"
#include "core/codeclist.h"
#include "core/codecsummary.h"
#include "core/controlcaptions.h"
#include "core/intakerules.h"
#include "core/listpositions.h"
#include "core/settingsdefaults.h"
#include "core/settingssummary.h"
#include "core/updatecheck.h"
#include "engine/entrylist.h"
#include "engine/filemanager.h"
#include "engine/intakebatch.h"
#include "engine/job.h"
#include "engine/jobui.h"
#include "engine/logs.h"
#include "engine/player.h"
#include "engine/progresslist.h"
#include "engine/requiredprograms.h"
#include "engine/tagloss.h"
#include "engine/tagreading.h"
#include "filtersform.h"
#include "formstore.h"
#include "listdecorations.h"
#include "playerbar.h"
#include "progressform.h"
#include "ripform.h"
#include "settingsform.h"
#include "taglossform.h"
#include "trimmerform.h"
#include "updaterform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

/// Pages of the converter's stack: the file list, the progress view, the planning panel.
enum ConverterPage { ListPage = 0, ProgressPage = 1, PlanningPage = 2 };

/// The "Add Files" dialog filter in the dialog's own form: "Name (*.a *.b);;…". Upper-case
/// spellings are matched too, since names on Linux are case-sensitive.
QString qtDialogFilter(const QString& pipeFilter)
{
    // The input alternates names and pattern lists, as in "Audio|*.mp3;*.flac|Video|*.mkv". The
    // loop turns that into "Audio (*.mp3 *.MP3 *.flac *.FLAC);;Video (*.mkv *.MKV)".
    const QStringList parts = pipeFilter.split(u'|');
    QStringList filters;
    // Steps over name/pattern pairs. A trailing name with no pattern list after it, as in an odd
    // count of parts, is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // SkipEmptyParts drops the empty pieces left by ";;" or by a trailing ';'.
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            // A pattern listed twice, in either spelling, appears only once in the result.
            if (!patterns.contains(p))
                patterns << p;
            // "*.mp3" gives "*.MP3". A pattern that has no letters, such as "*", upper-cases to
            // itself and is not added a second time.
            const QString upper = p.toUpper();
            if (upper != p && !patterns.contains(upper))
                patterns << upper;
        }
        // Builds one entry in the "Name (patterns)" form that QFileDialog expects.
        filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    // ";;" separates the entries of a Qt dialog filter. An empty input yields an empty string,
    // which the dialog takes as no filter.
    return filters.join(QStringLiteral(";;"));
}

// Items of the post-encode combo. Only the chosen index is stored, in PostEncodeList and
// PostEncode2List, so this order is what the saved numbers refer to.
QStringList postEncodeItems()
{
    return { QStringLiteral("Do nothing"), QStringLiteral("Close"), QStringLiteral("Open output folder"),
        QStringLiteral("Shutdown PC"), QStringLiteral("Restart PC"), QStringLiteral("Log Off") };
}

// The label's '&' mnemonic moves focus to the buddy widget, so Alt+letter reaches the combo or
// edit beside it.
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

} // namespace

// Order matters throughout: settings are loaded before any form that reads them, the actions exist
// before the menus and toolbar that use them, and the panels exist before CreateJob and the
// trimmer, which take their views and player bar.
TMainForm::TMainForm(TAppEnvironment env, IPostEncodeActions* actions, QWidget* parent)
    : QMainWindow(parent)
    , m_env(std::move(env))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(m_env.Title);
    // An empty documents folder from the environment is replaced by the default one, so later code
    // never sees it empty.
    if (m_env.DocumentsFolder.isEmpty())
        m_env.DocumentsFolder = settingsdefaults::defaultDocumentsFolder();

    // The data folder holds the settings, the positions and the logs.
    QDir().mkpath(m_env.DataFolder);
    // Corrections found while loading the settings are kept in m_corrections. FormShow writes them
    // to the log only after DeleteLogs has run, so clearing the old logs does not lose them.
    SetLogFolder(m_env.DataFolder);
    m_settings = LoadAllSettings(m_env.DataFolder, &m_corrections);

    // A caller-supplied action object is used but not owned. Otherwise the window creates its own,
    // and m_ownActions keeps it alive as long as the window.
    if (actions) {
        m_actions = actions;
    } else {
        m_ownActions = std::make_unique<SystemPostEncodeActions>();
        m_actions = m_ownActions.get();
    }

    m_formStore = new TFormStore(m_env.DataFolder, this);
    m_list = new TEntryList(this);
    m_player = new TPlayer(m_env.PlayerOptions, this);
    // The intake starts with an empty context. RefreshIntakeContext then fills it from the loaded
    // settings and backend paths, and SettingsFormClosed refreshes it again.
    IntakeContext context;
    m_intake = new TIntakeBatch(m_list, context, this);
    RefreshIntakeContext();
    connect(m_intake, &TIntakeBatch::BatchStarted, this, &TMainForm::BatchStarted);
    connect(m_intake, &TIntakeBatch::BatchFinished, this, &TMainForm::BatchFinished);
    // The current file name is passed to the progress window. The check skips it when there is no
    // form to show it in.
    connect(m_intake, &TIntakeBatch::CurrentFile, this, [this](const QString& name) {
        if (m_progressForm)
            m_progressForm->SetCurrentFile(name);
    });
    // Any change in the list's count rewrites the status-bar file count.
    connect(m_list, &TEntryList::CountChanged, this,
        [this](int) { m_fileCountLabel->setText(m_list->FileCountText()); });

    // The progress window appears only when a batch takes a moment, so a single file added
    // does not flash a window.
    m_progressDelay.setSingleShot(true);
    // A batch that ends within 250 ms stops the timer in BatchFinished before it fires, so no
    // window opens for it.
    m_progressDelay.setInterval(250);
    connect(&m_progressDelay, &QTimer::timeout, this, [this] {
        // Checked again at timeout, since the batch may have ended in the same event-loop pass.
        if (m_adding)
            m_progressForm->open();
    });

    // CreateActions also builds m_addMenu, which the toolbar's Add button pops up, so it must run
    // before CreateToolBar.
    LoadIcons();
    CreateActions();
    CreateMenus();
    CreateToolBar();

    m_functionPages = new QTabWidget(this);
    m_functionPages->setObjectName(QStringLiteral("FunctionPages"));
    m_functionPages->setDocumentMode(true);
    // Qt hides the tab bar while there are fewer than two tabs, so with the converter alone no tab
    // strip shows.
    m_functionPages->setTabBarAutoHide(true);
    auto* converter = new QWidget(m_functionPages);
    converter->setObjectName(QStringLiteral("ConverterPage"));
    auto* converterLayout = new QVBoxLayout(converter);
    converterLayout->setContentsMargins(0, 0, 0, 0);
    m_converterStack = new QStackedWidget(converter);
    m_converterStack->setObjectName(QStringLiteral("ConverterStack"));
    m_listPage = CreateListPage();
    m_progressPanel = CreateProgressPanel();
    m_planningPanel = CreatePlanningPanel();
    // These three must be added in the order of ConverterPage: ListPage 0, ProgressPage 1,
    // PlanningPage 2, because the stack is switched by those numbers.
    m_converterStack->addWidget(m_listPage);
    m_converterStack->addWidget(m_progressPanel);
    m_converterStack->addWidget(m_planningPanel);
    converterLayout->addWidget(m_converterStack, 1);
    m_functionPages->addTab(converter, QStringLiteral("Converter"));

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->addWidget(m_functionPages, 1);
    // The settings area sits under the pages, so it stays visible whichever converter page is
    // shown.
    centralLayout->addWidget(CreateSettingsArea());
    setCentralWidget(central);

    m_fileCountLabel = new QLabel(m_list->FileCountText(), this);
    m_fileCountLabel->setObjectName(QStringLiteral("FileCountLabel"));
    statusBar()->addPermanentWidget(m_fileCountLabel);

    m_progressForm = new TProgressForm(this);
    // The progress window's Abort ends the running intake batch.
    connect(m_progressForm, &TProgressForm::abortRequested, m_intake, &TIntakeBatch::Abort);

    // The settings windows exist for the whole run; each shows its part of the settings.
    m_settingsForm = new TSettingsForm(m_env.Title, m_env.ProgramFolder, m_env.DataFolder, this);
    // The settings window is loaded once here, and SettingsBtnClick loads it again before each
    // opening.
    m_settingsForm->Load(m_settings.Program);
    connect(m_settingsForm, &TSettingsForm::closed, this, &TMainForm::SettingsFormClosed);
    // A post-encode choice made in the settings window shows at once in the main combo and is
    // recorded under both keys by PostEncodeListChange.
    connect(m_settingsForm, &TSettingsForm::postEncodeChanged, this, [this](int item) {
        m_postEncodeList->setCurrentIndex(item);
        PostEncodeListChange(item);
    });
    // The extra columns and the toolbar text take effect as soon as they are toggled, without
    // waiting for the settings window to close.
    connect(m_settingsForm, &TSettingsForm::extraColumnsChanged, this, [this](bool shown) {
        m_settings.Program.ShowExtraColumnsBtn = shown;
        ApplyInterfaceSettings();
    });
    connect(m_settingsForm, &TSettingsForm::toolbarTextChanged, this, [this](bool shown) {
        m_settings.Program.ShowTextToolbarBtn = shown;
        ApplyInterfaceSettings();
    });
    m_codecForm = new TCodecSettingsForm(m_env.Backends, this);
    m_codecForm->Load(m_settings.Codec, m_settings.Custom);
    connect(m_codecForm, &TCodecSettingsForm::closed, this, &TMainForm::CodecSettingsFormClosed);
    m_filtersForm = new TFiltersForm(this);
    m_filtersForm->Load(m_settings.Effects);
    connect(m_filtersForm, &TFiltersForm::closed, this, &TMainForm::FiltersFormClosed);
    // The two buttons were made in CreateSettingsArea. Their handlers do nothing while a button is
    // disabled, which is the case for the Copy method.
    connect(m_codecSettingsBtn, &QPushButton::clicked, this, &TMainForm::CodecSettingsBtnClick);
    connect(m_audioEffectsBtn, &QPushButton::clicked, this, &TMainForm::AudioEffectsBtnClick);
    // Sets the filters button's mark and tooltip from Effects.EnableBtn as loaded.
    UpdateFiltersButton();
    // CreateJob needs m_progressList from CreateProgressPanel and m_startAction from
    // CreateActions. The trimmer after it needs m_playerBar from CreateListPage.
    CreateJob();
    CreateRipPage();
    CreateToolCommands();
    m_trimmerForm = new TTrimmerForm(m_list, m_playerBar, m_env.Backends.path(Backend::ffmpeg), this);
    // When the trimmer closes, the main window comes back to the front.
    connect(m_trimmerForm, &TTrimmerForm::closed, this, [this] {
        raise();
        activateWindow();
    });
    m_updaterForm = new TUpdaterForm(UpdateBase(), m_env.Branding.HelpHomePageLink, m_env.Title, this);
    connect(m_updaterForm, &TUpdaterForm::closed, this, [this] {
        raise();
        activateWindow();
    });

    // No tray icon is made where the system has no tray. ShowBalloon then writes to the status bar
    // instead.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(windowIcon(), this);
        m_tray->setToolTip(m_env.Title);
    }

    setAcceptDrops(true);
    // A default size, set before the window is handed to the form store.
    resize(1000, 700);
    m_formStore->Track(this);
    // Each secondary window is tracked too, so closeEvent's single m_formStore->Save covers them
    // all.
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_progressForm, m_settingsForm, m_codecForm, m_filtersForm, m_trimmerForm, m_updaterForm })
        m_formStore->Track(w);

    // Settings that change the window's style apply before it is first shown.
    ApplyInterfaceSettings();
    // Sets the idle state: list page shown, menus, drops and editable fields enabled, Stop
    // disabled.
    SetRunning(false);
}

TMainForm::~TMainForm() = default;

// Tries three sources in turn: the program folder's SVG, then the theme's icon, then one drawn at
// five sizes.
void TMainForm::LoadIcons()
{
    // The program folder's icon, where the image formats can read it; a drawn one otherwise.
    QIcon icon(QDir(m_env.ProgramFolder).filePath(QStringLiteral("ondrel.svg")));
    // The file counts as unreadable only when it reports no sizes and still gives no 32-pixel
    // image. A missing file or unsupported SVG ends up here.
    if (icon.availableSizes().isEmpty() && icon.pixmap(32).isNull()) {
        icon = QIcon::fromTheme(QStringLiteral("ondrel"));
        if (icon.isNull()) {
            for (const int size : { 16, 32, 48, 64, 128 }) {
                QPixmap pm(size, size);
                pm.fill(Qt::transparent);
                QPainter p(&pm);
                p.setRenderHint(QPainter::Antialiasing);
                const qreal s = size;
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x2b, 0x6c, 0xb0));
                // The drawn icon is a rounded square whose corner radius is a fifth of its side.
                p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
                p.setBrush(QColor(0xf2, 0xf6, 0xfa));
                for (int i = 0; i < 5; ++i) {
                    // (i*3)%5 gives 0, 3, 1, 4, 2 for the five bars, so their heights are 0.25,
                    // 0.55, 0.35, 0.65 and 0.45 of the side. At 32 px the second bar is 17.6 px
                    // high and starts at y = 7.2, which centres it.
                    const qreal h = s * (0.25 + 0.1 * ((i * 3) % 5));
                    p.drawRoundedRect(
                        QRectF(s * (0.17 + i * 0.14), (s - h) / 2, s * 0.09, h), s * 0.04, s * 0.04);
                }
                // All five sizes go into one QIcon, and Qt picks the nearest size when painting.
                icon.addPixmap(pm);
            }
        }
    }
    setWindowIcon(icon);
    // The application-wide icon is set only if none was set before, so one chosen elsewhere stays.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(icon);
}

void TMainForm::CreateActions()
{
    // Every action is parented to the window. WindowShortcut makes a key work anywhere inside this
    // window but not in the separate dialogs.
    auto make = [this](const char* name, const QString& text, const QKeySequence& key = {}) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        return a;
    };
    m_addFiles1 = make("AddFiles1", QStringLiteral("Add Files"), QKeySequence(Qt::CTRL | Qt::Key_O));
    m_addFolder1 = make("AddFolder1", QStringLiteral("Add Folder"));
    m_addFolderTree1 = make("AddFolderTree1", QStringLiteral("Add Folder Tree"));
    m_exit1 = make("Exit1", QStringLiteral("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // An empty key sequence is the same as none: no shortcut is set.
    m_saveJobReport1 = make("SaveJobReport1", QStringLiteral("Save Job Report..."), QKeySequence());
    // Stays disabled until JobFinished, since there is no job result to write before then.
    m_saveJobReport1->setEnabled(false);
    m_saveJobReport1->setToolTip(QStringLiteral("Every file and command of the last job, as JSON"));
    connect(m_saveJobReport1, &QAction::triggered, this, &TMainForm::SaveJobReport1Click);
    m_up1 = make("Up1", QStringLiteral("Up"), QKeySequence(Qt::CTRL | Qt::Key_Up));
    m_down1 = make("Down1", QStringLiteral("Down"), QKeySequence(Qt::CTRL | Qt::Key_Down));
    m_remove1 = make("Remove1", QStringLiteral("Remove"), QKeySequence(Qt::Key_Delete));
    m_removeAll1 = make("RemoveAll1", QStringLiteral("Clear"), QKeySequence(Qt::SHIFT | Qt::Key_Delete));
    m_selectAll1 = make("SelectAll1", QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A));
    // The list-menu copies (m_remove2, m_clear1, m_s1) carry no keys, so Delete, Shift+Delete and
    // Ctrl+A each belong to exactly one action and never become ambiguous.
    m_remove2 = make("Remove2", QStringLiteral("Remove"));
    m_clear1 = make("Clear1", QStringLiteral("Clear"));
    m_s1 = make("S1", QStringLiteral("Select All"));
    m_openDirectory1 = make("OpenDirectory1", QStringLiteral("Open Directory"));
    m_play1 = make("Play1", QStringLiteral("Play"));
    m_play1->setIcon(ThemeIcon("media-playback-start", QStyle::SP_MediaPlay));
    m_t1 = make("T1", QStringLiteral("Trim"));
    m_t1->setIcon(TTrimmerForm::Icon());
    m_checkUpdate1 = make("CheckUpdate1", QStringLiteral("Check Update"));
    // Plays only when the current row is also selected; a current row left over after a Ctrl+click
    // deselection is not played. The view's row number goes straight to the player bar, which also
    // reads m_list.
    connect(m_play1, &QAction::triggered, this, [this] {
        const QModelIndex current = m_fileList->currentIndex();
        if (current.isValid() && m_fileList->selectionModel()->isRowSelected(current.row(), {}))
            m_playerBar->Play1Click(current.row());
    });
    connect(m_t1, &QAction::triggered, this, &TMainForm::TrimBtnClick);
    connect(m_checkUpdate1, &QAction::triggered, this, &TMainForm::UpdateBtnClick);
    m_homepage1 = make("Homepage1", QStringLiteral("Homepage"));
    m_moreFreeTools1 = make("MoreFreeTools1", QStringLiteral("More free tools"));
    m_support1 = make("ContactTechnicalSupport1", QStringLiteral("Contact technical support"));
    // QKeySequence::Preferences is the platform's standard settings key, and it may be empty on
    // some platforms.
    m_generalSettings1
        = make("GeneralSettings1", QStringLiteral("General Settings"), QKeySequence::Preferences);
    m_codecOptions1 = make("CodecOptions1", QStringLiteral("Codec Options"));
    m_filters1 = make("Filters1", QStringLiteral("Filters"));
    // A lambda rather than a direct connection, because triggered(bool) would otherwise pass its
    // checked flag as SettingsBtnClick's page argument.
    connect(m_generalSettings1, &QAction::triggered, this, [this] { SettingsBtnClick(); });
    connect(m_codecOptions1, &QAction::triggered, this, &TMainForm::CodecSettingsBtnClick);
    connect(m_filters1, &QAction::triggered, this, &TMainForm::AudioEffectsBtnClick);
    m_generalSettings1->setIcon(ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView));
    m_startAction = make("Start1", QStringLiteral("Start"), QKeySequence(Qt::Key_F5));
    m_stopAction = make("Stop1", QStringLiteral("Stop"), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    m_startAction->setIcon(ThemeIcon("media-playback-start", QStyle::SP_MediaPlay));
    m_stopAction->setIcon(ThemeIcon("media-playback-stop", QStyle::SP_MediaStop));
    // Start and Stop keep their keys while the menus are disabled during a job.
    addAction(m_startAction);
    addAction(m_stopAction);

    m_addFiles1->setIcon(ThemeIcon("document-open", QStyle::SP_FileIcon));
    m_addFolder1->setIcon(ThemeIcon("folder", QStyle::SP_DirIcon));
    m_addFolderTree1->setIcon(ThemeIcon("folder-open", QStyle::SP_DirOpenIcon));
    m_up1->setIcon(ThemeIcon("go-up", QStyle::SP_ArrowUp));
    m_down1->setIcon(ThemeIcon("go-down", QStyle::SP_ArrowDown));
    m_remove1->setIcon(ThemeIcon("list-remove", QStyle::SP_DialogDiscardButton));
    m_removeAll1->setIcon(ThemeIcon("edit-clear", QStyle::SP_TrashIcon));

    connect(m_addFiles1, &QAction::triggered, this, &TMainForm::AddFiles1Click);
    connect(m_addFolder1, &QAction::triggered, this, &TMainForm::AddFolder1Click);
    connect(m_addFolderTree1, &QAction::triggered, this, &TMainForm::AddFolderTree1Click);
    // Exit goes through close(), so the checks in closeEvent apply to it as well.
    connect(m_exit1, &QAction::triggered, this, &QWidget::close);
    connect(m_up1, &QAction::triggered, this, &TMainForm::UpBtnClick);
    connect(m_down1, &QAction::triggered, this, &TMainForm::DownBtnClick);
    connect(m_remove1, &QAction::triggered, this, &TMainForm::RemoveBtnClick);
    connect(m_remove2, &QAction::triggered, this, &TMainForm::RemoveBtnClick);
    connect(m_removeAll1, &QAction::triggered, this, &TMainForm::RemoveAllBtnClick);
    connect(m_clear1, &QAction::triggered, this, &TMainForm::RemoveAllBtnClick);
    connect(m_selectAll1, &QAction::triggered, this, &TMainForm::SelectAll1Click);
    connect(m_s1, &QAction::triggered, this, &TMainForm::SelectAll1Click);
    connect(m_openDirectory1, &QAction::triggered, this, &TMainForm::OpenDirectory1Click);
    // Each Help link goes through OpenBrandingLink, which checks it again before opening.
    connect(m_homepage1, &QAction::triggered, this,
        [this] { OpenBrandingLink(m_env.Branding.HelpHomePageLink); });
    connect(m_moreFreeTools1, &QAction::triggered, this,
        [this] { OpenBrandingLink(m_env.Branding.HelpMoreFreeToolsLink); });
    connect(
        m_support1, &QAction::triggered, this, [this] { OpenBrandingLink(m_env.Branding.HelpSupportLink); });
    // Links that are not web addresses are never opened.
    m_homepage1->setEnabled(IsWebLink(m_env.Branding.HelpHomePageLink));
    m_moreFreeTools1->setEnabled(IsWebLink(m_env.Branding.HelpMoreFreeToolsLink));
    m_support1->setEnabled(IsWebLink(m_env.Branding.HelpSupportLink));

    // The Add button's menu and the list's menu have their own items with the same handlers.
    auto addSet = [&](const char* files, const char* folder, const char* tree) {
        QAction* a = make(files, QStringLiteral("Add Files"));
        QAction* b = make(folder, QStringLiteral("Add Folder"));
        QAction* c = make(tree, QStringLiteral("Add Folder Tree"));
        a->setIcon(m_addFiles1->icon());
        b->setIcon(m_addFolder1->icon());
        c->setIcon(m_addFolderTree1->icon());
        connect(a, &QAction::triggered, this, &TMainForm::AddFiles1Click);
        connect(b, &QAction::triggered, this, &TMainForm::AddFolder1Click);
        connect(c, &QAction::triggered, this, &TMainForm::AddFolderTree1Click);
        m_addActions << a << b << c;
        return QList<QAction*> { a, b, c };
    };
    // The toolbar's Add button pops up this menu.
    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("AddMenu"));
    m_addMenu->addActions(addSet("AddFiles2", "AddFolder2", "AddFolderTree2"));
    // Shown by FileListContextMenu at the right-click point.
    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("FileListMenu"));
    m_listMenu->addActions(addSet("AddFiles3", "AddFolder3", "AddFolderTree3"));
    m_listMenu->addSeparator();
    m_listMenu->addAction(m_remove2);
    m_listMenu->addAction(m_clear1);
    m_listMenu->addSeparator();
    m_listMenu->addAction(m_play1);
    m_listMenu->addAction(m_t1);
    m_listMenu->addSeparator();
    m_listMenu->addAction(m_s1);
    m_listMenu->addAction(m_openDirectory1);
}

// During a job SetRunning disables the menus as a whole, through their menuAction, rather than
// each item.
void TMainForm::CreateMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->setObjectName(QStringLiteral("File1"));
    m_fileMenu->addAction(m_addFiles1);
    m_fileMenu->addAction(m_addFolder1);
    m_fileMenu->addAction(m_addFolderTree1);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_saveJobReport1);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_exit1);

    m_editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_editMenu->setObjectName(QStringLiteral("Edit1"));
    m_editMenu->addAction(m_up1);
    m_editMenu->addAction(m_down1);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_remove1);
    m_editMenu->addAction(m_removeAll1);
    m_editMenu->addSeparator();
    m_editMenu->addAction(m_selectAll1);

    m_settingsMenu = menuBar()->addMenu(QStringLiteral("&Settings"));
    m_settingsMenu->setObjectName(QStringLiteral("Settings1"));
    m_settingsMenu->addAction(m_generalSettings1);
    m_settingsMenu->addAction(m_codecOptions1);
    m_settingsMenu->addAction(m_filters1);

    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    m_helpMenu->setObjectName(QStringLiteral("Help1"));
    m_helpMenu->addAction(m_homepage1);
    m_helpMenu->addAction(m_moreFreeTools1);
    m_helpMenu->addAction(m_support1);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_checkUpdate1);
}

void TMainForm::CreateToolBar()
{
    // The toolbar is fixed in place, and ApplyInterfaceSettings sets its button style.
    m_toolBar = addToolBar(QStringLiteral("Commands"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(24, 24));

    // With an action, the button follows that action's enabled state and triggers it. Without one,
    // the caller connects clicked itself. Text and tooltip are set on the button in both cases.
    auto button = [this](const char* name, const QString& text, const QString& hint, QAction* action) {
        auto* b = new QToolButton(m_toolBar);
        b->setObjectName(QString::fromLatin1(name));
        if (action)
            b->setDefaultAction(action);
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        m_toolBar->addWidget(b);
        return b;
    };
    // No action and no click handler: InstantPopup opens m_addMenu as soon as the button is
    // pressed.
    m_addBtn = button("AddBtn", QStringLiteral("Add"), QStringLiteral("Add files or folders"), nullptr);
    m_addBtn->setIcon(ThemeIcon("list-add", QStyle::SP_FileDialogNewFolder));
    m_addBtn->setMenu(m_addMenu);
    m_addBtn->setPopupMode(QToolButton::InstantPopup);
    m_toolBar->addSeparator();
    // The toolbar buttons borrow the icons already set on the matching menu actions, so both show
    // the same picture.
    m_upBtn = button("UpBtn", QStringLiteral("Up"), QStringLiteral("Move selected up"), nullptr);
    m_upBtn->setIcon(m_up1->icon());
    connect(m_upBtn, &QToolButton::clicked, this, &TMainForm::UpBtnClick);
    m_downBtn = button("DownBtn", QStringLiteral("Down"), QStringLiteral("Move selected down"), nullptr);
    m_downBtn->setIcon(m_down1->icon());
    connect(m_downBtn, &QToolButton::clicked, this, &TMainForm::DownBtnClick);
    m_removeBtn = button("RemoveBtn", QStringLiteral("Remove"), QStringLiteral("Remove seletected"), nullptr);
    m_removeBtn->setIcon(m_remove1->icon());
    connect(m_removeBtn, &QToolButton::clicked, this, &TMainForm::RemoveBtnClick);
    m_removeAllBtn = button("RemoveAllBtn", QStringLiteral("Clear"), QStringLiteral("Remove all"), nullptr);
    m_removeAllBtn->setIcon(m_removeAll1->icon());
    connect(m_removeAllBtn, &QToolButton::clicked, this, &TMainForm::RemoveAllBtnClick);
    m_trimBtn
        = button("TrimBtn", QStringLiteral("Trim"), QStringLiteral("Cut audio from start or end"), nullptr);
    m_trimBtn->setIcon(TTrimmerForm::Icon());
    connect(m_trimBtn, &QToolButton::clicked, this, &TMainForm::TrimBtnClick);

    m_toolBar->addSeparator();
    m_settingsBtn
        = button("SettingsBtn", QStringLiteral("Settings"), QStringLiteral("Program settings"), nullptr);
    m_settingsBtn->setIcon(m_generalSettings1->icon());
    connect(m_settingsBtn, &QToolButton::clicked, this, [this] { SettingsBtnClick(); });
    // Usable once a job has ended; the button takes its text and icon from the action.
    m_saveJobReport1->setIconText(QStringLiteral("Report"));
    m_saveJobReport1->setIcon(ThemeIcon("document-save", QStyle::SP_DialogSaveButton));
    // Bound to m_saveJobReport1, so this button is enabled exactly when the menu item is.
    button("SaveJobReportBtn", QStringLiteral("Report"), QStringLiteral("Save the last job's report (JSON)"),
        m_saveJobReport1);

    // An expanding spacer pushes Start and Stop to the far end of the toolbar.
    auto* spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    // Start and Stop are bound to actions, so their enabled state comes from m_startAction and
    // m_stopAction in UpdateCommandStates.
    m_startBtn
        = button("StartBtn", QStringLiteral("Start"), QStringLiteral("Start encoding (F5)"), m_startAction);
    m_stopBtn
        = button("StopBtn", QStringLiteral("Stop"), QStringLiteral("Stop encoding (Shift+F5)"), m_stopAction);
}

// Row numbers of the view are passed straight to m_list and to the player bar throughout this
// file.
QWidget* TMainForm::CreateListPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("ListPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* trackRow = new QHBoxLayout;
    m_audioTrackList = new QComboBox(page);
    m_audioTrackList->setObjectName(QStringLiteral("AudioTrackList"));
    m_audioTrackList->setToolTip(QStringLiteral(
        "ID, Codec, Bitrate, Channels, Sampling rate, Language, Duration, Bit Depth, File Size"));
    // Wide enough for about 40 characters, since each item lists many track properties.
    m_audioTrackList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_audioTrackList->setMinimumContentsLength(40);
    trackRow->addWidget(buddyLabel(QStringLiteral("Audio &track:"), m_audioTrackList, page));
    trackRow->addWidget(m_audioTrackList, 1);
    layout->addLayout(trackRow);
    // activated fires only on a user's choice. Filling the combo in FileListClick with
    // setCurrentIndex does not reach ChooseTrack.
    connect(m_audioTrackList, &QComboBox::activated, this, &TMainForm::AudioTrackListChange);

    m_fileList = new QTreeView(page);
    m_fileList->setObjectName(QStringLiteral("FileList"));
    // The view shows m_list through a proxy that is given TEntryList::ImageRole and four theme
    // icons, each with a style icon to fall back on.
    auto* icons = new TStateIconProxy(TEntryList::ImageRole,
        { ThemeIcon("video-x-generic", QStyle::SP_MediaPlay),
            ThemeIcon("audio-x-generic", QStyle::SP_MediaVolume),
            ThemeIcon("media-optical-audio", QStyle::SP_DriveCDIcon),
            ThemeIcon("media-playback-start", QStyle::SP_MediaPlay) },
        this);
    icons->setSourceModel(m_list);
    m_fileList->setModel(icons);
    m_fileList->setRootIsDecorated(false);
    m_fileList->setUniformRowHeights(true);
    m_fileList->setItemsExpandable(false);
    m_fileList->setAllColumnsShowFocus(true);
    m_fileList->setAlternatingRowColors(true);
    m_fileList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fileList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fileList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view itself never sorts. A header click goes to m_list->ColumnClick, and the list's
    // SortChanged signal only draws the indicator.
    m_fileList->setSortingEnabled(false);
    m_fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_fileList->setDragDropMode(QAbstractItemView::NoDragDrop);
    QHeaderView* header = m_fileList->header();
    header->setSectionsClickable(true);
    header->setStretchLastSection(true);
    header->setSortIndicatorShown(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    const QFontMetrics fm = m_fileList->fontMetrics();
    // Column 0 gets room for about 40 average characters. The two time columns get the width of
    // "00:00:00.000" plus 24 px.
    m_fileList->setColumnWidth(0, fm.averageCharWidth() * 40);
    const int timeWidth = fm.horizontalAdvance(QStringLiteral("00:00:00.000")) + 24;
    m_fileList->setColumnWidth(1, timeWidth);
    m_fileList->setColumnWidth(2, timeWidth);
    connect(header, &QHeaderView::sectionClicked, this, &TMainForm::FileListColumnClick);
    connect(m_list, &TEntryList::SortChanged, this, [header](int column, bool descending) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    // Each change of the current row refreshes the audio-track combo for that row.
    connect(m_fileList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this] { FileListClick(); });
    connect(m_fileList, &QWidget::customContextMenuRequested, this, &TMainForm::FileListContextMenu);
    // A double-click plays the clicked row whether or not it is selected.
    connect(m_fileList, &QAbstractItemView::doubleClicked, this,
        [this](const QModelIndex& index) { m_playerBar->Play1Click(index.row()); });
    layout->addWidget(m_fileList, 1);

    m_playerBar = new TPlayerBar(m_player, m_list, page);
    // Player messages are logged and shown in the status bar for 15 seconds.
    connect(m_playerBar, &TPlayerBar::message, this, [this](const QString& text) {
        WriteLog(LogMain, QStringLiteral("Player: ") + text);
        statusBar()->showMessage(text, 15000);
    });
    layout->addWidget(m_playerBar);
    return page;
}

QWidget* TMainForm::CreateProgressPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("ProgressPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* splitter = new QSplitter(Qt::Horizontal, panel);
    splitter->setObjectName(QStringLiteral("ProgressSplitter"));
    // The progress rows are for display only, with no selection or editing.
    m_progressList = new QTreeView(splitter);
    m_progressList->setObjectName(QStringLiteral("ProgressList"));
    m_progressList->setRootIsDecorated(false);
    m_progressList->setUniformRowHeights(true);
    m_progressList->setAllColumnsShowFocus(true);
    m_progressList->setAlternatingRowColors(true);
    m_progressList->setSelectionMode(QAbstractItemView::NoSelection);
    m_progressList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Column 1 is painted by TProgressDelegate.
    m_progressList->setItemDelegateForColumn(1, new TProgressDelegate(m_progressList));
    m_progressList->header()->setStretchLastSection(false);

    m_summaryView = new QTreeWidget(splitter);
    m_summaryView->setObjectName(QStringLiteral("SummaryView"));
    m_summaryView->setToolTip(QStringLiteral("Encoding settings summary"));
    m_summaryView->setHeaderLabel(QStringLiteral("Encoding settings summary"));
    m_summaryView->setSelectionMode(QAbstractItemView::SingleSelection);
    splitter->addWidget(m_progressList);
    splitter->addWidget(m_summaryView);
    // The progress list takes three parts of the width and the summary one part.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    auto* totalRow = new QHBoxLayout;
    m_totalProgressBar = new QProgressBar(panel);
    m_totalProgressBar->setObjectName(QStringLiteral("TotalProgressBar"));
    // A range of 0 to 1, not 0 to 0, so the bar shows 0% instead of Qt's busy animation before the
    // first totalProgress.
    m_totalProgressBar->setRange(0, 1);
    m_totalProgressBar->setValue(0);
    totalRow->addWidget(m_totalProgressBar, 1);
    m_timeEdit = new QLineEdit(QStringLiteral("00:00:00"), panel);
    m_timeEdit->setObjectName(QStringLiteral("TimeEdit"));
    m_timeEdit->setReadOnly(true);
    m_timeEdit->setAlignment(Qt::AlignCenter);
    // Sized for "000:00:00", so clocks of 100 hours or more still fit.
    m_timeEdit->setFixedWidth(m_timeEdit->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00")) + 16);
    m_timeEdit->setToolTip(QStringLiteral("Time since the job started"));
    totalRow->addWidget(m_timeEdit);
    m_openOut2Btn = new QToolButton(panel);
    m_openOut2Btn->setObjectName(QStringLiteral("OpenOut2Btn"));
    m_openOut2Btn->setText(QStringLiteral("Output folder"));
    m_openOut2Btn->setIcon(ThemeIcon("folder-open", QStyle::SP_DirOpenIcon));
    m_openOut2Btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_openOut2Btn, &QToolButton::clicked, this, &TMainForm::OutputBtnClick);
    totalRow->addWidget(m_openOut2Btn);
    layout->addLayout(totalRow);

    // The merge of the pieces, once they are decoded.
    m_mergePanel = new QGroupBox(panel);
    m_mergePanel->setObjectName(QStringLiteral("MergePanel"));
    auto* mergeLayout = new QVBoxLayout(m_mergePanel);
    m_mergeProgressBar = new QProgressBar(m_mergePanel);
    m_mergeProgressBar->setObjectName(QStringLiteral("MergeProgressBar"));
    m_mergeProgressBar->setRange(0, 100);
    mergeLayout->addWidget(m_mergeProgressBar);
    m_mergePanel->hide();
    layout->addWidget(m_mergePanel);

    // The starting text, which totalProgress replaces with each update.
    m_totalProgressLabel = new QLabel(QStringLiteral("0% 0 steps of 0 total steps so far"), panel);
    m_totalProgressLabel->setObjectName(QStringLiteral("TotalProgressLabel"));
    layout->addWidget(m_totalProgressLabel);
    return panel;
}

// A box centred in the stack page while command lines are built. The 1:2:1 stretches give it half
// the width.
QWidget* TMainForm::CreatePlanningPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("CreateCMDPanel"));
    auto* outer = new QVBoxLayout(panel);
    outer->addStretch();
    auto* box = new QGroupBox(panel);
    auto* inner = new QVBoxLayout(box);
    auto* text = new QLabel(QStringLiteral("Creating command lines, please wait..."), box);
    text->setAlignment(Qt::AlignCenter);
    inner->addWidget(text);
    m_planningBar = new QProgressBar(box);
    // Fed by planningProgress in CreateJob and reset to 0 when the Planning phase begins.
    m_planningBar->setObjectName(QStringLiteral("CreateCMDProgressBar"));
    inner->addWidget(m_planningBar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(box, 2);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch();
    return panel;
}

// Builds the three rows under the pages: choice of method and codec, the codec summary line, and
// the output row.
QWidget* TMainForm::CreateSettingsArea()
{
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("SettingsArea"));
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(0, 4, 0, 0);

    // Row 0: method, settings type, preset or codec, codec options, filters.
    m_audioMethodList = new QComboBox(area);
    m_audioMethodList->setObjectName(QStringLiteral("AudioMethodList"));
    // The item order must match AudioMethod, since the code compares currentIndex with
    // int(AudioMethod::Copy) and int(AudioMethod::Merge).
    m_audioMethodList->addItems(
        { QStringLiteral("Encode Audio"), QStringLiteral("Copy Audio"), QStringLiteral("Merge Audio") });
    connect(m_audioMethodList, &QComboBox::activated, this, &TMainForm::AudioMethodListChange);

    m_modeSelectionList = new QComboBox(area);
    m_modeSelectionList->setObjectName(QStringLiteral("ModeSelectionList"));
    // Index 0 is Presets and 1 is Codecs, the same order as the two pages added to
    // m_encodeModePages below.
    m_modeSelectionList->addItems({ QStringLiteral("Presets"), QStringLiteral("Codecs") });
    connect(m_modeSelectionList, &QComboBox::activated, this, &TMainForm::ModeSelectionListChange);

    m_encodeModePages = new QStackedWidget(area);
    m_encodeModePages->setObjectName(QStringLiteral("EncodeModePages"));
    auto* presetPage = new QWidget(m_encodeModePages);
    auto* presetRow = new QHBoxLayout(presetPage);
    presetRow->setContentsMargins(0, 0, 0, 0);
    m_profilesList = new QComboBox(presetPage);
    m_profilesList->setObjectName(QStringLiteral("ProfilesList"));
    m_profilesList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_profilesList->setMinimumContentsLength(24);
    presetRow->addWidget(
        buddyLabel(captionText(QStringLiteral("MainForm.ProfilesList")), m_profilesList, presetPage));
    presetRow->addWidget(m_profilesList, 1);
    connect(m_profilesList, &QComboBox::activated, this, &TMainForm::ProfilesListChange);

    auto* codecPage = new QWidget(m_encodeModePages);
    auto* codecRow = new QHBoxLayout(codecPage);
    codecRow->setContentsMargins(0, 0, 0, 0);
    codecRow->setSpacing(2);
    m_audioCodecList = new QComboBox(codecPage);
    m_audioCodecList->setObjectName(QStringLiteral("AudioCodecList"));
    // Item positions here are the codec item indices that codecListItem, encoderForCodecItem and
    // the presets use.
    for (const CodecListItem& c : codecListItems())
        m_audioCodecList->addItem(QString::fromLatin1(c.ListText));
    // No codec is chosen until ApplyMainState sets the saved one.
    m_audioCodecList->setCurrentIndex(-1);
    m_audioCodecList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_audioCodecList->setMinimumContentsLength(24);
    connect(m_audioCodecList, &QComboBox::activated, this, &TMainForm::AudioCodecListChange);
    m_prevCodecBtn = new QToolButton(codecPage);
    m_prevCodecBtn->setObjectName(QStringLiteral("PrevCodecBtn"));
    m_prevCodecBtn->setText(QStringLiteral("<"));
    m_prevCodecBtn->setToolTip(QStringLiteral("Previous codec"));
    // The arrow buttons step through the codec list one item at a time.
    connect(m_prevCodecBtn, &QToolButton::clicked, this, &TMainForm::PrevCodecBtnClick);
    m_nextCodecBtn = new QToolButton(codecPage);
    m_nextCodecBtn->setObjectName(QStringLiteral("NextCodecBtn"));
    m_nextCodecBtn->setText(QStringLiteral(">"));
    m_nextCodecBtn->setToolTip(QStringLiteral("Next codec"));
    connect(m_nextCodecBtn, &QToolButton::clicked, this, &TMainForm::NextCodecBtnClick);
    codecRow->addWidget(
        buddyLabel(captionText(QStringLiteral("MainForm.AudioCodecList")), m_audioCodecList, codecPage));
    codecRow->addSpacing(4);
    codecRow->addWidget(m_audioCodecList, 1);
    codecRow->addWidget(m_prevCodecBtn);
    codecRow->addWidget(m_nextCodecBtn);
    m_encodeModePages->addWidget(presetPage);
    m_encodeModePages->addWidget(codecPage);

    m_codecSettingsBtn = new QPushButton(QStringLiteral("Codec Options"), area);
    m_codecSettingsBtn->setObjectName(QStringLiteral("CodecSettingsBtn"));
    m_audioEffectsBtn = new QPushButton(QStringLiteral("Filters"), area);
    m_audioEffectsBtn->setObjectName(QStringLiteral("AudioEffectsBtn"));

    auto* row0 = new QHBoxLayout;
    row0->addWidget(
        buddyLabel(captionText(QStringLiteral("MainForm.AudioMethodList")), m_audioMethodList, area));
    row0->addWidget(m_audioMethodList);
    row0->addSpacing(8);
    // This label's caption key names the pages, but its buddy is the mode combo, so the mnemonic
    // focuses the combo.
    row0->addWidget(
        buddyLabel(captionText(QStringLiteral("MainForm.EncodeModePages")), m_modeSelectionList, area));
    row0->addWidget(m_modeSelectionList);
    row0->addSpacing(8);
    row0->addWidget(m_encodeModePages, 1);
    row0->addSpacing(8);
    row0->addWidget(m_codecSettingsBtn);
    row0->addWidget(m_audioEffectsBtn);
    grid->addLayout(row0, 0, 0, 1, 2);

    m_summaryLabel = new QLabel(QStringLiteral("Codec info"), area);
    m_summaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    // Plain text, so a summary containing '<' is never taken as markup. It can be selected for
    // copying.
    m_summaryLabel->setTextFormat(Qt::PlainText);
    m_summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = m_summaryLabel->font();
    small.setItalic(true);
    m_summaryLabel->setFont(small);
    grid->addWidget(m_summaryLabel, 1, 0, 1, 2);

    // Row 2: output folder and what happens after the job.
    m_directoryEdit = new QLineEdit(area);
    m_directoryEdit->setObjectName(QStringLiteral("DirectoryEdit"));
    m_directoryEdit->setClearButtonEnabled(false);
    m_selectDirBtn = new QPushButton(QStringLiteral("Browse"), area);
    m_selectDirBtn->setObjectName(QStringLiteral("SelectDirBtn"));
    connect(m_selectDirBtn, &QPushButton::clicked, this, &TMainForm::SelectDirBtnClick);
    m_outputBtn = new QPushButton(QStringLiteral("Open"), area);
    m_outputBtn->setObjectName(QStringLiteral("OutputBtn"));
    connect(m_outputBtn, &QPushButton::clicked, this, &TMainForm::OutputBtnClick);
    // clicked fires on user clicks only. ApplyMainState calls SameAsSourceBtnClick itself after
    // setChecked.
    m_sameAsSourceBtn = new QCheckBox(captionText(QStringLiteral("MainForm.SameAsSourceBtn")), area);
    m_sameAsSourceBtn->setObjectName(QStringLiteral("SameAsSourceBtn"));
    connect(m_sameAsSourceBtn, &QCheckBox::clicked, this, &TMainForm::SameAsSourceBtnClick);
    m_postEncodeList = new QComboBox(area);
    m_postEncodeList->setObjectName(QStringLiteral("PostEncodeList"));
    m_postEncodeList->addItems(postEncodeItems());
    connect(m_postEncodeList, &QComboBox::activated, this, &TMainForm::PostEncodeListChange);

    auto* row2 = new QHBoxLayout;
    row2->addWidget(buddyLabel(captionText(QStringLiteral("MainForm.DirectoryEdit")), m_directoryEdit, area));
    row2->addWidget(m_directoryEdit, 1);
    row2->addWidget(m_selectDirBtn);
    row2->addWidget(m_outputBtn);
    row2->addWidget(m_sameAsSourceBtn);
    row2->addSpacing(8);
    row2->addWidget(
        buddyLabel(captionText(QStringLiteral("MainForm.PostEncodeList")), m_postEncodeList, area));
    row2->addWidget(m_postEncodeList);
    grid->addLayout(row2, 2, 0, 1, 2);
    return area;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TMainForm::showEvent(QShowEvent* event)
{
    // FormShow is queued only for the first show. Showing the window again after a minimise or a
    // flag change does not repeat it.
    QMainWindow::showEvent(event);
    if (!m_firstShown) {
        m_firstShown = true;
        // After the window is on the screen, so its boxes have a parent to sit on.
        QTimer::singleShot(0, this, &TMainForm::FormShow);
    }
}

// Runs once, after the first show, so the message boxes and dialogs opened here already have a
// visible parent.
void TMainForm::FormShow()
{
    DeleteLogs();
    // std::exchange empties m_corrections, so its entries are written to the log exactly once.
    for (const QString& c : std::exchange(m_corrections, {}))
        WriteLog(LogMain, c);

    // The presets are loaded before ApplyMainState, which needs their count to check the saved
    // profile index.
    m_presets = LoadPresetList(m_env.ProgramFolder);
    m_profilesList->clear();
    for (const TPreset& p : m_presets)
        m_profilesList->addItem(p.Name);
    ApplyMainState(m_settings.Main);

    if (m_settings.Program.CheckUpdateBtn) {
        // The startup check gets the URL opener set by SetUrlOpener. An opener set after the first
        // show never reaches it.
        m_startupCheck = new TStartupUpdateCheck(m_env.Branding.HelpHomePageLink, m_openUrl, this);
        // When Start reports that it did not start, the object is deleted and the pointer cleared,
        // so closeEvent does not try to abort it.
        if (!m_startupCheck->Start(UpdateBase())) {
            delete m_startupCheck;
            m_startupCheck = nullptr;
        }
    }

    // Paths given at start-up are admitted. The last folder becomes the parent of the last regular
    // file among them, set after AdmitPaths so it is the folder left afterwards.
    if (!m_env.Paths.isEmpty()) {
        QString last;
        for (const QString& p : m_env.Paths)
            if (IsRegularFile(p))
                last = QFileInfo(p).absolutePath();
        m_intake->AdmitPaths(m_env.Paths);
        if (!last.isEmpty())
            m_intake->SetLastFolder(last);
    }
    // The drive list is filled and the temp folder checked last, once the window and its state are
    // in place.
    m_ripForm->FillDriveList();
    CheckTempFolder();
}

// Creates a missing temp folder with owner-only access. If the folder still does not exist, the
// user is warned and the settings window opens at its first page.
void TMainForm::CheckTempFolder()
{
    const QString temp = m_settings.Program.TempEdit;
    QDir dir(temp);
    if (!dir.exists()) {
        // mkpath creates the parent folders too. Read, write and execute for the owner only means
        // others cannot enter the folder.
        if (QDir().mkpath(temp))
            QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            WriteLog(LogMain, QStringLiteral("Cannot find temp folder: ") + temp);
    }
    raise();
    activateWindow();
    // Checked again, since mkpath may have failed.
    if (!QDir(temp).exists()) {
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Warning"),
            QStringLiteral("Temporary files folder doesn't exist. Please specify a valid path."),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("TempFolderWarning"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Once the box has closed, by any button, the settings open at page 0.
        connect(box, &QMessageBox::finished, this, [this] { SettingsBtnClick(0); });
        box->open();
    }
}

// Each setter here is a programmatic change that emits no activated or clicked signal, so the
// handlers are called at the end to bring the dependent controls and the summary up to date.
void TMainForm::ApplyMainState(const MainState& s)
{
    m_directoryEdit->setText(s.DirectoryEdit);
    // A saved codec index that matches no list item leaves the combo empty (-1).
    m_audioCodecList->setCurrentIndex(codecListItem(s.AudioCodecList) ? s.AudioCodecList : -1);
    m_audioMethodList->setCurrentIndex(s.AudioMethodList);
    m_sameAsSourceBtn->setChecked(s.SameAsSourceBtn);
    m_intake->SetLastFolder(s.LastFolder);
    m_postEncodeList->setCurrentIndex(s.PostEncodeList);
    m_playerBar->SetVolumePosition(s.VolumeBar);
    // resolveProfileIndex receives the saved index and the number of presets, since the preset
    // list may have changed since the state was saved.
    m_profilesList->setCurrentIndex(resolveProfileIndex(s.ProfilesList, int(m_presets.size())));
    // Any stored value other than 1 gives the presets page, and the mode combo is set to the same
    // page.
    m_encodeModePages->setCurrentIndex(s.EncodeModePages == 1 ? 1 : 0);
    m_modeSelectionList->setCurrentIndex(m_encodeModePages->currentIndex());
    // Only tab 1 is restored, and any other saved value falls back to the converter tab.
    m_functionPages->setCurrentIndex(s.FunctionPages == 1 ? 1 : 0);

    SameAsSourceBtnClick();
    AudioCodecListChange();
    AudioMethodListChange();
}

// Applies the toolbar text, the extra columns and the stay-on-top setting from m_settings.Program.
// It runs at start-up, on the settings window's signals, after each job and when the settings
// window closes.
void TMainForm::ApplyInterfaceSettings()
{
    const ProgramSettings& p = m_settings.Program;
    // The extra columns: "Bitrate" to "Genre", "Title" wider than the rest. Widths are set when
    // the columns appear, so the user's own widths stay.
    if (m_extraColumns != int(p.ShowExtraColumnsBtn)) {
        m_extraColumns = int(p.ShowExtraColumnsBtn);
        for (int c = 3; c < kFileColumnCount; ++c) {
            m_fileList->setColumnHidden(c, !p.ShowExtraColumnsBtn);
            if (p.ShowExtraColumnsBtn)
                m_fileList->setColumnWidth(c, c == 7 ? 160 : 80);
        }
    }
    const Qt::ToolButtonStyle style
        = p.ShowTextToolbarBtn ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly;
    m_toolBar->setToolButtonStyle(style);
    // Buttons added to a toolbar with addWidget do not follow its setToolButtonStyle, so each
    // QToolButton child is set too.
    for (QToolButton* b : m_toolBar->findChildren<QToolButton*>())
        b->setToolButtonStyle(style);

    const bool onTop = p.AlwaysTopBtn;
    // The flags are changed only when they differ from the setting, because a flag change hides
    // the window.
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != onTop) {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        m_progressForm->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        ApplyToolWindowsOnTop(onTop);
        m_updaterForm->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        // setWindowFlag hides a visible window, so it is shown again.
        if (visible)
            show();
    }
}

// Gives the intake a fresh snapshot of the program settings, the probe and tag-reader paths, and a
// tag reader. Settings changed later reach the intake only through another call.
void TMainForm::RefreshIntakeContext()
{
    IntakeContext context;
    context.Settings = m_settings.Program;
    context.FFProbePath = m_env.Backends.path(Backend::ffprobe);
    context.CorvidPath = m_env.Backends.path(Backend::corvid);
    context.ReadTags = SourceTagReader();
    m_intake->SetContext(context);
}

// Starts from the stored Main state, so fields that no widget holds keep their stored values.
MainState TMainForm::CurrentMainState() const
{
    MainState s = m_settings.Main;
    s.DirectoryEdit = m_directoryEdit->text();
    s.AudioCodecList = m_audioCodecList->currentIndex();
    s.AudioMethodList = m_audioMethodList->currentIndex();
    s.SameAsSourceBtn = m_sameAsSourceBtn->isChecked();
    s.LastFolder = m_intake->LastFolder();
    s.PostEncodeList = m_postEncodeList->currentIndex();
    s.VolumeBar = m_playerBar->VolumePosition();
    s.ProfilesList = m_profilesList->currentIndex();
    s.EncodeModePages = m_encodeModePages->currentIndex();
    s.FunctionPages = m_functionPages->currentIndex();
    return s;
}

void TMainForm::SaveMainWindowState()
{
    // Errors here are only logged. Nothing is shown, because this also runs while the window
    // closes.
    m_settings.Main = CurrentMainState();
    // The settings window's post-encode list is the same setting under the same key.
    m_settings.Program.PostEncode2List = m_settings.Main.PostEncodeList;
    if (const IniFileError e = ::SaveMainWindowState(m_env.DataFolder, m_settings.Main);
        e != IniFileError::None)
        WriteLog(LogMain,
            QStringLiteral("Cannot save the main window's settings to %1: %2")
                .arg(settingsIniPath(m_env.DataFolder), iniFileErrorText(e)));
}

// Closing is refused while something is still working, and retried once it ends. A batch, a rip
// and a job are checked in that order, and only one of them holds the close back each time.
void TMainForm::closeEvent(QCloseEvent* event)
{
    // A batch ends first (between two files); the window closes when it has.
    if (m_adding) {
        // BatchFinished sees m_closeAfterBatch and queues close() again.
        m_closeAfterBatch = true;
        m_intake->Abort();
        event->ignore();
        return;
    }
    // A rip is stopped first (asking, as its Stop does); the window closes when it has ended.
    if (m_ripForm->IsRipping()) {
        // The callback queues close() when the rip has ended. If the user declines to stop, the
        // callback is left to the rip form.
        m_ripForm->StopCDBtnClick([this] { QTimer::singleShot(0, this, &QWidget::close); });
        event->ignore();
        return;
    }
    // A job is stopped first (asking, as Stop does); the window closes when it has ended.
    if (m_job && m_job->IsBusy()) {
        // JobFinished sees m_closeAfterJob and queues close(). Answering No in JobQuestionAsked
        // clears the flag, so the window stays open.
        m_closeAfterJob = true;
        // A job already stopping is not asked to stop again.
        if (m_job->Phase() != JobPhase::Stopping)
            m_job->Stop(true);
        event->ignore();
        return;
    }
    // Settings windows still open store what they show, as closing them would.
    for (QDialog* d : std::initializer_list<QDialog*> {
             m_settingsForm, m_codecForm, m_filtersForm, m_trimmerForm, m_updaterForm })
        if (d->isVisible())
            d->reject();
    // Playback is stopped and any update check aborted before the settings are written.
    m_playerBar->StopPlaybackBtnClick();
    if (m_startupCheck)
        m_startupCheck->Abort();
    // The codec settings are saved again here, next to the main state. The program settings were
    // saved when their window closed.
    if (const IniFileError e = SaveCodecSettings(m_env.DataFolder, m_settings.Codec); e != IniFileError::None)
        WriteLog(LogMain,
            QStringLiteral("Cannot save the codec settings to %1: %2")
                .arg(settingsIniPath(m_env.DataFolder), iniFileErrorText(e)));
    SaveMainWindowState();
    // Stores the geometry of this window and of the tracked forms.
    m_formStore->Save(this);
    if (m_progressForm->isVisible())
        m_progressForm->close();
    event->accept();
}

void TMainForm::changeEvent(QEvent* event)
{
    // A palette or style change is passed on to the summary label, so its colours follow the
    // window's.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        m_summaryLabel->setPalette(palette());
}

// ---------------------------------------------------------------------------------------------
// Second start

void TMainForm::AcceptHandOver(const QStringList& paths)
{
    // A minimised window is restored first, since show() alone leaves it minimised.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    for (const QString& p : paths)
        m_intake->HandOver(p);
}

// ---------------------------------------------------------------------------------------------
// File list

QList<int> TMainForm::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_fileList->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection with whole rows, from column 0 to the last column. A current value of -1
// leaves the current row and the scroll position as they are.
void TMainForm::SelectRows(const QList<int>& rows, int current)
{
    QItemSelectionModel* sel = m_fileList->selectionModel();
    QAbstractItemModel* model = m_fileList->model();
    QItemSelection selection;
    for (int r : rows)
        selection.select(model->index(r, 0), model->index(r, kFileColumnCount - 1));
    sel->select(selection, QItemSelectionModel::ClearAndSelect);
    if (current >= 0)
        sel->setCurrentIndex(model->index(current, 0), QItemSelectionModel::NoUpdate);
    if (current >= 0)
        m_fileList->scrollTo(model->index(current, 0));
}

// Does nothing during a job or a batch. m_list returns where the moved rows now stand, and that
// becomes the selection.
void TMainForm::UpBtnClick()
{
    if (m_running || m_adding)
        return;
    const TEntryList::TSelection s = m_list->MoveUp(SelectedRows());
    SelectRows(s.Rows, s.Current);
}

void TMainForm::DownBtnClick()
{
    if (m_running || m_adding)
        return;
    const TEntryList::TSelection s = m_list->MoveDown(SelectedRows());
    SelectRows(s.Rows, s.Current);
}

// Removes the selected rows and moves the current row to the one now at the first removed
// position, or to the last row when that position is past the end.
void TMainForm::RemoveBtnClick()
{
    if (m_running || m_adding)
        return;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const int first = rows.first();
    // When the list refuses the removal, selection and labels stay unchanged.
    if (!m_list->Remove(rows))
        return;
    // The row that took the place of the first removed one becomes current.
    if (m_list->Count() > 0) {
        // With six rows and rows 4 and 5 removed, four rows remain, so min(4, 3) makes row 3
        // current.
        const int current = std::min(first, m_list->Count() - 1);
        SelectRows({ current }, current);
    }
    // The track combo is refreshed for the new current row, or cleared when the list is empty.
    FileListClick();
    m_fileCountLabel->setText(m_list->FileCountText());
}

// Asks before clearing, and only when the list has rows and nothing is running.
void TMainForm::RemoveAllBtnClick()
{
    if (m_running || m_adding || m_list->Count() == 0)
        return;
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Remove All"),
        QStringLiteral("Remove all from list?"), QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("RemoveAllQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    connect(box, &QMessageBox::finished, this, [this, box] {
        // The state is checked again on the answer, because the box is not modal and a job or
        // batch may have started while it was open.
        if (box->clickedButton() != box->button(QMessageBox::Yes) || m_running || m_adding)
            return;
        if (m_list->Clear()) {
            m_audioTrackList->clear();
            m_fileCountLabel->setText(m_list->FileCountText());
        }
    });
    box->open();
}

void TMainForm::SelectAll1Click()
{
    // Only on the list page, so Ctrl+A during a job does not select rows in the hidden list.
    if (m_converterStack->currentIndex() == ListPage)
        m_fileList->selectAll();
}

// Opens the folder of one selected file: the current row if it is selected, otherwise the first
// selected row. With nothing selected, row is -1 and IsValidRow stops it.
void TMainForm::OpenDirectory1Click()
{
    const QModelIndex current = m_fileList->currentIndex();
    const QList<int> rows = SelectedRows();
    const int row = current.isValid() && rows.contains(current.row()) ? current.row()
        : rows.isEmpty()                                              ? -1
                                                                      : rows.first();
    if (!m_list->IsValidRow(row))
        return;
    OpenContainingFolder(m_list->Entry(row).SourcePath);
}

// Sorting by a header click is refused while rows are being added or a job runs.
void TMainForm::FileListColumnClick(int column)
{
    if (m_running || m_adding)
        return;
    m_list->ColumnClick(column);
}

// The combo is always cleared first, so a current row that is not selected leaves it empty.
void TMainForm::FileListClick()
{
    m_audioTrackList->clear();
    const QModelIndex current = m_fileList->currentIndex();
    if (!current.isValid() || !m_fileList->selectionModel()->isRowSelected(current.row(), {}))
        return;
    // The list supplies the track items and which one is chosen for that row.
    const TEntryList::TTrackChoice choice = m_list->TrackList(current.row());
    m_audioTrackList->addItems(choice.Items);
    m_audioTrackList->setCurrentIndex(choice.Current);
}

// Passes the user's choice of track to the current row. An empty combo means there is no row to
// apply it to.
void TMainForm::AudioTrackListChange(int item)
{
    const QModelIndex current = m_fileList->currentIndex();
    if (!current.isValid() || m_audioTrackList->count() == 0)
        return;
    m_list->ChooseTrack(current.row(), item);
}

void TMainForm::FileListContextMenu(const QPoint& pos)
{
    // Only a job blocks the menu. During a batch it opens, but UpdateCommandStates has disabled
    // its items.
    if (m_running)
        return;
    m_listMenu->popup(m_fileList->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------------------------------------
// Adding files

void TMainForm::AddFiles1Click()
{
    if (m_running || m_adding)
        return;
    // The dialog starts in the intake's last folder and uses the Add dialog filter with both
    // letter cases.
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Add Files"), m_intake->LastFolder(), qtDialogFilter(OpenDialogFilter()));
    if (!files.isEmpty())
        AddFiles(files);
}

void TMainForm::AddFolder1Click()
{
    if (m_running || m_adding)
        return;
    const QString folder
        = QFileDialog::getExistingDirectory(this, QStringLiteral("Add Folder"), m_intake->LastFolder());
    if (!folder.isEmpty())
        AddFolder(folder);
}

void TMainForm::AddFolderTree1Click()
{
    if (m_running || m_adding)
        return;
    const QString folder
        = QFileDialog::getExistingDirectory(this, QStringLiteral("Add Folder Tree"), m_intake->LastFolder());
    if (!folder.isEmpty())
        AddFolderTree(folder);
}

// The four ways of adding all go through m_intake, which reports a batch by BatchStarted and
// BatchFinished.
void TMainForm::AddFiles(const QStringList& paths) { m_intake->AddFiles(paths); }
void TMainForm::AddFolder(const QString& folder) { m_intake->AddFolder(folder); }
void TMainForm::AddFolderTree(const QString& folder) { m_intake->AddFolderTree(folder); }
void TMainForm::DropItems(const QStringList& items) { m_intake->DropItems(items); }

// Marks the window as adding, disables list commands and starts the 250 ms timer that may open the
// progress window.
void TMainForm::BatchStarted()
{
    m_adding = true;
    m_progressForm->SetCurrentFile(QString());
    m_progressForm->SetAbortEnabled(true);
    // Rows arrive one by one; the list paints them when the batch is over.
    m_fileList->setUpdatesEnabled(false);
    UpdateCommandStates();
    m_progressDelay.start();
}

// Undoes BatchStarted in reverse, then either finishes a pending close or tells the user which
// files could not be added.
void TMainForm::BatchFinished(int)
{
    m_adding = false;
    m_progressDelay.stop();
    m_fileList->setUpdatesEnabled(true);
    if (m_progressForm->isVisible())
        m_progressForm->hide();
    m_fileCountLabel->setText(m_list->FileCountText());
    UpdateCommandStates();
    if (m_closeAfterBatch) {
        m_closeAfterBatch = false;
        // Queued so that close() runs after the intake's signal has returned. closeEvent then
        // finds m_adding false.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    raise();
    activateWindow();
    // Names the program cannot hand on unchanged are not dropped silently: the user is told
    // which files to rename.
    const QStringList unreadable = m_intake->LastUnreadableNames();
    if (!unreadable.isEmpty()) {
        // At most 20 names are listed. With 25 the box lists 20 and ends "... and 5 more (see the
        // log)".
        constexpr qsizetype kShown = 20;
        QString text = QStringLiteral("These files were not added because their names are not valid "
                                      "UTF-8; rename them:\n\n")
            + QStringList(unreadable.mid(0, kShown)).join(QLatin1Char('\n'));
        if (unreadable.size() > kShown)
            text += QStringLiteral("\n... and %1 more (see the log)").arg(unreadable.size() - kShown);
        auto* box = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Files not added"), text, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("UnreadableNames"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Plain text, so file names are shown as they are and not read as markup.
        box->setTextFormat(Qt::PlainText);
        box->open();
    }
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags are ignored during a job or a batch, and when they carry no URLs.
    if (m_running || m_adding || !event->mimeData()->hasUrls())
        return;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void TMainForm::dropEvent(QDropEvent* event)
{
    if (m_running || m_adding)
        return;
    QStringList items;
    // Only local files are kept. A drop of web links alone leaves items empty and is not accepted.
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile())
            items << u.toLocalFile();
    if (items.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has returned to the source program.
    QTimer::singleShot(0, this, [this, items] { DropItems(items); });
}

// ---------------------------------------------------------------------------------------------
// Method, codec, presets, output folder

void TMainForm::AudioMethodListChange()
{
    // With Copy chosen, the codec, preset, filter and summary controls are disabled. Their
    // handlers check the buttons' enabled state, so the menu actions do nothing as well.
    const bool notCopy = m_audioMethodList->currentIndex() != int(AudioMethod::Copy);
    for (QWidget* w : std::initializer_list<QWidget*> { m_codecSettingsBtn, m_audioCodecList, m_nextCodecBtn,
             m_prevCodecBtn, m_audioEffectsBtn, m_summaryLabel, m_profilesList })
        w->setEnabled(notCopy);
    UpdateCodecInfo();
}

void TMainForm::AudioCodecListChange()
{
    // When no encoder is found for the current item, as with an empty list, the previous
    // m_selectedEncoder stays and keeps the target.
    if (const auto e = encoderForCodecItem(m_audioCodecList->currentIndex()))
        m_selectedEncoder = *e;
    UpdateCodecInfo();
}

void TMainForm::NextCodecBtnClick()
{
    const int i = m_audioCodecList->currentIndex();
    // At the last item nothing happens. From an empty combo (-1) the next item is 0.
    if (i + 1 < m_audioCodecList->count()) {
        m_audioCodecList->setCurrentIndex(i + 1);
        AudioCodecListChange();
    }
}

void TMainForm::PrevCodecBtnClick()
{
    const int i = m_audioCodecList->currentIndex();
    // At item 0 or with no item chosen (-1), nothing happens.
    if (i > 0) {
        m_audioCodecList->setCurrentIndex(i - 1);
        AudioCodecListChange();
    }
}

void TMainForm::ProfilesListChange(int item)
{
    // A preset index outside the loaded list is ignored.
    if (item < 0 || item >= m_presets.size())
        return;
    QStringList corrections;
    // ApplyPreset writes the preset into m_settings.Codec and returns the codec item to show, and
    // any corrections it makes are logged.
    const int codec = ApplyPreset(m_presets[item], m_settings.Codec, &corrections);
    for (const QString& c : corrections)
        WriteLog(LogMain, c);
    // The returned codec may match no list item, which leaves the combo empty. BaseJobRequest
    // covers that case.
    m_audioCodecList->setCurrentIndex(codec);
    AudioCodecListChange();
}

// Any item other than 1 shows the presets page.
void TMainForm::ModeSelectionListChange(int item) { m_encodeModePages->setCurrentIndex(item == 1 ? 1 : 0); }

void TMainForm::SameAsSourceBtnClick()
{
    // The output folder can be typed in only when outputs do not go beside their sources and no
    // job is running.
    m_directoryEdit->setEnabled(!m_sameAsSourceBtn->isChecked() && !m_running);
}

void TMainForm::SelectDirBtnClick()
{
    const QString current = m_directoryEdit->text();
    // The dialog opens in the folder currently typed, if it exists.
    const QString start = QDir(current).exists() ? current : QString();
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Output folder"), start);
    if (!folder.isEmpty())
        m_directoryEdit->setText(QDir::toNativeSeparators(folder));
}

void TMainForm::OutputBtnClick()
{
    const QString folder = m_directoryEdit->text();
    if (!folder.isEmpty() && QDir(folder).exists()) {
        // Opening goes through m_actions, which is the system's actions or the ones the caller
        // supplied.
        m_actions->openFolder(folder);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"),
        QStringLiteral("Cannot open output folder because it does not exist!"), QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("ErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMainForm::PostEncodeListChange(int item)
{
    // The same choice is stored under both keys, so the main combo and the settings window stay in
    // step.
    m_settings.Main.PostEncodeList = item;
    m_settings.Program.PostEncode2List = item;
}

void TMainForm::UpdateCodecInfo()
{
    // The method, the function tab, the codec settings and the chosen encoder decide the text.
    // With no text returned, the label keeps what it showed before.
    const std::optional<QString> text = ::UpdateCodecInfo(m_audioMethodList->currentIndex(),
        m_functionPages->currentIndex(), m_settings.Codec, m_selectedEncoder);
    if (text)
        m_summaryLabel->setText(*text);
}

void TMainForm::OpenBrandingLink(const QString& address)
{
    // Links that fail IsWebLink are never opened, even if the action could be triggered.
    if (!IsWebLink(address))
        return;
    // The busy cursor lasts only as long as the openUrl call.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QDesktopServices::openUrl(QUrl(address.trimmed()));
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------
// State

void TMainForm::SetRunning(bool running)
{
    m_running = running;
    m_directoryEdit->setEnabled(!running && !m_sameAsSourceBtn->isChecked());
    m_sameAsSourceBtn->setEnabled(!running);
    m_selectDirBtn->setEnabled(!running);
    // Running shows the progress page and idle shows the list page.
    m_converterStack->setCurrentIndex(running ? ProgressPage : ListPage);
    // Disabling each menu's own action greys out the whole menu. Start and Stop keep their keys
    // because they were added to the window itself.
    for (QMenu* m : { m_fileMenu, m_editMenu, m_settingsMenu, m_helpMenu })
        m->menuAction()->setEnabled(!running);
    setAcceptDrops(!running);
    UpdateCommandStates();
    if (!running)
        ApplyInterfaceSettings();
}

// List commands are enabled only when no job, batch or rip is active.
void TMainForm::UpdateCommandStates()
{
    const bool listFree = !m_running && !m_adding && !m_ripping;
    for (QAction* a : { m_addFiles1, m_addFolder1, m_addFolderTree1, m_up1, m_down1, m_remove1, m_removeAll1,
             m_selectAll1, m_remove2, m_clear1, m_s1, m_openDirectory1 })
        a->setEnabled(listFree);
    for (QAction* a : m_addActions)
        a->setEnabled(listFree);
    for (QToolButton* b : { m_addBtn, m_upBtn, m_downBtn, m_removeBtn, m_removeAllBtn })
        b->setEnabled(listFree);
    m_startAction->setEnabled(listFree);
    // Stop is enabled for the whole job. JobPhaseChanged disables it again once the job is
    // stopping.
    m_stopAction->setEnabled(m_running);
    UpdateToolCommandStates(listFree);
    // Trimming is on unless "Don't use trimming" is checked.
    const bool trim = listFree && !m_settings.Program.DontTrimBtn;
    m_trimBtn->setEnabled(trim);
    m_t1->setEnabled(trim);
}

void TMainForm::ShowBalloon(const QString& title, const QString& text, bool information)
{
    if (m_tray) {
        m_tray->show();
        // The message lasts 5 seconds and the tray icon is hidden 10 seconds after showing it.
        m_tray->showMessage(
            title, text, information ? QSystemTrayIcon::Information : QSystemTrayIcon::Critical, 5000);
        QTimer::singleShot(10000, m_tray, &QSystemTrayIcon::hide);
        return;
    }
    // Without a tray the status bar says it, on one line, until the next message.
    QString line = text;
    // "\n\r" pairs become one space before single breaks do. "Done\n\rAll files" gives "Done All
    // files", and simplified() folds runs of spaces.
    line.replace(QStringLiteral("\n\r"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    statusBar()->showMessage(line.simplified());
}

// ---------------------------------------------------------------------------------------------
// Settings windows

void TMainForm::SettingsBtnClick(int page)
{
    if (m_settingsForm->isVisible()) {
        m_settingsForm->raise();
        return;
    }
    m_settingsForm->Load(m_settings.Program);
    m_settingsForm->ShowPage(page);
}

void TMainForm::CodecSettingsBtnClick()
{
    // A disabled button, as with Copy, blocks the menu action as well. A window already open is
    // neither reloaded nor raised.
    if (!m_codecSettingsBtn->isEnabled() || m_codecForm->isVisible())
        return;
    // Loaded fresh each time, then opened for the current codec item and the chosen encoder.
    m_codecForm->Load(m_settings.Codec, m_settings.Custom);
    m_codecForm->OpenFor(m_audioCodecList->currentIndex(), m_selectedEncoder);
}

void TMainForm::AudioEffectsBtnClick()
{
    if (!m_audioEffectsBtn->isEnabled())
        return;
    // Reloaded only when the window is hidden, so edits not yet applied in an open window are
    // kept.
    if (!m_filtersForm->isVisible())
        m_filtersForm->Load(m_settings.Effects);
    m_filtersForm->show();
    m_filtersForm->raise();
    m_filtersForm->activateWindow();
}

// An error of None does nothing. Any other is logged and shown in a box that does not block.
void TMainForm::ReportSaveError(const QString& what, IniFileError error)
{
    if (error == IniFileError::None)
        return;
    const QString text = QStringLiteral("Cannot save the %1 to %2: %3")
                             .arg(what, settingsIniPath(m_env.DataFolder), iniFileErrorText(error));
    WriteLog(LogMain, text);
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SaveError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TMainForm::SettingsFormClosed()
{
    // The settings window's values replace the program settings, and the post-encode choice is
    // copied back into the main state and combo.
    m_settings.Program = m_settingsForm->Values();
    m_settings.Main.PostEncodeList = m_settings.Program.PostEncode2List;
    m_postEncodeList->setCurrentIndex(m_settings.Program.PostEncode2List);
    // The save happens before the settings are applied. A failed save is reported, but the new
    // values are used anyway.
    ReportSaveError(QStringLiteral("settings"), SaveProgramSettings(m_env.DataFolder, m_settings.Program));
    RefreshIntakeContext();
    ApplyInterfaceSettings();
    UpdateCommandStates();
    // The updater gets the update base address again, since the update URL may have changed.
    m_updaterForm->SetUpdateBase(UpdateBase());
    raise();
    activateWindow();
}

void TMainForm::CodecSettingsFormClosed()
{
    // The codec and custom options are taken from the codec window, and each is saved to its own
    // file.
    m_settings.Codec = m_codecForm->Values();
    m_settings.Custom = m_codecForm->Custom();
    ReportSaveError(QStringLiteral("codec settings"), SaveCodecSettings(m_env.DataFolder, m_settings.Codec));
    // A failed save of the custom options is only logged. The codec settings file gets an error
    // box.
    if (const IniFileError e = SaveCustomOptions(m_env.DataFolder, m_settings.Custom);
        e != IniFileError::None) {
        const QString text = QStringLiteral("Cannot save the custom options to %1: %2")
                                 .arg(customIniPath(m_env.DataFolder), iniFileErrorText(e));
        WriteLog(LogMain, text);
    }
    UpdateCodecInfo();
    raise();
    activateWindow();
}

void TMainForm::FiltersFormClosed()
{
    m_settings.Effects = m_filtersForm->Values();
    ReportSaveError(
        QStringLiteral("effects settings"), SaveEffectsSettings(m_env.DataFolder, m_settings.Effects));
    // The button mark follows the new enabled state of the filters.
    UpdateFiltersButton();
}

void TMainForm::UpdateFiltersButton()
{
    const bool on = m_settings.Effects.EnableBtn;
    m_audioEffectsBtn->setIcon(
        on ? StateMark(QColor(0x2e, 0xa0, 0x43)) : StateMark(QColor(0x9a, 0x9a, 0x9a)));
    m_audioEffectsBtn->setToolTip(on ? QStringLiteral("Audio Effects/Filters are enabled")
                                     : QStringLiteral("Audio Effects/Filters are disabled"));
}

// ---------------------------------------------------------------------------------------------
// Jobs

namespace {

/// The post-encode actions of the window: saving and closing are the window's own; opening a
/// folder and ending the session go to the system's actions (which tests replace).
class TWindowPostEncodeActions : public IPostEncodeActions {
public:
    TWindowPostEncodeActions(TMainForm* window, IPostEncodeActions* system)
        : m_window(window)
        , m_system(system)
    {
    }
    void saveMainWindowState() override { m_window->SaveMainWindowState(); }
    void closeApplication() override { QTimer::singleShot(0, m_window, &QWidget::close); }
    void openFolder(const QString& folder) override { m_system->openFolder(folder); }
    void shutdown() override { m_system->shutdown(); }
    void restart() override { m_system->restart(); }
    void logOff() override { m_system->logOff(); }

private:
    TMainForm* m_window;
    IPostEncodeActions* m_system;
};

// Rebuilds the summary tree from the nodes. A recursive std::function is used because a lambda
// cannot call itself by name.
void fillSummary(QTreeWidget* view, const QList<SummaryNode>& nodes)
{
    view->clear();
    std::function<void(QTreeWidgetItem*, const SummaryNode&)> add
        = [&](QTreeWidgetItem* parent, const SummaryNode& n) {
              auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(view);
              item->setText(0, n.Text);
              for (const SummaryNode& c : n.Children)
                  add(item, c);
              // Expanded after its children are added, since an item with no children has nothing
              // to expand.
              item->setExpanded(n.Expanded);
          };
    for (const SummaryNode& n : nodes)
        add(nullptr, n);
    // The first top-level item becomes current, so the view opens at the top.
    if (view->topLevelItemCount() > 0)
        view->setCurrentItem(view->topLevelItem(0));
}

} // namespace

void TMainForm::CreateJob()
{
    // The job gets the window's post-encode actions, which the window owns in m_jobActions. They
    // pass folder opening and session actions to m_actions.
    m_jobActions = std::make_unique<TWindowPostEncodeActions>(this, m_actions);
    m_job = new TJob(m_env.Backends, m_jobActions.get(), this);
    // The progress list is shown through the same kind of proxy as the file list, keyed on
    // Qt::UserRole, with four coloured marks.
    auto* icons = new TStateIconProxy(Qt::UserRole,
        { StateMark(QColor(0x35, 0x84, 0xe4)), StateMark(QColor(0x35, 0x84, 0xe4)),
            StateMark(QColor(0x2e, 0xa0, 0x43)), StateMark(QColor(0xc0, 0x1c, 0x28)) },
        this);
    icons->setSourceModel(m_job->ProgressList());
    m_progressList->setModel(icons);
    m_progressList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_progressList->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_progressList->setColumnWidth(
        1, m_progressList->fontMetrics().horizontalAdvance(QStringLiteral("Done encoding 100%")) + 40);
    // Each new progress row is scrolled into view.
    connect(m_job->ProgressList(), &ProgressListModel::rowAdded, this,
        [this](int row) { m_progressList->scrollTo(m_progressList->model()->index(row, 0)); });

    connect(m_job, &TJob::phaseChanged, this, &TMainForm::JobPhaseChanged);
    connect(m_job, &TJob::planningProgress, this, [this](int position, int maximum) {
        // A negative maximum leaves the planning bar as it is.
        if (maximum < 0)
            return;
        // A maximum of at least 1 keeps the bar out of Qt's busy mode when nothing is planned yet.
        m_planningBar->setRange(0, std::max(1, maximum));
        m_planningBar->setValue(position);
    });
    connect(m_job, &TJob::totalProgress, this, [this](int position, int maximum, const QString& label) {
        m_totalProgressBar->setRange(0, std::max(1, maximum));
        // The value is clamped to the range. Position 7 with maximum 0 gives a range of 0 to 1 and
        // a value of 1.
        m_totalProgressBar->setValue(std::clamp(position, 0, std::max(1, maximum)));
        m_totalProgressLabel->setText(label);
    });
    connect(m_job, &TJob::captionChanged, this, &QWidget::setWindowTitle);
    connect(m_job, &TJob::mergeProgress, this, [this](int percent, const QString& caption) {
        // A negative percent hides the merge panel, and any other shows it with the caption and a
        // value clamped to 0 to 100.
        m_mergePanel->setVisible(percent >= 0);
        if (percent < 0)
            return;
        m_mergePanel->setTitle(caption);
        m_mergeProgressBar->setValue(std::clamp(percent, 0, 100));
    });
    connect(m_job, &TJob::clockChanged, m_timeEdit, &QLineEdit::setText);
    connect(m_job, &TJob::errorMessage, this, &TMainForm::ShowJobError);
    connect(m_job, &TJob::balloon, this, &TMainForm::ShowBalloon);
    connect(m_job, &TJob::question, this, &TMainForm::JobQuestionAsked);
    // When the job asks for the list to be cleared, the track combo and file count are reset only
    // if m_list actually cleared.
    connect(m_job, &TJob::clearListRequested, this, [this] {
        if (m_list->Clear()) {
            m_audioTrackList->clear();
            m_fileCountLabel->setText(m_list->FileCountText());
        }
    });
    connect(m_job, &TJob::finished, this, &TMainForm::JobFinished);
    // Start and Stop are connected here, since the job they act on exists only from this point.
    connect(m_startAction, &QAction::triggered, this, &TMainForm::StartBtnClick);
    connect(m_stopAction, &QAction::triggered, this, &TMainForm::StopBtnClick);
}

void TMainForm::StartBtnClick()
{
    // Refused while anything is busy, and while a tag-loss window from an earlier Start is still
    // open.
    if (m_running || m_adding || m_ripping || m_job->IsBusy() || m_tagLossForm)
        return;
    JobRequest r = BaseJobRequest();
    r.Entries = m_list->Entries();
    // A merge needs at least one file, since the save dialog below starts in the first entry's
    // folder.
    if (r.Settings.Main.AudioMethodList == int(AudioMethod::Merge) && r.Entries.isEmpty()) {
        ShowJobError(QStringLiteral("Add files first!"), QStringLiteral("Error"));
        return;
    }
    // Nothing else happens when a needed program is missing. The user has already been shown why.
    if (!RefuseForMissingPrograms(r))
        return;
    if (r.Settings.Main.AudioMethodList == int(AudioMethod::Merge)) {
        const auto item = codecListItem(r.Settings.Main.AudioCodecList);
        const QString listText = item ? QString::fromLatin1(item->ListText) : QString();
        // "[Lossy] [*.mp3] Lame": the pattern between the second pair of brackets.
        const QString pattern = listText.section(u'[', 2, 2).section(u']', 0, 0);
        // With same-as-source checked, the save dialog opens in the first file's folder, otherwise
        // in the output folder.
        const QString start = m_sameAsSourceBtn->isChecked()
            ? QFileInfo(r.Entries.first().SourcePath).absolutePath()
            : m_directoryEdit->text();
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Merged file"), start,
            pattern.isEmpty() ? QString() : QStringLiteral("%1 (%1)").arg(pattern));
        // Cancelling the dialog cancels the start.
        if (path.isEmpty())
            return;
        r.MergeOutput = path;
    }
    // Before anything runs: the tags and pictures the outputs will not carry, for the user to
    // confirm. The window is opened, not executed; its end starts the job or leaves it.
    if (m_settings.Program.TagLossPreviewBtn) {
        // Only when the preview is turned on and something would actually be lost does the window
        // appear. Otherwise the job starts at once.
        const QList<TagLoss> losses = TagLossFor(r.Entries, ConversionSettings::fromAll(r.Settings));
        if (!losses.isEmpty()) {
            auto* form = new TTagLossForm(losses, this);
            form->setAttribute(Qt::WA_DeleteOnClose);
            m_tagLossForm = form;
            // The request moves into the lambda, which is mutable so that the request can move
            // again into StartJob. "Don't show again" is saved whether the user accepts or not.
            connect(form, &QDialog::finished, this, [this, form, r = std::move(r)](int result) mutable {
                if (form->DontShowAgain()) {
                    m_settings.Program.TagLossPreviewBtn = false;
                    ReportSaveError(QStringLiteral("settings"),
                        SaveProgramSettings(m_env.DataFolder, m_settings.Program));
                }
                if (result == QDialog::Accepted)
                    StartJob(std::move(r));
            });
            form->open();
            return;
        }
    }
    StartJob(std::move(r));
}

// The summary is built for the progress page before the job starts. m_reportInfo is replaced only
// when Start succeeds, so a refused start keeps the previous job's report.
void TMainForm::StartJob(JobRequest r)
{
    m_summary = BuildSettingsSummary(r.Settings, *encoderForCodecItem(r.Settings.Main.AudioCodecList));
    JobReportInfo info;
    info.Settings = r.Settings;
    info.Started = QDateTime::currentDateTime();
    if (m_job->Start(std::move(r)))
        m_reportInfo = info;
}

bool TMainForm::RefuseForMissingPrograms(const JobRequest& r)
{
    // Refused before anything is encoded: without the renamer, for one, every output would be
    // deleted at the end of the job.
    const BackendPaths& backends = m_job->Backends();
    // Missing programs are worked out from the settings of this request and the job's backend
    // paths.
    const QList<Backend> missing = MissingJobPrograms(ConversionSettings::fromAll(r.Settings), backends);
    if (missing.isEmpty())
        return true;
    ShowJobError(QStringLiteral("The job cannot start: a program it needs is missing.\n\n")
            + MissingJobProgramsMessage(missing, backends),
        QStringLiteral("Error"));
    return false;
}

// Bundles the loaded settings with the window's current state, so unsaved choices on screen go
// into the job.
JobRequest TMainForm::BaseJobRequest() const
{
    JobRequest r;
    r.Settings = m_settings;
    r.Settings.Main = CurrentMainState();
    r.Settings.Program.PostEncode2List = r.Settings.Main.PostEncodeList;
    // A preset without a codec leaves the list empty but the target as it was.
    if (!codecListItem(r.Settings.Main.AudioCodecList))
        r.Settings.Main.AudioCodecList = codecItemForEncoder(m_selectedEncoder).value_or(6);
    r.ProgramFolder = m_env.ProgramFolder;
    r.ApplicationTitle = m_env.Title;
    return r;
}

void TMainForm::ShowJobError(const QString& text, const QString& title)
{
    // An empty title becomes "Error". The text is plain, so paths and messages are shown as they
    // are.
    auto* box = new QMessageBox(QMessageBox::Critical, title.isEmpty() ? QStringLiteral("Error") : title,
        text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("JobError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->open();
}

void TMainForm::StopBtnClick()
{
    // Only a busy job is asked to stop.
    if (m_job->IsBusy())
        m_job->Stop(true);
}

void TMainForm::JobPhaseChanged(JobPhase phase)
{
    // The intake is told a job is running in every phase except Idle.
    m_intake->SetJobRunning(phase != JobPhase::Idle);
    switch (phase) {
    case JobPhase::Idle:
        m_mergePanel->hide();
        SetRunning(false);
        // The job's captionChanged may have changed the title during the job, so the window title
        // goes back to the program's own.
        setWindowTitle(m_env.Title);
        break;
    case JobPhase::Planning:
        SetRunning(true);
        m_planningBar->setValue(0);
        // SetRunning has just shown the progress page, and this replaces it with the planning
        // page.
        m_converterStack->setCurrentIndex(PlanningPage);
        break;
    case JobPhase::Running:
    case JobPhase::Merging:
        // Only on first entry to the progress page is the summary filled and the state set. A move
        // from Running to Merging does not redo them.
        if (m_converterStack->currentIndex() != ProgressPage) {
            fillSummary(m_summaryView, m_summary);
            SetRunning(true);
        }
        break;
    case JobPhase::Stopping:
        // Stop is disabled once the job is stopping, so it cannot be requested twice.
        m_stopAction->setEnabled(false);
        break;
    }
}

void TMainForm::JobQuestionAsked(const JobQuestion& question)
{
    auto* box = new QMessageBox(
        QMessageBox::Question, question.Title, question.Text, QMessageBox::Yes | QMessageBox::No, this);
    box->setObjectName(QStringLiteral("JobQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No);
    // The reply is copied out of the question, so the lambda does not depend on the question
    // object once the box is open.
    auto reply = question.Reply;
    connect(box, &QMessageBox::finished, this, [this, box, reply] {
        // Closing the box any other way counts as No.
        const bool yes = box->clickedButton() == box->button(QMessageBox::Yes);
        if (!yes)
            m_closeAfterJob = false;
        if (reply)
            reply(yes);
    });
    box->open();
}

void TMainForm::SaveJobReport1Click()
{
    // The report is proposed as job-report.json in the output folder.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Job Report"),
        QDir(m_directoryEdit->text()).filePath(QStringLiteral("job-report.json")),
        QStringLiteral("JSON (*.json)"));
    if (path.isEmpty())
        return;
    QString why;
    // The last result and the settings and times recorded in m_reportInfo are written together. On
    // failure, the reason given is shown.
    if (!WriteJobReport(path, m_job->LastResult(), m_reportInfo, &why))
        ShowJobError(why, QStringLiteral("Error"));
}

void TMainForm::JobFinished(const JobResult& result)
{
    // The end time completes m_reportInfo, and only from now can the report be saved.
    m_reportInfo.Ended = QDateTime::currentDateTime();
    m_saveJobReport1->setEnabled(true);
    // The sound plays only for a job that ran through to its end with something planned.
    if (!result.stopped && !result.nothingPlanned)
        PlayDoneSound();
    if (m_closeAfterJob) {
        m_closeAfterJob = false;
        // Queued, so close() runs after the job's finished signal has returned and IsBusy no
        // longer holds the close back.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// ---------------------------------------------------------------------------------------------
// Player, trimmer, update check

void TMainForm::SetUrlOpener(TUrlOpener opener)
{
    // Stored for the startup update check, which FormShow creates, and passed on to the player bar
    // and the updater.
    m_openUrl = opener;
    m_playerBar->SetUrlOpener(opener);
    m_updaterForm->SetUrlOpener(opener);
}

void TMainForm::TrimBtnClick()
{
    // The button's enabled state also gates the menu action, so "Don't use trimming" blocks both.
    if (!m_trimBtn->isEnabled())
        return;
    const QModelIndex current = m_fileList->currentIndex();
    // Opens only for a current row that is also selected.
    if (current.isValid() && m_fileList->selectionModel()->isRowSelected(current.row(), {}))
        m_trimmerForm->OpenFor(current.row());
}

void TMainForm::UpdateBtnClick()
{
    // An updater window already open is left as it is.
    if (!m_updaterForm->isVisible())
        m_updaterForm->FormShow();
}

QString TMainForm::UpdateBase() const
{
    // Built from the update URL setting and the homepage link.
    return UpdateBaseAddress(m_settings.Program.UpdateUrl, m_env.Branding.HelpHomePageLink);
}

void TMainForm::PlayDoneSound()
{
    const QString sound = QDir(m_env.ProgramFolder).filePath(QStringLiteral("done.wav"));
    // Nothing plays when sounds are turned off or done.wav is not a file in the program folder.
    if (!m_settings.Program.PlayWavBtn || !QFileInfo(sound).isFile())
        return;
    // A player of its own, so the sound never takes over the list's playback.
    if (!m_donePlayer)
        m_donePlayer = new TPlayer(m_env.PlayerOptions, this);
    // The second player is created once, on first use, and plays at full volume from the start of
    // the file.
    m_donePlayer->SetVolume(100);
    m_donePlayer->Play(sound, 0, 0);
}
