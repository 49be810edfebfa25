#pragma once

// Names for the item positions of the lists whose choice the engine acts on. The settings keep
// the positions as stored (an item index); code compares them through these names.

/// MainForm.AudioMethodList.
enum class AudioMethod { Encode = 0, Copy = 1, Merge = 2 };

/// MainForm.PostEncodeList (and SettingsForm.PostEncode2List).
enum class PostEncodeAction {
    DoNothing = 0,
    Close = 1,
    OpenOutputFolder = 2,
    Shutdown = 3,
    Restart = 4,
    LogOff = 5,
};

/// SettingsForm.OverWriteList: what happens when a final name exists already.
enum class ExistingOutput { AddIndex = 0, Skip = 1, Overwrite = 2 };

/// A stored list position as its name; a position outside the list gives the first item.
template <typename E> constexpr E listPosition(int index, E last)
{
    return index >= 0 && index <= int(last) ? E(index) : E(0);
}

constexpr AudioMethod audioMethod(int index) { return listPosition(index, AudioMethod::Merge); }
constexpr PostEncodeAction postEncodeAction(int index)
{
    return listPosition(index, PostEncodeAction::LogOff);
}
constexpr ExistingOutput existingOutput(int index) { return listPosition(index, ExistingOutput::Overwrite); }
