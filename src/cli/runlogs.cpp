/*
 * Makes a folder for this run below DATA/logs, named by local time and process id, points the
 * engine's log folder at it, and removes older run folders so that at most kKeptRunLogs stay.
 */
#include "runlogs.h"

#include "engine/logs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

QString StartRunLogs(const QString& dataFolder)
{
    QDir logs(QDir(dataFolder).filePath(QStringLiteral("logs")));
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) + '-'
        + QString::number(QCoreApplication::applicationPid());
    if (!logs.mkpath(name)) {
        // On failure the log folder is cleared and no old folder is pruned.
        SetLogFolder(QString());
        return {};
    }
    const QString folder = logs.filePath(name);
    SetLogFolder(folder);

    // Only folders this naming made are ever removed; their names sort by time.
    static const QRegularExpression runName(QStringLiteral("^\\d{8}-\\d{6}-\\d+$"));
    QStringList runs;
    // Name order is oldest first for this fixed-width pattern; the new run is left out, so with
    // seven old folders three are removed, leaving four plus the new one.
    for (const QString& d : logs.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        if (runName.match(d).hasMatch() && d != name)
            runs << d;
    while (runs.size() > kKeptRunLogs - 1) {
        const QString old = runs.takeFirst();
        QDir dir(logs.filePath(old));
        for (const QString& f : dir.entryList(QDir::Files | QDir::Hidden))
            dir.remove(f);
        logs.rmdir(old);
    }
    return folder;
}
