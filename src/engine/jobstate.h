#pragma once

#include "core/commontypes.h"
#include "engine/outputcheck.h"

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
    /// The final output of each entry, by entry index (-1: the merged output).
    QHash<int, QString> FinalOutputs;
    /// What each entry's output is checked against after the job, by entry index (-1: the merge).
    QHash<int, OutputCheck> Checks;
    /// Entries that only reserve their output's name in this run (another shard converts them).
    QSet<int> ElsewhereEntries;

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
/// slotCount], which is slot (i mod slotCount) + 1. Entries of job.ElsewhereEntries are planned
/// with slot 0 into no queue (they only reserve their names) and are not counted in the turns. After each
/// entry, keepGoing (when given) is told how many are done; false ends the dealing there.
void DealEntries(int entryCount, int slotCount, const EntryPlanner& plan, QList<CommandQueue>& queues,
    JobState& job, const std::function<bool(int done)>& keepGoing = {});

/// The entries that shard K of N leaves to the other shards: those whose index modulo N is not K.
/// None when shardCount is 0 (no shards).
[[nodiscard]] QSet<int> OtherShardsEntries(int entryCount, int shardIndex, int shardCount);
