#pragma once

#include "core/logpages.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/// The text of one log page as its file holds it now (DecodeTextBytes); empty when the file is
/// missing or unreadable. encoder counts on the "Encoders" page only.
QString ReadLogPage(const QString& dataFolder, LogPage page, int encoder = 1);
/// Deletes the file of a log page when it exists; false when it exists and cannot be deleted.
bool DeleteLogPage(const QString& dataFolder, LogPage page, int encoder = 1);

/// One file of an archive: its bare name and its bytes.
struct TArchiveFile {
    QString Name;
    QByteArray Data;
};

/// What writing an archive gave: the archive's path, or the reason it could not be written.
struct TArchiveResult {
    bool Ok = false;
    QString Path;
    QString Error;
};

/// Writes a ZIP archive at path holding the files in their order, each compressed with Deflate and
/// stored under its name (UTF-8). The archive is written as path + ".part" and renamed over path
/// only when it is complete, so an older archive is replaced whole or not at all; a failed write
/// leaves no ".part" file behind.
[[nodiscard]] TArchiveResult WriteZipArchive(const QString& path, const QList<TArchiveFile>& files);

/// The files of the diagnostic bundle, in their order: the "Main" page's text under the
/// application title + ".txt", every encoder log that exists in dataFolder (1 to 16, copied as
/// it is), then the texts of the "Deleted", "Command lines", "Compression" and "Merge" pages.
/// pageTexts holds the six pages' texts in page order (the "Encoders" text is not used). Page
/// texts are stored as UTF-8, like every log. Nothing else goes in: no settings, no keys.
QList<TArchiveFile> LogBundleFiles(
    const QString& title, const QStringList& pageTexts, const QString& dataFolder);

/// Where "logs.zip" goes: the user's desktop folder, or the home folder when the system names
/// none.
QString DefaultBundleFolder();
/// The bundle's file name.
inline constexpr const char* kLogBundleName = "logs.zip";

/// Writes "logs.zip" into folder from LogBundleFiles, making the folder (and its parents) when it
/// is missing. Nothing but the archive is written.
[[nodiscard]] TArchiveResult CreateLogBundle(
    const QString& folder, const QString& title, const QStringList& pageTexts, const QString& dataFolder);
