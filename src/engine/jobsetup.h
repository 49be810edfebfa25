#pragma once

#include "core/listpositions.h"
#include "core/settingsstore.h"

#include <QString>
#include <QStringList>
#include <optional>

// The settings a job runs with when they do not come from the windows: settings.ini and
// custom.ini of a data folder, with the changes asked for this one run. ondrel-cli uses it; the
// window hands over the settings it holds.

/// Changes for one run, applied in this order: Sets, Preset, CodecItem, Method, OutDir,
/// SameAsSource, Processes.
struct SettingsOverrides {
    QStringList Sets; ///< "Section.Key=Value", any settings.ini key
    QString Preset; ///< a preset of the program's profiles folder, by name
    std::optional<int> CodecItem; ///< a codec list item
    std::optional<AudioMethod> Method;
    QString OutDir; ///< an absolute output folder (clears "Same as source")
    bool SameAsSource = false;
    std::optional<int> Processes; ///< 1 to 16
};

/// Reads the settings of dataFolder and applies the overrides. nullopt with one line in error for
/// an unreadable settings file, a bad --set, an unknown preset or no codec. corrections gets a
/// line for every stored value that was replaced by its first-start value.
std::optional<AllSettings> LoadRunSettings(const QString& dataFolder, const QString& programFolder,
    const SettingsOverrides& overrides, QStringList* corrections, QString* error);
