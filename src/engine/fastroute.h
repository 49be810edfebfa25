#pragma once

#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "core/conversionsettings.h"
#include "core/fileentry.h"
#include "core/pipelinecommands.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

// The fast route of a job ("fastroute"): a file's decoder writes into the encoder's standard
// input instead of a temporary WAV, and the tag writer and the rename run as the program's own
// code instead of as processes. The samples, tags and names are those of the ordinary route.

/// The program that decodes a source for the encoder's standard input, with its arguments text.
struct FeedDecoder {
    QString ProgramPath;
    QString CommandLine;
    /// True when the WAV it writes carries its true length (the format's own decoders); ffmpeg
    /// writing to a pipe cannot, and leaves the length fields open.
    bool SizedWav = false;
    /// ffmpeg's decode is done by the program's own decoder (libavdecoder.h) instead of a process;
    /// CommandLine keeps the arguments it stands for.
    bool InProcess = false;
};

/// The decoder for an entry: the format's own decoder (flac, wvunpack) when its samples are the
/// ordinary decode's (no change of rate, channels, depth or range, no chosen stream of a video)
/// and the encoder ignores the tags in the WAV's header; otherwise ffmpeg with the ordinary
/// decode's own arguments, writing to its standard output, and done in process where those
/// arguments ask for a plain decode (see InProcessDecodeFor), the decoder libraries are there
/// and the encoder ignores the tags in the WAV's header.
[[nodiscard]] FeedDecoder FastDecoderFor(const TFileEntry& entry, const SourceFacts& facts,
    const ConversionSettings& s, const BackendPaths& backends);

/// Whether the codec's encoder reads a WAV from its standard input ("-"); an encoder that needs
/// the length up front reads it only from a decoder that writes it (sizedWav).
[[nodiscard]] bool EncoderReadsStandardInput(TEncoderType codec, bool sizedWav);

/// What one run of a tool's code in this process gave: the exit code the tool would have ended
/// with, and the lines it would have printed.
struct InProcessResult {
    int ExitCode = 0;
    QStringList Lines;
};

/// Runs an in-process command (TBackendCommand::InProcess): the tag writer (etMarlet) or the
/// rename (etQuillon) with the command's arguments, or a step of the built-in ReplayGain scanner
/// (etFFMpeg: a measurement; etMarlet with the album switch: an album pass; see gainscan.h). Any
/// other kind gives exit code 1 and a line. Safe on any thread; the lines of the calling thread
/// are caught while it runs. A set `cancel` ends a measurement early (the others are short).
[[nodiscard]] InProcessResult RunInProcess(
    const TBackendCommand& command, const std::atomic<bool>* cancel = nullptr);
