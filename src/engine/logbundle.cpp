/*
 * Manages the log files in the data folder and packs them into a diagnostic ZIP. ReadLogPage and
 * DeleteLogPage work on single page files. CreateLogBundle makes the target folder, collects the
 * bundle's files through LogBundleFiles, then hands them to WriteZipArchive. WriteZipArchive
 * builds the archive with libzip under a ".part" name and renames it over the target only after
 * zip_close succeeds.
 */
#include "engine/logbundle.h"

#include "core/textdecode.h"
#include "engine/logs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zip.h>

namespace {

QString logPath(const QString& dataFolder, LogPage page, int encoder)
{
    // The file name comes from the page's channel, so an encoder number selects one of the
    // per-encoder files.
    return QDir(dataFolder).filePath(LogFileName(LogPageChannel(page, encoder)));
}

QString zipErrorText(zip_error_t* error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

} // namespace

QString ReadLogPage(const QString& dataFolder, LogPage page, int encoder)
{
    QFile f(logPath(dataFolder, page, encoder));
    // The isFile check turns a directory at that path into an empty result, the same as a missing
    // file.
    if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    return DecodeTextBytes(f.readAll());
}

bool DeleteLogPage(const QString& dataFolder, LogPage page, int encoder)
{
    const QString path = logPath(dataFolder, page, encoder);
    // A file that is already gone counts as deleted, so a second delete of the same page still
    // returns true.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

TArchiveResult WriteZipArchive(const QString& path, const QList<TArchiveFile>& files)
{
    TArchiveResult result;
    result.Path = path;
    const QString part = path + QStringLiteral(".part");
    const QByteArray partName = QFile::encodeName(part);
    int code = 0;
    // ZIP_TRUNCATE empties any ".part" file left behind by an earlier run instead of adding to it.
    zip_t* archive = zip_open(partName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.Error = QStringLiteral("Cannot create %1: %2").arg(part, zipErrorText(&error));
        zip_error_fini(&error);
        return result;
    }
    // Each failure after the open goes through here. Discarding the archive writes nothing,
    // removing the part file leaves no partial archive behind, and Ok stays false.
    auto fail = [&](const QString& why) {
        result.Error = why;
        zip_discard(archive);
        QFile::remove(part);
        return result;
    };
    for (const TArchiveFile& f : files) {
        // The buffers stay alive until zip_close, which reads them.
        zip_source_t* source = zip_source_buffer(archive, f.Data.constData(), zip_uint64_t(f.Data.size()), 0);
        if (!source)
            return fail(
                QStringLiteral("Cannot add %1: %2").arg(f.Name, zipErrorText(zip_get_error(archive))));
        const QByteArray name = f.Name.toUtf8();
        const zip_int64_t index
            = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // When the add fails, the archive does not take ownership of the source, so it is
            // freed here.
            zip_source_free(source);
            return fail(
                QStringLiteral("Cannot add %1: %2").arg(f.Name, zipErrorText(zip_get_error(archive))));
        }
        if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) < 0)
            return fail(
                QStringLiteral("Cannot compress %1: %2").arg(f.Name, zipErrorText(zip_get_error(archive))));
    }
    // Reading the buffers and compressing happen here, so most write errors appear at this point
    // rather than in the loop.
    if (zip_close(archive) < 0) {
        const QString why
            = QStringLiteral("Cannot write %1: %2").arg(part, zipErrorText(zip_get_error(archive)));
        return fail(why);
    }
    // rename() replaces an older archive in one step.
    if (std::rename(partName.constData(), QFile::encodeName(path).constData()) != 0) {
        result.Error
            = QStringLiteral("Cannot rename %1 to %2: %3")
                  .arg(part, QFileInfo(path).fileName(), QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(part);
        return result;
    }
    result.Ok = true;
    return result;
}

QList<TArchiveFile> LogBundleFiles(
    const QString& title, const QStringList& pageTexts, const QString& dataFolder)
{
    // QStringList::value gives an empty string for a missing index, so a short pageTexts list
    // yields empty entries rather than an out-of-range read.
    auto text = [&](LogPage page) { return pageTexts.value(int(page)).toUtf8(); };
    QList<TArchiveFile> files;
    files.append({ LogBundleName(LogPage::Main, 1, title), text(LogPage::Main) });
    for (int n = 1; n <= kEncoderLogCount; ++n) {
        QFile f(logPath(dataFolder, LogPage::Encoders, n));
        // A missing or unreadable encoder log is left out of the bundle rather than added as an
        // empty file.
        if (QFileInfo(f.fileName()).isFile() && f.open(QIODevice::ReadOnly))
            files.append({ LogBundleName(LogPage::Encoders, n, title), f.readAll() });
    }
    for (const LogPage page :
        { LogPage::Deleted, LogPage::CommandLines, LogPage::Compression, LogPage::Merge })
        files.append({ LogBundleName(page, 1, title), text(page) });
    return files;
}

QString DefaultBundleFolder()
{
    return ChooseBundleFolder(
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QDir::homePath());
}

TArchiveResult CreateLogBundle(
    const QString& folder, const QString& title, const QStringList& pageTexts, const QString& dataFolder)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        TArchiveResult result;
        // Path is set even on failure, so the caller can still name the archive it meant to write.
        result.Path = QDir(folder).filePath(QString::fromLatin1(kLogBundleName));
        result.Error = QStringLiteral("Cannot create the folder %1 for logs.zip.")
                           .arg(QDir::toNativeSeparators(folder));
        return result;
    }
    return WriteZipArchive(QDir(folder).filePath(QString::fromLatin1(kLogBundleName)),
        LogBundleFiles(title, pageTexts, dataFolder));
}
