#pragma once

#include <QString>

/// What the job driver needs from whoever shows it: the main window, or ondrel-cli, which turns
/// message boxes into stderr lines and answers questions with No.
class IJobView {
public:
    virtual ~IJobView() = default;
    enum class Icon { Information, Error };

    /// A message box with the title "Error" (or the given title) and the error icon.
    virtual void showError(const QString& text, const QString& title = QStringLiteral("Error")) = 0;
    /// A yes/no question; true for Yes.
    virtual bool ask(const QString& text, const QString& title) = 0;
    /// The end-of-job balloon (tray message, or a status line).
    virtual void showBalloon(const QString& title, const QString& text, Icon icon) = 0;
    /// Window caption ("45% [Ondrel]" while a job runs).
    virtual void setCaption(const QString& caption) = 0;
    /// Total progress: bar position of maximum and the label text.
    virtual void setTotalProgress(int position, int maximum, const QString& label) = 0;
    /// The job clock text ("00:01:23").
    virtual void setClock(const QString& text) = 0;
    /// Running (true) or idle (false) state of the window.
    virtual void setRunning(bool running) = 0;
    /// The planning panel: "Creating command lines, please wait..." with a bar (hidden when max < 0).
    virtual void setPlanningProgress(int position, int maximum) = 0;
    /// Lets pending window events run (the planning loop calls it between entries).
    virtual void processEvents() = 0;
};

/// What happens after a job: the actions of the post-encode list that leave the program or the session.
class IPostEncodeActions {
public:
    virtual ~IPostEncodeActions() = default;
    virtual void saveMainWindowState() = 0;
    virtual void closeApplication() = 0;
    virtual void openFolder(const QString& folder) = 0;
    virtual void shutdown() = 0;
    virtual void restart() = 0;
    virtual void logOff() = 0;
};

/// The system's actions: systemctl poweroff / reboot, loginctl terminate-session, the file manager.
class SystemPostEncodeActions : public IPostEncodeActions {
public:
    void saveMainWindowState() override { }
    void closeApplication() override;
    void openFolder(const QString& folder) override;
    void shutdown() override;
    void restart() override;
    void logOff() override;
};
