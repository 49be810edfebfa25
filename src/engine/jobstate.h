#pragma once

#include "core/commontypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

/// The job-wide counters and lists that planning fills.
struct JobState {
    int TotalSteps = 0;
    qint64 ElapsedSeconds = 0;
    qint64 TotalDurationSeconds = 0;
    QStringList ExpectedOutputs;
    /// For each path of ExpectedOutputs, the index of the entry it belongs to.
    QList<int> ExpectedOutputEntries;
    QList<TCompressionFileNamesPair> CompressionPairs;
    /// This job's own folder inside the temporary folder; every intermediate file goes there.
    QString JobTempFolder;
    /// Final names planned so far in this job (a planned name counts as existing).
    QSet<QString> PlannedNames;
    /// Why an entry got no command, by entry index (its output exists under "Skip it", …).
    QHash<int, QString> SkipReasons;
    /// The final output of each entry, by entry index.
    QHash<int, QString> FinalOutputs;

    void addExpectedOutput(const QString& path, int entryIndex)
    {
        ExpectedOutputs << path;
        ExpectedOutputEntries << entryIndex;
        FinalOutputs.insert(entryIndex, path);
    }
};

/// Plans entry `entryIndex` into the queue of slot `slotNumber` (1..16), filling `job`. Runs on a
/// worker thread: it may read files and start probes, but touches no object of the main thread.
using EntryPlanner = std::function<void(int entryIndex, CommandQueue& queue, int slotNumber, JobState& job)>;
/// Merge mode: plans the merge slot's commands once every entry is planned.
using MergePlanner = std::function<void(CommandQueue& mergeQueue, JobState& job)>;

/// Deals the entries out in turn, one whole entry per slot: entry i is planned into queues[i mod
/// slotCount], which is slot (i mod slotCount) + 1. After each entry, keepGoing (when given) is told how
/// many are done; false ends the dealing there.
void DealEntries(int entryCount, int slotCount, const EntryPlanner& plan, QList<CommandQueue>& queues,
    JobState& job, const std::function<bool(int done)>& keepGoing = {});
