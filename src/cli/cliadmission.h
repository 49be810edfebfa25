#pragma once

#include "core/backendregistry.h"
#include "core/settingsstore.h"

#include <QString>
#include <QStringList>

class TEntryList;

// The admission the command-line subcommands share: the paths go through the file list's own
// intake (TIntakeBatch), so a file, a folder (searched with its sub-folders) or a CUE sheet
// gives exactly the rows it gives in the window.

/// Admits the existing paths into list, in order. Paths that do not exist are not admitted and
/// are returned in missing. jobs > 0 sets how many files are examined at the same time. Every
/// line the admission writes to the main log (why a file was not added) is also written to
/// stderr after prefix. notAdmitted, when given, receives the existing paths that gave no row (a
/// file refused, a folder without any file added; a file that a CUE sheet among the paths splits
/// is not one of them). False with error set when MediaInfo cannot be loaded.
bool AdmitToList(const QStringList& paths, const ProgramSettings& settings, const BackendPaths& backends,
    int jobs, const QString& prefix, TEntryList& list, QStringList* missing, QString* error,
    QStringList* notAdmitted = nullptr);
