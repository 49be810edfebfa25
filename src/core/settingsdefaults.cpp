/*
 * Supplies the program's folder name and the folder and process-count defaults built from it. The
 * name lives in one function-local static that setApplicationFolderName may replace. Because of
 * that, any folder default computed before start-up sets the name uses the built-in one.
 */
#include "core/settingsdefaults.h"

#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace settingsdefaults {

namespace {
    QString& folderName()
    {
        static QString name = QStringLiteral("Ondrel");
        return name;
    }

    // An empty standard location falls back to the home folder.
    QString homeOr(const QString& location) { return location.isEmpty() ? QDir::homePath() : location; }
} // namespace

bool isSafeFolderName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64 || name.startsWith(u'.'))
        return false;
    for (const QChar c : name) {
        const bool ok = c.isLetterOrNumber() || c == u' ' || c == u'.' || c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    // Leading or trailing blanks pass the character check, so this rejects them separately.
    return name.trimmed() == name;
}

QString applicationFolderName() { return folderName(); }

bool setApplicationFolderName(const QString& name)
{
    if (!isSafeFolderName(name))
        return false;
    folderName() = name;
    return true;
}

QString defaultTempFolder()
{
    const QString cache = homeOr(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    return cache + u'/' + applicationFolderName() + QStringLiteral("/tmp/");
}

QString userDocumentsFolder()
{
    return homeOr(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString defaultDocumentsFolder() { return userDocumentsFolder() + u'/' + applicationFolderName() + u'/'; }

// 64 processors give item 15, and a count of 1 or less gives item 0.
int processCountItemFor(int logicalProcessors) { return std::clamp(logicalProcessors, 1, 16) - 1; }

int defaultProcessCountItem() { return processCountItemFor(QThread::idealThreadCount()); }

} // namespace settingsdefaults
