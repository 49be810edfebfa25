#pragma once

#include "core/codecsettings.h"
#include "core/customtags.h"
#include "core/effectssettings.h"
#include "core/inistore.h"
#include "core/mainstate.h"
#include "core/mergetags.h"
#include "core/programsettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/// How a stored setting is read and checked.
enum class SettingKind {
    Bool, ///< check box: written 1/0, read as an integer (non-zero is true)
    List, ///< list item index: outside the list gives the first-start value
    Bar, ///< track bar position: held inside the bar's range
    Integer, ///< a plain integer (an index whose list is only known later)
    Text, ///< free text, stored as typed
    Number, ///< a number as text (digits, optional sign, one "." or ","): otherwise first-start value
    Folder, ///< an absolute folder; "~/" is expanded, any other relative folder is refused
};

/// One key of settings.ini.
struct SettingInfo {
    QString Name; ///< window and control, "CodecSettingsForm.LameEncodeList"
    QString Section; ///< "Settings", "settings", "sox", "tak", "seetings"
    QString Key;
    SettingKind Kind = SettingKind::Text;
    QStringList Items; ///< List: the item texts
    int Min = 0; ///< Bar: the range
    int Max = 0;
    /// Never written to a log, a summary or an error message: the cover service key and the CDDB
    /// e-mail address (which the CDDB hello carries).
    bool Secret = false;
};

/// Every settings.ini key the program reads, window by window.
const QList<SettingInfo>& settingsCatalogue();
/// The setting stored under a section and key (names compared without regard to case).
std::optional<SettingInfo> findSetting(const QString& section, const QString& key);
/// True when the value of that key must never be logged or shown.
bool isSecretSetting(const QString& section, const QString& key);
/// The item texts of a list, by window and control name ("CodecSettingsForm.WMAQualityList"),
/// also for the lists that are not stored; empty for an unknown name.
QStringList listItems(const QString& name);
/// One item text of a list; empty for an index outside it.
QString listItemText(const QString& name, int index);

/// True for text that may stand for a number: digits with an optional sign and at most one "."
/// or "," ("128", "-31", "2.45", "2,45", ".5").
bool looksLikeNumber(const QString& text);
/// position / divisor in its shortest decimal form with "." (890/10 "89", 895/10 "89.5",
/// 245/100 "2.45").
QString shortestDecimal(int position, int divisor);
/// A folder setting as it is used: "~" and "~/..." become the home folder; an absolute folder
/// stays; anything else (relative, empty) gives nullopt.
std::optional<QString> expandFolderSetting(const QString& folder);

/// Where the two settings files live.
QString settingsIniPath(const QString& dataFolder);
QString customIniPath(const QString& dataFolder);

// Reading and writing. A Load reads every key of its window with the rules of SettingKind and
// appends a line to corrections (when given) for every value it had to replace; those lines
// never hold a secret value. A missing file or key gives the first-start value silently. A Save
// sets every stored key of its window and keeps everything else in the file.

ProgramSettings LoadProgramSettings(const IniDocument& ini, QStringList* corrections = nullptr);
void SaveProgramSettings(IniDocument& ini, const ProgramSettings& s);
ProgramSettings LoadProgramSettings(const QString& dataFolder, QStringList* corrections = nullptr);
[[nodiscard]] IniFileError SaveProgramSettings(const QString& dataFolder, const ProgramSettings& s);

/// Also applies the codec window's restore rules: the LAME and Nero bars and their edits, and
/// HE AAC mode switched off in TVBR mode. The dcaenc bitrate and the AC3 bar are not stored.
CodecSettings LoadCodecSettings(const IniDocument& ini, QStringList* corrections = nullptr);
void SaveCodecSettings(IniDocument& ini, const CodecSettings& s);
CodecSettings LoadCodecSettings(const QString& dataFolder, QStringList* corrections = nullptr);
[[nodiscard]] IniFileError SaveCodecSettings(const QString& dataFolder, const CodecSettings& s);

/// custom.ini, section "cmd": one key per codec list item; an absent key reads as empty.
CustomOptions LoadCustomOptions(const IniDocument& ini);
void SaveCustomOptions(IniDocument& ini, const CustomOptions& c);
CustomOptions LoadCustomOptions(const QString& dataFolder, QStringList* corrections = nullptr);
[[nodiscard]] IniFileError SaveCustomOptions(const QString& dataFolder, const CustomOptions& c);

EffectsSettings LoadEffectsSettings(const IniDocument& ini, QStringList* corrections = nullptr);
void SaveEffectsSettings(IniDocument& ini, const EffectsSettings& s);
EffectsSettings LoadEffectsSettings(const QString& dataFolder, QStringList* corrections = nullptr);
[[nodiscard]] IniFileError SaveEffectsSettings(const QString& dataFolder, const EffectsSettings& s);

/// Only the check box is stored; the values start at their first-start texts.
CustomTags LoadCustomTags(const IniDocument& ini);
void SaveCustomTags(IniDocument& ini, const CustomTags& s);
CustomTags LoadCustomTags(const QString& dataFolder, QStringList* corrections = nullptr);
[[nodiscard]] IniFileError SaveCustomTags(const QString& dataFolder, const CustomTags& s);

MergeTags LoadMergeTags(const IniDocument& ini);
void SaveMergeTags(IniDocument& ini, const MergeTags& s);
MergeTags LoadMergeTags(const QString& dataFolder, QStringList* corrections = nullptr);
[[nodiscard]] IniFileError SaveMergeTags(const QString& dataFolder, const MergeTags& s);

/// The post-encode actions that end the session are not restored (the list starts at "Do
/// nothing").
MainState LoadMainWindowState(const IniDocument& ini, QStringList* corrections = nullptr);
void SaveMainWindowState(IniDocument& ini, const MainState& s);
MainState LoadMainWindowState(const QString& dataFolder, QStringList* corrections = nullptr);
[[nodiscard]] IniFileError SaveMainWindowState(const QString& dataFolder, const MainState& s);

/// The preset list item to show for a stored "profile2": the stored item when it is inside the
/// list, else the first item, and -1 (nothing) when there are no presets.
int resolveProfileIndex(int stored, int presetCount);

/// Everything a job reads, as the program starts with it.
struct AllSettings {
    ProgramSettings Program;
    CodecSettings Codec;
    CustomOptions Custom;
    EffectsSettings Effects;
    CustomTags Tags;
    MergeTags Merge;
    MainState Main;
    bool operator==(const AllSettings&) const = default;
};

AllSettings LoadAllSettings(
    const IniDocument& settingsIni, const IniDocument& customIni, QStringList* corrections = nullptr);
/// Reads settings.ini and custom.ini once each.
AllSettings LoadAllSettings(const QString& dataFolder, QStringList* corrections = nullptr);

/// Sets one settings.ini key in an in-memory image of the file, for one run only
/// (ondrel-cli --set Section.Key=Value); load the settings from the image afterwards. The key
/// must be one the program reads, and the value must suit it (a number for a number, an item
/// inside the list, an absolute folder). On failure the image is unchanged and error (when
/// given) holds one line that never repeats a secret value.
bool applySetOverride(
    IniDocument& settingsIni, const QString& sectionDotKey, const QString& value, QString* error = nullptr);
/// The same for the text "Section.Key=Value".
bool applySetArgument(IniDocument& settingsIni, const QString& assignment, QString* error = nullptr);
