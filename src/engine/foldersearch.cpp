/*
 * Reads folders with readdir, sorts names case-insensitively, and splits off names that are not
 * valid UTF-8 so they can be reported escaped. ListFolder applies this to one folder;
 * TFolderSearch walks a tree without recursion, keeping a stack of Level records, one per folder
 * being read, from which each Next call hands out one result. Every folder entered is recorded by
 * device and inode so a search reads it at most once.
 */
#include "engine/foldersearch.h"

#include "core/intakerules.h"
#include "core/textdecode.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

// Case decides only between names that are equal without it: "A" and "a" tie at first, then "A"
// comes first.
bool NameOrderLess(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

namespace {

// The names of a folder's entries ("." and ".." left out, hidden ones included) in name order.
// The folder is read with readdir so that names which are not valid UTF-8 keep their bytes: they
// go to bad (raw) instead of being turned into replacement characters.
QStringList sortedEntries(const QString& folder, QList<QByteArray>* bad)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        if (IsUtf8FileName(raw))
            names << QFile::decodeName(raw);
        else if (bad)
            *bad << raw;
    }
    ::closedir(dir);
    // Sorting here gives every caller name order; the bad names sort by their bytes.
    std::sort(names.begin(), names.end(), NameOrderLess);
    if (bad)
        std::sort(bad->begin(), bad->end());
    return names;
}

QString join(const QString& folder, const QString& name)
{
    // No doubled slash when folder is "/" or already ends in one.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QByteArray joinRaw(const QString& folder, const QByteArray& name)
{
    QByteArray path = QFile::encodeName(folder);
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

bool isFolder(const QByteArray& path)
{
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st { };
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QStringList ListFolder(const QString& folder, const QStringList& extensions, QStringList* unreadable)
{
    QStringList out;
    QList<QByteArray> bad;
    for (const QString& name : sortedEntries(folder, &bad))
        if (HasExtensionIn(name, extensions))
            out << join(folder, name);
    // A bad name is decoded only to test its extension; what is listed is its escaped raw path.
    if (unreadable)
        for (const QByteArray& raw : std::as_const(bad))
            if (HasExtensionIn(QString::fromUtf8(raw), extensions))
                *unreadable << EscapedFileName(joinRaw(folder, raw));
    return out;
}

TFolderSearch::TFolderSearch(const QString& root, QStringList extensions, int maxDepth)
    : m_root(root)
    , m_extensions(std::move(extensions))
    , m_maxDepth(maxDepth)
{
}

void TFolderSearch::Stop()
{
    m_stopped = true;
    m_stack.clear();
}

bool TFolderSearch::enter(const QString& folder, int depth)
{
    struct stat st { };
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Device and inode identify the folder itself, so reaching it again through a link or another
    // path is refused.
    const std::pair<quint64, quint64> id { quint64(st.st_dev), quint64(st.st_ino) };
    if (m_seen.contains(id))
        return false;
    m_seen.insert(id);

    Level level;
    level.depth = depth;
    QList<QByteArray> bad;
    const QStringList names = sortedEntries(folder, &bad);
    for (const QString& name : names) {
        const QString path = join(folder, name);
        if (isFolder(QFile::encodeName(path)))
            level.folders << path;
        else if (HasExtensionIn(name, m_extensions))
            level.files << path;
    }
    // A bad folder name is reported whatever its extension: every file below it is missed.
    for (const QByteArray& raw : std::as_const(bad)) {
        const QByteArray path = joinRaw(folder, raw);
        const bool dir = isFolder(path);
        // An unreadable folder is reported only where Next would descend into it; an unreadable
        // file only when it has a matching extension.
        if (dir ? depth < m_maxDepth : HasExtensionIn(QString::fromUtf8(raw), m_extensions))
            level.unreadable << TFound { EscapedFileName(path), true, dir };
    }
    m_stack.push_back(std::move(level));
    return true;
}

std::optional<TFolderSearch::TFound> TFolderSearch::Next()
{
    if (m_stopped)
        return std::nullopt;
    // The root is entered on the first call, so construction touches no file system.
    if (!m_started) {
        m_started = true;
        enter(m_root, 0);
    }
    while (!m_stack.empty()) {
        Level& top = m_stack.back();
        if (top.nextUnreadable < top.unreadable.size())
            return top.unreadable[top.nextUnreadable++];
        if (top.nextFile < top.files.size())
            return TFound { top.files[top.nextFile++] };
        // A refused sub-folder pushes no level, so the loop moves on within the same level.
        if (top.nextFolder < top.folders.size() && top.depth < m_maxDepth) {
            const QString sub = top.folders[top.nextFolder++];
            const int depth = top.depth + 1;
            enter(sub, depth); // may invalidate top
            continue;
        }
        // A spent level is popped, and its parent resumes at its next sub-folder.
        m_stack.pop_back();
    }
    return std::nullopt;
}
