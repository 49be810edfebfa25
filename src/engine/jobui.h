#pragma once

#include <QString>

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
