#pragma once

#include "core/backendregistry.h"
#include "core/conversionsettings.h"

#include <QList>
#include <QString>

// The programs a conversion job cannot do without, decided before the job starts: the window and
// ondrel-cli both refuse a job that would need one that is not there, instead of encoding
// everything and then deleting the outputs (the renamer is what keeps them).

/// The programs a job with these settings needs, each once: the encoder's (ffmpeg for the copy
/// method), the effects' and the scanner's, the renamer (every method but merge) and the tag
/// writer when the tag stage would run.
[[nodiscard]] QList<Backend> RequiredJobPrograms(const ConversionSettings& settings);

/// Those of RequiredJobPrograms that backends does not find, in the same order. Empty when the
/// job may start.
[[nodiscard]] QList<Backend> MissingJobPrograms(
    const ConversionSettings& settings, const BackendPaths& backends);

/// The message that refuses a job for missing programs: one line per program, each naming it and
/// where it was looked for.
[[nodiscard]] QString MissingJobProgramsMessage(const QList<Backend>& missing, const BackendPaths& backends);
