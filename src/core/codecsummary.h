#pragma once

#include "core/codecsettings.h"
#include "core/commontypes.h"

#include <QString>
#include <optional>

/// The codec part of the main window's codec line for the selected target ("VBR: 2",
/// "Comp. Level: 5", "No options"); empty for a kind that is no target codec.
QString codecSummaryPart(const CodecSettings& codec, TEncoderType selected);

/// The main window's codec line (`ShowCodecSummary`): "Sample rate: Original | Channels:
/// Original | Bit depth: Original | VBR: 2".
QString ShowCodecSummary(const CodecSettings& codec, TEncoderType selected);

/// What `UpdateCodecInfo` puts into the codec line for a method (0 encode, 1 copy, 2 merge; -1
/// none) and the main window's active page (0 converter, 1 CD ripper). nullopt: the line is left
/// as it is (no method selected).
std::optional<QString> UpdateCodecInfo(
    int audioMethod, int functionPage, const CodecSettings& codec, TEncoderType selected);
