#include "engine/foldersearch.h"

#include "core/intakerules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

bool NameOrderLess(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

namespace {

QStringList sortedEntries(const QString& folder, QDir::Filters filters)
{
    QStringList names
        = QDir(folder).entryList(filters | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), NameOrderLess);
    return names;
}

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QStringList ListFolder(const QString& folder, const QStringList& extensions)
{
    QStringList out;
    for (const QString& name : sortedEntries(folder, QDir::AllEntries))
        if (HasExtensionIn(name, extensions))
            out << join(folder, name);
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
    const std::pair<quint64, quint64> id { quint64(st.st_dev), quint64(st.st_ino) };
    if (m_seen.contains(id))
        return false;
    m_seen.insert(id);

    Level level;
    level.depth = depth;
    const QStringList names = sortedEntries(folder, QDir::AllEntries);
    for (const QString& name : names) {
        const QString path = join(folder, name);
        struct stat est { };
        const bool isDir = ::stat(QFile::encodeName(path).constData(), &est) == 0 && S_ISDIR(est.st_mode);
        if (isDir)
            level.folders << path;
        else if (HasExtensionIn(name, m_extensions))
            level.files << path;
    }
    m_stack.push_back(std::move(level));
    return true;
}

std::optional<QString> TFolderSearch::Next()
{
    if (m_stopped)
        return std::nullopt;
    if (!m_started) {
        m_started = true;
        enter(m_root, 0);
    }
    while (!m_stack.empty()) {
        Level& top = m_stack.back();
        if (top.nextFile < top.files.size())
            return top.files[top.nextFile++];
        if (top.nextFolder < top.folders.size() && top.depth < m_maxDepth) {
            const QString sub = top.folders[top.nextFolder++];
            const int depth = top.depth + 1;
            enter(sub, depth); // may invalidate top
            continue;
        }
        m_stack.pop_back();
    }
    return std::nullopt;
}
