/*
 * Maps a backend to the Debian package that provides it, and builds the one-sentence hint shown
 * when that backend is missing; with no package, the hint points at the backend's place in the
 * program folder instead.
 */
#include "core/backendpackages.h"

#include <QDir>

QString DebianPackageFor(Backend b)
{
    // Backends built from one package share a case, so ffmpeg and ffprobe both give "ffmpeg".
    // Every backend not listed lands on default and gets the empty string, which
    // MissingBackendHint treats as "no package".
    switch (b) {
    case Backend::ffmpeg:
    case Backend::ffprobe:
        return QStringLiteral("ffmpeg");
    case Backend::lame:
        return QStringLiteral("lame");
    case Backend::flac:
    case Backend::metaflac:
        return QStringLiteral("flac");
    case Backend::opusenc:
        return QStringLiteral("opus-tools");
    case Backend::oggenc2:
        return QStringLiteral("vorbis-tools");
    case Backend::wavpack:
    case Backend::wvgain:
        return QStringLiteral("wavpack");
    case Backend::mpcenc:
    case Backend::mpcgain:
        return QStringLiteral("musepack-tools");
    case Backend::sox:
        return QStringLiteral("sox");
    case Backend::mp3gain:
        return QStringLiteral("mp3gain");
    case Backend::vorbisgain:
        return QStringLiteral("vorbisgain");
    default:
        return {};
    }
}

QString MissingBackendHint(Backend b, const QString& programFolder)
{
    const QString name = BackendPaths::displayName(b);
    const QString package = DebianPackageFor(b);
    if (!package.isEmpty())
        return QStringLiteral("%1 is not installed. Install the Debian package \"%2\" (apt-get install %2).")
            .arg(name, package);
    // With no package, the hint names the table location joined to programFolder, the same place
    // resolve tries first.
    return QStringLiteral("%1 is not installed, and no Debian package provides it. Place the program at %2.")
        .arg(name, QDir(programFolder).filePath(BackendPaths::relativeLocation(b)));
}
