#pragma once

#include "core/fileentry.h"
#include "core/intakerules.h"
#include "core/tagtypes.h"

#include <QJsonObject>

/// The tag record as a JSON object: one member per field under its own name, "ReplayGain" as an
/// object of its four texts and "LosslessSource" as a boolean.
QJsonObject TagInfoToJson(const TTagInfo& tags);
/// Every field of an entry under its own name, "Tags" holding TagInfoToJson.
QJsonObject FileEntryToJson(const TFileEntry& entry);
/// The texts of a list row under the column captions, and "Image" (0 video, 1 audio, 2 CUE track).
QJsonObject FileRowToJson(const TFileRow& row, const TTagInfo& tags);
