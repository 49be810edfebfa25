/*
 * Implements the CD ripper page, which has two pages: a track page (drive list, toolbar, track
 * list, cover and tag edits) and a progress page shown while a rip runs. Reading a disc goes in
 * order: the TOC is read on the thread pool, the disc lookup supplies the tags (with a release
 * chooser when several releases match), the rows are built, and an optional cover download runs
 * before EndReading closes the read. A rip hands the rows to the rip session. When it finishes,
 * the ripped rows go to the host's encoder, the WAVs are removed once that job ends, and
 * AccurateRip verdicts appear when both the rip and the database query are done. The flags
 * m_reading, m_trayBusy and m_jobBusy, together with the session's busy state, gate the entry
 * points and drive UpdateButtons. m_generation lets stale read answers be dropped.
 */
#include "ripform.h"

#include "core/commontypes.h"
#include "core/naming.h"
#include "engine/accurateripinfo.h"
#include "engine/artworkdownloader.h"
#include "engine/cddrive.h"
#include "engine/cdripper.h"
#include "engine/disclookup.h"
#include "engine/job.h"
#include "engine/joboutcome.h"
#include "engine/logs.h"
#include "engine/ripsession.h"
#include "listdecorations.h"
#include "releasechooser.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QStyle>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column indices of the track list; they follow the order of the header labels set in
// CreateTrackPage.
enum TrackColumn {
    ColNumber = 0,
    ColTitle = 1,
    ColAlbum = 2,
    ColArtist = 3,
    ColDuration = 4,
    ColVerified = 5
};
// Indices of the two pages in m_stack; they follow the order of the addWidget calls in the
// constructor.
enum RipPage { RipTrackPage = 0, RipProgressPage = 1 };
// Side length in pixels of the cover label; ShowCover scales the picture to kCoverSize - 8, that
// is 172.
constexpr int kCoverSize = 180;

/// Runs work on the global thread pool and hands its result to the page on the main thread; the
/// result is dropped when the page is gone by then.
template <class Work, class Done> void inBackground(QObject* page, Work work, Done done)
{
    // The QPointer becomes null when page is destroyed. It is copied into both lambdas so the
    // check runs on the main thread right before done would run.
    QPointer<QObject> guard(page);
    QThreadPool::globalInstance()->start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        // Invoking on qApp with a queued connection runs done in the main thread's event loop, not
        // on the pool thread; work's result is moved into that call.
        QMetaObject::invokeMethod(
            qApp,
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

// Gives each rip state its own coloured mark. Waiting, and any value the switch does not name,
// falls through to the grey mark after it.
QIcon stateIcon(RipState state)
{
    switch (state) {
    case RipState::Ripping:
        return StateMark(QColor(0x35, 0x84, 0xe4));
    case RipState::Ripped:
        return StateMark(QColor(0x2e, 0xa0, 0x43));
    case RipState::Error:
        return StateMark(QColor(0xc0, 0x1c, 0x28));
    case RipState::Waiting:
        break;
    }
    return StateMark(QColor(0x9a, 0x9a, 0x9a));
}

// Creates a message box that carries an object name and deletes itself on close. Callers show it
// with open(), so no nested event loop runs.
QMessageBox* box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    const char* name, QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    auto* b = new QMessageBox(icon, title, text, buttons, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAttribute(Qt::WA_DeleteOnClose);
    // Texts from the disc, the network and the system are plain text.
    b->setTextFormat(Qt::PlainText);
    return b;
}

// Errors are shown window-modal and return at once; the caller goes on without waiting for the
// user.
void showError(QWidget* parent, const QString& text)
{
    box(parent, QMessageBox::Critical, QStringLiteral("Error"), text, "RipError")->open();
}

// Adds a raised tool button to the bar, with a standard style icon and the text beside it, and
// returns it.
QToolButton* toolButton(QToolBar* bar, const char* name, const QString& text, QStyle::StandardPixmap icon)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setIcon(QApplication::style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

} // namespace

// Only creates the helpers, wires their signals and builds the two pages. No disc is read here,
// and the drive list is filled only by FillDriveList.
TRipForm::TRipForm(QString programFolder, QString title, Host host, QWidget* parent)
    : QWidget(parent)
    , m_programFolder(std::move(programFolder))
    , m_title(std::move(title))
    , m_host(std::move(host))
{
    setObjectName(QStringLiteral("CDRipperPage"));
    m_lookup = new TDiscLookup(this);
    connect(m_lookup, &TDiscLookup::finished, this, &TRipForm::LookupDone);
    m_session = new TRipSession(this);
    connect(m_session, &TRipSession::progress, this, &TRipForm::RipProgress);
    // A started track turns its progress row to Ripping; finished tracks go through
    // RipTrackFinished.
    connect(m_session, &TRipSession::trackStarted, this,
        [this](int row) { SetProgressState(row, RipState::Ripping); });
    connect(m_session, &TRipSession::trackFinished, this, &TRipForm::RipTrackFinished);
    connect(m_session, &TRipSession::finished, this, &TRipForm::RipFinished);
    m_accurateRip = new TAccurateRipInfo(this);
    // The AccurateRip answer is shown here only when the rip has already ended and is waiting for
    // it (m_verifying). Otherwise RipFinished shows it when the rip ends.
    connect(m_accurateRip, &TAccurateRipInfo::finished, this, [this] {
        if (m_verifying)
            ShowVerification();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("CDRipperStack"));
    m_stack->addWidget(CreateTrackPage());
    m_stack->addWidget(CreateProgressPage());
    layout->addWidget(m_stack, 1);
    // Shows the fallback picture and sets the first enabled states before any disc is known.
    ShowCover(QString());
    UpdateButtons();
}

TRipForm::~TRipForm()
{
    // The worker of a running rip ends first (telling no one: the window is going); its WAVs go
    // with the folder.
    m_session->disconnect(this);
    m_session->Stop();
    RemoveDiscFolder();
}

QWidget* TRipForm::CreateTrackPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* bar = new QToolBar(page);
    bar->setObjectName(QStringLiteral("CDToolBar"));
    bar->setIconSize(QSize(20, 20));
    auto* driversLabel = new QLabel(QStringLiteral("Drivers:"), bar);
    bar->addWidget(driversLabel);
    m_driversList = new QComboBox(bar);
    m_driversList->setObjectName(QStringLiteral("DriversList"));
    m_driversList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_driversList->setMinimumContentsLength(28);
    driversLabel->setBuddy(m_driversList);
    bar->addWidget(m_driversList);
    // activated fires only on a user choice, not on setCurrentIndex from code. So FillDriveList
    // restoring a selection does not start a read; OpenDiscImage calls ReadDisc itself.
    connect(m_driversList, &QComboBox::activated, this, &TRipForm::DriversListChange);
    m_imageBtn = toolButton(bar, "ImageBtn", QStringLiteral("Disc Image"), QStyle::SP_DirOpenIcon);
    m_imageBtn->setToolTip(QStringLiteral("Read a BIN/CUE disc image instead of a drive"));
    connect(m_imageBtn, &QToolButton::clicked, this, &TRipForm::ImageBtnClick);
    m_refreshBtn = toolButton(bar, "RefreshBtn", QStringLiteral("Refresh"), QStyle::SP_BrowserReload);
    m_refreshBtn->setToolTip(QStringLiteral("Read the disc again"));
    connect(m_refreshBtn, &QToolButton::clicked, this, &TRipForm::ReadDisc);
    m_ejectBtn = toolButton(bar, "EjectBtn", QStringLiteral("Eject"), QStyle::SP_ArrowUp);
    // Both tray buttons share EjectBtnClick; the flag chooses closing the tray over ejecting.
    connect(m_ejectBtn, &QToolButton::clicked, this, [this] { EjectBtnClick(false); });
    m_closeTrayBtn = toolButton(bar, "CloseTrayBtn", QStringLiteral("Close Tray"), QStyle::SP_ArrowDown);
    connect(m_closeTrayBtn, &QToolButton::clicked, this, [this] { EjectBtnClick(true); });
    bar->addSeparator();
    m_optionsBtn
        = toolButton(bar, "CDOptionsBtn", QStringLiteral("Options"), QStyle::SP_FileDialogDetailedView);
    m_optionsBtn->setToolTip(QStringLiteral("CD ripper settings"));
    connect(m_optionsBtn, &QToolButton::clicked, this, [this] {
        if (m_host.OpenOptions)
            m_host.OpenOptions();
    });
    // An expanding spacer pushes the Rip button to the far end of the toolbar.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    m_ripBtn = toolButton(bar, "RipBtn", QStringLiteral("Rip"), QStyle::SP_MediaPlay);
    m_ripBtn->setToolTip(QStringLiteral("Rip the checked tracks and encode them with the chosen codec"));
    connect(m_ripBtn, &QToolButton::clicked, this, &TRipForm::RipBtnClick);
    layout->addWidget(bar);

    m_tracksList = new QTreeWidget(page);
    m_tracksList->setObjectName(QStringLiteral("TracksList"));
    m_tracksList->setHeaderLabels({ QStringLiteral("#"), QStringLiteral("Title"), QStringLiteral("Album"),
        QStringLiteral("Artist"), QStringLiteral("Duration"), QStringLiteral("AccurateRip") });
    m_tracksList->setRootIsDecorated(false);
    m_tracksList->setUniformRowHeights(true);
    m_tracksList->setAllColumnsShowFocus(true);
    m_tracksList->setAlternatingRowColors(true);
    m_tracksList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tracksList->setSelectionBehavior(QAbstractItemView::SelectRows);
    const QFontMetrics fm = m_tracksList->fontMetrics();
    // The number column fits three digits plus 48 pixels, which must also hold the check box.
    m_tracksList->setColumnWidth(ColNumber, fm.horizontalAdvance(QStringLiteral("000")) + 48);
    m_tracksList->setColumnWidth(ColTitle, fm.averageCharWidth() * 34);
    m_tracksList->setColumnWidth(ColAlbum, fm.averageCharWidth() * 24);
    m_tracksList->setColumnWidth(ColArtist, fm.averageCharWidth() * 24);
    // currentItemChanged refills the tag edits. itemChanged reports check-box toggles, and
    // ShowRows and StoreEdit block it while they set texts.
    connect(m_tracksList, &QTreeWidget::currentItemChanged, this, &TRipForm::TracksListClick);
    connect(m_tracksList, &QTreeWidget::itemChanged, this, &TRipForm::TrackItemChanged);

    // Visible only while a disc is read, from ReadDisc until EndReading.
    m_waitPanel = new QLabel(QStringLiteral("Please wait..."), page);
    m_waitPanel->setObjectName(QStringLiteral("WaitPanel"));
    m_waitPanel->setAlignment(Qt::AlignCenter);
    m_waitPanel->setFrameShape(QFrame::StyledPanel);
    m_waitPanel->hide();
    // Carries lookup messages, TOC read errors, tray failures and rip errors; SetMessage hides it
    // when the text is empty.
    m_messageLabel = new QLabel(page);
    m_messageLabel->setObjectName(QStringLiteral("CDMessageLabel"));
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_messageLabel->hide();

    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(m_tracksList, 1);
    left->addWidget(m_waitPanel);
    left->addWidget(m_messageLabel);
    middle->addLayout(left, 1);

    // The cover: downloaded with the titles, or chosen by the user.
    auto* coverBox = new QVBoxLayout;
    m_coverImg = new QLabel(page);
    m_coverImg->setObjectName(QStringLiteral("CoverImg"));
    m_coverImg->setFixedSize(kCoverSize, kCoverSize);
    m_coverImg->setAlignment(Qt::AlignCenter);
    m_coverImg->setFrameShape(QFrame::StyledPanel);
    m_coverBtn = new QPushButton(QStringLiteral("Choose Cover"), page);
    m_coverBtn->setObjectName(QStringLiteral("CoverBtn"));
    m_coverBtn->setToolTip(QStringLiteral("Embed an image file of your own as the cover of every track"));
    connect(m_coverBtn, &QPushButton::clicked, this, &TRipForm::CoverBtnClick);
    coverBox->addWidget(m_coverImg);
    coverBox->addWidget(m_coverBtn);
    coverBox->addStretch();
    middle->addLayout(coverBox);
    layout->addLayout(middle, 1);

    auto* tags = new QGroupBox(QStringLiteral("Tags"), page);
    tags->setObjectName(QStringLiteral("TagsBox"));
    auto* grid = new QGridLayout(tags);
    // AddEdit finds the group box by its object name, so the box must be named and own its grid
    // layout before these calls.
    m_titleEdit = AddEdit("TitleEdit", QStringLiteral("Title:"), 0, 0);
    m_albumEdit = AddEdit("AlbumEdit", QStringLiteral("Album:"), 0, 2);
    m_artistEdit = AddEdit("ArtistEdit", QStringLiteral("Artist:"), 1, 0);
    m_albumArtistEdit = AddEdit("AlbumArtistEdit", QStringLiteral("Album artist:"), 1, 2);
    m_genreEdit = AddEdit("GenreEdit", QStringLiteral("Genre:"), 2, 0);
    m_commentEdit = AddEdit("CommentEdit", QStringLiteral("Comment:"), 2, 2);
    m_dateEdit = AddEdit("DateEdit", QStringLiteral("Year:"), 3, 0);
    m_trackNoEdit = AddEdit("TrackNoEdit", QStringLiteral("Track:"), 3, 2);
    // Year and track number hold digits (or nothing).
    const auto* digits
        = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), tags);
    m_dateEdit->setValidator(digits);
    m_trackNoEdit->setValidator(digits);
    // The edits start disabled; TracksListClick enables them once a valid row is current.
    // textEdited fires only on user typing, so the setText calls in TracksListClick do not write
    // back.
    for (QLineEdit* e : { m_titleEdit, m_albumEdit, m_artistEdit, m_albumArtistEdit, m_genreEdit,
             m_commentEdit, m_dateEdit, m_trackNoEdit }) {
        e->setEnabled(false);
        connect(e, &QLineEdit::textEdited, this, [this, e](const QString& text) { StoreEdit(e, text); });
    }
    // Columns 1 and 3 hold the edits and take the spare width; the label columns 0 and 2 keep
    // their size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(tags);
    return page;
}

QLineEdit* TRipForm::AddEdit(const char* name, const QString& caption, int row, int column)
{
    // Relies on CreateTrackPage having created the TagsBox group box with a QGridLayout before the
    // first call; otherwise tags is null.
    auto* tags = findChild<QGroupBox*>(QStringLiteral("TagsBox"));
    auto* grid = static_cast<QGridLayout*>(tags->layout());
    auto* edit = new QLineEdit(tags);
    edit->setObjectName(QString::fromLatin1(name));
    auto* label = new QLabel(caption, tags);
    label->setBuddy(edit);
    grid->addWidget(label, row, column);
    // The label goes in the given column and the edit in the next one, so each caption and edit
    // pair takes two grid columns.
    grid->addWidget(edit, row, column + 1);
    return edit;
}

QWidget* TRipForm::CreateProgressPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("ProgressStatePanel"));
    auto* layout = new QVBoxLayout(page);
    m_progressList = new QTreeWidget(page);
    m_progressList->setObjectName(QStringLiteral("CDPRogressList"));
    m_progressList->setHeaderLabels({ QStringLiteral("Track"), QStringLiteral("State") });
    m_progressList->setRootIsDecorated(false);
    m_progressList->setUniformRowHeights(true);
    m_progressList->setSelectionMode(QAbstractItemView::NoSelection);
    // The track caption column stretches, while the state column is fixed to the width of "Ripping
    // error" plus 60 pixels.
    m_progressList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_progressList->header()->setStretchLastSection(false);
    m_progressList->setColumnWidth(
        1, m_progressList->fontMetrics().horizontalAdvance(QStringLiteral("Ripping error")) + 60);
    layout->addWidget(m_progressList, 1);

    m_itemProgressBar = new QProgressBar(page);
    m_itemProgressBar->setObjectName(QStringLiteral("ItemProgressBar"));
    // Both bars work in percent; RipProgress clamps incoming values to this range.
    m_itemProgressBar->setRange(0, 100);
    m_ripProgressBar = new QProgressBar(page);
    m_ripProgressBar->setObjectName(QStringLiteral("RipProgregressBar"));
    m_ripProgressBar->setRange(0, 100);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Track:"), page), 0, 0);
    grid->addWidget(m_itemProgressBar, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Total:"), page), 1, 0);
    grid->addWidget(m_ripProgressBar, 1, 1);
    layout->addLayout(grid);

    auto* row = new QHBoxLayout;
    m_statusLabel = new QLabel(page);
    m_statusLabel->setObjectName(QStringLiteral("StatusLabel"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_stopCDBtn = new QPushButton(QStringLiteral("Stop"), page);
    m_stopCDBtn->setObjectName(QStringLiteral("StopCDBtn"));
    m_stopCDBtn->setIcon(QApplication::style()->standardIcon(QStyle::SP_MediaStop));
    // Called without afterStop, so a confirmed stop only stops the session.
    connect(m_stopCDBtn, &QPushButton::clicked, this, [this] { StopCDBtnClick(); });
    row->addWidget(m_statusLabel, 1);
    row->addWidget(m_stopCDBtn);
    layout->addLayout(row);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Drives

void TRipForm::FillDriveList()
{
    // Drives are listed off the main thread. The combo box is rebuilt in the callback, and only if
    // the page still exists.
    inBackground(
        this, [] { return ListCdDrives(); },
        [this](const QList<TCDDriveInfo>& drives) {
            // Disc images the user chose stay at the end of the list.
            QList<QPair<QString, QString>> images;
            // Entries are told apart by their data, which is a device for drives and a cue path
            // for images. Images therefore survive the rebuild, while drives are replaced by the
            // fresh list.
            for (int i = 0; i < m_driversList->count(); ++i)
                if (IsDiscImagePath(m_driversList->itemData(i).toString()))
                    images << qMakePair(m_driversList->itemText(i), m_driversList->itemData(i).toString());
            const QString current = CurrentDevice();
            m_driversList->clear();
            for (const TCDDriveInfo& d : drives)
                m_driversList->addItem(d.Name, d.Device);
            for (const auto& i : images)
                m_driversList->addItem(i.first, i.second);
            // The previous selection is found again by its data. If it is gone, the first entry is
            // taken, or none in an empty list. Example: with drives A and B, image C current, and
            // B now missing, the list becomes A, C and C is selected at index 1.
            const int again = m_driversList->findData(current);
            m_driversList->setCurrentIndex(again >= 0 ? again : (m_driversList->count() > 0 ? 0 : -1));
            UpdateButtons();
        });
}

// Empty when nothing is selected; ReadDisc and EjectBtnClick treat that as no device.
QString TRipForm::CurrentDevice() const { return m_driversList->currentData().toString(); }

void TRipForm::OpenDiscImage(const QString& cuePath)
{
    // The path is made absolute and cleaned so the same image chosen twice maps to one entry
    // through findData.
    const QString path = QDir::cleanPath(QFileInfo(cuePath).absoluteFilePath());
    if (!IsDiscImagePath(path)) {
        showError(this, QStringLiteral("Not a disc image: ") + QDir::toNativeSeparators(path));
        return;
    }
    // An image already listed is only selected again, not added a second time.
    int index = m_driversList->findData(path);
    if (index < 0) {
        m_driversList->addItem(QStringLiteral("Disc image: ") + QFileInfo(path).fileName(), path);
        index = m_driversList->count() - 1;
    }
    m_driversList->setCurrentIndex(index);
    // Selecting from code emits no activated signal, so the read is started here.
    ReadDisc();
}

void TRipForm::ImageBtnClick()
{
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Disc image"), QString(),
        QStringLiteral("Disc images (*.cue *.CUE);;All files (*)"));
    if (!file.isEmpty())
        OpenDiscImage(file);
}

void TRipForm::DriversListChange() { ReadDisc(); }

void TRipForm::EjectBtnClick(bool close)
{
    const QString device = CurrentDevice();
    // Ignored without a device, while a tray command is pending, and while a rip or a read runs.
    if (device.isEmpty() || m_trayBusy || IsRipping() || m_reading)
        return;
    m_trayBusy = true;
    UpdateButtons();
    inBackground(
        this,
        [device, close] {
            TCDDrive drive(device);
            QString message;
            // TrayResult travels back to the main thread as an int in the pair and is cast back in
            // the callback.
            const TrayResult r = close ? drive.CloseTray(&message) : drive.Eject(&message);
            return qMakePair(int(r), message);
        },
        [this](const QPair<int, QString>& result) {
            m_trayBusy = false;
            // A message appears only when the command did not report Done and said something.
            // Success leaves the message label as it was.
            if (TrayResult(result.first) != TrayResult::Done && !result.second.isEmpty())
                SetMessage(result.second);
            UpdateButtons();
        });
}

// ---------------------------------------------------------------------------------------------
// Reading a disc

void TRipForm::ReadDisc()
{
    // Refused while a read, a rip or an encoding job runs.
    if (m_reading || IsRipping() || m_jobBusy)
        return;
    // Everything of the previous disc goes first: the rows, the TOC, any pending AccurateRip query
    // with its pending verdicts, and the tag edits (TracksListClick with no current item clears
    // and disables them).
    m_tracksList->clear();
    m_tracks.clear();
    m_toc.reset();
    m_accurateRip->Abort();
    m_verifying = false;
    m_editRow = -1;
    TracksListClick();
    SetMessage(QString());
    const QString device = CurrentDevice();
    // With no device the read never starts, so m_reading stays false and the buttons stay usable.
    if (device.isEmpty()) {
        showError(this, QStringLiteral("Couldn't find any drivers."));
        return;
    }
    m_reading = true;
    m_waitPanel->show();
    UpdateButtons();
    // Each read takes a new generation number. TocRead and the release chooser callback ignore
    // answers whose generation is no longer current.
    const quint64 generation = ++m_generation;
    inBackground(
        this,
        [device] {
            TCDDrive drive(device);
            QString error;
            std::optional<TCdToc> toc = drive.ReadToc(&error);
            // The optional TOC and the error text travel together; the error is used only when the
            // TOC is missing.
            return std::make_pair(toc, error);
        },
        [this, generation, device](const std::pair<std::optional<TCdToc>, QString>& r) {
            TocRead(generation, device, r.first, r.second);
        });
}

void TRipForm::TocRead(
    quint64 generation, const QString& device, const std::optional<TCdToc>& toc, const QString& error)
{
    if (generation != m_generation)
        return;
    // A failed TOC read ends here: the error is shown and logged, and no lookup starts.
    if (!toc) {
        SetMessage(error);
        WriteLog(LogMain, QStringLiteral("CD ripper: ") + error);
        EndReading();
        return;
    }
    // m_device is set only when a TOC was read. The rip reads from m_device, not from the combo
    // box.
    m_device = device;
    m_toc = toc;
    const ProgramSettings program = m_host.Settings().Program;
    // Any lookup still running is aborted before the new one starts; its finished signal leads to
    // LookupDone.
    m_lookup->Abort();
    m_lookup->Lookup(*toc, program);
}

void TRipForm::LookupDone()
{
    // A finished signal outside a read, for instance after ReadDisc cleared the TOC, changes
    // nothing.
    if (!m_reading || !m_toc)
        return;
    // All lookup messages are shown together, one per line, and each is also logged.
    if (!m_lookup->Messages().isEmpty()) {
        SetMessage(m_lookup->Messages().join(QLatin1Char('\n')));
        for (const QString& message : m_lookup->Messages())
            WriteLog(LogMain, message);
    }
    // With several matching releases the user chooses, and the rows are filled when the chooser
    // answers. With one or none they are filled at once.
    if (m_lookup->Releases().size() > 1) {
        ChooseRelease();
        return;
    }
    FillRows();
}

void TRipForm::ChooseRelease()
{
    // The captured generation, together with the m_reading check, makes an answer that arrives
    // after another read started, or after this read ended, change nothing.
    const quint64 generation = m_generation;
    // Cancel keeps the first release, as a single match would.
    OpenReleaseChooser(this, QStringLiteral("ReleaseChooser"),
        QStringLiteral("Several MusicBrainz releases hold this disc. Which one is it?"), m_lookup->Releases(),
        [this, generation](int row) {
            if (generation != m_generation || !m_reading)
                return;
            // Only a real row switches the release. FillRows runs either way, so the read always
            // continues.
            if (row >= 0)
                m_lookup->ChooseRelease(row);
            FillRows();
        });
}

void TRipForm::FillRows()
{
    // Album and lookup code come from the finished lookup, after any release choice, and feed
    // BuildTrackRows.
    const TCDDBAlbum album = m_lookup->Album();
    const int code = m_lookup->LookupCode();
    // A new disc gets a new folder: the previous disc's cover and WAVs go.
    RemoveDiscFolder();
    const ProgramSettings program = m_host.Settings().Program;
    // Without a folder the disc is still listed; the rip makes the folder or says why it cannot.
    if (const auto temp = ResolveFolderSetting(program.TempEdit); !temp || !NewDiscFolder(*temp))
        WriteLog(LogMain, QStringLiteral("Cannot find and create temp folder1!"));
    m_tracks = BuildTrackRows(*m_toc, code, album, m_discFolder);
    // The new rows start without a cover, and the default picture is shown until a download
    // finishes.
    m_coverPath.clear();
    ShowRows();
    ShowCover(QString());

    // With a release id, the download goes ahead without checking the last.fm key; without one, a
    // usable key is required.
    const bool fromArchive = !m_lookup->ReleaseId().isEmpty();
    // A download needs it enabled in the settings, at least one row, a disc folder to write into
    // and an album from the lookup.
    if (program.CDDownloadCoverBtn && !m_tracks.isEmpty() && !m_discFolder.isEmpty()
        && LookupHasAlbum(code, album)) {
        if (!fromArchive && !isUsableLastFmKey(program.LastFmKey)) {
            WriteLog(LogMain,
                QStringLiteral("No cover is downloaded: no usable last.fm API key is set (settings key "
                               "\"lastfmkey\", 32 lower-case hexadecimal digits)."));
        } else {
            // The downloader is parented to the page and stays in m_downloader until CoverDone
            // takes it. The read stays open, because this path returns without EndReading, until
            // then.
            m_downloader = new TArtworkDownloader(CoverDownloadParams(program, album), this);
            SetCoverSource(*m_downloader, program, m_lookup->ReleaseId());
            // The cover is written into the disc folder, so RemoveDiscFolder deletes it together
            // with the disc.
            m_downloader->OutputPath = m_discFolder + QStringLiteral("/cdcover.jpg");
            connect(m_downloader, &TArtworkDownloader::finished, this, &TRipForm::CoverDone);
            m_downloader->Start();
            return;
        }
    }
    EndReading();
}

void TRipForm::CoverDone()
{
    // Taking the pointer with exchange makes a second finished signal do nothing. deleteLater
    // keeps d readable for the rest of this call.
    TArtworkDownloader* d = std::exchange(m_downloader, nullptr);
    if (!d)
        return;
    d->deleteLater();
    // Whether the error box opens or not, the read ends below. A download that left no file just
    // keeps the default picture.
    if (d->State() == 3) {
        box(this, QMessageBox::Critical, QStringLiteral("Error"),
            QStringLiteral("Cover art downloader error code: %1\r\nError message: %2")
                .arg(int(d->ErrorCode()))
                .arg(d->ErrorText()),
            "CoverError")
            ->open();
    } else if (QFileInfo(d->OutputPath).isFile()) {
        m_coverPath = d->OutputPath;
        // Every row gets the downloaded cover path.
        for (TTrackInfo& t : m_tracks)
            t.TagInfo.CoverPath = m_coverPath;
        ShowCover(m_coverPath);
    }
    EndReading();
}

void TRipForm::EndReading()
{
    // Clears the read state and makes the first row current when none is, which fills the tag
    // edits through TracksListClick. discRead is emitted after both failed and successful reads.
    m_reading = false;
    m_waitPanel->hide();
    UpdateButtons();
    if (m_tracksList->topLevelItemCount() > 0 && !m_tracksList->currentItem())
        m_tracksList->setCurrentItem(m_tracksList->topLevelItem(0));
    emit discRead();
}

void TRipForm::ShowRows()
{
    // Signals are blocked so that setting texts and check states while the rows are built does not
    // reach TrackItemChanged.
    const QSignalBlocker block(m_tracksList);
    m_tracksList->clear();
    for (const TTrackInfo& t : std::as_const(m_tracks)) {
        auto* item = new QTreeWidgetItem(m_tracksList);
        item->setText(ColNumber, QString::number(t.DiscTrack));
        item->setText(ColTitle, t.Audio ? t.TagInfo.Title : QStringLiteral("(data track)"));
        item->setText(ColAlbum, t.TagInfo.Album);
        item->setText(ColArtist, t.TagInfo.Artist);
        // The duration counts both end sectors: a track from sector 0 to 149 spans 150 sectors.
        item->setText(ColDuration, CdDurationText(t.LastSector - t.FirstSector + 1));
        if (t.Audio) {
            // Only audio rows get a check box, and it shows the row's Selected flag.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(ColNumber, t.Selected ? Qt::Checked : Qt::Unchecked);
        } else {
            // Data tracks are shown, never ripped.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setCheckState(ColNumber, Qt::Unchecked);
            item->setDisabled(true);
        }
    }
}

// Falls back in order to the given file, then cd.png in the program folder, then the style's CD
// drive icon at half the cover size. The result is scaled to fit 172 by 172 pixels, keeping its
// aspect ratio.
void TRipForm::ShowCover(const QString& path)
{
    QPixmap picture;
    if (!path.isEmpty())
        picture.load(path);
    if (picture.isNull())
        picture.load(QDir(m_programFolder).filePath(QStringLiteral("cd.png")));
    if (picture.isNull())
        picture = QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon).pixmap(kCoverSize / 2);
    m_coverImg->setPixmap(
        picture.scaled(kCoverSize - 8, kCoverSize - 8, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_coverImg->setToolTip(path.isEmpty() ? QStringLiteral("No cover") : QDir::toNativeSeparators(path));
}

void TRipForm::CoverBtnClick()
{
    // The cover belongs to the disc shown, so nothing happens without rows or during a read or a
    // rip.
    if (m_tracks.isEmpty() || m_reading || IsRipping())
        return;
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Cover"), QString(),
        QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.bmp *.JPG *.JPEG *.PNG *.GIF *.BMP)"));
    if (file.isEmpty())
        return;
    // canRead checks that an image format can be read from the file, not only that it has the
    // right extension.
    QImageReader reader(file);
    if (!QFileInfo(file).isFile() || !reader.canRead()) {
        showError(this, QStringLiteral("Not an image: ") + QDir::toNativeSeparators(file));
        return;
    }
    // A chosen cover replaces any downloaded one for every row. It is referenced by its absolute
    // path and not copied into the disc folder.
    m_coverPath = QFileInfo(file).absoluteFilePath();
    for (TTrackInfo& t : m_tracks)
        t.TagInfo.CoverPath = m_coverPath;
    ShowCover(m_coverPath);
}

void TRipForm::SetMessage(const QString& text)
{
    m_messageLabel->setText(text);
    m_messageLabel->setVisible(!text.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Editing tags

void TRipForm::TracksListClick()
{
    // The tag edits always mirror the current row. Without a valid row they are cleared and
    // disabled, and m_editRow becomes -1 so StoreEdit writes nothing.
    QTreeWidgetItem* item = m_tracksList->currentItem();
    const int row = item ? m_tracksList->indexOfTopLevelItem(item) : -1;
    const bool valid = row >= 0 && row < m_tracks.size();
    m_editRow = valid ? row : -1;
    // m_filling marks that the texts are being set by code, so StoreEdit ignores anything
    // triggered in the meantime.
    m_filling = true;
    const TTrackTagInfo tags = valid ? m_tracks[row].TagInfo : TTrackTagInfo();
    const QList<QPair<QLineEdit*, QString>> fill = { { m_titleEdit, tags.Title }, { m_albumEdit, tags.Album },
        { m_artistEdit, tags.Artist }, { m_albumArtistEdit, tags.AlbumArtist }, { m_genreEdit, tags.Genre },
        { m_commentEdit, tags.Comment }, { m_dateEdit, tags.Date }, { m_trackNoEdit, tags.TrackNo } };
    for (const auto& [edit, text] : fill) {
        edit->setText(text);
        // The edits are enabled only for a valid row and while no rip runs.
        edit->setEnabled(valid && !IsRipping());
    }
    m_filling = false;
}

void TRipForm::StoreEdit(QLineEdit* edit, const QString& text)
{
    if (m_filling || m_editRow < 0 || m_editRow >= m_tracks.size())
        return;
    // Title and track number belong to the clicked row; the album-wide values go to every
    // selected row (and the clicked one).
    QList<int> rows;
    if (edit == m_titleEdit || edit == m_trackNoEdit) {
        rows << m_editRow;
    } else {
        // Example: with rows 1 and 3 selected and row 5 current, an album edit writes rows 1, 3
        // and 5, while a title edit writes row 5 only.
        for (QTreeWidgetItem* i : m_tracksList->selectedItems())
            rows << m_tracksList->indexOfTopLevelItem(i);
        if (!rows.contains(m_editRow))
            rows << m_editRow;
    }
    // Blocking keeps the item text updates below from reaching TrackItemChanged.
    const QSignalBlocker block(m_tracksList);
    for (const int r : std::as_const(rows)) {
        // indexOfTopLevelItem gives -1 for an unknown item; such rows are skipped.
        if (r < 0 || r >= m_tracks.size())
            continue;
        TTrackTagInfo& t = m_tracks[r].TagInfo;
        QTreeWidgetItem* item = m_tracksList->topLevelItem(r);
        // Only title, album and artist have list columns; the other tags change m_tracks alone.
        if (edit == m_titleEdit) {
            t.Title = text;
            item->setText(ColTitle, text);
        } else if (edit == m_trackNoEdit) {
            t.TrackNo = text;
        } else if (edit == m_albumEdit) {
            t.Album = text;
            item->setText(ColAlbum, text);
        } else if (edit == m_artistEdit) {
            t.Artist = text;
            item->setText(ColArtist, text);
        } else if (edit == m_albumArtistEdit) {
            t.AlbumArtist = text;
        } else if (edit == m_genreEdit) {
            t.Genre = text;
        } else if (edit == m_dateEdit) {
            t.Date = text;
        } else if (edit == m_commentEdit) {
            t.Comment = text;
        }
    }
}

void TRipForm::TrackItemChanged(QTreeWidgetItem* item, int column)
{
    const int row = m_tracksList->indexOfTopLevelItem(item);
    // Only the number column carries the check box, so changes in other columns are ignored.
    if (column != ColNumber || row < 0 || row >= m_tracks.size())
        return;
    // A data track never counts as selected, even if its item reports checked.
    m_tracks[row].Selected = m_tracks[row].Audio && item->checkState(ColNumber) == Qt::Checked;
}

// ---------------------------------------------------------------------------------------------
// Ripping

bool TRipForm::IsRipping() const { return m_session->IsBusy(); }

bool TRipForm::NewDiscFolder(const QString& temp)
{
    // The folder name is "rip-" followed by 36 characters of NewTempName, starting after its first
    // character.
    const QString folder = temp + QStringLiteral("/rip-") + NewTempName().mid(1, 36);
    if (!QDir().mkpath(folder))
        return false;
    // Both the temp folder and the disc folder are limited to owner read, write and execute
    // permissions.
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_discFolder = folder;
    return true;
}

void TRipForm::RemoveDiscFolder()
{
    // Removing the whole folder takes the WAVs and any downloaded cover with it. A cover chosen by
    // the user lives elsewhere and stays.
    if (!m_discFolder.isEmpty())
        QDir(m_discFolder).removeRecursively();
    m_discFolder.clear();
}

void TRipForm::RemoveWavs()
{
    // Removes only each row's WAV file; the disc folder and its cover stay for the disc still
    // shown.
    for (const TTrackInfo& t : std::as_const(m_tracks))
        if (!t.WavPath.isEmpty())
            QFile::remove(t.WavPath);
}

void TRipForm::RipBtnClick()
{
    if (m_reading || IsRipping() || m_jobBusy)
        return;
    // Settings are read once and used for the whole start. The checks run in order, and the first
    // one that fails shows an error and starts nothing.
    const AllSettings settings = m_host.Settings();
    const auto temp = ResolveFolderSetting(settings.Program.TempEdit);
    if (!temp || !QDir().mkpath(*temp)) {
        showError(this, QStringLiteral("Cannot find and create temp folder1!"));
        return;
    }
    const auto out = ResolveFolderSetting(settings.Main.DirectoryEdit);
    if (!out || !QDir().mkpath(*out)) {
        showError(this, QStringLiteral("Cannot create output folder!"));
        return;
    }
    // CheckEncoder is optional; an empty answer means the encoder is ready.
    if (m_host.CheckEncoder) {
        if (const QString problem = m_host.CheckEncoder(); !problem.isEmpty()) {
            showError(this, problem);
            return;
        }
    }
    if (m_tracks.isEmpty()) {
        showError(this, QStringLiteral("No tracks in the list. Insert the disc and click \"Refresh\"."));
        return;
    }
    // The folder may have gone with the temporary folder since the disc was read.
    if (m_discFolder.isEmpty() || !QDir(m_discFolder).exists()) {
        RemoveDiscFolder();
        if (!NewDiscFolder(*temp)) {
            showError(this, QStringLiteral("Cannot find and create temp folder1!"));
            return;
        }
    }
    // A cover file that has vanished since it was chosen is dropped rather than handed on with the
    // rows.
    if (!m_coverPath.isEmpty() && !QFileInfo(m_coverPath).isFile()) {
        m_coverPath.clear();
        ShowCover(QString());
    }
    // Every row gets a fresh WAV path in the disc folder named after its disc track (track 7 gives
    // folder/7.wav), and its selection is read back from the list's check box.
    for (int r = 0; r < m_tracks.size(); ++r) {
        TTrackInfo& t = m_tracks[r];
        t.WavPath = m_discFolder + u'/' + QString::number(t.DiscTrack) + QStringLiteral(".wav");
        t.TagInfo.CoverPath = m_coverPath;
        t.State = RipState::Waiting;
        QTreeWidgetItem* item = m_tracksList->topLevelItem(r);
        t.Selected = t.Audio && item && item->checkState(ColNumber) == Qt::Checked;
    }
    // The read mode comes from the jitter and paranoid settings. An offset that is not a number
    // from -kArMaxReadOffset to kArMaxReadOffset is logged and replaced by 0.
    const CdReadMode mode = CdReadModeFor(settings.Program.CDJitterBtn, settings.Program.CDParanoidBtn);
    const auto offset = ParseReadOffset(settings.Program.CDReadOffsetEdit);
    if (!offset)
        WriteLog(LogMain,
            QStringLiteral("The read offset \"%1\" is not a number of samples from %2 to %3; the tracks are "
                           "ripped without one.")
                .arg(settings.Program.CDReadOffsetEdit)
                .arg(-kArMaxReadOffset)
                .arg(kArMaxReadOffset));
    // Nothing checked: nothing happens.
    if (!m_session->Start(m_device, m_tracks, mode, offset.value_or(0)))
        return;
    // The database is asked while the tracks are read; the verdicts come when both are done.
    m_accurateRip->Abort();
    m_verifying = false;
    // Verification needs the TOC; without it the rip still runs but gets no verdicts.
    m_verifyRip = settings.Program.CDAccurateRipBtn && m_toc;
    // Verdicts of an earlier rip are cleared from the list before the new query.
    for (int r = 0; r < m_tracks.size(); ++r)
        if (QTreeWidgetItem* item = m_tracksList->topLevelItem(r))
            item->setText(ColVerified, QString());
    if (m_verifyRip) {
        m_accurateRip->Server = settings.Program.AccurateRipServer;
        m_accurateRip->Lookup(*m_toc);
    }
    // The session's copy of the rows is taken back, so the row indices in its signals match
    // m_tracks.
    m_tracks = m_session->Tracks();
    m_itemProgressBar->setValue(0);
    m_ripProgressBar->setValue(0);
    m_statusLabel->clear();
    FillCDProgressList();
    // The page switch, the button states and the signals come only after Start succeeded. The
    // caption starts at 0% and RipProgress updates it.
    m_stack->setCurrentIndex(RipProgressPage);
    UpdateButtons();
    emit rippingChanged(true);
    emit captionChanged(QStringLiteral("0% [Rip to WAV] [") + m_title + u']');
}

void TRipForm::FillCDProgressList()
{
    m_progressList->clear();
    for (const TTrackInfo& t : std::as_const(m_tracks)) {
        auto* item = new QTreeWidgetItem(m_progressList);
        item->setText(0, RipProgressCaption(t));
        // Unchecked rows stay in the progress list as Ignored with a paler mark, which keeps its
        // row indices equal to those of m_tracks.
        item->setText(1, t.Selected ? RipStateText(RipState::Waiting) : QStringLiteral("Ignored"));
        item->setIcon(0, t.Selected ? stateIcon(RipState::Waiting) : StateMark(QColor(0xdc, 0xdc, 0xdc)));
    }
}

void TRipForm::SetProgressState(int row, RipState state)
{
    // Row indices come from the session's signals; out-of-range ones are ignored.
    if (row < 0 || row >= m_tracks.size())
        return;
    m_tracks[row].State = state;
    if (QTreeWidgetItem* item = m_progressList->topLevelItem(row)) {
        item->setText(1, RipStateText(state));
        item->setIcon(0, stateIcon(state));
        // Scrolls so the track being worked on stays in view.
        m_progressList->scrollToItem(item);
    }
}

void TRipForm::RipProgress(int itemPercent, int totalPercent, const QString& status)
{
    // Only the bars get clamped values; the caption shows totalPercent as received.
    m_itemProgressBar->setValue(std::clamp(itemPercent, 0, 100));
    m_ripProgressBar->setValue(std::clamp(totalPercent, 0, 100));
    m_statusLabel->setText(status);
    emit captionChanged(QString::number(totalPercent) + QStringLiteral("% [Rip to WAV] [") + m_title + u']');
}

void TRipForm::RipTrackFinished(int row, RipState state, const QString& error)
{
    SetProgressState(row, state);
    // A track error is logged and also put into the message label of the track page, where it can
    // be read after the rip.
    if (state == RipState::Error) {
        WriteLog(LogMain, QStringLiteral("CD ripper error: ") + error);
        SetMessage(QStringLiteral("CD ripper error: ") + error);
    }
}

void TRipForm::StopCDBtnClick(std::function<void()> afterStop)
{
    if (!IsRipping())
        return;
    QMessageBox* b = box(this, QMessageBox::Question, QStringLiteral("Stop"),
        QStringLiteral("Stop ripping to wav?"), "StopRipQuestion", QMessageBox::Yes | QMessageBox::No);
    b->setDefaultButton(QMessageBox::No);
    connect(b, &QMessageBox::finished, this, [this, b, afterStop] {
        // Closing the box in any other way counts as No.
        const bool yes = b->clickedButton() == b->button(QMessageBox::Yes);
        // The rip may have ended while the question was open.
        if (!yes || !IsRipping())
            return;
        m_session->Stop();
        // afterStop runs only when the user said yes and a rip was still running.
        if (afterStop)
            afterStop();
    });
    b->open();
}

void TRipForm::RipFinished(bool stopped)
{
    // The rows are taken back from the session with their WAV paths and states.
    m_tracks = m_session->Tracks();
    if (stopped) {
        // A stopped rip drops the pending AccurateRip query and starts no encoding.
        m_accurateRip->Abort();
        EndRip();
        return;
    }
    // Verification only reports: it never holds the encoding back.
    if (m_verifyRip) {
        // The checksums are kept for ShowVerification. If the query is still running, its finished
        // handler in the constructor shows them later, because m_verifying is set.
        m_checksums = m_session->AudioChecksums();
        m_verifying = true;
        if (!m_accurateRip->IsBusy())
            ShowVerification();
    }
    m_ripProgressBar->setValue(100);
    const QList<int> ripped = m_session->RippedRows();
    if (ripped.isEmpty()) {
        EndRip();
        showError(this, QStringLiteral("No track could be ripped."));
        return;
    }
    // m_ripJob is set before StartEncoding is called. If the host has no encoder starter or the
    // start fails, the flag is reset and the WAVs are removed at once; otherwise JobFinished
    // removes them.
    m_ripJob = true;
    const bool started = m_host.StartEncoding && m_host.StartEncoding(m_tracks, ripped);
    if (!started) {
        m_ripJob = false;
        RemoveWavs();
    }
    EndRip();
}

void TRipForm::ShowVerification()
{
    // m_verifying is cleared first, so the query's finished handler cannot show the verdicts a
    // second time.
    m_verifying = false;
    const QList<TArTrackResult> results = m_accurateRip->Verify(m_checksums);
    WriteLog(LogMain, m_accurateRip->Summary());
    // Results are counted over audio tracks only, so a separate index walks them, advancing for
    // unchecked audio rows as well. Example: with a data track at row 0, audio rows 1 and 2 take
    // results 0 and 1. A missing result yields a default-constructed value.
    qsizetype audio = 0;
    for (int r = 0; r < m_tracks.size(); ++r) {
        const TTrackInfo& t = m_tracks[r];
        if (!t.Audio)
            continue;
        const TArTrackResult result = results.value(audio++);
        if (!t.Selected)
            continue;
        const QString text = AccurateRipResultText(result);
        WriteLog(LogMain,
            QStringLiteral("AccurateRip track ") + TwoDigits(t.DiscTrack) + QStringLiteral(": ") + text);
        if (QTreeWidgetItem* item = m_tracksList->topLevelItem(r)) {
            item->setText(ColVerified, text);
            // The summary is the tooltip only for tracks that were not verified.
            item->setToolTip(
                ColVerified, result.Verdict == ArVerdict::NotVerified ? m_accurateRip->Summary() : QString());
        }
    }
}

// One text per list row, empty for rows without a verdict, such as data tracks, unchecked tracks
// or rips without verification.
QStringList TRipForm::VerificationTexts() const
{
    QStringList texts;
    for (int r = 0; r < m_tracksList->topLevelItemCount(); ++r)
        texts << m_tracksList->topLevelItem(r)->text(ColVerified);
    return texts;
}

void TRipForm::EndRip()
{
    m_itemProgressBar->setValue(0);
    m_ripProgressBar->setValue(0);
    m_statusLabel->clear();
    // Returns to the track page and refills the tag edits, which stayed disabled during the rip.
    m_stack->setCurrentIndex(RipTrackPage);
    UpdateButtons();
    TracksListClick();
    emit rippingChanged(false);
    // While an encoding job runs for this rip, the caption is left as it is.
    if (!m_ripJob)
        emit captionChanged(QString());
}

void TRipForm::JobPhaseChanged(JobPhase phase)
{
    // Any phase other than Idle counts as busy, and UpdateButtons then blocks reading, ripping and
    // the drive controls.
    m_jobBusy = phase != JobPhase::Idle;
    UpdateButtons();
}

void TRipForm::JobFinished(const JobResult&)
{
    // Only the job started from this page's rip removes WAVs; other jobs are ignored.
    if (!m_ripJob)
        return;
    m_ripJob = false;
    // The encoded tracks no longer need their WAVs; the cover stays while the disc is shown.
    RemoveWavs();
}

void TRipForm::UpdateButtons()
{
    // Derives all enabled states from the busy flags and the session, so it has to run after any
    // of them changes.
    const bool ripping = IsRipping();
    const bool busy = m_reading || ripping || m_jobBusy;
    m_driversList->setEnabled(!busy);
    m_imageBtn->setEnabled(!busy);
    m_refreshBtn->setEnabled(!busy && m_driversList->count() > 0);
    // The tray buttons need a real drive; a disc image entry disables them.
    const bool drive = m_driversList->count() > 0 && !IsDiscImagePath(CurrentDevice());
    m_ejectBtn->setEnabled(!busy && !m_trayBusy && drive);
    m_closeTrayBtn->setEnabled(!busy && !m_trayBusy && drive);
    m_ripBtn->setEnabled(!busy && !m_tracks.isEmpty());
    // Options stay available during a read or an encoding job; only a rip disables them.
    m_optionsBtn->setEnabled(!ripping);
    m_coverBtn->setEnabled(!m_reading && !ripping && !m_tracks.isEmpty());
    // The list stays usable during an encoding job; only reading and ripping disable it.
    m_tracksList->setEnabled(!m_reading && !ripping);
}
