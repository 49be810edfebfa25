#pragma once

#include "core/codecsettings.h"
#include "core/inistore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/// One preset file of the program's "profiles" folder.
struct TPreset {
    /// The codec list item the preset selects; -1 when the file has no "encoder" key.
    int Encoder = -1;
    QString FilePath; ///< full path of the file
    QString Name; ///< the file name without its extension, as the preset list shows it
    bool operator==(const TPreset&) const = default;
};

/// The "profiles" folder of a program folder.
QString presetsFolder(const QString& programFolder);

/// Fills a preset's header from its file: `Encoder` from "encoder" in section "general".
void ReadPresetFile(TPreset& preset, const QString& path);

/// Every "*.ini" file of the program's "profiles" folder (the extension in any case), sorted by
/// name without regard to case; an absent folder gives no presets.
QList<TPreset> LoadPresetList(const QString& programFolder);

/// The index of the preset with that name (compared without regard to case), for --preset.
std::optional<int> findPreset(const QList<TPreset>& presets, const QString& name);

/// Applies a preset's keys (section "general") to the codec settings, by the codec item: the
/// codec's keys in their order with the bar display rules of the codec window, then "Sample",
/// "Channel" and "Depth". Keys a preset leaves out take the preset defaults; numbers and list
/// items are checked like stored settings and corrections says what was replaced. Returns the
/// codec list item to select: encoder when it is 0 to 20, else -1 (no codec selected; the
/// selected encoder kind stays as it was and only the three common keys apply).
int ApplyPreset(
    const IniDocument& preset, int encoder, CodecSettings& codec, QStringList* corrections = nullptr);
/// The same, reading the preset's file now (edits to it apply at the next choice).
int ApplyPreset(const TPreset& preset, CodecSettings& codec, QStringList* corrections = nullptr);

/// The keys a preset for a codec item may hold, in the order they are applied (the common keys
/// last).
QStringList presetKeys(int encoder);
