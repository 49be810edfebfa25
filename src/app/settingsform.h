#pragma once

#include "core/programsettings.h"
#include "settingsbinding.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;

/// The program settings window ("Settings [ESC to close]"), seven pages. It is shown
/// window-modal over the main window and hands its values back when it closes (closed());
/// the main window then stores them.
class TSettingsForm : public QDialog {
    Q_OBJECT
public:
    TSettingsForm(QString title, QString programFolder, QString dataFolder, QWidget* parent);

    /// Shows the values, opens the stored page (page 0 when it is out of range) and runs the
    /// enabling rules in their order.
    void Load(const ProgramSettings& values);
    /// The values as the controls show them, the page included.
    [[nodiscard]] ProgramSettings Values() const;

    /// Shows the window on a page (the CD ripper's "Options" opens page 5).
    void ShowPage(int page);
    /// The main window's post-encode list changed: the same item here.
    void SetPostEncode(int item);

    /// What "Register shell extension" writes, and where (for tests).
    [[nodiscard]] QString ShellEntryPath() const;

signals:
    void closed();
    /// Rules with an immediate effect on the main window.
    void postEncodeChanged(int item);
    void extraColumnsChanged(bool shown);
    void toolbarTextChanged(bool shown);

protected:
    void done(int result) override;

private:
    QWidget* CreateGeneralPage();
    QWidget* CreateEncodingPage();
    QWidget* CreateArtworkPage();
    QWidget* CreateReplayGainPage();
    QWidget* CreateFileAddingPage();
    QWidget* CreateCDRipperPage();
    QWidget* CreateInterfacePage();

    // Rules.
    void FolderStructBtnClick();
    void FolderStructListChange();
    void ArtworkBtnClick();
    void ArtworkListChange();
    void TagsBtnClick();
    void ResizeArtworkbtnClick();
    void ReplayGainBtnClick();
    void ReplayGainBarChange();
    void FileLenghtListChange();
    void SelectTmpBtnClick();
    void ShellRegisterBtnClick();
    void ShellUnregisterBtnClick();
    void SeeLogBtnClick();
    void HelpBtnClick();
    void ShowMessage(const QString& title, const QString& text, bool error);

    QString m_title;
    QString m_programFolder;
    QString m_dataFolder;
    ProgramSettings m_hidden; ///< the values without a control, kept as they were loaded
    QTabWidget* m_pages = nullptr;
    QList<TBinding<ProgramSettings>> m_bindings;

    QCheckBox* m_checkUpdate = nullptr;
    QLineEdit* m_temp = nullptr;
    QCheckBox* m_playWav = nullptr;
    QCheckBox* m_revertDef = nullptr;
    QCheckBox* m_folderSuffix = nullptr;
    QCheckBox* m_clrList = nullptr;
    QCheckBox* m_logEnable = nullptr;
    QCheckBox* m_dontTrim = nullptr;
    QCheckBox* m_decode = nullptr;
    QCheckBox* m_folderStruct = nullptr;
    QComboBox* m_folderStructList = nullptr;
    QSpinBox* m_dirDepth = nullptr;
    QCheckBox* m_verifyOutputs = nullptr;
    QCheckBox* m_verifyLossless = nullptr;
    QCheckBox* m_watchdog = nullptr;
    QSpinBox* m_watchdogTime = nullptr;
    QCheckBox* m_freeSlots = nullptr;
    QCheckBox* m_resume = nullptr;
    QCheckBox* m_fastRoute = nullptr;
    QLineEdit* m_customFolder = nullptr;
    QLineEdit* m_customFileName = nullptr;
    QComboBox* m_postEncode = nullptr;
    QComboBox* m_processCount = nullptr;
    QComboBox* m_aacExt = nullptr;
    QComboBox* m_overWrite = nullptr;
    QCheckBox* m_artwork = nullptr;
    QComboBox* m_artworkList = nullptr;
    QComboBox* m_artworkPriority = nullptr;
    QCheckBox* m_artworkSuffix = nullptr;
    QCheckBox* m_artwork2 = nullptr;
    QCheckBox* m_tags = nullptr;
    QCheckBox* m_toolTag = nullptr;
    QCheckBox* m_tagLossPreview = nullptr;
    QCheckBox* m_resizeArtwork = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
    QCheckBox* m_replayGain = nullptr;
    QSlider* m_replayGainBar = nullptr;
    QLineEdit* m_replayGainEdit = nullptr;
    QCheckBox* m_rgAutoLower = nullptr;
    QCheckBox* m_rgLToL = nullptr;
    QCheckBox* m_rgScan = nullptr;
    QPushButton* m_rgReset = nullptr;
    QCheckBox* m_ignoreCue = nullptr;
    QComboBox* m_fileLength = nullptr;
    QSpinBox* m_fileLengthEdit = nullptr;
    QLineEdit* m_extFilter = nullptr;
    QCheckBox* m_useMediaInfo = nullptr;
    QCheckBox* m_cdJitter = nullptr;
    QCheckBox* m_cdParanoid = nullptr;
    QLineEdit* m_cdEmail = nullptr;
    QLineEdit* m_cdServer = nullptr;
    QCheckBox* m_cdCover = nullptr;
    QComboBox* m_cdSource = nullptr;
    QCheckBox* m_cdAccurateRip = nullptr;
    QSpinBox* m_cdReadOffset = nullptr;
    QCheckBox* m_alwaysTop = nullptr;
    QCheckBox* m_extraColumns = nullptr;
    QCheckBox* m_toolbarText = nullptr;
};
