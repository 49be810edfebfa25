#pragma once

#include "core/replaygain.h"

#include <QString>
#include <QStringList>
#include <atomic>

// The built-in ReplayGain scanner ("Compute with the built-in scanner"): each output is measured
// in its slot right after it is written (ffmpeg's ebur128 filter on the decoded output, so that
// the values describe what players will decode: the encoder's own changes of level and its
// overshoots are in the peak), and when every file of the job is done one pass per album writes
// the track and album values into the final files with the tag writer's code.

/// What a scanner step gave: its lines for the slot's console and main log. Every step ends with
/// exit code 0 unless the tags of a file could not be written: a failed or silent measurement
/// leaves the output as it is and only says so.
struct GainStepResult {
    int ExitCode = 0;
    QStringList Lines;
};

/// The name of the measurement file of entry `index` in the job's temporary folder.
[[nodiscard]] QString GainMeasurementFile(const QString& tempFolder, int index);
/// The name of the tag-info file that carries the gain values of entry `index`.
[[nodiscard]] QString GainTagInfoFile(const QString& tempFolder, int index);
/// The name of the list file of album pass `number`.
[[nodiscard]] QString AlbumListFile(const QString& tempFolder, int number);

/// The measuring step's arguments text (run in process, program ffmpeg): the measurement file,
/// then ffmpeg's own arguments for measuring `audioPath` (its first audio stream).
[[nodiscard]] QString GainMeasureCommandLine(const QString& measurementFile, const QString& audioPath);

/// Runs ffmpeg with the arguments of a GainMeasureCommandLine (the measurement file first, then
/// ffmpeg's), reads its ebur128 lines and writes the measurement file. Blocks its caller (a slot's
/// worker thread); a set `cancel` ends ffmpeg within a tenth of a second. `displayName` names the
/// file in the lines (the entry's caption; the measured file's name when empty).
[[nodiscard]] GainStepResult MeasureLoudness(const QString& ffmpegPath, const QStringList& arguments,
    const QString& displayName = {}, const std::atomic<bool>* cancel = nullptr);

/// The album pass step's arguments text (run in process, program tagger).
[[nodiscard]] QString AlbumGainCommandLine(const QString& listFile);
/// The first argument that marks an album pass step.
inline constexpr const char* kAlbumGainSwitch = "--album-gain";

/// The album pass of one list file (AlbumListText): reads the measurements of its members from
/// the list's folder, computes the album's loudness over all their gating blocks and its peak,
/// writes each member's tag-info file and writes the values into the member's final file.
[[nodiscard]] GainStepResult WriteAlbumGain(
    const QString& listFile, const std::atomic<bool>* cancel = nullptr);
