#pragma once

#include <QString>

/// "Open Directory": asks the desktop's file manager to show a file's folder with the file
/// selected (the freedesktop FileManager1 ShowItems call); when no file manager answers, the
/// folder is opened with the desktop's default handler. Nothing happens, and false comes back,
/// when the file's folder does not exist.
bool OpenContainingFolder(const QString& filePath);
