#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

/// True when a comes before b in a folder listing: names compare without regard to case first,
/// then by their exact characters.
bool NameOrderLess(const QString& a, const QString& b);

/// The entries of one folder (not its sub-folders) whose extension is in extensions, in name
/// order, as full paths; "." and ".." are never listed. Hidden entries are included. An entry
/// whose name is not valid UTF-8 cannot be handed on unchanged: it is not listed but, when
/// unreadable is given, appended there as its full path with the bad bytes escaped
/// (EscapedFileName).
QStringList ListFolder(
    const QString& folder, const QStringList& extensions, QStringList* unreadable = nullptr);

/// Finds the files of a folder tree one at a time: in each folder first its files in name order,
/// then its sub-folders in name order, down to a depth limit. A symbolic link to a folder is
/// followed only into a folder not seen before in this search, so no link can make it loop or
/// visit a folder twice.
///
/// A file (with a matching extension) or a sub-folder whose name is not valid UTF-8 is found as
/// well, marked Unreadable, with its full path escaped (EscapedFileName) so it can be named to the
/// user; such a folder is not searched.
class TFolderSearch {
public:
    struct TFound {
        QString Path;
        bool Unreadable = false; ///< Path is the escaped name of a file or folder that is skipped
        bool IsFolder = false; ///< for an unreadable name: a folder that could not be searched
    };

    /// extensions: lower case with the dot; maxDepth: how many folder levels below root are searched.
    TFolderSearch(const QString& root, QStringList extensions, int maxDepth = 200);

    /// The next file found, or nullopt when the search has ended (or was stopped). The
    /// unreadable names of a folder come before its files.
    std::optional<TFound> Next();
    /// Ends the search: Next gives nullopt from now on.
    void Stop();
    [[nodiscard]] bool Stopped() const { return m_stopped; }
    [[nodiscard]] const QString& Root() const { return m_root; }

private:
    struct Level {
        QList<TFound> unreadable;
        qsizetype nextUnreadable = 0;
        QStringList files;
        QStringList folders;
        qsizetype nextFile = 0;
        qsizetype nextFolder = 0;
        int depth = 0;
    };
    bool enter(const QString& folder, int depth);

    QString m_root;
    QStringList m_extensions;
    int m_maxDepth;
    bool m_started = false;
    bool m_stopped = false;
    std::vector<Level> m_stack;
    QSet<std::pair<quint64, quint64>> m_seen;
};
