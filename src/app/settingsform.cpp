/*
 * Builds the program's settings dialog: seven tabs whose controls are made by small helpers that
 * name each widget and take its caption and list items from the shared caption table. A binding
 * table then pairs each control with a ProgramSettings field. Load keeps a full copy of the
 * values, fills the controls with their signals blocked, and then runs each enable rule once by
 * hand. Values starts from that copy, so fields with no control come back unchanged, and lays the
 * controls' values over it. The General page can also write or remove a desktop entry for the file
 * manager's "Open With" menu, and closing the dialog emits closed.
 */
#include "settingsform.h"

#include "core/accuraterip.h"
#include "core/controlcaptions.h"
#include "core/desktopentry.h"
#include "core/settingsstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <climits>

namespace {

/// The text the settings window shows for one of its controls, from the table the command line
/// prints too.
QString caption(const QString& control) { return captionText(QStringLiteral("SettingsForm.") + control); }

QComboBox* list(QWidget* parent, const char* name)
{
    // The object name is also the key under which the caption table holds the list's items, so
    // each name must match an entry there.
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(listItems(QStringLiteral("SettingsForm.") + QString::fromLatin1(name)));
    return c;
}

QCheckBox* check(QWidget* parent, const char* name)
{
    const QString control = QString::fromLatin1(name);
    auto* c = new QCheckBox(caption(control), parent);
    c->setObjectName(control);
    // Every check box name must have a caption in the table; a debug build stops on a missing one.
    Q_ASSERT(!c->text().isEmpty());
    return c;
}

QSpinBox* spin(QWidget* parent, const char* name, int min, int max)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    return s;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Without this a push button in a dialog can become the default button, and Enter in an edit
    // would press Browse or Reset.
    b->setAutoDefault(false);
    return b;
}

/// The label of a control, its buddy.
QLabel* label(QWidget* buddy, QWidget* parent)
{
    // The caption is looked up by the buddy's object name, so the control must be named before its
    // label is made.
    auto* l = new QLabel(caption(buddy->objectName()), parent);
    Q_ASSERT(!l->text().isEmpty());
    // The label's mnemonic moves focus to its control.
    l->setBuddy(buddy);
    return l;
}

/// A tab of the window, named by the item of the page list that stores it.
QWidget* page(QTabWidget* pages, const char* name)
{
    auto* p = new QWidget(pages);
    p->setObjectName(QString::fromLatin1(name));
    // The tab's text is the page-list item at the index the new tab is about to get (the count
    // before addTab). Tabs must therefore be made in the order of that list, and a tab's index is
    // what SettingsPage stores.
    QString text = listItemText(QStringLiteral("SettingsForm.SettingsPage"), pages->count());
    // A literal '&' in the item would otherwise mark a mnemonic; doubling it shows the character
    // itself.
    pages->addTab(p, text.replace(u'&', QStringLiteral("&&")));
    return p;
}

} // namespace

TSettingsForm::TSettingsForm(QString title, QString programFolder, QString dataFolder, QWidget* parent)
    : QDialog(parent)
    , m_title(std::move(title))
    , m_programFolder(std::move(programFolder))
    , m_dataFolder(std::move(dataFolder))
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Settings [ESC to close]"));
    // Window-modal: the dialog blocks input only to its parent's window, not to the rest of the
    // program.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("SettingsPage"));
    layout->addWidget(m_pages, 1);
    // The creation order fixes the tab indices, and with them the page-list items and the ShowPage
    // and SettingsPage numbers.
    CreateGeneralPage();
    CreateEncodingPage();
    CreateArtworkPage();
    CreateReplayGainPage();
    CreateFileAddingPage();
    CreateCDRipperPage();
    CreateInterfacePage();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("CloseBtn"));
    // Close is the only button; it and Esc both go through reject to done, which emits closed.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    using PS = ProgramSettings;
    // The table is built after the pages because it needs the controls. The member pointer's type
    // chooses the variant's alternative and so the converter used: a bool field goes through the
    // check-box path, an int field through the list, slider or spin path, and a QString field
    // through the text path.
    m_bindings = {
        { m_checkUpdate, &PS::CheckUpdateBtn },
        { m_temp, &PS::TempEdit },
        { m_playWav, &PS::PlayWavBtn },
        { m_revertDef, &PS::RevertDefBtn },
        { m_folderSuffix, &PS::FolderSuffixBtn },
        { m_clrList, &PS::ClrListAfterEncodeBtn },
        { m_logEnable, &PS::LogEnableBtn },
        { m_dontTrim, &PS::DontTrimBtn },
        { m_decode, &PS::DecodeBtn },
        { m_folderStruct, &PS::FolderStructBtn },
        { m_folderStructList, &PS::FolderStructList },
        { m_dirDepth, &PS::DirDepthEdit },
        { m_customFolder, &PS::CustomFolderEdit },
        { m_customFileName, &PS::CustomFileNameEdit },
        { m_postEncode, &PS::PostEncode2List },
        { m_processCount, &PS::ProcessCountList },
        { m_aacExt, &PS::AACExtList },
        { m_overWrite, &PS::OverWriteList },
        { m_verifyOutputs, &PS::VerifyOutputsBtn },
        { m_verifyLossless, &PS::VerifyLosslessBtn },
        { m_watchdog, &PS::WatchdogBtn },
        { m_watchdogTime, &PS::WatchdogEdit },
        { m_freeSlots, &PS::FreeSlotsBtn },
        { m_resume, &PS::ResumeBtn },
        { m_fastRoute, &PS::FastRouteBtn },
        { m_artwork, &PS::ArtworkBtn },
        { m_artworkList, &PS::ArtworkList },
        { m_artworkPriority, &PS::ArtworkPriortyList },
        { m_artworkSuffix, &PS::ArtworkSuffixBtn },
        { m_artwork2, &PS::Artwork2Btn },
        { m_tags, &PS::TagsBtn },
        { m_toolTag, &PS::ToolTagBtn },
        { m_tagLossPreview, &PS::TagLossPreviewBtn },
        { m_resizeArtwork, &PS::ResizeArtworkbtn },
        { m_width, &PS::WidthEdit },
        { m_height, &PS::HeightEdit },
        { m_replayGain, &PS::ReplayGainBtn },
        { m_replayGainBar, &PS::ReplayGainBar },
        { m_rgAutoLower, &PS::RGAutoLowerBtn },
        { m_rgLToL, &PS::RGLToLBtn },
        { m_rgScan, &PS::RGScanBtn },
        { m_ignoreCue, &PS::IgnoreCueBtn },
        { m_fileLength, &PS::FileLenghtList },
        { m_fileLengthEdit, &PS::FileLengthEdit },
        { m_extFilter, &PS::FileExtFilterEdit },
        { m_useMediaInfo, &PS::UseMediaInfoBtn },
        { m_cdJitter, &PS::CDJitterBtn },
        { m_cdParanoid, &PS::CDParanoidBtn },
        { m_cdEmail, &PS::CDEmailEdit },
        { m_cdServer, &PS::CDServerEdit },
        { m_cdCover, &PS::CDDownloadCoverBtn },
        { m_cdSource, &PS::CDMetadataSourceList },
        { m_cdAccurateRip, &PS::CDAccurateRipBtn },
        { m_cdReadOffset, &PS::CDReadOffsetEdit },
        { m_alwaysTop, &PS::AlwaysTopBtn },
        { m_extraColumns, &PS::ShowExtraColumnsBtn },
        { m_toolbarText, &PS::ShowTextToolbarBtn },
    };

    // The rule slots are connected only after the bindings and run on user changes. Load's blocked
    // signals never reach them, which is why Load calls them itself.
    connect(m_folderStruct, &QCheckBox::toggled, this, &TSettingsForm::FolderStructBtnClick);
    connect(
        m_folderStructList, &QComboBox::currentIndexChanged, this, &TSettingsForm::FolderStructListChange);
    connect(m_artwork, &QCheckBox::toggled, this, &TSettingsForm::ArtworkBtnClick);
    connect(m_artworkList, &QComboBox::currentIndexChanged, this, &TSettingsForm::ArtworkListChange);
    connect(m_tags, &QCheckBox::toggled, this, &TSettingsForm::TagsBtnClick);
    connect(m_resizeArtwork, &QCheckBox::toggled, this, &TSettingsForm::ResizeArtworkbtnClick);
    connect(m_replayGain, &QCheckBox::toggled, this, &TSettingsForm::ReplayGainBtnClick);
    connect(m_replayGainBar, &QSlider::valueChanged, this, &TSettingsForm::ReplayGainBarChange);
    connect(m_fileLength, &QComboBox::currentIndexChanged, this, &TSettingsForm::FileLenghtListChange);
    // activated is emitted only when the user picks an item, not on setCurrentIndex, so Load and
    // SetPostEncode do not echo a value back to listeners.
    connect(m_postEncode, &QComboBox::activated, this, &TSettingsForm::postEncodeChanged);
    connect(m_extraColumns, &QCheckBox::toggled, this, &TSettingsForm::extraColumnsChanged);
    connect(m_toolbarText, &QCheckBox::toggled, this, &TSettingsForm::toolbarTextChanged);
    // Shows default-constructed settings, and sets the kept copy, until the owner loads real
    // values.
    Load(ProgramSettings());
}

QWidget* TSettingsForm::CreateGeneralPage()
{
    QWidget* p = page(m_pages, "GeneralPage");
    auto* l = new QVBoxLayout(p);
    m_checkUpdate = check(p, "CheckUpdateBtn");
    l->addWidget(m_checkUpdate);

    auto* tempBox = new QGroupBox(caption(QStringLiteral("TempEdit")), p);
    auto* tempLayout = new QVBoxLayout(tempBox);
    auto* tempRow = new QHBoxLayout;
    m_temp = new QLineEdit(tempBox);
    m_temp->setObjectName(QStringLiteral("TempEdit"));
    // Read-only, so the folder changes only through Browse (with its warning and program-folder
    // check) or Reset.
    m_temp->setReadOnly(true);
    tempRow->addWidget(m_temp, 1);
    QPushButton* browse = button(tempBox, "SelectTmpBtn", QStringLiteral("Browse"));
    QPushButton* reset = button(tempBox, "ResetTmpBtn", QStringLiteral("Reset"));
    tempRow->addWidget(browse);
    tempRow->addWidget(reset);
    tempLayout->addLayout(tempRow);
    auto* warning = new QLabel(
        QStringLiteral(
            "%1 will delete everything in temp folder, regardless of their extension! Don't select a "
            "folder with files in it!")
            .arg(m_title),
        tempBox);
    warning->setObjectName(QStringLiteral("TempWarningLabel"));
    warning->setWordWrap(true);
    // The program's title is inserted with arg, and plain text keeps any markup in it from being
    // rendered.
    warning->setTextFormat(Qt::PlainText);
    QPalette red = warning->palette();
    red.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    // Only the text colour is changed, through the label's own palette.
    warning->setPalette(red);
    tempLayout->addWidget(warning);
    l->addWidget(tempBox);
    connect(browse, &QPushButton::clicked, this, &TSettingsForm::SelectTmpBtnClick);
    connect(reset, &QPushButton::clicked, this,
        [this] { m_temp->setText(settingsdefaults::defaultTempFolder()); });

    m_playWav = check(p, "PlayWavBtn");
    m_revertDef = check(p, "RevertDefBtn");
    l->addWidget(m_playWav);
    l->addWidget(m_revertDef);

    auto* shellBox = new QGroupBox(QStringLiteral("Desktop integration"), p);
    auto* shellRow = new QHBoxLayout(shellBox);
    QPushButton* reg = button(shellBox, "ShellRegisterBtn", QStringLiteral("Register shell extension"));
    reg->setToolTip(
        QStringLiteral("Adds \"Encode with %1\" to the file manager's \"Open With\" menu").arg(m_title));
    QPushButton* unreg = button(shellBox, "ShellUnregisterBtn", QStringLiteral("Unregister shell extension"));
    QPushButton* logs = button(shellBox, "SeeLogBtn", QStringLiteral("See Logs"));
    shellRow->addWidget(reg);
    shellRow->addWidget(unreg);
    shellRow->addStretch();
    shellRow->addWidget(logs);
    l->addWidget(shellBox);
    l->addStretch();
    connect(reg, &QPushButton::clicked, this, &TSettingsForm::ShellRegisterBtnClick);
    connect(unreg, &QPushButton::clicked, this, &TSettingsForm::ShellUnregisterBtnClick);
    connect(logs, &QPushButton::clicked, this, &TSettingsForm::SeeLogBtnClick);
    return p;
}

QWidget* TSettingsForm::CreateEncodingPage()
{
    QWidget* p = page(m_pages, "EncodingPage");
    auto* l = new QVBoxLayout(p);
    m_folderSuffix = check(p, "FolderSuffixBtn");
    m_clrList = check(p, "ClrListAfterEncodeBtn");
    m_logEnable = check(p, "LogEnableBtn");
    m_dontTrim = check(p, "DontTrimBtn");
    m_decode = check(p, "DecodeBtn");
    for (QWidget* w :
        std::initializer_list<QWidget*> { m_folderSuffix, m_clrList, m_logEnable, m_dontTrim, m_decode })
        l->addWidget(w);

    auto* structBox = new QGroupBox(p);
    auto* structForm = new QFormLayout(structBox);
    m_folderStruct = check(structBox, "FolderStructBtn");
    m_folderStructList = list(structBox, "FolderStructList");
    auto* structRow = new QHBoxLayout;
    structRow->addWidget(m_folderStruct);
    structRow->addWidget(m_folderStructList, 1);
    // The depth box takes 1 to 999 and is enabled only for item 3 of the structure list.
    m_dirDepth = spin(structBox, "DirDepthEdit", 1, 999);
    structRow->addWidget(m_dirDepth);
    structForm->addRow(structRow);
    m_customFolder = new QLineEdit(structBox);
    m_customFolder->setObjectName(QStringLiteral("CustomFolderEdit"));
    m_customFileName = new QLineEdit(structBox);
    m_customFileName->setObjectName(QStringLiteral("CustomFileNameEdit"));
    structForm->addRow(label(m_customFolder, structBox), m_customFolder);
    structForm->addRow(label(m_customFileName, structBox), m_customFileName);
    QPushButton* help = button(structBox, "sButton1", QStringLiteral("Help"));
    help->setToolTip(QStringLiteral("How to write custom folder and file names"));
    auto* helpRow = new QHBoxLayout;
    helpRow->addStretch();
    helpRow->addWidget(help);
    structForm->addRow(helpRow);
    connect(help, &QPushButton::clicked, this, &TSettingsForm::HelpBtnClick);
    l->addWidget(structBox);

    auto* form = new QFormLayout;
    m_postEncode = list(p, "PostEncode2List");
    form->addRow(label(m_postEncode, p), m_postEncode);
    m_processCount = list(p, "ProcessCountList");
    QPushButton* resetProcess = button(p, "ResetProcessBtn", QStringLiteral("Reset"));
    auto* processRow = new QHBoxLayout;
    processRow->addWidget(m_processCount, 1);
    processRow->addWidget(resetProcess);
    form->addRow(label(m_processCount, p), processRow);
    // Reset selects the default item; no rule slot is tied to this list, so nothing else changes.
    connect(resetProcess, &QPushButton::clicked, this,
        [this] { m_processCount->setCurrentIndex(settingsdefaults::defaultProcessCountItem()); });
    m_aacExt = list(p, "AACExtList");
    form->addRow(label(m_aacExt, p), m_aacExt);
    m_overWrite = list(p, "OverWriteList");
    form->addRow(label(m_overWrite, p), m_overWrite);
    l->addLayout(form);

    auto* checksBox = new QGroupBox(QStringLiteral("Checks and scheduling"), p);
    auto* checks = new QGridLayout(checksBox);
    m_verifyOutputs = check(checksBox, "VerifyOutputsBtn");
    m_verifyOutputs->setToolTip(QStringLiteral("An output shorter than its source counts as failed"));
    m_verifyLossless = check(checksBox, "VerifyLosslessBtn");
    m_verifyLossless->setToolTip(
        QStringLiteral("A lossless output of a lossless source must decode to the source's samples"));
    m_watchdog = check(checksBox, "WatchdogBtn");
    // The watchdog time runs from 10 seconds to 86400 (one day).
    m_watchdogTime = spin(checksBox, "WatchdogEdit", 10, 86400);
    m_watchdogTime->setSuffix(QStringLiteral(" s"));
    m_freeSlots = check(checksBox, "FreeSlotsBtn");
    m_freeSlots->setToolTip(QStringLiteral("Each process takes the next file when it is done"));
    m_resume = check(checksBox, "ResumeBtn");
    m_resume->setToolTip(QStringLiteral("A file whose output exists and is whole is not converted again"));
    checks->addWidget(m_verifyOutputs, 0, 0);
    checks->addWidget(m_verifyLossless, 0, 1);
    auto* watchRow = new QHBoxLayout;
    watchRow->addWidget(m_watchdog);
    watchRow->addWidget(m_watchdogTime);
    watchRow->addStretch();
    checks->addLayout(watchRow, 1, 0, 1, 2);
    checks->addWidget(m_freeSlots, 2, 0);
    checks->addWidget(m_resume, 2, 1);
    m_fastRoute = check(checksBox, "FastRouteBtn");
    m_fastRoute->setToolTip(
        QStringLiteral("Decodes straight into the encoder where the samples stay the same, "
                       "and writes tags and names without starting the tag and rename tools"));
    checks->addWidget(m_fastRoute, 3, 0);
    // These links keep the enabled states in step with user toggles. Load sets the same states
    // directly because its blocked signals skip these links.
    connect(m_verifyOutputs, &QCheckBox::toggled, m_verifyLossless, &QWidget::setEnabled);
    connect(m_watchdog, &QCheckBox::toggled, m_watchdogTime, &QWidget::setEnabled);
    l->addWidget(checksBox);
    l->addStretch();
    return p;
}

QWidget* TSettingsForm::CreateArtworkPage()
{
    QWidget* p = page(m_pages, "ArtworkPage");
    auto* l = new QVBoxLayout(p);
    auto* artBox = new QGroupBox(QStringLiteral("Artwork"), p);
    auto* art = new QVBoxLayout(artBox);
    m_artwork = check(artBox, "ArtworkBtn");
    m_artworkList = list(artBox, "ArtworkList");
    m_artworkPriority = list(artBox, "ArtworkPriortyList");
    m_artworkSuffix = check(artBox, "ArtworkSuffixBtn");
    m_artwork2 = check(artBox, "Artwork2Btn");
    auto* row = new QHBoxLayout;
    row->addWidget(m_artwork);
    row->addWidget(m_artworkList, 1);
    row->addWidget(m_artworkPriority, 1);
    art->addLayout(row);
    art->addWidget(m_artworkSuffix);
    art->addWidget(m_artwork2);
    auto* resizeRow = new QHBoxLayout;
    m_resizeArtwork = check(artBox, "ResizeArtworkbtn");
    // A width or height from 0 to 4096; both boxes are enabled only while resizing is checked.
    m_width = spin(artBox, "WidthEdit", 0, 4096);
    m_height = spin(artBox, "HeightEdit", 0, 4096);
    resizeRow->addWidget(m_resizeArtwork);
    resizeRow->addWidget(label(m_width, artBox));
    resizeRow->addWidget(m_width);
    resizeRow->addWidget(label(m_height, artBox));
    resizeRow->addWidget(m_height);
    resizeRow->addStretch();
    art->addLayout(resizeRow);
    auto* note = new QLabel(QStringLiteral("For embedded artwork and CD ripper"), artBox);
    // Disabled only to draw the note greyed as a hint.
    note->setEnabled(false);
    art->addWidget(note);
    l->addWidget(artBox);

    auto* tagBox = new QGroupBox(QStringLiteral("Tags"), p);
    auto* tags = new QVBoxLayout(tagBox);
    m_tags = check(tagBox, "TagsBtn");
    m_toolTag = check(tagBox, "ToolTagBtn");
    tags->addWidget(m_tags);
    tags->addWidget(m_toolTag);
    m_tagLossPreview = check(tagBox, "TagLossPreviewBtn");
    tags->addWidget(m_tagLossPreview);
    l->addWidget(tagBox);
    l->addStretch();
    return p;
}

QWidget* TSettingsForm::CreateReplayGainPage()
{
    QWidget* p = page(m_pages, "ReplayGainPage");
    auto* l = new QVBoxLayout(p);
    m_replayGain = check(p, "ReplayGainBtn");
    l->addWidget(m_replayGain);
    auto* row = new QHBoxLayout;
    m_replayGainBar = new QSlider(Qt::Horizontal, p);
    m_replayGainBar->setObjectName(QStringLiteral("ReplayGainBar"));
    // The slider holds an integer scale from 750 to 1000, moved 10 per page step.
    // ReplayGainBarChange turns it into the edit's text.
    m_replayGainBar->setRange(750, 1000);
    m_replayGainBar->setPageStep(10);
    m_replayGainEdit = new QLineEdit(p);
    m_replayGainEdit->setObjectName(QStringLiteral("ReplayGainEdit"));
    m_replayGainEdit->setReadOnly(true);
    // Wide enough for "000.00" in the edit's font, plus 16 pixels of margin.
    m_replayGainEdit->setFixedWidth(
        m_replayGainEdit->fontMetrics().horizontalAdvance(QStringLiteral("000.00")) + 16);
    m_rgReset = button(p, "RGResetBtn", QStringLiteral("Reset"));
    row->addWidget(label(m_replayGainBar, p));
    row->addWidget(m_replayGainBar, 1);
    row->addWidget(m_replayGainEdit);
    row->addWidget(m_rgReset);
    l->addLayout(row);
    // Setting the value emits valueChanged, so the read-only edit is refreshed through
    // ReplayGainBarChange.
    connect(m_rgReset, &QPushButton::clicked, this, [this] { m_replayGainBar->setValue(890); });
    m_rgAutoLower = check(p, "RGAutoLowerBtn");
    m_rgLToL = check(p, "RGLToLBtn");
    l->addWidget(m_rgAutoLower);
    l->addWidget(m_rgLToL);
    m_rgScan = check(p, "RGScanBtn");
    m_rgScan->setToolTip(QStringLiteral("Measure every output (EBU R128) and write ReplayGain 2.0 track and "
                                        "album values as tags, for every target that carries tags"));
    l->addWidget(m_rgScan);
    l->addStretch();
    return p;
}

QWidget* TSettingsForm::CreateFileAddingPage()
{
    QWidget* p = page(m_pages, "FileAddingPage");
    auto* l = new QVBoxLayout(p);
    m_ignoreCue = check(p, "IgnoreCueBtn");
    l->addWidget(m_ignoreCue);
    auto* row = new QHBoxLayout;
    m_fileLength = list(p, "FileLenghtList");
    // The length takes 0 up to INT_MAX seconds and is enabled unless list item 0 is chosen.
    m_fileLengthEdit = spin(p, "FileLengthEdit", 0, INT_MAX);
    row->addWidget(label(m_fileLength, p));
    row->addWidget(m_fileLength);
    row->addWidget(m_fileLengthEdit);
    row->addWidget(new QLabel(QStringLiteral("seconds (Doesn't include cue sheets)"), p));
    row->addStretch();
    l->addLayout(row);
    m_extFilter = new QLineEdit(p);
    m_extFilter->setObjectName(QStringLiteral("FileExtFilterEdit"));
    l->addWidget(label(m_extFilter, p));
    l->addWidget(m_extFilter);
    m_useMediaInfo = check(p, "UseMediaInfoBtn");
    l->addWidget(m_useMediaInfo);
    l->addStretch();
    return p;
}

QWidget* TSettingsForm::CreateCDRipperPage()
{
    QWidget* p = page(m_pages, "CDRipperPage");
    auto* l = new QVBoxLayout(p);
    m_cdJitter = check(p, "CDJitterBtn");
    m_cdParanoid = check(p, "CDParanoidBtn");
    l->addWidget(m_cdJitter);
    l->addWidget(m_cdParanoid);
    auto* sourceRow = new QHBoxLayout;
    m_cdSource = list(p, "CDMetadataSourceList");
    m_cdSource->setToolTip(
        QStringLiteral("Where the titles of a disc come from. \"Both\" asks MusicBrainz first "
                       "and the Freedb server when MusicBrainz has no release."));
    sourceRow->addWidget(label(m_cdSource, p));
    sourceRow->addWidget(m_cdSource);
    sourceRow->addStretch();
    l->addLayout(sourceRow);
    auto* freedb = new QGroupBox(QStringLiteral("Freedb"), p);
    auto* form = new QFormLayout(freedb);
    m_cdEmail = new QLineEdit(freedb);
    m_cdEmail->setObjectName(QStringLiteral("CDEmailEdit"));
    m_cdServer = new QLineEdit(freedb);
    m_cdServer->setObjectName(QStringLiteral("CDServerEdit"));
    form->addRow(label(m_cdEmail, freedb), m_cdEmail);
    form->addRow(label(m_cdServer, freedb), m_cdServer);
    QPushButton* reset = button(freedb, "sButton3", QStringLiteral("Reset"));
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch();
    resetRow->addWidget(reset);
    form->addRow(resetRow);
    connect(reset, &QPushButton::clicked, this, [this] {
        // Puts back the built-in Latin-1 constants; the user's edits to both fields are lost.
        m_cdEmail->setText(QString::fromLatin1(settingsdefaults::kCddbEmail));
        m_cdServer->setText(QString::fromLatin1(settingsdefaults::kCddbServer));
    });
    l->addWidget(freedb);
    m_cdCover = check(p, "CDDownloadCoverBtn");
    l->addWidget(m_cdCover);
    auto* offsetRow = new QHBoxLayout;
    // The offset range is symmetric around zero, bounded by the AccurateRip maximum read offset.
    m_cdReadOffset = spin(p, "CDReadOffsetEdit", -kArMaxReadOffset, kArMaxReadOffset);
    m_cdReadOffset->setToolTip(
        QStringLiteral("The drive's read offset correction in samples (for example 6 or "
                       "-1164); the ripped samples are shifted by it."));
    offsetRow->addWidget(label(m_cdReadOffset, p));
    offsetRow->addWidget(m_cdReadOffset);
    offsetRow->addStretch();
    l->addLayout(offsetRow);
    m_cdAccurateRip = check(p, "CDAccurateRipBtn");
    m_cdAccurateRip->setToolTip(
        QStringLiteral("Compares the checksums of every ripped track with the rips of "
                       "other people in the AccurateRip database (sends the disc's ids)."));
    l->addWidget(m_cdAccurateRip);
    l->addStretch();
    return p;
}

QWidget* TSettingsForm::CreateInterfacePage()
{
    QWidget* p = page(m_pages, "InterfacePage");
    auto* l = new QVBoxLayout(p);
    m_alwaysTop = check(p, "AlwaysTopBtn");
    m_extraColumns = check(p, "ShowExtraColumnsBtn");
    m_toolbarText = check(p, "ShowTextToolbarBtn");
    l->addWidget(m_alwaysTop);
    l->addWidget(m_extraColumns);
    l->addWidget(m_toolbarText);
    l->addStretch();
    return p;
}

void TSettingsForm::Load(const ProgramSettings& values)
{
    // The full copy lets Values return every field that no control shows, such as those set
    // elsewhere.
    m_hidden = values;
    // LoadBindings blocks each control's signals, so the rule calls below run every enable rule
    // once. FolderStructBtnClick and ArtworkBtnClick call their list rules again when checked.
    LoadBindings(m_bindings, values);
    // A stored page outside the tabs falls back to the first tab.
    m_pages->setCurrentIndex(
        values.SettingsPage >= 0 && values.SettingsPage < m_pages->count() ? values.SettingsPage : 0);
    FolderStructListChange();
    FolderStructBtnClick();
    ArtworkBtnClick();
    ReplayGainBtnClick();
    ReplayGainBarChange();
    FileLenghtListChange();
    TagsBtnClick();
    ResizeArtworkbtnClick();
    // These two states are normally kept by direct signal links, which Load's blocked signals
    // skip.
    m_verifyLossless->setEnabled(m_verifyOutputs->isChecked());
    m_watchdogTime->setEnabled(m_watchdog->isChecked());
}

ProgramSettings TSettingsForm::Values() const
{
    // Starting from the kept copy preserves the unbound fields; the bound ones are overwritten
    // from the controls.
    ProgramSettings v = m_hidden;
    StoreBindings(m_bindings, v);
    // The current tab is stored, so the next Load reopens the same page.
    v.SettingsPage = m_pages->currentIndex();
    return v;
}

void TSettingsForm::ShowPage(int page)
{
    // A page number outside the tabs leaves the current tab showing.
    if (page >= 0 && page < m_pages->count())
        m_pages->setCurrentIndex(page);
    // The warning-free check box is never offered for change.
    m_revertDef->setEnabled(false);
    // raise and activateWindow bring an already open dialog to the front and give it focus.
    show();
    raise();
    activateWindow();
}

void TSettingsForm::SetPostEncode(int item)
{
    // All signals of the list are blocked, so a change made by the owner reaches none of its
    // listeners.
    const QSignalBlocker block(m_postEncode);
    m_postEncode->setCurrentIndex(item);
}

void TSettingsForm::done(int result)
{
    // closed is emitted after QDialog::done has hidden the dialog and set its result, for every
    // way of closing it.
    QDialog::done(result);
    emit closed();
}

void TSettingsForm::FolderStructBtnClick()
{
    // When checked, the chosen list item decides the three dependent controls. When unchecked, all
    // three are disabled whatever the item.
    const bool on = m_folderStruct->isChecked();
    m_folderStructList->setEnabled(on);
    if (on) {
        FolderStructListChange();
    } else {
        m_customFolder->setEnabled(false);
        m_customFileName->setEnabled(false);
        m_dirDepth->setEnabled(false);
    }
}

void TSettingsForm::FolderStructListChange()
{
    const int item = m_folderStructList->currentIndex();
    const bool enabled = m_folderStruct->isChecked();
    // Item 2 enables the custom folder and file-name edits and item 3 the depth box; any other
    // item enables none of them. For example, item 3 with the box checked enables only the depth
    // box.
    m_customFolder->setEnabled(enabled && item == 2);
    m_customFileName->setEnabled(enabled && item == 2);
    m_dirDepth->setEnabled(enabled && item == 3);
}

void TSettingsForm::ArtworkBtnClick()
{
    const bool on = m_artwork->isChecked();
    m_artworkList->setEnabled(on);
    if (on) {
        ArtworkListChange();
    } else {
        m_artwork2->setEnabled(false);
        m_artworkSuffix->setEnabled(false);
        m_artworkPriority->setEnabled(false);
    }
}

void TSettingsForm::ArtworkListChange()
{
    // Item 0 enables the two check boxes that go with it, and any other item enables the priority
    // list; nothing is enabled while artwork is off.
    const bool extract = m_artworkList->currentIndex() == 0;
    const bool on = m_artwork->isChecked();
    m_artwork2->setEnabled(on && extract);
    m_artworkSuffix->setEnabled(on && extract);
    m_artworkPriority->setEnabled(on && !extract);
}

void TSettingsForm::TagsBtnClick() { m_toolTag->setEnabled(m_tags->isChecked()); }

void TSettingsForm::ResizeArtworkbtnClick()
{
    m_width->setEnabled(m_resizeArtwork->isChecked());
    m_height->setEnabled(m_resizeArtwork->isChecked());
}

void TSettingsForm::ReplayGainBtnClick()
{
    // The listed controls follow the ReplayGain box; the other check box on the page keeps its own
    // state.
    const bool on = m_replayGain->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_replayGainBar, m_replayGainEdit, m_rgAutoLower, m_rgReset, m_rgScan })
        w->setEnabled(on);
}

void TSettingsForm::ReplayGainBarChange()
{
    QString text = shortestDecimal(m_replayGainBar->value(), 10);
    // The point is swapped for the locale's decimal separator for display only. The edit is
    // read-only and not bound, so its text is never parsed back.
    text.replace(u'.', QLocale().decimalPoint());
    m_replayGainEdit->setText(text);
}

void TSettingsForm::FileLenghtListChange()
{
    // Item 0 of the length list disables the seconds box; every other item enables it.
    m_fileLengthEdit->setEnabled(m_fileLength->currentIndex() != 0);
}

void TSettingsForm::ShowMessage(const QString& title, const QString& text, bool error)
{
    auto* box = new QMessageBox(
        error ? QMessageBox::Critical : QMessageBox::Information, title, text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SettingsMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TSettingsForm::SelectTmpBtnClick()
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"),
        QStringLiteral(
            "You are about to select a temp folder. Make sure you select an empty directory. Everything in "
            "temp folder will be deleted."),
        QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("TempFolderNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires however the notice is closed, and only then does the folder dialog open,
    // starting at the current temp folder.
    connect(box, &QMessageBox::finished, this, [this] {
        const QString chosen
            = QFileDialog::getExistingDirectory(this, QStringLiteral("Temp Folder"), m_temp->text());
        // Cancelling the folder dialog keeps the current folder.
        if (chosen.isEmpty())
            return;
        const QString program = QDir::cleanPath(m_programFolder);
        // Both paths are cleaned before they are compared, so trailing separators or "." parts do
        // not hide the program folder.
        if (QDir::cleanPath(chosen) == program) {
            auto* refuse = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"),
                QStringLiteral("Please select a folder other than %1's program folder.").arg(m_title),
                QMessageBox::Ok, this);
            refuse->setObjectName(QStringLiteral("TempFolderRefused"));
            refuse->setAttribute(Qt::WA_DeleteOnClose);
            refuse->open();
            return;
        }
        m_temp->setText(chosen);
    });
    box->open();
}

QString TSettingsForm::ShellEntryPath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + u'/'
        + QString::fromLatin1(kEncodeWithEntryName);
}

void TSettingsForm::ShellRegisterBtnClick()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    // An unknown applications folder, or one that cannot be created, is reported as Error:0 before
    // any file is written.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Cannot register. Error:0"), true);
        return;
    }
    const QString program = QDir(m_programFolder).filePath(QStringLiteral("ondrel"));
    // The entry uses an icon file from the program folder if one exists, otherwise a bare icon
    // name for the icon theme.
    const QString icon = QFile::exists(QDir(m_programFolder).filePath(QStringLiteral("ondrel.svg")))
        ? QDir(m_programFolder).filePath(QStringLiteral("ondrel.svg"))
        : QStringLiteral("ondrel");
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile f(ShellEntryPath());
    if (!f.open(QIODevice::WriteOnly)) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Cannot register. Error:1"), true);
        return;
    }
    // The entry text holds the title, program path, icon and admitted MIME types, written as
    // UTF-8.
    f.write(EncodeWithDesktopEntry(m_title, program, icon, AdmittedMimeTypes()).toUtf8());
    if (!f.commit()) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Cannot register. Error:2"), true);
        return;
    }
    // The menus of some desktops read the entries through this cache.
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
        QProcess::startDetached(QStringLiteral("update-desktop-database"), { folder });
    // Success is reported once the entry is committed; the detached cache refresh is not waited
    // for.
    ShowMessage(QStringLiteral("Info"), QStringLiteral("Register successful."), false);
}

void TSettingsForm::ShellUnregisterBtnClick()
{
    const QString path = ShellEntryPath();
    // A missing entry gives Error:0 and a failed removal Error:1, so the two cases can be told
    // apart.
    if (!QFile::exists(path)) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Cannot unregister. Error:0"), true);
        return;
    }
    if (!QFile::remove(path)) {
        ShowMessage(QStringLiteral("Error"), QStringLiteral("Cannot unregister. Error:1"), true);
        return;
    }
    // The cache is refreshed for the folder that held the removed entry.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QStandardPaths::findExecutable(QStringLiteral("update-desktop-database")).isEmpty())
        QProcess::startDetached(QStringLiteral("update-desktop-database"), { folder });
    ShowMessage(QStringLiteral("Unregister"), QStringLiteral("Unregister succesfull."), false);
}

// Opens the data folder, where the logs are kept, in the desktop's file manager.
void TSettingsForm::SeeLogBtnClick() { QDesktopServices::openUrl(QUrl::fromLocalFile(m_dataFolder)); }

void TSettingsForm::HelpBtnClick()
{
    const QString help = QDir(m_programFolder).filePath(QStringLiteral("custompath.txt"));
    // Nothing happens when the help file is absent from the program folder.
    if (QFile::exists(help))
        QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}
