#pragma once

#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "core/conversionsettings.h"
#include "core/fileentry.h"

#include <QList>
#include <QString>
#include <optional>

// The pieces of an entry's command chain that depend only on settings and on what is known of the
// source: decode, effects, lossyWAV, tag stage, ReplayGain stage, rename, copy-mode extraction and
// the merge list line. Paths are inserted with QuoteArg; the temporary folder T is the job's own.

/// What the pipeline reads of a source through MediaInfo.
struct SourceFacts {
    bool Exists = false;
    bool HasVideo = false;
    QString BitDepth; ///< "BitDepth" of the first audio stream
    /// "Channel(s)" of the chosen track (the audio stream at the track's position); 0 unknown
    int TrackChannels = 0;
    QString TrackSamplingRate; ///< "SamplingRate" of the chosen track, empty when unknown
    QString FirstAudioFormat; ///< "Format" of the first audio stream ("ALAC", "FLAC", ...)

    bool operator==(const SourceFacts&) const = default;
};

/// "01:02:05" followed by the fraction of a second in its shortest form (".5", ".25", nothing).
[[nodiscard]] QString TimeText(qint64 milliseconds);

/// " -ss <start> -t <length>" for an entry, or empty. A CUE track is always cut; an ordinary entry
/// only when its range differs from its duration, and in encode mode not at all when
/// `honourDontTrim` and dontTrim are set.
[[nodiscard]] QString CutSwitches(const TFileEntry& entry, bool honourDontTrim, bool dontTrim);

/// The PCM switch of the source's own depth: "-acodec pcm_s16le/s24le/s32le", or " " when the
/// depth is none of 16, 24 and 32.
[[nodiscard]] QString OwnDepthPcmSwitch(const QString& bitDepth);
/// The PCM switch of `CodecSettingsForm.BitDepthList` (0 the source's own depth).
[[nodiscard]] QString PcmSwitch(int bitDepthList, const QString& bitDepth);

/// The index of the chosen track among the entry's track descriptions (the one whose stream ID
/// equals AudioTrackId), 0 when none does: the audio stream number MediaInfo is asked about.
[[nodiscard]] int TrackPosition(const TFileEntry& entry);

/// True for the targets whose stereo-only profiles need more than two channels mixed down
/// (lame, and the HE-AAC v2 profiles of fdkaac, fhgaacenc and neroaacenc).
[[nodiscard]] bool NeedsDownmixCheck(TEncoderType codec, const CodecSettings& c);

/// The channel switch of the decode command.
[[nodiscard]] QString ChannelSwitch(TEncoderType codec, const CodecSettings& c, int trackChannels);

/// What the decode command is to write and how.
struct DecodeOptions {
    /// Used instead of the settings' PCM, channel and rate switches when set (merge pieces
    /// decoded to the first piece's format).
    std::optional<QString> PcmSwitchOverride;
    QString ExtraChannelSwitch; ///< appended after the channel switch (merge format)
    QString ExtraRateSwitch; ///< appended after the rate switch (merge format)
    bool WavTargetOptions = false; ///< the WAV target's custom options go into the decode
};

/// The decode command line: source to `output` as WAV.
[[nodiscard]] QString DecodeCommandLine(const TFileEntry& entry, const SourceFacts& facts,
    const ConversionSettings& s, const QString& output, const DecodeOptions& options = {});

/// The speed factor of the effects window: `SpeedEdit` (a "," read as ".", 100 when unreadable)
/// divided by 100, in its shortest decimal form ("1", "1.5").
[[nodiscard]] QString SpeedFactor(const QString& speedEdit);
/// The effects command line from `in` to `out`, or nullopt when the effects add nothing.
[[nodiscard]] std::optional<QString> EffectsCommandLine(
    const EffectsSettings& e, const QString& in, const QString& out);
/// True when the effects stage runs at all under these settings.
[[nodiscard]] bool EffectsStageRuns(const EffectsSettings& e);

/// True when lossyWAV runs before the encoder of this target.
[[nodiscard]] bool LossyWavStageRuns(TEncoderType codec, const CodecSettings& c);
/// Whether a codec can take a lossyWAV stage at all (the lossless targets, WavPack in its lossless
/// mode), whatever quality is chosen.
[[nodiscard]] bool LossyWavApplies(TEncoderType codec, const CodecSettings& c);
/// The lossyWAV command line for `in`, writing into `tempFolder`.
[[nodiscard]] QString LossyWavCommandLine(int qualityList, const QString& in, const QString& tempFolder);
/// The file lossyWAV writes for `in`: the same name with ".lossy.wav" as its extension.
[[nodiscard]] QString LossyWavOutput(const QString& in);

/// True when `tagger` writes the tags of this target after the encoder (the "tagger" condition
/// being met). FLACCL without its box re-encodes with flac instead (see FlacRetagCommandLine).
[[nodiscard]] bool TagStageRuns(TEncoderType codec, const CodecSettings& c, bool taggerCondition);
/// `tagger` with the tag-info file and the encoded file.
[[nodiscard]] QString TaggerCommandLine(const QString& tagInfoPath, const QString& out);
/// flac re-encoding a FLACCL output onto itself with the tag switches.
[[nodiscard]] QString FlacRetagCommandLine(const QString& tags, const QString& out);

/// True for a lossless source: ".flac", ".ape", ".tak", ".tta", ".wv", ".shn", or an ".m4a",
/// ".m4b", ".aac" or ".mp4" file whose first audio stream is ALAC.
[[nodiscard]] bool IsLosslessSource(const QString& path, const QString& firstAudioFormat);
/// Whether a target keeps every sample (the lossless codecs, WavPack in its lossless mode, AIFF
/// and WAV).
[[nodiscard]] bool IsLosslessTarget(TEncoderType codec, const CodecSettings& c);
/// The length an output of entry is expected to have: its piece (a CUE track, or a trimmed
/// entry unless trimming is off), changed by the speed effect when the effects stage runs.
[[nodiscard]] qint64 ExpectedOutputMs(const TFileEntry& entry, const ConversionSettings& s);

/// The ReplayGain command of a target.
struct ReplayGainCommand {
    Backend Program;
    TEncoderType EncoderType;
    QString CommandLine;
};
/// The ReplayGain stage for an output, or nullopt when there is none (ReplayGain off, a target
/// without a scanner, or a lossless-to-lossless case the settings leave out). Encode mode and CD
/// rips leave it out when the built-in scanner is chosen (RGScanBtn).
[[nodiscard]] std::optional<ReplayGainCommand> ReplayGainCommandFor(TEncoderType codec,
    const ProgramSettings& p, const QString& out, bool sourceIsLossless, bool entryLosslessSource);

/// The rename file's text: the overwrite mode (1 add index, 2 skip, 3 overwrite), OUT and FINAL,
/// one a line.
[[nodiscard]] QByteArray RenameFileText(int overWriteList, const QString& out, const QString& finalPath);
/// quillon with the rename file.
[[nodiscard]] QString RenameCommandLine(const QString& renameFile);

/// The copy-mode extraction command line.
[[nodiscard]] QString CopyCommandLine(
    const TFileEntry& entry, const QString& extension, const SourceFacts& facts, const QString& out);

/// One line of the ffmpeg concat list: file '<path>', a "'" in the path written as '\''.
[[nodiscard]] QString MergeListLine(const QString& wavPath);

/// The programs the stages of a job need besides the encoder of its target (effects, lossyWAV,
/// flac for the FLACCL tag pass, the ReplayGain scanner): a missing one refuses the job.
[[nodiscard]] QList<Backend> ExtraProgramsFor(const ConversionSettings& s);
