#pragma once

#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "core/conversionsettings.h"

#include <QString>
#include <optional>

// The encoding command of every target codec: the codec's own switches from the codec settings,
// the files, the tag switches and the custom options, joined into the command line text the slot
// splits into arguments. Every path is inserted with QuoteArg between the quotes of the text, so
// any file name arrives as one argument; settings texts are inserted as they are (the settings
// store only loads numbers where numbers belong) and the custom options are free text on purpose.

/// The files and texts one encoding command joins.
struct EncoderCommandParts {
    QString In; ///< the WAV that reaches the encoder
    QString Out; ///< the encoded file (its temporary name in the output folder)
    QString Tags = QStringLiteral(" "); ///< the tag and picture switches of PlanTags, or one blank
};

/// The fields every command of an entry shares.
struct EntryCommandFields {
    QString SourcePath;
    QString FileIndex; ///< the entry's index as decimal text
    QString Caption;
    QString DurationSeconds; ///< whole seconds, the parsers' argument
};

/// One command of an entry: the program, its command line, the parser and the row's status text.
[[nodiscard]] TBackendCommand EntryCommand(const EntryCommandFields& f, const QString& program,
    const QString& line, TEncoderType type, const QString& parserArgument, const QString& status);

/// The custom options of a codec: the `CustomOptions` entry of its codec list item.
[[nodiscard]] QString CustomOptionsFor(TEncoderType codec, const CustomOptions& custom);

/// A decimal text as a command line wants it: every "," becomes ".".
[[nodiscard]] QString WithDecimalPoint(const QString& text);

/// The codec's own switches, without the blank and custom options that close them (the merge
/// builder joins these with its own parts). For lame, `tags` stands after the method switch;
/// other codecs ignore it. Empty for the codecs without switches of their own (ALAC, FLACCL,
/// TTA, AIFF, WAV, dcaenc).
[[nodiscard]] QString EncoderSwitches(
    TEncoderType codec, const ConversionSettings& settings, const QString& tags = QString());

/// The codec's switches followed by one blank and its custom options.
[[nodiscard]] QString EncoderOptions(
    TEncoderType codec, const ConversionSettings& settings, const QString& tags = QString());

/// The whole command line of the encoding command. Empty for the WAV target (no encoder runs).
[[nodiscard]] QString EncoderCommandLine(
    TEncoderType codec, const ConversionSettings& settings, const EncoderCommandParts& parts);

/// "1", or the duration in whole seconds for the encoders whose progress is a time.
[[nodiscard]] QString EncoderParserArgument(TEncoderType codec, const QString& durationSeconds);

/// The queued encoding command: status "Encoding", the encoder's own kind, its program from the
/// backend paths; PartialOutput is the encoded file. nullopt for the WAV target.
[[nodiscard]] std::optional<TBackendCommand> BuildEncoderCommand(TEncoderType codec,
    const ConversionSettings& settings, const EncoderCommandParts& parts, const BackendPaths& backends,
    const EntryCommandFields& fields, const QString& deleteAfter);
