#include "engine/artwork.h"

#include "core/commandline.h"
#include "core/scratchfile.h"
#include "engine/corvid.h"
#include "engine/imageresizer.h"
#include "engine/logs.h"
#include "tags/ape/apev2tag.h"
#include "tags/flac/flactag.h"
#include "tags/id3v2/id3v2tag.h"
#include "tags/mp4/mp4tag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

using namespace ondrel::tags;

namespace {

QString normalisedKind(const QString& coverKind)
{
    QString k = coverKind.trimmed().toLower();
    if (k.startsWith('.'))
        k.remove(0, 1);
    return k;
}

bool isRegularFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

int sizeSetting(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 300;
}

QString withoutTrailingSeparator(QString folder)
{
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

// Runs the cover tool on a source and waits for it; true when it wrote exactly `expected`. A picture
// the tag library takes out exactly as the tool would is written here without starting it: the
// planning of a job would otherwise wait for one tool start per source before any slot runs.
bool extractCover(const ArtworkOptions& options, const QString& sourcePath, const QString& outputBase,
    const QString& expected)
{
    if (options.OwnCoverReader) {
        if (const std::optional<QString> written = ExtractSolePicture(sourcePath, outputBase))
            return !written->isEmpty() && *written == expected && isRegularFile(expected);
    }
    TCorvid corvid(sourcePath, options.CorvidPath, outputBase);
    corvid.Run();
    return isRegularFile(expected);
}

bool startsWith(const Bytes& data, std::initializer_list<std::uint8_t> magic)
{
    return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

// The one picture of a file whose pictures the tag library reads as the media information library
// does: a native FLAC file that starts with its marker and holds one PICTURE block, no picture in its
// comments and no APEv2 tag, an MP3 file whose
// ID3v2.3 or 2.4 tag opens the file, is neither unsynchronised nor extended and holds one plain
// APIC frame, with no APEv2 tag, and an MP4 file with one covr item of one picture. Nothing for any
// other file.
std::optional<Bytes> solePicture(const QString& path)
{
    const QString lower = path.toLower();
    const std::string file = QFile::encodeName(path).toStdString();
    Bytes picture;
    if (lower.endsWith(QLatin1String(".flac"))) {
        // The stream marker first: an ID3v2 tag in front may hold pictures of its own.
        QFile head(path);
        if (!head.open(QIODevice::ReadOnly) || head.read(4) != "fLaC")
            return std::nullopt;
        head.close();
        TFlacTag flac;
        if (flac.LoadFromFile(file) != flacOk || flac.FileKind != TFlacFileKind::Native
            || flac.PictureBlocks.size() != 1)
            return std::nullopt;
        TAPEv2Tag ape;
        if (ape.LoadFromFile(file) == apeOk)
            return std::nullopt;
        for (const TVorbisComment& c : flac.Comments) {
            const QString name = QString::fromStdString(c.Name).toUpper();
            if (name == QLatin1String("METADATA_BLOCK_PICTURE") || name == QLatin1String("COVERART"))
                return std::nullopt;
        }
        TFlacTagCoverArtInfo info;
        if (!flac.GetPictureInfo(0, info, &picture))
            return std::nullopt;
    } else if (lower.endsWith(QLatin1String(".mp3"))) {
        TID3v2Tag id3;
        if (id3.LoadFromFile(file) != id3Ok || id3.ContainerKind() != TID3v2ContainerKind::Plain
            || id3.TagPosition() != 0 || (id3.MajorVersion() != 3 && id3.MajorVersion() != 4)
            || id3.Unsynchronisation() || id3.ExtendedHeader())
            return std::nullopt;
        int found = -1;
        for (int i = 0; i < id3.FrameCount(); ++i) {
            const TID3v2Frame& f = id3.Frames()[std::size_t(i)];
            if (std::string_view(reinterpret_cast<const char*>(f.ID.data()), 4) != "APIC")
                continue;
            if (found >= 0 || f.Compression || f.Encryption || f.Unsynchronisation || f.DataLengthIndicator
                || f.Grouping)
                return std::nullopt;
            found = i;
        }
        std::string mime;
        std::string description;
        int pictureType = 0;
        if (found < 0 || !id3.GetPictureFrame(found, mime, pictureType, description, picture))
            return std::nullopt;
        TAPEv2Tag ape;
        if (ape.LoadFromFile(file) == apeOk)
            return std::nullopt;
    } else if (lower.endsWith(QLatin1String(".m4a")) || lower.endsWith(QLatin1String(".mp4"))) {
        TMP4Tag mp4;
        if (mp4.LoadFromFile(file) != mp4Ok)
            return std::nullopt;
        const TMP4Atom* covr = nullptr;
        for (const auto& item : mp4.Items()) {
            if (item->ID != MP4ID("covr"))
                continue;
            if (covr)
                return std::nullopt;
            covr = item.get();
        }
        if (!covr || covr->Datas.size() != 1)
            return std::nullopt;
        picture = covr->Datas.front().Data;
    } else {
        return std::nullopt;
    }
    return picture;
}

} // namespace

std::optional<QString> ExtractSolePicture(const QString& sourcePath, const QString& outputBase)
{
    const std::optional<Bytes> picture = solePicture(sourcePath);
    if (!picture)
        return std::nullopt;
    // The tool names the picture by its first bytes and writes nothing of another kind.
    QString path;
    if (startsWith(*picture, { 0xFF, 0xD8, 0xFF }))
        path = outputBase + ".jpg";
    else if (startsWith(*picture, { 0x89, 0x50, 0x4E, 0x47 }))
        path = outputBase + ".png";
    else
        return std::nullopt;
    if (!WriteScratchFile(
            path, QByteArray(reinterpret_cast<const char*>(picture->data()), qsizetype(picture->size()))))
        return std::nullopt; // the tool tries again and says what went wrong
    return path;
}

bool IsUsableCoverKind(const QString& coverKind)
{
    const QString k = normalisedKind(coverKind);
    return k == "jpg" || k == "png" || k == "gif" || k == "bmp";
}

bool IsCoverLikeName(const QString& fileName)
{
    static const char* const words[]
        = { "FRONT", "BACK", "DISC", "CD", "INLAY", "CASE", "BOX", "TRAY", "FOLDER", "COVER", "ALBUM" };
    for (const char* w : words)
        if (fileName.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

const QStringList& CoverExtensionsEmbeddedFirst()
{
    static const QStringList e = { ".png", ".jpeg", ".jpg" };
    return e;
}

const QStringList& CoverExtensionsExternalFirst()
{
    static const QStringList e = { ".png", ".jpeg", ".jpg", ".gif", ".bmp" };
    return e;
}

const QStringList& CoverExtensionsForCopy() { return CoverExtensionsEmbeddedFirst(); }

QStringList FindCoverFiles(const QString& folder, const QStringList& extensions)
{
    QStringList found;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return found;
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end()); // code-point order, not the locale's collation
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (!isRegularFile(path) || !IsCoverLikeName(name))
            continue;
        const qsizetype dot = name.lastIndexOf('.');
        if (dot < 0 || !extensions.contains(name.mid(dot).toLower()))
            continue;
        found << path;
    }
    return found;
}

QString ArtworkPictureSwitch(const ArtworkOptions& options, const QString& imagePath)
{
    switch (options.SelectedEncoder) {
    case TEncoderType::etLAME:
        return options.LameUseMarletBtn ? imagePath : " --ti " + Quoted(imagePath);
    case TEncoderType::etFLAC:
        return options.FLACUseMarletBtn ? imagePath : " --picture=" + Quoted(imagePath);
    case TEncoderType::etFLACCL:
        return options.FLACCLUseMarletBtn ? imagePath : " --picture=" + Quoted(imagePath);
    case TEncoderType::etOpus:
        return options.OpusUseMarletBtn ? imagePath : " --picture " + Quoted(imagePath) + " ";
    default:
        return imagePath;
    }
}

QString ArtworkSwitch(const ArtworkOptions& options, const QString& imagePath)
{
    if (!options.ArtworkBtn || options.ArtworkList != 1 || !isRegularFile(imagePath))
        return {};
    return ArtworkPictureSwitch(options, imagePath);
}

const QStringList& TCoverFolderCache::Find(const QString& folder, const QStringList& extensions)
{
    const QString key = folder + QLatin1Char('\n') + extensions.join(QLatin1Char('\n'));
    auto it = m_found.find(key);
    if (it == m_found.end())
        it = m_found.insert(key, FindCoverFiles(folder, extensions));
    return *it;
}

QString PrepareArtwork(const ArtworkOptions& options, const QString& sourcePath, int entryIndex,
    const QString& coverKind, TCoverFolderCache* folders)
{
    if (!options.ArtworkBtn || options.ArtworkList != 1 || !isRegularFile(sourcePath))
        return {};

    const QString sourceFolder = QFileInfo(sourcePath).absolutePath();
    auto findCovers = [folders](const QString& folder, const QStringList& extensions) {
        return folders ? folders->Find(folder, extensions) : FindCoverFiles(folder, extensions);
    };
    const QString temp = withoutTrailingSeparator(options.TempEdit);
    const bool canExtract
        = IsUsableCoverKind(coverKind) && QDir::isAbsolutePath(temp) && QFileInfo(temp).isDir();
    const QString base = temp + "/" + QString::number(entryIndex);
    const QString extracted = base + "." + normalisedKind(coverKind);

    QString candidate;
    if (options.ArtworkPriortyList != 1) {
        if (canExtract) {
            QFile::remove(extracted); // a picture of an earlier run must not pass for this one
            if (extractCover(options, sourcePath, base, extracted)) {
                if (options.ResizeArtworkbtn) {
                    TImageResizer resizer(extracted, extracted);
                    resizer.Width = sizeSetting(options.WidthEdit);
                    resizer.Height = sizeSetting(options.HeightEdit);
                    resizer.Resize();
                }
                candidate = extracted;
            }
        }
        if (candidate.isEmpty()) {
            const QStringList found = findCovers(sourceFolder, CoverExtensionsEmbeddedFirst());
            if (!found.isEmpty())
                candidate = found.first();
        }
    } else {
        const QStringList found = findCovers(sourceFolder, CoverExtensionsExternalFirst());
        if (!found.isEmpty()) {
            candidate = found.first();
        } else if (canExtract) {
            QFile::remove(extracted);
            if (extractCover(options, sourcePath, base, extracted))
                candidate = extracted;
        }
    }
    if (!isRegularFile(candidate))
        return {};
    return ArtworkPictureSwitch(options, candidate);
}

QString ExtractArtworkToOutput(const ArtworkOptions& options, const QString& sourcePath,
    const QString& outputFolder, const QString& finalPath, int entryIndex, const QString& coverKind)
{
    Q_UNUSED(outputFolder); // the picture goes beside the final output, which lies in that folder
    Q_UNUSED(entryIndex);
    if (!IsUsableCoverKind(coverKind) || !QDir::isAbsolutePath(finalPath))
        return {};
    const QFileInfo finalInfo(finalPath);
    const QString folder = finalInfo.absolutePath();
    const QString baseName = finalInfo.completeBaseName();
    if (baseName.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    const QString expected = folder + "/" + baseName + "." + normalisedKind(coverKind);
    if (QFileInfo::exists(expected) || QFileInfo(expected).isSymLink()) {
        WriteLog(LogMain, "Artwork not extracted, " + expected + " already exists.");
        return {};
    }

    // The tool writes into a private scratch folder first; the picture then moves beside the
    // output only under a name that is still free, so an existing image is never replaced.
    const QString temp = withoutTrailingSeparator(options.TempEdit);
    const QString scratchParent = QDir::isAbsolutePath(temp) && QFileInfo(temp).isDir() ? temp : folder;
    QTemporaryDir scratch(scratchParent + "/artwork-XXXXXX");
    if (!scratch.isValid()) {
        WriteLog(
            LogMain, "Cannot extract artwork of " + sourcePath + ": no scratch folder in " + scratchParent);
        return {};
    }
    TCorvid corvid(sourcePath, options.CorvidPath, scratch.filePath(baseName));
    corvid.Run();
    const QString written = corvid.WrittenImage();
    if (written.isEmpty())
        return {};
    const QString target = folder + "/" + QFileInfo(written).fileName();
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        WriteLog(LogMain, "Artwork not extracted, " + target + " already exists.");
        return {};
    }
    if (!QFile::rename(written, target)) {
        WriteLog(LogMain, "Artwork not extracted, cannot write " + target);
        return {};
    }
    return target;
}

int CopyExternalArtwork(const QString& sourceFolder, const QString& outputFolder)
{
    if (!QFileInfo(sourceFolder).isDir() || !QFileInfo(outputFolder).isDir())
        return 0;
    int copied = 0;
    for (const QString& path : FindCoverFiles(sourceFolder, CoverExtensionsForCopy())) {
        const QString target = QDir(outputFolder).filePath(QFileInfo(path).fileName());
        // QFile::copy never replaces an existing file; a failed copy is skipped.
        if (QFile::copy(path, target))
            ++copied;
    }
    return copied;
}
