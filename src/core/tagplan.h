#pragma once

#include "core/commontypes.h"
#include "core/conversionsettings.h"
#include "core/taginfofile.h"
#include "core/tagtypes.h"

#include <QString>
#include <functional>

/// How the tags of one converted file reach it.
enum class TagRoute {
    None, ///< the codec takes no tags
    Switches, ///< the encoder writes them from switches on its command line
    TagInfoFile, ///< `tagger` writes them afterwards from the tag-info file
};

/// The route PlanTags takes for a codec under the codec settings' "Use Marlet" boxes.
[[nodiscard]] TagRoute TagRouteFor(TEncoderType codec, const CodecSettings& codecSettings);

/// What PlanTags decided for one entry.
struct TagPlan {
    TagRoute Route = TagRoute::None;
    /// The text the encoder command embeds: the tag switches (and the picture switch), or " ".
    QString Tags = QStringLiteral(" ");
    /// The tag-info file written for `tagger`; empty on the other routes.
    QString TagInfoPath;
    /// Why the tag-info file could not be written (empty when it was, or none was due).
    QString Error;
};

/// The writer kind of a target's tag-info file: Opus tags go through the Ogg writer, FLACCL's
/// through the FLAC writer, every other target through its own.
[[nodiscard]] TEncoderType TagInfoKindFor(TEncoderType codec);

/// The entry's tag values with the custom tag window's artist, genre, album and date put in where
/// that window is in use and its value is not empty (a single blank counts as a value).
[[nodiscard]] TTagInfo TagValuesFor(const TTagInfo& tags, const CustomTags& tagForm);

/// The tag switches of lame, mpcenc, oggenc2, opusenc and flac for an entry (without the picture
/// switch). Each value is quoted with QuoteArg, so quotes, backslashes and line breaks in a value
/// stay inside its own argument. Empty for the other codecs.
[[nodiscard]] QString TagSwitches(
    TEncoderType codec, const TTagInfo& entryTags, const ConversionSettings& settings);

/// Plans how the tags of entry `entryIndex` reach its output for settings.SelectedEncoder: on the tag-info
/// route it writes "<tempFolder>/<index>tag.txt" with its "type" and "tag" section; on the switch route it
/// returns the encoder's switches. prepareArtwork gives the picture for the output as PrepareArtwork does
/// (the encoder's picture switch, or the image path for the tag-info file, or empty); it is asked only when
/// artwork is embedded and the route can carry a picture. With inMemory given, the tag-info file is
/// built there and not stored (what the file would hold, for a preview).
TagPlan PlanTags(const TTagInfo& entryTags, int entryIndex, const ConversionSettings& settings,
    const QString& tempFolder, const std::function<QString()>& prepareArtwork = {},
    TTagInfoFile* inMemory = nullptr);
