/*
 * Writes the bytes to a hidden temporary file in the target's own folder, flushes it, and renames
 * it over the target, so the rename stays within one file system.
 */
#include "core/scratchfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

bool WriteScratchFile(const QString& path, const QByteArray& bytes, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QTemporaryFile scratch(QFileInfo(path).absolutePath() + "/." + QFileInfo(path).fileName() + ".XXXXXX");
    if (!scratch.open())
        return fail(scratch.errorString());
    if (scratch.write(bytes) != bytes.size() || !scratch.flush())
        return fail(scratch.errorString());
    scratch.close();
    if (std::rename(QFile::encodeName(scratch.fileName()).constData(), QFile::encodeName(path).constData())
        != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Auto-removal is switched off only after the rename succeeds; on every earlier return the
    // destructor deletes the temporary copy.
    scratch.setAutoRemove(false);
    return true;
}
