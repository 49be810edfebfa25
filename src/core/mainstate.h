#pragma once

#include "core/settingsdefaults.h"

#include <QString>

/// The main window's own state in settings.ini: restored when the window is first shown, saved
/// at the end of every job, after a merge and when the window closes. Field names are the
/// main window's control names.
struct MainState {
    QString DirectoryEdit = settingsdefaults::defaultDocumentsFolder(); ///< "OutDir" in "Settings"
    /// "Codec" in "Settings": the codec list item (0 to 20; -1 no codec selected, never restored).
    int AudioCodecList = 6;
    int AudioMethodList = 0; ///< "AudioMethod" in "Settings": encode, copy, merge
    bool SameAsSourceBtn = false; ///< "SameAsSource" in "Settings"
    QString LastFolder = settingsdefaults::userDocumentsFolder(); ///< "LastDir" in "Settings"
    int PostEncodeList = 0; ///< "Post" in "Settings" (the same key as the settings window's list)
    int VolumeBar = 50; ///< "volume" in "settings", 0 to 100
    /// "profile2" in "settings": the preset list item; only shown, never applied at start. The
    /// list of presets decides whether it selects anything (see resolveProfileIndex).
    int ProfilesList = 0;
    /// "modesliderindex" in "seetings": 0 the presets page, 1 the codecs page. The settings-type
    /// list shows the same item.
    int EncodeModePages = 0;
    /// The active page of the main window (0 the converter, 1 the CD ripper); never stored.
    int FunctionPages = 0;

    [[nodiscard]] int ModeSelectionList() const { return EncodeModePages; }

    bool operator==(const MainState&) const = default;
};
