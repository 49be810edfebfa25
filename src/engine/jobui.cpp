/*
 * Performs the post-encode actions on the system. It quits the event loop, opens a folder in the
 * file manager, or starts systemctl or loginctl detached without waiting for them.
 */
#include "engine/jobui.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

void SystemPostEncodeActions::closeApplication() { QCoreApplication::quit(); }

void SystemPostEncodeActions::openFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// The graceful system calls: running programs are asked to end, nothing is forced.
void SystemPostEncodeActions::shutdown() { QProcess::startDetached("systemctl", { "poweroff" }); }

void SystemPostEncodeActions::restart() { QProcess::startDetached("systemctl", { "reboot" }); }

void SystemPostEncodeActions::logOff()
{
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    // Without XDG_SESSION_ID, every session of the current user is ended instead of one.
    if (!session.isEmpty())
        QProcess::startDetached("loginctl", { "terminate-session", session });
    else
        QProcess::startDetached("loginctl", { "terminate-user", qEnvironmentVariable("USER") });
}
