#pragma once

#include "core/backendregistry.h"
#include "core/conversionsettings.h"
#include "core/fileentry.h"
#include "core/settingsstore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The options `ondrel-cli plan` and `ondrel-cli convert` share, and the job they describe:
// settings read from the data folder with the run's overrides, the backends, the admitted entries.

/// The parsed command line of a job command.
struct JobOptions {
    QString CommandName = QStringLiteral("ondrel-cli"); ///< begins the lines written to stderr
    QString DataDir; ///< --data-dir; empty: the user's data folder
    QString CodecKey; ///< --codec: a custom.ini key of the codec list
    std::optional<int> Method; ///< --method encode|copy|merge as 0, 1, 2
    QString OutDir; ///< --out
    bool SameAsSource = false; ///< --same-as-source
    std::optional<int> Processes; ///< --processes, 1 to 16
    QString Preset; ///< --preset
    QStringList Sets; ///< --set Section.Key=Value, in order (the options below add theirs)
    QStringList Paths; ///< the files, CUE sheets and folders to admit
    QString Report; ///< --report FILE: the job report as JSON
    int ShardIndex = 0; ///< --shard K/N
    int ShardCount = 0;
    bool Quiet = false; ///< -q/--quiet: no progress, only the end
    bool Verbose = false; ///< -v/--verbose: every command as it starts and ends
    bool PlanOnly = false; ///< -n/--dry-run: plan and print the commands, run nothing
    bool Json = false; ///< --json: the per-file outcomes as JSON on stdout
};

/// The codec list item a name people use stands for ("mp3", "Vorbis", "wv"), or a custom.ini
/// key; compared without regard to case. nullopt for an unknown name.
std::optional<int> CodecItemForName(const QString& name);
/// The names CodecItemForName knows besides the custom.ini keys, with the key each stands for.
QList<std::pair<QString, QString>> CodecNameAliases();

/// Checks one --set Section.Key=Value before it is applied: the section and key must name a
/// setting (otherwise the nearest keys are suggested), a check box takes true/false/yes/no/on/off
/// as well as 1/0, and a list item may be given by number or by its text. Returns the assignment
/// to apply, or nullopt with one line in error.
std::optional<QString> NormalizeSetArgument(const QString& assignment, QString* error);

/// Parses the shared options; anything else starting with "-" is an error (a lone "--" ends the
/// options). False with one line in error for bad input.
bool ParseJobOptions(const QStringList& args, JobOptions& options, QString* error);

/// The usage text of the shared options.
QString JobOptionsHelp();

/// Everything a job command works with.
struct JobSetup {
    QString DataFolder;
    QString ProgramFolder;
    AllSettings All; ///< the settings with the run's overrides
    ConversionSettings Settings; ///< what the builders read
    BackendPaths Backends;
    QList<TFileEntry> Entries;
    /// Lines about stored values that were replaced by their first-start value.
    QStringList Corrections;
    /// Paths named on the command line that exist but gave no file to convert.
    QStringList NotAdmitted;
    /// This run's own log folder (empty when it could not be made).
    QString LogFolder;
};

/// Reads the settings of the data folder and applies --set, --preset, --codec, --method, --out,
/// --same-as-source and --processes in that order, and resolves the backends next to the running
/// program; no path is admitted (Entries stays empty). nullopt with one line in error for bad
/// input. Sets the log folder to a new folder of this run below the data folder.
std::optional<JobSetup> PrepareJobSettings(const JobOptions& options, QString* error);

/// Reads the settings of the data folder, applies --set, --preset, --codec, --method, --out,
/// --same-as-source and --processes in that order, resolves the backends next to the running
/// program and admits the paths. nullopt with one line in error for bad input. Sets the log
/// folder to a new folder of this run below the data folder.
std::optional<JobSetup> PrepareJob(const JobOptions& options, QString* error);
/// Names each path of NotAdmitted on stderr after "COMMAND: "; true when there was one (the
/// command then ends with exit status 1 after doing what it can with the other paths).
bool ReportNotAdmitted(const JobOptions& options, const JobSetup& setup);
