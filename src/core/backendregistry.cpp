/*
 * Keeps one table row per backend (display name, location below the program folder, names to look
 * for on PATH, and whether start-up needs it) and resolves each backend to a full path once.
 * resolve fills two arrays indexed by the enum value: the path and a found flag. path, exists and
 * the message builders only read those arrays, while setPath overrides one entry. programForType
 * and programsForCodec map encoder kinds to backends, so codecUnavailableMessage can refuse a job
 * whose program is missing.
 */
#include "core/backendregistry.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One backend's fixed facts. The rows' order, not the enum's order, decides the order of start-up
// messages.
struct BackendRow {
    Backend id;
    const char* name; ///< shown in messages
    const char* location; ///< below the program folder
    const char* pathNames; ///< names looked for on PATH, separated by '|'
    bool required;
};

// In the order the start-up check reports them.
constexpr std::array<BackendRow, kBackendCount> kRows = { {
    { Backend::fhgaacenc, "fhgaacenc", "tools/fhgaacenc/fhgaacenc", "fhgaacenc", false },
    { Backend::quillon, "quillon", "quillon", "", true },
    { Backend::lossywav, "lossywav", "tools/lossywav/lossywav", "lossywav|lossyWAV", false },
    { Backend::fdkaac, "fdkaac", "tools/fdkaac/fdkaac", "fdkaac", false },
    { Backend::wavpack, "wavpack", "tools/wavpack/wavpack", "wavpack", false },
    { Backend::neroaacenc, "neroaacenc", "neroaacenc", "neroAacEnc|neroaacenc", false },
    { Backend::neroaactag, "neroaactag", "neroaactag", "neroAacTag|neroaactag", false },
    { Backend::ffmpeg, "ffmpeg", "tools/ffmpeg/ffmpeg", "ffmpeg", true },
    { Backend::ffprobe, "ffprobe", "tools/ffmpeg/ffprobe", "ffprobe", true },
    { Backend::ttaenc, "ttaenc", "tools/ttaenc/ttaenc", "ttaenc|tta", false },
    { Backend::tagger, "tagger", "tagger", "", true },
    { Backend::corvid, "corvid", "corvid", "", true },
    { Backend::lame, "lame", "tools/lame", "lame", false },
    { Backend::dcaenc, "dcaenc", "tools/dcaenc", "dcaenc", false },
    { Backend::wmaencode, "WMAEncode", "tools/WMAEncode/WMAEncode", "WMAEncode", false },
    { Backend::flaccl, "CUETools.FLACCL.cmd", "tools/flaccl/CUETools.FLACCL.cmd", "CUETools.FLACCL.cmd",
        false },
    { Backend::mpcenc, "mpcenc", "tools/mpc/mpcenc", "mpcenc", false },
    { Backend::mpcgain, "mpcgain", "tools/mpc/mpcgain", "mpcgain", false },
    { Backend::sox, "sox", "tools/sox/sox", "sox", false },
    { Backend::flac, "flac", "tools/flac", "flac", false },
    { Backend::metaflac, "metaflac", "tools/metaflac", "metaflac", false },
    { Backend::mac, "MAC", "tools/MAC", "mac|MAC", false },
    { Backend::takc, "Takc", "tools/Takc", "takc|Takc", false },
    { Backend::opusenc, "opusenc", "tools/opusenc", "opusenc", false },
    { Backend::qaac, "qaac", "tools/qaac/qaac", "qaac", false },
    // oggenc serves for oggenc2: same switches.
    { Backend::oggenc2, "oggenc2", "tools/oggenc2", "oggenc2|oggenc", false },
    { Backend::aacgain, "aacgain", "tools/aacgain/aacgain", "aacgain", false },
    { Backend::mp3gain, "mp3gain", "tools/mp3gain", "mp3gain", false },
    { Backend::vorbisgain, "vorbisgain", "tools/vorbisgain", "vorbisgain", false },
    { Backend::wvgain, "wvgain", "tools/wavpack/wvgain", "wvgain", false },
} };

// Linear search over the 30 rows. A value that matches no row falls back to the first row instead
// of failing.
const BackendRow& row(Backend b)
{
    for (const auto& r : kRows)
        if (r.id == b)
            return r;
    return kRows[0];
}

// A folder, or a file without execute permission, does not count as found.
bool isExecutableFile(const QString& path)
{
    const QFileInfo fi(path);
    return fi.isFile() && fi.isExecutable();
}

} // namespace

BackendPaths BackendPaths::resolve(const QString& programFolder)
{
    return resolve(programFolder, QString::fromLocal8Bit(qgetenv("PATH")));
}

BackendPaths BackendPaths::resolve(const QString& programFolder, const QString& pathEnv)
{
    BackendPaths r;
    r.m_programFolder = QDir::cleanPath(programFolder);
    // Splits at ':' and drops empty parts, so an empty pathEnv yields no directories and only the
    // program folder is tried.
    const QStringList dirs = pathEnv.split(':', Qt::SkipEmptyParts);
    for (const auto& rowData : kRows) {
        const auto i = std::size_t(rowData.id);
        // The program-folder path is stored before any search and kept when nothing is found, so a
        // missing backend still reports that path.
        const QString local = r.m_programFolder + '/' + QString::fromLatin1(rowData.location);
        r.m_paths[i] = local;
        r.m_found[i] = isExecutableFile(local);
        if (r.m_found[i])
            continue;
        // Names are the outer loop: every PATH directory is searched for the first name before the
        // second name is tried. So with "oggenc2|oggenc", an oggenc2 late on PATH wins over an
        // oggenc early on it. An empty pathNames gives no names, leaving that backend to the
        // program folder alone.
        const QStringList names = QString::fromLatin1(rowData.pathNames).split('|', Qt::SkipEmptyParts);
        for (const auto& name : names) {
            for (const auto& dir : dirs) {
                const QString candidate = QDir(dir).absoluteFilePath(name);
                if (isExecutableFile(candidate)) {
                    r.m_paths[i] = candidate;
                    r.m_found[i] = true;
                    break;
                }
            }
            // The inner break leaves only the directory loop; this break stops trying further
            // names.
            if (r.m_found[i])
                break;
        }
    }
    return r;
}

void BackendPaths::setPath(Backend b, const QString& path, bool found)
{
    m_paths[std::size_t(b)] = path;
    m_found[std::size_t(b)] = found;
}

QString BackendPaths::displayName(Backend b) { return QString::fromLatin1(row(b).name); }
QString BackendPaths::relativeLocation(Backend b) { return QString::fromLatin1(row(b).location); }
bool BackendPaths::isRequired(Backend b) { return row(b).required; }

// Only rows flagged required are checked, in table order, so a missing optional backend adds no
// start-up message.
QStringList BackendPaths::startupMessages() const
{
    QStringList out;
    for (const auto& r : kRows)
        if (r.required && !m_found[std::size_t(r.id)])
            out << QString("Can't find %1. Please re-install.").arg(QString::fromLatin1(r.name));
    return out;
}

std::optional<Backend> BackendPaths::programForType(TEncoderType type)
{
    using T = TEncoderType;
    // Several ffmpeg-based kinds share Backend::ffmpeg. WAV and the lyric and AtomicParsley kinds
    // have no program and give nullopt, as does any value outside the listed enumerators through
    // the return after the switch.
    switch (type) {
    case T::etFDKAAC:
        return Backend::fdkaac;
    case T::etFFMpegAAC:
    case T::etFFMpegAC3:
    case T::etFFmpegALAC:
    case T::etAIFF:
    case T::etFFMpeg:
        return Backend::ffmpeg;
    case T::etFHGAAC:
        return Backend::fhgaacenc;
    case T::etNeroAAC:
        return Backend::neroaacenc;
    case T::etQAAC:
        return Backend::qaac;
    case T::etLAME:
        return Backend::lame;
    case T::etMPC:
        return Backend::mpcenc;
    case T::etOgg:
        return Backend::oggenc2;
    case T::etOpus:
        return Backend::opusenc;
    case T::etWMA:
        return Backend::wmaencode;
    case T::etFLAC:
        return Backend::flac;
    case T::etFLACCL:
        return Backend::flaccl;
    case T::etAPE:
        return Backend::mac;
    case T::etTAK:
        return Backend::takc;
    case T::etTTA:
        return Backend::ttaenc;
    case T::etWavPack:
        return Backend::wavpack;
    case T::etDCA:
        return Backend::dcaenc;
    case T::etSox:
        return Backend::sox;
    case T::etLossyWAV:
        return Backend::lossywav;
    case T::etMarlet:
        return Backend::tagger;
    case T::etAACGain:
        return Backend::aacgain;
    case T::etVorbisGain:
        return Backend::vorbisgain;
    case T::etMP3Gain:
        return Backend::mp3gain;
    case T::etMetaFlac:
        return Backend::metaflac;
    case T::etMPCGain:
        return Backend::mpcgain;
    case T::etWVGain:
        return Backend::wvgain;
    case T::etQuillon:
        return Backend::quillon;
    case T::etWAV:
    case T::etLyricDownloader:
    case T::etAtomicParsley:
        return std::nullopt;
    }
    return std::nullopt;
}

QList<Backend> BackendPaths::programsForCodec(TEncoderType codec)
{
    // Kinds at or past kTargetCodecCount give an empty list. For the rest, the list holds at most
    // the one program from programForType.
    if (ordinal(codec) >= kTargetCodecCount)
        return {};
    const auto p = programForType(codec);
    return p ? QList<Backend> { *p } : QList<Backend> {};
}

QString BackendPaths::missingProgramMessage(Backend b) const
{
    // A present program yields the empty string, which codecAvailable reads as available.
    if (exists(b))
        return {};
    if (b == Backend::neroaacenc)
        return "Cannot find neroaacenc. Please download it and place it in program folder.";
    // The path named is the program-folder location, not any PATH candidate, since that is where
    // the user is told to put the program.
    return QString("Cannot find %1. Please install it or place it in the program folder (%2).")
        .arg(displayName(b), m_programFolder + '/' + relativeLocation(b));
}

QString BackendPaths::codecUnavailableMessage(TEncoderType codec) const
{
    // Returns the message for the first missing program. It is empty when the list is empty or
    // every listed program exists.
    for (const Backend b : programsForCodec(codec))
        if (!exists(b))
            return missingProgramMessage(b);
    return {};
}
