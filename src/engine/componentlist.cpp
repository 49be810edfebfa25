/*
 * Collects the name, licence and version of third-party libraries and external backend programs
 * for a component listing, and reads a saved list from disk. Library versions come from one static
 * table whose rows pair a key and licence with a function that asks the library at run time.
 * LibraryComponents builds rows from that table, and UpdateLibraryVersions refreshes matching rows
 * of an existing list. Backend versions come from running each program with its version switch,
 * blocking until it ends or times out.
 */
#include "engine/componentlist.h"

#include "engine/mediainfo.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cdio/paranoia/cdda.h>
#include <cdio/version.h>
#include <gif_lib.h>
#include <zip.h>

namespace {

// Key is compared with ComponentKey of a row's name. Version returns an empty string when no
// version can be had, and captureless lambdas convert to this plain function pointer.
struct LibraryRow {
    const char* Key;
    const char* Licence;
    QString (*Version)();
};

QString mediaInfoVersion()
{
    MediaInfoLibrary& library = MediaInfoLibrary::instance();
    // MediaInfoLib is loaded on first use. If it cannot be loaded, the empty result makes
    // LibraryComponents show "not found".
    if (!library.isLoaded() && !library.load())
        return {};
    // "MediaInfoLib - v23.04"
    return VersionFromText(library.version());
}

const QList<LibraryRow>& libraryRows()
{
    // Built once on first call and shared by both listing functions; its order is the order of
    // LibraryComponents' output.
    static const QList<LibraryRow> rows {
        { "Qt", "LGPL-3.0-only", [] { return QString::fromLatin1(qVersion()); } },
        { "MediaInfoLib", "BSD-2-Clause", mediaInfoVersion },
        { "libzip", "BSD-3-Clause", [] { return QString::fromLatin1(zip_libzip_version()); } },
        // "2.1.0 x86_64-pc-linux-gnu": the number alone.
        { "libcdio", "GPL-3.0-or-later",
            [] { return VersionFromText(QString::fromLatin1(cdio_version_string)); } },
        { "libcdio-paranoia", "GPL-3.0-or-later",
            [] { return VersionFromText(QString::fromLatin1(cdio_cddap_version())); } },
        { "giflib", "MIT",
            [] {
                return QStringLiteral("%1.%2.%3").arg(GIFLIB_MAJOR).arg(GIFLIB_MINOR).arg(GIFLIB_RELEASE);
            } },
    };
    return rows;
}

} // namespace

QList<TComponent> LibraryComponents(const QString& mpvVersion)
{
    QList<TComponent> out;
    for (const LibraryRow& r : libraryRows()) {
        const QString version = r.Version();
        out.append({ ComponentName(QString::fromLatin1(r.Key), QString::fromLatin1(r.Licence)),
            version.isEmpty() ? QStringLiteral("not found") : version });
    }
    // libmpv has no table row; it is appended last, and only when a version is given.
    if (!mpvVersion.isEmpty())
        out.append(
            { ComponentName(QStringLiteral("libmpv"), QStringLiteral("GPL-2.0-or-later")), mpvVersion });
    return out;
}

void UpdateLibraryVersions(QList<TComponent>& rows)
{
    for (TComponent& row : rows) {
        const QString key = ComponentKey(row.Name);
        for (const LibraryRow& r : libraryRows()) {
            if (key != QLatin1String(r.Key))
                continue;
            const QString version = r.Version();
            // An empty answer keeps the version the row already had, so a library that fails to
            // load does not blank it.
            if (!version.isEmpty())
                row.Version = version;
        }
    }
}

QList<TComponent> BackendComponents(const BackendPaths& backends, int timeoutMs)
{
    QList<TComponent> out;
    for (int i = 0; i < kBackendCount; ++i) {
        const auto b = Backend(i);
        // The program's own tools, and backends whose program does not exist, are left out.
        if (b == Backend::tagger || b == Backend::corvid || b == Backend::quillon || !backends.exists(b))
            continue;
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Output and errors are read together, and stdin is the null device, so a program that
        // reads input gets end of file at once.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(backends.path(b), { BackendVersionSwitch(b) });
        QString text;
        if (p.waitForStarted(timeoutMs)) {
            // A program that does not finish within timeoutMs is killed and given one more second;
            // what it printed by then is still parsed.
            if (!p.waitForFinished(timeoutMs)) {
                p.kill();
                p.waitForFinished(1000);
            }
            text = QString::fromUtf8(p.readAll());
        }
        // If the program never started, text is empty and the version reads "unknown"; the licence
        // is derived from the same text.
        const QString version = VersionFromText(text);
        out.append({ ComponentName(QFileInfo(backends.path(b)).fileName(), BackendLicence(b, text)),
            version.isEmpty() ? QStringLiteral("unknown") : version });
    }
    return out;
}

QList<TComponent> LoadComponentsFile(const QString& path, QString* error)
{
    constexpr qint64 kMaxSize = 1024 * 1024;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QList<TComponent>();
    };
    if (error)
        error->clear();
    QFile f(path);
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("Cannot find %1").arg(path));
    // Size is checked before opening, so a file over 1 MiB is refused rather than cut short.
    if (f.size() > kMaxSize)
        return fail(QStringLiteral("%1 is larger than 1 MiB and is not read").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    // The read is capped at kMaxSize even if the file grew after the size check.
    return ParseComponents(f.read(kMaxSize));
}
