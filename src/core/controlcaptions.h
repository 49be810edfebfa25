#pragma once

#include <QString>
#include <optional>

/// What the user sees beside a settings control and where it sits. The windows take their texts
/// from here when they make the controls, and `ondrel-cli settings` prints the same texts, so the
/// two cannot tell a user different things.
struct ControlCaption {
    /// The text as the window sets it, '&' accelerator marks included ("&Output folder:"): the
    /// check box's own text, its label's, or that of the control it sits beside. Empty for a key
    /// that no control shows.
    QString Text;
    /// The window as the user knows it: "Settings", "Codec Options", "Audio Effects/Filters",
    /// "Tag Editor", "Merge Tag Editor", "main window"; empty for a key without a control.
    QString Window;
    /// The settings window's tab ("ReplayGain") or the codec's page ("MP3"); may be empty.
    QString Page;
    /// The titled box around the control ("Checks and scheduling"); may be empty.
    QString Group;
    /// For a key without a control: what its value keeps.
    QString Note;
};

/// The caption of a control by window and control name ("SettingsForm.RGScanBtn"); nullopt for a
/// name the table does not hold.
std::optional<ControlCaption> controlCaption(const QString& name);
/// The text a window gives the control (with its '&' marks); empty for an unknown name.
QString captionText(const QString& name);
/// The text without accelerator marks, as it reads on the screen: "&Output folder:" gives
/// "Output folder:", "Artwork && Tags" gives "Artwork & Tags".
QString withoutAccelerator(const QString& text);
/// Where a control sits, for a person: "window: Settings, page: Encoding, group: Checks and
/// scheduling"; empty for a key without a control.
QString captionPlace(const ControlCaption& c);
