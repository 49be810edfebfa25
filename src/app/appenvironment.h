#pragma once

#include "core/backendregistry.h"
#include "core/branding.h"

#include <QString>
#include <QStringList>

/// What `ondrel` was started with.
struct TCommandLine {
    QString DataDir; ///< --data-dir DIR (or ONDREL_DATA_DIR); empty: the user's data folder
    QStringList Paths; ///< files, folders and CUE sheets to admit, made absolute
    bool Help = false; ///< --help or -h
    bool Version = false; ///< --version
    QString Error; ///< a bad option, in one line
};

/// Reads the arguments (without the program name): "--data-dir DIR" or "--data-dir=DIR",
/// "--help" or "-h", "--version", and "--" after which everything is a path. Paths are made absolute from
/// workingDir.
TCommandLine ParseCommandLine(const QStringList& args, const QString& workingDir);
/// The usage text of --help.
QString CommandLineHelp();

/// Everything the program works with, found at start-up.
struct TAppEnvironment {
    QString ProgramFolder;
    QString DataFolder;
    QString DocumentsFolder;
    TBranding Branding;
    /// The application title: the branding "Name" (or "Ondrel" when it is empty).
    QString Title = QStringLiteral("Ondrel");
    BackendPaths Backends;
    QStringList Paths; ///< the command line's paths
    /// Further options of the playback library ("ao=null" plays without a sound device).
    QStringList PlayerOptions;
};

/// The start-up steps before the main window: the branding file, the folder names, the data
/// folder, the backends and MediaInfo. Fatal holds one text per "Fatal Error" box; the program
/// shows them all and ends with a non-zero exit code.
struct TStartup {
    TAppEnvironment Env;
    QStringList Fatal;
};

/// Reads the branding file of programFolder and computes the folders (dataDir overrides the
/// data folder). Sets the application name (and so the folder names) from a safe branding name.
TStartup ReadBrandingAndFolders(const QString& programFolder, const QString& dataDir);
/// Checks that the player can work, resolves the backends and loads MediaInfo; appends the
/// fatal messages of what is missing.
void CheckBackends(TStartup& startup);
