#pragma once

#include <QByteArray>
#include <QString>

/// Writes a job's scratch file (a tag-info file, a rename or merge list) whole: the bytes go to a
/// new file beside it, which then replaces it in one step, so that a reader sees the old file or
/// the new one, never a part. Unlike a save of the user's own files nothing is flushed to the disk
/// first: a scratch file outlives no crash of the job that wrote it. The file is the user's alone
/// (mode 0600). False with the reason in error
/// when the file could not be written (nothing is left behind then).
bool WriteScratchFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
