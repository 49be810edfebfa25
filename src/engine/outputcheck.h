#pragma once

#include <QString>
#include <QtGlobal>

// The check of an output after its job: is it as long as the piece it was made from, and, for a
// lossless copy of a lossless source, are its samples the source's samples?

/// What an output is expected to be, planned with its entry.
struct OutputCheck {
    /// The length of the piece the output was made from; below 0 when it is not checked.
    qint64 ExpectedMs = -1;
    /// A lossless output of a lossless source whose samples must be equal: the source, and its
    /// audio stream's position among the source's audio streams. Empty: no sample check.
    QString SameSamplesAs;
    int SourceStream = 0;
};

/// What the check found for one output.
struct OutputVerdict {
    qint64 ActualMs = -1; ///< the output's length; -1 when nothing could tell it
    bool Short = false;
    bool SamplesChecked = false;
    bool SamplesEqual = true;
    /// Empty when the output passed; else the main-log line ("Output is shorter than its source: …").
    QString Problem;
};

/// True when an output of actualMs falls short of expectedMs by more than 0.5 s and by more than
/// 1 % (so the frame rounding of lossy encoders never counts, and a cut-off output always does).
[[nodiscard]] bool IsShortOutput(qint64 actualMs, qint64 expectedMs);

/// The MD5 of a file's decoded audio (one audio stream, as 32-bit samples), with ffmpeg; empty on
/// failure.
[[nodiscard]] QString DecodedAudioMd5(const QString& path, int audioStream, const QString& ffmpegPath);

/// Checks one output. Blocks while it probes and decodes: run it on a worker thread.
[[nodiscard]] OutputVerdict VerifyOutput(const QString& output, const OutputCheck& check,
    const QString& ffprobePath, const QString& ffmpegPath, bool compareSamples);
