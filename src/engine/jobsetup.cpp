/*
 * Builds the settings of one command-line run in a fixed order. It reads settings.ini, applies the
 * --set assignments to that document, and loads all settings together with custom.ini. It then
 * lays the preset and the single-value overrides on top. A result that names no codec is refused.
 */
#include "engine/jobsetup.h"

#include "core/codeclist.h"
#include "core/inistore.h"
#include "core/presets.h"

std::optional<AllSettings> LoadRunSettings(const QString& dataFolder, const QString& programFolder,
    const SettingsOverrides& o, QStringList* corrections, QString* error)
{
    QString dummy;
    // With no error pointer given, messages go to a local and are dropped.
    QString& err = error ? *error : dummy;
    IniFileError readError = IniFileError::None;
    IniDocument settingsIni = IniFile(settingsIniPath(dataFolder)).read(&readError);
    // A missing settings.ini does not stop the run; any other read error does.
    if (readError != IniFileError::None && readError != IniFileError::Missing) {
        err = "Cannot read " + settingsIniPath(dataFolder) + ": " + iniFileErrorText(readError);
        return std::nullopt;
    }
    // The assignments change the ini document before LoadAllSettings, so they are loaded like
    // stored values; the first bad one ends the load.
    for (const QString& assignment : o.Sets) {
        QString why;
        if (!applySetArgument(settingsIni, assignment, &why)) {
            err = "--set " + why;
            return std::nullopt;
        }
    }
    // Read errors of custom.ini are not checked.
    const IniDocument customIni = IniFile(customIniPath(dataFolder)).read();
    AllSettings all = LoadAllSettings(settingsIni, customIni, corrections);

    if (!o.Preset.isEmpty()) {
        const QList<TPreset> presets = LoadPresetList(programFolder);
        const auto found = findPreset(presets, o.Preset);
        if (!found) {
            QStringList names;
            for (const TPreset& p : presets)
                names << p.Name;
            err = presets.isEmpty()
                ? "Unknown preset \"" + o.Preset + "\" (none in " + presetsFolder(programFolder) + ")"
                : "Unknown preset \"" + o.Preset + "\" (known: " + names.join(QStringLiteral(", ")) + ")";
            return std::nullopt;
        }
        // ApplyPreset gives a codec item, or a negative value when it sets none; an explicit
        // CodecItem below still overrides it.
        const int item = ApplyPreset(presets[*found], all.Codec, corrections);
        if (item >= 0)
            all.Main.AudioCodecList = item;
    }
    if (o.CodecItem)
        all.Main.AudioCodecList = *o.CodecItem;
    if (o.Method)
        all.Main.AudioMethodList = int(*o.Method);
    if (!o.OutDir.isEmpty()) {
        all.Main.DirectoryEdit = o.OutDir;
        all.Main.SameAsSourceBtn = false;
    }
    // Given together with OutDir, SameAsSource wins because it is applied afterwards.
    if (o.SameAsSource)
        all.Main.SameAsSourceBtn = true;
    // The list is zero-based: --processes 4 stores item 3.
    if (o.Processes)
        all.Program.ProcessCountList = *o.Processes - 1;
    if (!encoderForCodecItem(all.Main.AudioCodecList)) {
        err = "No codec selected: use --codec KEY";
        return std::nullopt;
    }
    return all;
}
