#pragma once

#include "core/commontypes.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

/// What the artwork routines read from the settings, named after the settings controls, plus
/// the cover tool's path. Filled from the program and codec settings one field at a time.
struct ArtworkOptions {
    // Program settings, "Artwork & Tags" page.
    bool ArtworkBtn = false; ///< "Enable artwork"
    int ArtworkList = 0; ///< 0 extract to the output folder, 1 embed into the output file
    int ArtworkPriortyList = 0; ///< 0 embedded artwork first, 1 external artwork first
    bool Artwork2Btn = false; ///< "Copy external artwork too" (read by the pipeline)
    bool ResizeArtworkbtn = false;
    QString WidthEdit = QStringLiteral("300");
    QString HeightEdit = QStringLiteral("300");
    /// The temporary folder the job works in (absolute); extracted covers go there.
    QString TempEdit;
    // Codec settings: the tag tool writes the cover instead of the encoder's own switch.
    bool LameUseMarletBtn = true;
    bool FLACUseMarletBtn = true;
    bool FLACCLUseMarletBtn = true;
    bool OpusUseMarletBtn = false;
    /// The target codec of the job.
    TEncoderType SelectedEncoder = TEncoderType::etFFMpegAAC;
    /// Full path of the cover tool (from the backend paths).
    QString CorvidPath;
    /// Pictures the tag library takes out exactly as the cover tool would are written without
    /// starting the tool (ExtractSolePicture); the tool is started for every other source. Off only
    /// where a test wants the tool itself.
    bool OwnCoverReader = true;

    bool operator==(const ArtworkOptions&) const = default;
};

/// True for a cover kind artwork can be extracted for: "jpg", "png", "gif" or "bmp" (a leading
/// "." is ignored). "fff" (no picture), an empty kind and anything else are not usable.
bool IsUsableCoverKind(const QString& coverKind);

/// True when a file name suggests a cover: it contains, in any letter case, one of FRONT, BACK,
/// DISC, CD, INLAY, CASE, BOX, TRAY, FOLDER, COVER, ALBUM.
bool IsCoverLikeName(const QString& fileName);

/// The extensions of the folder searches.
const QStringList& CoverExtensionsEmbeddedFirst(); ///< ".png", ".jpeg", ".jpg"
const QStringList& CoverExtensionsExternalFirst(); ///< also ".gif", ".bmp"
const QStringList& CoverExtensionsForCopy(); ///< ".png", ".jpeg", ".jpg"

/// Every regular, not hidden file directly in a folder whose name is cover-like and whose
/// extension (in lower case) is one of extensions, in name order (code-point order, the same on
/// every machine). Empty when the folder does not exist.
QStringList FindCoverFiles(const QString& folder, const QStringList& extensions);

/// The encoder's picture switch for an image without any checks: " --ti \"P\"" for lame,
/// " --picture=\"P\"" for flac and FLACCL, " --picture \"P\" " for opusenc (each only when the tag
/// tool does not write the cover for that codec), otherwise the bare path P. The path inside a
/// switch is quoted so that it stays one argument whatever it holds.
QString ArtworkPictureSwitch(const ArtworkOptions& options, const QString& imagePath);

/// Writes the one embedded picture of a source to outputBase plus ".jpg" or ".png", byte for byte
/// what the cover tool writes, without starting it, and returns the written path. Only for files
/// whose pictures the tag library reads the way the tool's media information library does: a
/// native FLAC file with one PICTURE block, an MP3 file with one APIC frame in an ID3v2.3 or 2.4
/// tag at its start (not unsynchronised, no APEv2 tag), an MP4 file with one cover; and only for a
/// JPEG or PNG picture. Nothing for any other file, and when the picture cannot be written: then the
/// tool has to be asked.
std::optional<QString> ExtractSolePicture(const QString& sourcePath, const QString& outputBase);

/// ArtworkPictureSwitch of an image when artwork is enabled, to be embedded (ArtworkList 1), and
/// the image is a regular file; empty otherwise.
QString ArtworkSwitch(const ArtworkOptions& options, const QString& imagePath);

/// The cover files of the folders one planning looks into, listed once per folder: nothing writes
/// cover files into a source folder while a job is planned. For one thread.
class TCoverFolderCache {
public:
    /// FindCoverFiles(folder, extensions), from the first listing of the folder.
    const QStringList& Find(const QString& folder, const QStringList& extensions);

private:
    QHash<QString, QStringList> m_found;
};

/// The picture to embed into the output of a source, as ArtworkSwitch gives it, or empty.
/// Embedded first: the source's own picture, extracted to "<TempEdit>/<entryIndex>.<coverKind>"
/// and resized there when resizing is on; when there is none, the first cover-like .png, .jpeg or
/// .jpg of the source's folder. External first: the first cover-like .png, .jpeg, .jpg, .gif or
/// .bmp of the folder (never resized); when there is none, the source's own picture, extracted
/// as above but not resized.
/// Folder searches go through folders when it is given.
QString PrepareArtwork(const ArtworkOptions& options, const QString& sourcePath, int entryIndex,
    const QString& coverKind, TCoverFolderCache* folders = nullptr);

/// Writes the source's embedded picture next to the final output (an absolute path, in
/// outputFolder) under the output's name with the picture's extension (Song.mp3 gets Song.jpg),
/// unresized. An image of that name that exists already is never overwritten: the extraction is
/// then skipped and logged. Nothing happens when the cover kind is not usable. The tool writes
/// into a scratch folder in TempEdit first. Returns the written image, or empty.
QString ExtractArtworkToOutput(const ArtworkOptions& options, const QString& sourcePath,
    const QString& outputFolder, const QString& finalPath, int entryIndex, const QString& coverKind);

/// Copies every cover-like .png, .jpeg and .jpg file of the source folder into the output folder
/// under its own name; a file of that name in the output folder is never overwritten. Returns the
/// number of files copied.
int CopyExternalArtwork(const QString& sourceFolder, const QString& outputFolder);
