#pragma once

#include "core/codecsettings.h"
#include "core/commontypes.h"
#include "core/customtags.h"
#include "core/effectssettings.h"
#include "core/listpositions.h"
#include "core/naming.h"
#include "core/programsettings.h"
#include "core/taginfofile.h"

#include <QString>

struct AllSettings;

/// Everything the command builders of a conversion read: the main window's choices and copies of
/// the settings windows' values, taken when the job starts.
struct ConversionSettings {
    // MainForm
    TEncoderType SelectedEncoder = TEncoderType::etLAME;
    int AudioMethodList = 0; ///< 0 encode, 1 copy, 2 merge
    bool SameAsSourceBtn = false;
    QString DirectoryEdit; ///< the output folder

    ProgramSettings Program; ///< SettingsForm
    CodecSettings Codec; ///< CodecSettingsForm
    CustomOptions Custom; ///< CodecSettingsForm custom options, by codec list item
    EffectsSettings Effects; ///< FiltersForm
    CustomTags TagForm; ///< TagForm

    /// The settings of a job started with `all`: SelectedEncoder is the encoder of the codec list
    /// item (LAME when no item is selected).
    static ConversionSettings fromAll(const AllSettings& all);

    [[nodiscard]] AudioMethod Method() const { return audioMethod(AudioMethodList); }

    /// What output naming reads of these settings.
    [[nodiscard]] NamingOptions namingOptions() const;
    /// What the tag-info file writers read of these settings.
    [[nodiscard]] TagInfoSettings tagInfoSettings() const;

    bool operator==(const ConversionSettings&) const = default;
};
