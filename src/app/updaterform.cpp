/*
 * Runs two update checks on top of TUpdateCheck. The window runs one each time FormShow is called:
 * it reads the release number with WholeNumber reading, and when that release is newer it fetches
 * the what's-new lines, fills the list and enables the home-page button. The start-up check reads
 * with DigitsOnly and, on a newer release, only asks a Yes/No question. Both pass the home page to
 * the TUrlOpener only when it is a web link. Every message box is opened without blocking and
 * deletes itself when closed.
 */
#include "updaterform.h"

#include "core/branding.h"
#include "core/updatecheck.h"
#include "engine/updatecheck.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Returns the box unopened, so callers can connect to finished before calling open. Plain-text
// format keeps the application title in the text from being read as rich text. The object name
// lets the box be found by name.
QMessageBox* box(QMessageBox::Icon icon, const QString& title, const QString& text, const char* name,
    QMessageBox::StandardButtons buttons, QWidget* parent)
{
    auto* b = new QMessageBox(icon, title, text, buttons, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setTextFormat(Qt::PlainText);
    b->setAttribute(Qt::WA_DeleteOnClose);
    return b;
}

// Succeeds only when an opener is set (an empty std::function tests false) and IsWebLink accepts
// the address; the trimmed address is what gets opened. The callers ignore the result.
bool openWebLink(const TUrlOpener& opener, const QString& address)
{
    return opener && IsWebLink(address) && opener(QUrl(address.trimmed()));
}

} // namespace

TUpdaterForm::TUpdaterForm(QString updateBase, QString homePage, QString title, QWidget* parent)
    : QDialog(parent)
    , m_base(std::move(updateBase))
    , m_homePage(std::move(homePage))
    , m_title(std::move(title))
    , m_check(new TUpdateCheck(this))
{
    setObjectName(QStringLiteral("UpdaterForm"));
    setWindowTitle(QStringLiteral("Update Checker"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("What's new:"), this);
    layout->addWidget(label);
    m_changeList = new QListWidget(this);
    m_changeList->setObjectName(QStringLiteral("ChangeList"));
    m_changeList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_changeList->setSelectionMode(QAbstractItemView::SingleSelection);
    label->setBuddy(m_changeList);
    layout->addWidget(m_changeList, 1);
    auto* row = new QHBoxLayout;
    m_homeBtn = new QPushButton(QStringLiteral("Download the latest version"), this);
    m_homeBtn->setObjectName(QStringLiteral("HomeBtn"));
    m_homeBtn->setToolTip(QStringLiteral("Opens the home page, where the new release is"));
    row->addStretch(1);
    row->addWidget(m_homeBtn);
    layout->addLayout(row);
    connect(m_homeBtn, &QPushButton::clicked, this, &TUpdaterForm::HomeBtnClick);
    connect(m_check, &TUpdateCheck::versionRead, this, &TUpdaterForm::DownloaderDone);
    // A version answer that is ignored only changes the title; the list stays empty and the button
    // stays disabled.
    connect(m_check, &TUpdateCheck::versionIgnored, this, &TUpdaterForm::DownloaderFailed);
    connect(m_check, &TUpdateCheck::whatsNewRead, this, &TUpdaterForm::WNDownloaderDone);
    resize(520, 360);
}

void TUpdaterForm::SetTimeoutMs(int ms) { m_check->SetTimeoutMs(ms); }

void TUpdaterForm::FormShow()
{
    // Clearing the list and disabling the button first keeps a reshown window from showing the
    // previous check's results while the new check runs.
    setWindowTitle(QStringLiteral("Updater [Checking update please wait...]"));
    m_changeList->clear();
    m_homeBtn->setEnabled(false);
    show();
    raise();
    activateWindow();
    // A false return means no transfer was started, so no signal will follow; the failure is
    // therefore shown here directly.
    if (!m_check->CheckVersion(m_base, VersionReading::WholeNumber))
        DownloaderFailed(QStringLiteral("the update address is not an http or https address"));
}

void TUpdaterForm::DownloaderDone(qint64 release)
{
    // An older or equal release ends the check. The window closes only after the user dismisses
    // the info box.
    if (!IsNewerRelease(release)) {
        setWindowTitle(QStringLiteral("Updater"));
        auto* b = box(QMessageBox::Information, QStringLiteral("Info"),
            QStringLiteral("You have the latest version."), "LatestVersionBox", QMessageBox::Ok, this);
        connect(b, &QMessageBox::finished, this, [this] { close(); });
        b->open();
        return;
    }
    // Same immediate-failure path as in FormShow: an empty list sent to WNDownloaderDone ends in
    // the error box.
    if (!m_check->FetchWhatsNew(m_base))
        WNDownloaderDone({}, QStringLiteral("the update address is not an http or https address"));
}

void TUpdaterForm::DownloaderFailed(const QString&)
{
    // The reason is in the main log; the window says that the check came to nothing.
    setWindowTitle(QStringLiteral("Updater [Could not check for updates]"));
}

void TUpdaterForm::WNDownloaderDone(const QStringList& lines, const QString&)
{
    // The error text is not used. An empty list, whether the fetch failed or the file had no
    // lines, gives the error box and leaves the home button disabled.
    m_changeList->clear();
    m_changeList->addItems(lines);
    setWindowTitle(QStringLiteral("Updater"));
    if (m_changeList->count() == 0) {
        box(QMessageBox::Critical, QStringLiteral("Error"),
            QStringLiteral("There seems to be a new version but ") + m_title
                + QStringLiteral(" could not download what's new info!."),
            "WhatsNewError", QMessageBox::Ok, this)
            ->open();
        return;
    }
    m_homeBtn->setEnabled(true);
}

void TUpdaterForm::HomeBtnClick() { openWebLink(m_openUrl, m_homePage); }

void TUpdaterForm::done(int result)
{
    // Aborting before QDialog::done means a transfer still running cannot call back into the
    // closed window; closed is emitted last.
    m_check->Abort();
    QDialog::done(result);
    emit closed();
}

TStartupUpdateCheck::TStartupUpdateCheck(QString homePage, TUrlOpener opener, QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_homePage(std::move(homePage))
    , m_openUrl(std::move(opener))
    , m_check(new TUpdateCheck(this))
{
    // Only versionRead is connected, so a failed or ignored answer raises nothing here.
    connect(m_check, &TUpdateCheck::versionRead, this, &TStartupUpdateCheck::VersionRead);
}

bool TStartupUpdateCheck::Start(const QString& updateBase)
{
    return m_check->CheckVersion(updateBase, VersionReading::DigitsOnly);
}

void TStartupUpdateCheck::Abort() { m_check->Abort(); }

void TStartupUpdateCheck::VersionRead(qint64 release)
{
    if (!IsNewerRelease(release))
        return;
    // The question is parented to the watched window rather than to this QObject, so it shows over
    // that window.
    auto* b = box(QMessageBox::Question, QStringLiteral("New Version"),
        QStringLiteral("There is a new version. Would you like to go homepage and download it?"),
        "NewVersionQuestion", QMessageBox::Yes | QMessageBox::No, m_window);
    connect(b, &QMessageBox::finished, this, [this, b] {
        // Only an explicit Yes opens the page; No or dismissing the box does nothing.
        if (b->clickedButton() == b->button(QMessageBox::Yes))
            openWebLink(m_openUrl, m_homePage);
    });
    b->open();
}
