#pragma once

#include "core/encodercommands.h"
#include "core/replaygain.h"
#include "engine/jobstate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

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

/// The measuring step of an entry's output `out` (the file the encoder wrote, before its rename):
/// run in process, quiet until it is done, its measurement kept as GainMeasurementFile(tempFolder,
/// entryIndex). Nothing for a target whose tags hold no ReplayGain values (GainTagType empty).
[[nodiscard]] std::optional<TBackendCommand> GainMeasureCommand(const EntryCommandFields& fields,
    TEncoderType codec, const QString& ffmpegPath, const QString& tempFolder, int entryIndex,
    const QString& out);

/// An entry whose output the scanner measured, as the album pass groups it.
struct GainPassEntry {
    int EntryIndex = -1;
    QString Album;
    QString AlbumArtist;
    QString SourcePath; ///< shown with the pass's progress row
};

/// How the album pass groups the measured entries.
enum class GainAlbums {
    ByTags, ///< the same album and album artist share album values (AlbumGroups)
    OneAlbum, ///< every entry belongs to one album (the tracks of one disc)
};

/// Plans the album pass over the measured entries, in their order: one list file
/// (AlbumListFile) and one in-process step per album (or per file without an album) into
/// passQueue, which runs once every entry is done. Each member's values go into its final file
/// (job.FinalOutputs). A target whose tags hold no ReplayGain values gets a log line and nothing
/// else. Main-log lines go to log.
void PlanAlbumGainPass(const QList<GainPassEntry>& measured, GainAlbums albums, TEncoderType codec,
    const QString& tempFolder, const QString& taggerPath, CommandQueue& passQueue, JobState& job,
    const std::function<void(const QString&)>& log);

/// The album pass step's arguments text (run in process, program tagger).
[[nodiscard]] QString AlbumGainCommandLine(const QString& listFile);
/// The first argument that marks an album pass step.
inline constexpr const char* kAlbumGainSwitch = "--album-gain";

/// The album pass of one list file (AlbumListText): reads the measurements of its members from
/// the list's folder, computes the album's loudness over all their gating blocks and its peak,
/// writes each member's tag-info file and writes the values into the member's final file.
[[nodiscard]] GainStepResult WriteAlbumGain(
    const QString& listFile, const std::atomic<bool>* cancel = nullptr);
