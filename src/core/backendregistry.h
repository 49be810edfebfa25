#pragma once

#include "core/commontypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

/// Every outside program a job may start.
enum class Backend : int {
    fhgaacenc,
    quillon,
    lossywav,
    fdkaac,
    wavpack,
    neroaacenc,
    neroaactag,
    ffmpeg,
    ffprobe,
    ttaenc,
    tagger,
    corvid,
    lame,
    dcaenc,
    wmaencode,
    flaccl,
    mpcenc,
    mpcgain,
    sox,
    flac,
    metaflac,
    mac,
    takc,
    opusenc,
    qaac,
    oggenc2,
    aacgain,
    mp3gain,
    vorbisgain,
    wvgain,
};
constexpr int kBackendCount = 30;

/// The full path of every backend program, resolved once at start-up: first the program folder's
/// own layout (tools/…, or the folder itself for our own tools), then PATH. A program found nowhere
/// keeps its program-folder path, so command texts stay stable, and is marked missing.
class BackendPaths {
public:
    /// Resolves every program. programFolder is the folder of the running program; pathEnv is
    /// the PATH value to search ("" searches nothing beyond the program folder).
    static BackendPaths resolve(const QString& programFolder, const QString& pathEnv);
    /// Resolves with the process's PATH.
    static BackendPaths resolve(const QString& programFolder);

    [[nodiscard]] QString path(Backend b) const { return m_paths[std::size_t(b)]; }
    [[nodiscard]] bool exists(Backend b) const { return m_found[std::size_t(b)]; }
    [[nodiscard]] QString programFolder() const { return m_programFolder; }

    /// Overrides one program's path (tests point a backend at a fake).
    void setPath(Backend b, const QString& path, bool found = true);

    /// The name a message uses for the program ("ffmpeg", "lame", "tagger", ...).
    static QString displayName(Backend b);
    /// Where the program lies below the program folder ("tools/ffmpeg/ffmpeg", "quillon").
    static QString relativeLocation(Backend b);
    /// True for the programs without which the program cannot start: ffmpeg, ffprobe and our own three tools.
    static bool isRequired(Backend b);

    /// One "Can't find X. Please re-install." text per missing required program, in table order.
    [[nodiscard]] QStringList startupMessages() const;

    /// The programs a target codec needs for its encoder command (empty for WAV).
    static QList<Backend> programsForCodec(TEncoderType codec);
    /// The program that runs commands of an encoder kind, if any.
    static std::optional<Backend> programForType(TEncoderType type);
    /// Empty when every program the codec needs exists; otherwise the message that refuses the job.
    [[nodiscard]] QString codecUnavailableMessage(TEncoderType codec) const;
    [[nodiscard]] bool codecAvailable(TEncoderType codec) const
    {
        return codecUnavailableMessage(codec).isEmpty();
    }
    /// The message that refuses a job needing a missing program ("" when present).
    [[nodiscard]] QString missingProgramMessage(Backend b) const;

private:
    QString m_programFolder;
    std::array<QString, kBackendCount> m_paths;
    std::array<bool, kBackendCount> m_found {};
};
