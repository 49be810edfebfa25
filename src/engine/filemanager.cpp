/*
 * Shows a file in the desktop's file manager through the session bus, and falls back to opening
 * its folder with the default handler when the bus is not connected or the call does not succeed.
 */
#include "engine/filemanager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

bool OpenContainingFolder(const QString& filePath)
{
    const QFileInfo file(filePath);
    const QString folder = file.absolutePath();
    if (filePath.isEmpty() || !QFileInfo(folder).isDir())
        return false;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("ShowItems"));
        call << QStringList { QUrl::fromLocalFile(file.absoluteFilePath()).toString() } << QString();
        // The call blocks for at most 5000 ms; an error reply or a timeout falls through to the
        // default handler.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
