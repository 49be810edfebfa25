/*
 * Deals a job's entries to the slot queues in turn, so five entries over two slots put entries 0,
 * 2 and 4 in slot 1 and entries 1 and 3 in slot 2.
 */
#include "engine/jobstate.h"

void DealEntries(int entryCount, int slotCount, const EntryPlanner& plan, QList<CommandQueue>& queues,
    JobState& job, const std::function<bool(int done)>& keepGoing)
{
    // With no slot nothing is planned and queues is untouched.
    if (slotCount < 1)
        return;
    if (queues.size() < slotCount)
        queues.resize(slotCount);
    for (int i = 0; i < entryCount; ++i) {
        const int slot = (i % slotCount) + 1;
        plan(i, queues[slot - 1], slot, job);
        // The check follows each entry, so the entry just planned stays planned even when
        // keepGoing says stop.
        if (keepGoing && !keepGoing(i + 1))
            return;
    }
}
