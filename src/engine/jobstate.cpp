#include "engine/jobstate.h"

void DealEntries(int entryCount, int slotCount, const EntryPlanner& plan, QList<CommandQueue>& queues,
    JobState& job, const std::function<bool(int done)>& keepGoing)
{
    if (slotCount < 1)
        return;
    if (queues.size() < slotCount)
        queues.resize(slotCount);
    int dealt = 0;
    for (int i = 0; i < entryCount; ++i) {
        if (job.ElsewhereEntries.contains(i)) {
            // Another shard converts it: planning only reserves its name.
            CommandQueue none;
            plan(i, none, 0, job);
        } else {
            const int slot = (dealt++ % slotCount) + 1;
            plan(i, queues[slot - 1], slot, job);
        }
        if (keepGoing && !keepGoing(i + 1))
            return;
    }
}

QSet<int> OtherShardsEntries(int entryCount, int shardIndex, int shardCount)
{
    QSet<int> others;
    if (shardCount > 0)
        for (int i = 0; i < entryCount; ++i)
            if (i % shardCount != shardIndex)
                others.insert(i);
    return others;
}
