#pragma once

#include "core/fileentry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A plain admission of paths for ondrel-cli: ordinary audio and video files, and folders expanded
// to the files of those kinds they hold, in name order. Each file is probed with ffprobe for its
// streams, duration and tags, and with MediaInfo for its codec text.

/// The extensions (lower case, without dot) a folder is searched for.
const QStringList& AdmittedExtensions();

/// The files of a folder with an admitted extension, sorted by name (code-point order); not
/// recursive, regular files only.
QStringList AudioFilesOfFolder(const QString& folder);

/// One list entry for a file. nullopt with a reason when the file cannot be admitted (not a
/// regular file, ffprobe cannot read it, no audio stream).
std::optional<TFileEntry> AdmitFile(
    const QString& path, const QString& ffprobePath, QString* error = nullptr);

/// The entries of the given paths in order: files as they are, folders expanded. Stops at the
/// first path that does not exist or cannot be admitted, with error set.
std::optional<QList<TFileEntry>> AdmitPaths(
    const QStringList& paths, const QString& ffprobePath, QString* error = nullptr);
