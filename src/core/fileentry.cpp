/*
 * Derives trim state and whole-second duration from the entry's millisecond texts.
 */
#include "core/fileentry.h"

bool TFileEntry::isTrimmed() const
{
    return EndMs.toLongLong() - StartMs.toLongLong() != DurationMs.toLongLong();
}

QString TFileEntry::durationSecondsText() const { return QString::number(DurationMs.toLongLong() / 1000); }
