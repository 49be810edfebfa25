#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

// The fast route's own decoder: the demuxer and decoder libraries ffmpeg is made of, loaded into
// this process at first use, decode a source the way ffmpeg's decode to a WAV on its standard
// output does (the same stream, decoder, trimming of the encoder delay and padding, sample
// format conversion and WAV header), without starting a process for it.

/// Whether the libraries could be loaded (tried once; safe on any thread). False in a build
/// without their headers: the fast route then keeps the ffmpeg process.
[[nodiscard]] bool InProcessDecoderAvailable();

/// What an in-process decode writes: the source's samples as little-endian PCM of this depth.
struct InProcessDecode {
    QString SourcePath;
    int Bits = 16; ///< 16, 24 or 32

    bool operator==(const InProcessDecode&) const = default;
};

/// The in-process decode that stands for an ffmpeg decode command's arguments, or nullopt when
/// they ask for more than a plain decode of the source to a WAV on standard output: only
/// "-y", "-i SOURCE", "-threads 1", "-vn", "-acodec pcm_s16le|pcm_s24le|pcm_s32le", "-f wav" and
/// the output "-" (a chosen stream, a channel count, a rate, a cut or other options keep ffmpeg).
[[nodiscard]] std::optional<InProcessDecode> InProcessDecodeFor(const QStringList& ffmpegArguments);

/// How an in-process decode ended.
struct InProcessDecodeResult {
    /// 0, or the exit code ffmpeg ends such a decode with: 1 when the source cannot be opened,
    /// holds no audio, has no decoder or the output cannot be written; 69 when more than two
    /// thirds of its frames failed to decode. A damaged frame is skipped and counted, a read
    /// error ends the audio there, as in ffmpeg.
    int ExitCode = 0;
    /// The lines ffmpeg would print about errors, and one line saying what was decoded and how.
    QStringList Lines;
    qint64 SampleFrames = 0; ///< sample frames written
    bool Cancelled = false;
};

/// Takes the next bytes of the WAV; false when they cannot be written (the reader has gone).
using PcmSink = std::function<bool(const char* data, qsizetype size)>;

/// The decode's progress, written by the decoding thread and read by any other.
struct DecodeProgress {
    std::atomic<qint64> DoneMs { 0 }; ///< decoded time so far
    std::atomic<qint64> TotalMs { 0 }; ///< the source's duration; 0 when unknown
};

/// Decodes `d` and hands the WAV (a streamed one: its length fields left open) to `sink`.
/// Blocks until done; a set `cancel` ends it within one packet (or one read) with Cancelled.
[[nodiscard]] InProcessDecodeResult DecodeInProcess(const InProcessDecode& d, const PcmSink& sink,
    const std::atomic<bool>* cancel = nullptr, DecodeProgress* progress = nullptr);
