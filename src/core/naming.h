#pragma once

#include "core/commontypes.h"
#include "core/fileentry.h"
#include "core/tagtypes.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Output folder, relative folder, file name, extension and the existing-output rule of one
// list entry. The rules work on texts that use "\" as their separator (a tag value or a pattern
// with "\" or "/" makes sub-folders); the result is turned into a native path at the end, where
// every component is made safe, so that no tag value and no pattern reaches outside the output
// folder.

/// The settings that naming reads, grouped by the window that holds them; field names are the
/// control names.
struct NamingOptions {
    struct MainFormValues {
        int AudioMethodList = 0; ///< 0 encode, 1 copy, 2 merge
        TEncoderType SelectedEncoder = TEncoderType::etLAME;
        bool SameAsSourceBtn = false;
        QString DirectoryEdit; ///< the output folder
        bool WavPackCorrectionFile = false; ///< the output has a ".wvc" beside it (hybrid WavPack)
    } MainForm;
    struct SettingsFormValues {
        bool FolderStructBtn = true;
        int FolderStructList = 0; ///< 0 full tree, 1 one parent, 2 custom tree, 3 custom depth
        QString DirDepthEdit = "1";
        QString CustomFolderEdit;
        QString CustomFileNameEdit;
        bool FileNameAlwaysBtn = false; ///< the pattern names outputs in every folder structure
        bool FolderSuffixBtn = true;
        int AACExtList = 0; ///< "M4A", "M4B", "AAC", "MP4", "M4R"
        int OverWriteList = 0; ///< 0 add index, 1 skip, 2 overwrite
    } SettingsForm;
    struct TagFormValues {
        bool UseValuesBtn = false; ///< "Applying custom tags to all files in the list"
        QString ArtistEdit = " ";
        QString AlbumEdit = " ";
        QString PerformerEdit = " ";
        QString GenreEdit = " ";
        QString DateEdit = "2014";
    } TagForm;
};

/// Removes `"` `*` `/` `:` `<` `>` `?` `|` and every character below 32 and 127; the backslash
/// and characters above 255 are kept. When nothing would be left, the input comes back unchanged.
[[nodiscard]] QString StripFileNameChars(const QString& text);
/// Cuts text to at most maxBytes of UTF-8 without splitting a character.
[[nodiscard]] QString TruncateUtf8(const QString& text, int maxBytes);

/// The longest file or folder name the common Linux file systems take, in bytes.
inline constexpr int kFileNameMaxBytes = 255;
/// Room kept in a file name for the "_n" pieces of the existing-output rule.
inline constexpr int kNameIndexReserve = 16;
/// "0" + text when text has exactly one character, else text.
[[nodiscard]] QString PadTwoDigits(const QString& text);

/// Replaces, ignoring case, "%title%", "%artist%", "%album%", "%genre%", "%date%",
/// "%tracknumber%", "%discnumber%" and "%albumartist%" by the entry's values (the custom tag
/// window's values when its box is checked), trims blanks and applies StripFileNameChars. Empty
/// when all eight values are empty. A "/" typed in the pattern is a folder separator like "\".
[[nodiscard]] QString ExpandNamePattern(
    const TTagInfo& tags, const QString& pattern, const NamingOptions::TagFormValues& tagForm = {});

/// The source's file name with its extension when the folder structure is off, the pattern is
/// empty or the source does not exist; otherwise ExpandNamePattern of the pattern.
[[nodiscard]] QString CustomFileName(
    const QString& pattern, const QString& sourcePath, const TTagInfo& tags, const NamingOptions& options);

/// The extension of an encode-mode output of kind (".m4a", ".mp3", ...); aacExtList picks the AAC
/// extension. Empty for kinds that are no target codec.
[[nodiscard]] QString EncodeExtension(TEncoderType kind, int aacExtList);
/// The extension of a copy-mode output, chosen from the source's codec text; may be empty.
[[nodiscard]] QString CopyExtension(const QString& audioCodec, int aacExtList);
/// The extension for the method of the main window (copy mode: from audioCodec).
[[nodiscard]] QString OutputExtension(const NamingOptions& options, const QString& audioCodec);
/// "_COPY" in copy mode, else the encoder's suffix ("_Lame", "_FLAC", ...).
[[nodiscard]] QString FolderSuffix(const NamingOptions& options);

/// The relative folder below the output folder, with "\" as separator, suffix included; empty
/// when the folder structure is off.
[[nodiscard]] QString RelativeFolder(
    const QString& sourcePath, const TTagInfo& tags, const NamingOptions& options);

/// A folder setting made usable: "~" and "~/..." expand to the home folder; an absolute path is
/// cleaned. Anything else (relative, starting with "|" or "-", empty) gives nullopt.
[[nodiscard]] std::optional<QString> ResolveFolderSetting(const QString& text);

/// The names already given out in one job: a later entry never gets a name planned earlier.
class TPlannedNames {
public:
    [[nodiscard]] bool contains(const QString& path) const;
    void add(const QString& path);
    void clear() { m_names.clear(); }
    [[nodiscard]] int size() const { return int(m_names.size()); }

private:
    QSet<QString> m_names;
};

/// What the planning of one entry's output gives.
struct OutputPlan {
    bool Ok = false; ///< false: Error says why, nothing else is set
    QString Error;
    QString Extension;
    QString OutputFolder; ///< native, without trailing separator
    QString RelativeFolder; ///< with "\" separators, as the rules made it
    TRenamePair Paths; ///< native absolute paths; FinalPath after the existing-output rule
    bool Skip = false; ///< "Skip it" met an existing output: plan no command for the entry
    QStringList LogLines; ///< lines for the main log
};

/// Computes extension, output folder, relative folder, final path and encoded path of an entry
/// and applies the existing-output rule. Names planned earlier in the job, and the source itself,
/// always count as taken: they get an index whatever the mode. The final path is recorded in
/// planned. tempBaseName is the encoder's temporary base name (a new one when empty).
[[nodiscard]] OutputPlan PlanOutputPaths(const TFileEntry& entry, const NamingOptions& options,
    TPlannedNames& planned, const QString& tempBaseName = QString(), bool checkDisk = true);

/// The final path of an entry for a given output folder (native, absolute), relative folder and
/// extension, before the existing-output rule.
[[nodiscard]] QString FinalPath(const QString& outputFolder, const QString& relativeFolder,
    const TFileEntry& entry, const QString& extension, const NamingOptions& options);

/// The folder of finalPath, the temporary base name and the extension.
[[nodiscard]] QString EncodedPath(
    const QString& finalPath, const QString& tempBaseName, const QString& extension);

/// The result of the existing-output rule.
struct ExistingOutputResult {
    QString FinalPath;
    bool Skip = false;
    QString LogLine; ///< empty when nothing is to be logged
};
/// Applies `SettingsForm.OverWriteList` to finalPath: 0 adds "_n" before the extension while the
/// name is taken, 1 skips an existing output, 2 overwrites it. A name in planned or equal to
/// sourcePath is always taken and gets an index, whatever the mode.
/// With checkDisk false only the names planned in the job count (a shard reserving the names of
/// the entries another shard converts, whatever that shard has already written).
/// companionExtensions name files written beside the output under the same stem (".wvc"): a name
/// counts as existing on disk when any of them exists.
[[nodiscard]] ExistingOutputResult ApplyExistingOutputRule(const QString& finalPath, const QString& extension,
    int overWriteList, const TPlannedNames& planned, const QString& sourcePath, bool checkDisk = true,
    const QStringList& companionExtensions = {});

/// Creates folder with all missing parents. Returns the main-log line when that failed.
[[nodiscard]] std::optional<QString> CreateOutputFolder(const QString& folder);
