#pragma once

#include <QString>

/// The effects window's values (settings.ini, section "sox"). Field names are the control names.
struct EffectsSettings {
    bool EnableBtn = false; ///< "Enable": the effects stage runs at all
    bool VolumeBtn = false; ///< "Vol"
    QString VolumeEdit = QStringLiteral("100"); ///< "VolEdit2", percent, 0 to 2147483647
    bool NormBtn = false; ///< "Norm"
    bool ThreadBtn = false; ///< "Thread"
    bool GuardBtn = true; ///< "guard"
    QString SpeedEdit = QStringLiteral("100"); ///< "speed", percent, not below 0

    bool operator==(const EffectsSettings&) const = default;
};
