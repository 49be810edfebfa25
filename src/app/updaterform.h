#pragma once

#include "urlopener.h"

#include <QDialog>
#include <QObject>

class QListWidget;
class QPushButton;
class TUpdateCheck;

/// The update window ("Update Checker", menu "Check Update"): reads the release number of the
/// version file and, when a newer release exists, shows its what's-new list and a button to the
/// home page. Nothing is downloaded but the two text files; the user gets the release from the
/// home page. Shown window-modal over the main window; every showing starts a new check.
class TUpdaterForm : public QDialog {
    Q_OBJECT
public:
    /// updateBase: where the two files lie (see UpdateBaseAddress); homePage: what the button
    /// opens; title: the application title for the messages.
    TUpdaterForm(QString updateBase, QString homePage, QString title, QWidget* parent);

    void SetUrlOpener(TUrlOpener opener) { m_openUrl = std::move(opener); }
    void SetUpdateBase(const QString& base) { m_base = base; }
    /// The transfers' time limit (tests shorten it).
    void SetTimeoutMs(int ms);
    [[nodiscard]] TUpdateCheck* Check() const { return m_check; }

    /// Shows the window and starts a check.
    void FormShow();

signals:
    void closed();

protected:
    void done(int result) override;

private:
    void DownloaderDone(qint64 release);
    void DownloaderFailed(const QString& reason);
    void WNDownloaderDone(const QStringList& lines, const QString& error);
    void HomeBtnClick();

    QString m_base;
    QString m_homePage;
    QString m_title;
    TUrlOpener m_openUrl = DesktopUrlOpener();
    TUpdateCheck* m_check = nullptr;
    QListWidget* m_changeList = nullptr;
    QPushButton* m_homeBtn = nullptr;
};

/// The silent check at start-up: reads the version file and, only when a newer release exists,
/// asks "There is a new version. Would you like to go homepage and download it?"; Yes opens the
/// home page. Failures and unreadable answers write a line to the main log and nothing else.
/// Lives as a child of the window it asks over.
class TStartupUpdateCheck : public QObject {
    Q_OBJECT
public:
    TStartupUpdateCheck(QString homePage, TUrlOpener opener, QWidget* window);
    /// Starts the check; false when the update address is not http or https.
    bool Start(const QString& updateBase);
    void Abort();
    [[nodiscard]] TUpdateCheck* Check() const { return m_check; }

private:
    void VersionRead(qint64 release);

    QWidget* m_window;
    QString m_homePage;
    TUrlOpener m_openUrl;
    TUpdateCheck* m_check = nullptr;
};
