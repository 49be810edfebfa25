#pragma once

#include "core/commontypes.h"

#include <QString>
#include <array>
#include <optional>

/// One item of the main window's codec list. Everything indexed by codec (the codec window's
/// pages, the custom options, the window caption) uses the item index, which differs from the
/// encoder kind's ordinal: item 11 is dcaenc, items 12 to 20 are the ordinals 11 to 19.
struct CodecListItem {
    int Item;
    TEncoderType Encoder;
    const char* ListText; ///< the list's text, "[Lossy] [*.mp3] Lame"
    const char* Caption; ///< the codec window's caption, "Settings for  MP3" (two blanks)
    const char* CustomKey; ///< the key in custom.ini, section "cmd" ("lame"); also ondrel-cli --codec
};

/// The 21 items in list order.
const std::array<CodecListItem, kTargetCodecCount>& codecListItems();
/// The item of a list index; nullopt outside 0 to 20.
std::optional<CodecListItem> codecListItem(int item);
/// The encoder kind of a list index (what `AudioCodecListChange` sets as SelectedEncoder).
std::optional<TEncoderType> encoderForCodecItem(int item);
/// The list index of a target codec kind; nullopt for kinds that are no target codec.
std::optional<int> codecItemForEncoder(TEncoderType encoder);
/// The list index of a custom.ini key, compared without regard to case ("LAME" finds 6).
std::optional<int> codecItemForCustomKey(const QString& key);
