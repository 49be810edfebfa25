#include "engine/artwork.h"

#include "core/commandline.h"
#include "engine/corvid.h"
#include "engine/imageresizer.h"
#include "engine/logs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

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

// Runs the cover tool on a source and waits for it; true when it wrote exactly `expected`.
bool extractCover(const ArtworkOptions& options, const QString& sourcePath, const QString& outputBase,
    const QString& expected)
{
    TCorvid corvid(sourcePath, options.CorvidPath, outputBase);
    corvid.Run();
    return isRegularFile(expected);
}

} // namespace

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

QString PrepareArtwork(
    const ArtworkOptions& options, const QString& sourcePath, int entryIndex, const QString& coverKind)
{
    if (!options.ArtworkBtn || options.ArtworkList != 1 || !isRegularFile(sourcePath))
        return {};

    const QString sourceFolder = QFileInfo(sourcePath).absolutePath();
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
            const QStringList found = FindCoverFiles(sourceFolder, CoverExtensionsEmbeddedFirst());
            if (!found.isEmpty())
                candidate = found.first();
        }
    } else {
        const QStringList found = FindCoverFiles(sourceFolder, CoverExtensionsExternalFirst());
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
