#pragma once

#include "appenvironment.h"
#include "core/commontypes.h"
#include "core/fileentry.h"
#include "core/presets.h"
#include "core/settingsstore.h"
#include "core/settingssummary.h"
#include "engine/jobreport.h"
#include "urlopener.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

class IPostEncodeActions;
class QAction;
class TJob;
struct JobQuestion;
struct JobResult;
enum class JobPhase;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QToolBar;
class QTreeView;
class QToolButton;
class QTreeWidget;
class TCodecSettingsForm;
class TEntryList;
class TFiltersForm;
class TSettingsForm;
class TFormStore;
class TIntakeBatch;
class TProgressForm;
class TAboutForm;
class TComponentsForm;
class TInfoForm;
class TLogForm;
class TMergeTagForm;
class TTagEditorForm;
class TAlbumLookup;
struct TMbRelease;
class TTagForm;
class TPlayer;
class TRipForm;
struct JobRequest;
struct TTrackInfo;
class TPlayerBar;
class TStartupUpdateCheck;
class TTrimmerForm;
class TUpdaterForm;

/// The main window: the file list and its commands, the add commands and their progress window,
/// the method, codec and preset choice, the output folder, and a job's progress. It holds the
/// settings the program runs with and hands a copy of them to every job; it holds no job logic.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    /// actions: the post-encode actions (tests pass their own); null uses the system's.
    explicit TMainForm(TAppEnvironment env, IPostEncodeActions* actions = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    /// Paths handed over by a later start: the window comes to the front and the paths wait
    /// while a batch or a job runs.
    void AcceptHandOver(const QStringList& paths);

    [[nodiscard]] const TAppEnvironment& Environment() const { return m_env; }
    [[nodiscard]] const AllSettings& Settings() const { return m_settings; }
    [[nodiscard]] TEntryList* EntryList() const { return m_list; }
    [[nodiscard]] TIntakeBatch* Intake() const { return m_intake; }
    /// The window's one job.
    [[nodiscard]] TJob* Job() const { return m_job; }
    [[nodiscard]] const QList<TPreset>& Presets() const { return m_presets; }
    /// True while an adding batch runs.
    [[nodiscard]] bool IsAdding() const { return m_adding; }
    [[nodiscard]] TSettingsForm* SettingsForm() const { return m_settingsForm; }
    [[nodiscard]] TCodecSettingsForm* CodecSettingsForm() const { return m_codecForm; }
    [[nodiscard]] TFiltersForm* FiltersForm() const { return m_filtersForm; }
    [[nodiscard]] TPlayerBar* PlayerBar() const { return m_playerBar; }
    [[nodiscard]] TTrimmerForm* TrimmerForm() const { return m_trimmerForm; }
    [[nodiscard]] TUpdaterForm* UpdaterForm() const { return m_updaterForm; }
    /// The second player, which plays "done.wav" at the end of a job (null until then).
    [[nodiscard]] TPlayer* DoneSoundPlayer() const { return m_donePlayer; }
    /// The silent check of the first showing (null when it did not start).
    [[nodiscard]] TStartupUpdateCheck* StartupUpdateCheck() const { return m_startupCheck; }
    /// The "CD Ripper" page.
    [[nodiscard]] TRipForm* RipForm() const { return m_ripForm; }
    /// What hands files and web pages to the desktop (the player, the update windows).
    void SetUrlOpener(TUrlOpener opener);

    /// The main window's state as its controls show it (what SaveMainWindowState writes).
    [[nodiscard]] MainState CurrentMainState() const;
    /// Writes the main window's state to settings.ini (end of a job, closing).
    void SaveMainWindowState();

    /// The "Add Files" command without its dialog (the dialog's chosen files).
    void AddFiles(const QStringList& paths);
    void AddFolder(const QString& folder);
    void AddFolderTree(const QString& folder);
    void DropItems(const QStringList& items);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Building the window.
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    QWidget* CreateListPage();
    QWidget* CreateProgressPanel();
    QWidget* CreatePlanningPanel();
    QWidget* CreateSettingsArea();
    void LoadIcons();

    // Start-up and shutdown.
    void FormShow();
    void CheckTempFolder();
    void ApplyMainState(const MainState& state);
    void ApplyInterfaceSettings();
    void RefreshIntakeContext();

    // File list.
    QList<int> SelectedRows() const;
    void SelectRows(const QList<int>& rows, int current);
    void UpBtnClick();
    void DownBtnClick();
    void RemoveBtnClick();
    void RemoveAllBtnClick();
    void SelectAll1Click();
    void OpenDirectory1Click();
    void FileListColumnClick(int column);
    void FileListClick();
    void AudioTrackListChange(int item);
    void FileListContextMenu(const QPoint& pos);

    // Adding files.
    void AddFiles1Click();
    void AddFolder1Click();
    void AddFolderTree1Click();
    void BatchStarted();
    void BatchFinished(int added);

    // Method, codec, presets, output folder.
    void AudioMethodListChange();
    void AudioCodecListChange();
    void NextCodecBtnClick();
    void PrevCodecBtnClick();
    void ProfilesListChange(int item);
    void ModeSelectionListChange(int item);
    void SameAsSourceBtnClick();
    void SelectDirBtnClick();
    void OutputBtnClick();
    void PostEncodeListChange(int item);
    void UpdateCodecInfo();

    // Help links.
    void OpenBrandingLink(const QString& address);

    // Player, trimmer, update check.
    void TrimBtnClick();
    void UpdateBtnClick();
    void PlayDoneSound();
    [[nodiscard]] QString UpdateBase() const;

    // Settings windows.
    void SettingsBtnClick(int page = -1);
    void CodecSettingsBtnClick();
    void AudioEffectsBtnClick();
    void SettingsFormClosed();
    void CodecSettingsFormClosed();
    void FiltersFormClosed();
    void UpdateFiltersButton();
    void ReportSaveError(const QString& what, IniFileError error);

    // Tag, information, log, about and components windows (mainformtools.cpp).
    void CreateToolCommands();
    void CreateToolActions();
    void AddToolMenuItems();
    void AddToolButtons();
    void AddLog2Button();
    void CreateToolWindows();
    void UpdateToolCommandStates(bool listFree);
    void ApplyToolWindowsOnTop(bool onTop);
    int FocusedSelectedRow() const;
    void E2Click();
    void E3Click();
    void E5Click();
    // "Look up album" (mainformalbum.cpp).
    void CreateAlbumLookup();
    void LookUpAlbumClick();
    void AlbumLookupChoose(const QString& album, const QList<TMbRelease>& releases);
    void AlbumLookupFinished();
    void InfoBtnClick();
    void LogsBtnClick();
    void C2Click();
    void SeeLogtxt1Click();
    void AboutBtnClick();
    void C1Click();
    void DownloadNeroAACTools1Click();

    // The CD ripper page (mainformrip.cpp).
    void CreateRipPage();
    void FunctionPagesChange(int page);
    void RippingChanged(bool ripping);
    bool StartRipEncoding(const QList<TTrackInfo>& tracks, const QList<int>& rows);

    // Jobs.
    void CreateJob();
    /// A job request with the settings as the window shows them now.
    [[nodiscard]] JobRequest BaseJobRequest() const;
    /// False, after a message box naming them, when a program the job needs is missing.
    bool RefuseForMissingPrograms(const JobRequest& r);
    void StartBtnClick();
    /// Starts the job of a request that Start (and the tag-loss preview) let through.
    void StartJob(JobRequest r);
    void StopBtnClick();
    void ShowJobError(const QString& text, const QString& title);
    void JobPhaseChanged(JobPhase phase);
    void JobQuestionAsked(const JobQuestion& question);
    void JobFinished(const JobResult& result);
    void SaveJobReport1Click();

    // State.
    void SetRunning(bool running);
    void UpdateCommandStates();
    void ShowBalloon(const QString& title, const QString& text, bool information);

    TAppEnvironment m_env;
    AllSettings m_settings;
    QStringList m_corrections;
    QList<TPreset> m_presets;
    std::unique_ptr<IPostEncodeActions> m_ownActions;
    IPostEncodeActions* m_actions = nullptr;
    std::unique_ptr<IPostEncodeActions> m_jobActions;
    TJob* m_job = nullptr;
    QList<SummaryNode> m_summary; ///< the settings summary of the job being started
    bool m_closeAfterJob = false;
    TFormStore* m_formStore = nullptr;
    TEntryList* m_list = nullptr;
    TIntakeBatch* m_intake = nullptr;
    TProgressForm* m_progressForm = nullptr;
    TSettingsForm* m_settingsForm = nullptr;
    TCodecSettingsForm* m_codecForm = nullptr;
    TFiltersForm* m_filtersForm = nullptr;
    QTimer m_progressDelay;
    QSystemTrayIcon* m_tray = nullptr;
    TUrlOpener m_openUrl = DesktopUrlOpener();
    TPlayer* m_player = nullptr;
    TPlayer* m_donePlayer = nullptr;
    TPlayerBar* m_playerBar = nullptr;
    TTrimmerForm* m_trimmerForm = nullptr;
    TUpdaterForm* m_updaterForm = nullptr;
    TStartupUpdateCheck* m_startupCheck = nullptr;

    bool m_firstShown = false;
    bool m_adding = false;
    bool m_running = false;
    bool m_closing = false; ///< a close waits for a batch or a job to end
    bool m_closeAfterBatch = false;
    /// The target of the codec list (SelectedEncoder).
    TEncoderType m_selectedEncoder = TEncoderType::etFFMpegAAC;

    // Menus and commands.
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_generalSettings1 = nullptr;
    QAction* m_codecOptions1 = nullptr;
    QAction* m_filters1 = nullptr;
    QToolButton* m_settingsBtn = nullptr;
    QMenu* m_addMenu = nullptr;
    QMenu* m_listMenu = nullptr;
    QAction* m_addFiles1 = nullptr;
    QAction* m_addFolder1 = nullptr;
    QAction* m_addFolderTree1 = nullptr;
    QAction* m_exit1 = nullptr;
    QAction* m_saveJobReport1 = nullptr;
    /// What the report of the last job says besides its outcomes.
    JobReportInfo m_reportInfo;
    /// The tag-loss preview while it is open; Start does nothing meanwhile.
    QPointer<QDialog> m_tagLossForm;
    QAction* m_up1 = nullptr;
    QAction* m_down1 = nullptr;
    QAction* m_remove1 = nullptr;
    QAction* m_removeAll1 = nullptr;
    QAction* m_selectAll1 = nullptr;
    QAction* m_remove2 = nullptr;
    QAction* m_clear1 = nullptr;
    QAction* m_s1 = nullptr;
    QAction* m_openDirectory1 = nullptr;
    QAction* m_play1 = nullptr;
    QAction* m_t1 = nullptr;
    QAction* m_checkUpdate1 = nullptr;
    QList<QAction*> m_addActions; ///< the add commands of the Add button and the list menus
    QAction* m_homepage1 = nullptr;
    QAction* m_moreFreeTools1 = nullptr;
    QAction* m_support1 = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_stopAction = nullptr;

    // Tool bar.
    QToolBar* m_toolBar = nullptr;
    QToolButton* m_addBtn = nullptr;
    QToolButton* m_upBtn = nullptr;
    QToolButton* m_downBtn = nullptr;
    QToolButton* m_removeBtn = nullptr;
    QToolButton* m_removeAllBtn = nullptr;
    QToolButton* m_trimBtn = nullptr;
    QToolButton* m_startBtn = nullptr;
    QToolButton* m_stopBtn = nullptr;

    // Pages.
    QTabWidget* m_functionPages = nullptr;
    QStackedWidget* m_converterStack = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_progressPanel = nullptr;
    QWidget* m_planningPanel = nullptr;

    // File list.
    QTreeView* m_fileList = nullptr;
    QComboBox* m_audioTrackList = nullptr;
    QLabel* m_fileCountLabel = nullptr;

    // Progress view.
    QTreeView* m_progressList = nullptr;
    QTreeWidget* m_summaryView = nullptr;
    QProgressBar* m_totalProgressBar = nullptr;
    QLabel* m_totalProgressLabel = nullptr;
    QLineEdit* m_timeEdit = nullptr;
    QToolButton* m_openOut2Btn = nullptr;
    QProgressBar* m_planningBar = nullptr;
    QGroupBox* m_mergePanel = nullptr;
    QProgressBar* m_mergeProgressBar = nullptr;

    // Method, codec, presets.
    QComboBox* m_audioMethodList = nullptr;
    QComboBox* m_modeSelectionList = nullptr;
    QStackedWidget* m_encodeModePages = nullptr;
    QComboBox* m_profilesList = nullptr;
    QComboBox* m_audioCodecList = nullptr;
    QToolButton* m_prevCodecBtn = nullptr;
    QToolButton* m_nextCodecBtn = nullptr;
    QPushButton* m_codecSettingsBtn = nullptr;
    QPushButton* m_audioEffectsBtn = nullptr;
    QLabel* m_summaryLabel = nullptr;

    // Output.
    QLineEdit* m_directoryEdit = nullptr;
    QPushButton* m_selectDirBtn = nullptr;
    QPushButton* m_outputBtn = nullptr;
    QCheckBox* m_sameAsSourceBtn = nullptr;
    QComboBox* m_postEncodeList = nullptr;

    // Tag, information, log, about and components windows and their commands.
    TTagEditorForm* m_tagEditorForm = nullptr;
    TTagForm* m_tagForm = nullptr;
    TMergeTagForm* m_mergeTagForm = nullptr;
    TInfoForm* m_infoForm = nullptr;
    TLogForm* m_logForm = nullptr;
    TAboutForm* m_aboutForm = nullptr;
    TComponentsForm* m_componentsForm = nullptr;
    bool m_componentsRead = false;
    QMenu* m_tagEditMenu = nullptr;
    QAction* m_e2 = nullptr;
    QAction* m_e3 = nullptr;
    QAction* m_e4 = nullptr;
    QAction* m_e5 = nullptr;
    QAction* m_info1 = nullptr;
    QAction* m_info2 = nullptr;
    QAction* m_logsOutput1 = nullptr;
    QAction* m_c2 = nullptr;
    QAction* m_seeLogtxt1 = nullptr;
    QAction* m_downloadNeroAACTools1 = nullptr;
    QAction* m_c1 = nullptr;
    QAction* m_about1 = nullptr;
    QToolButton* m_tagEditorBtn = nullptr;
    QToolButton* m_infoBtn = nullptr;
    QToolButton* m_logsBtn = nullptr;
    QToolButton* m_log2Btn = nullptr;
    QAction* m_lookUpAlbum1 = nullptr;
    QAction* m_lookUpAlbum2 = nullptr;
    TAlbumLookup* m_albumLookup = nullptr;
    /// The rows a running album lookup started from, with their entries then: a row is filled
    /// only when it still holds that entry.
    QList<QPair<int, TFileEntry>> m_albumLookupRows;

    // CD ripper page.
    TRipForm* m_ripForm = nullptr;
    bool m_ripping = false; ///< tracks are being ripped (the encoding job is not yet under way)

    int m_extraColumns = -1; ///< whether the extra columns show (-1 not yet applied)
};
