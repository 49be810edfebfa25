#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

/// What happened to one entry of a job.
enum class FileStatus {
    Converted, ///< every command ran and ended well
    Skipped, ///< nothing was planned for it (its output exists under "Skip it", an invalid source…)
    Failed, ///< a command failed: Program, ExitCode and Reason say which and why
    Stopped, ///< Stop cut it before it was done
};

/// The words for a status, as the command line prints them ("converted", "skipped", …).
QString fileStatusText(FileStatus status);

/// One command of an entry as it ran (or did not).
struct CommandOutcome {
    QString Program; ///< the program's file name ("lame")
    QString CommandLine; ///< the command line text, without the program path
    QString StatusText; ///< "Decoding", "Encoding", "Renaming", …
    bool Ran = false; ///< false: skipped after an earlier failure, or never reached
    bool Stopped = false; ///< ended by Stop
    QDateTime Started;
    QDateTime Ended;
    /// The exit code of a program that exited; -1 when it was killed, could not start or did not run.
    int ExitCode = -1;
    /// Why it failed, in words ("[lame] killed by signal 9", "lame could not be started: …"); empty
    /// when it succeeded or did not run.
    QString Error;
    QString LastLine; ///< the last console line it printed
};

/// One entry of a job, from its source to its final output.
struct FileOutcome {
    int EntryIndex = -1;
    QString Source;
    QString Output; ///< the final path (empty when nothing was planned)
    FileStatus Status = FileStatus::Converted;
    QString Reason; ///< Skipped or Failed: why, in words
    QString Program; ///< Failed: the program whose command failed
    int ExitCode = -1; ///< Failed: its exit code, -1 for a signal or a start failure
    QList<CommandOutcome> Commands;
};

/// What a finished job found.
struct JobResult {
    bool stopped = false;
    /// Planning gave no command at all ("No commands created…"); nothing ran.
    bool nothingPlanned = false;
    bool outputsOk = false;
    QStringList missingOutputs;
    QString speedLine; ///< the main-log text of the speed report (empty when not reported)
    QStringList compressionLines;
    QSet<int> failedEntries;
    /// One outcome per entry, in list order.
    QList<FileOutcome> Files;
    /// Merge mode: the merged output (EntryIndex -1, Source the chosen name, the merge slot's
    /// commands); Skipped with its reason when nothing was merged.
    FileOutcome Merged;
    bool merge = false;

    [[nodiscard]] int count(FileStatus status) const;
};

Q_DECLARE_METATYPE(JobResult)
