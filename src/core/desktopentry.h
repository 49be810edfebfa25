#pragma once

#include <QString>
#include <QStringList>

/// The desktop entry that puts "Encode with <title>" into the file managers' "Open With" menus:
/// it starts the program with the chosen files, which a running window then admits.

/// The entry's file name in the user's applications folder.
inline constexpr const char* kEncodeWithEntryName = "ondrel-encode.desktop";

/// The MIME types of every extension the add commands and drops admit (audio, video, CUE
/// sheets), sorted, without the generic types.
QStringList AdmittedMimeTypes();

/// One argument of an Exec line, quoted as the desktop entry rules want when it holds a blank or
/// a reserved character (and with "%" doubled, so a path never reads as a field code).
QString DesktopExecArgument(const QString& argument);

/// The text of the entry: Name "Encode with " + title, Exec the program's path and %F, Icon, and
/// the MIME types.
QString EncodeWithDesktopEntry(
    const QString& title, const QString& programPath, const QString& icon, const QStringList& mimeTypes);
