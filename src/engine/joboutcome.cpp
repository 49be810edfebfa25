/*
 * Turns a file status into its command-line word and counts the outcomes of one status over a
 * job's entries.
 */
#include "engine/joboutcome.h"

#include <algorithm>

QString fileStatusText(FileStatus status)
{
    switch (status) {
    case FileStatus::Converted:
        return QStringLiteral("converted");
    case FileStatus::Skipped:
        return QStringLiteral("skipped");
    case FileStatus::Failed:
        return QStringLiteral("failed");
    case FileStatus::Stopped:
        return QStringLiteral("stopped");
    }
    // A value outside the four enumerators gives an empty string.
    return {};
}

int JobResult::count(FileStatus status) const
{
    // Only Files is counted; the Merged outcome never is.
    return int(std::count_if(
        Files.cbegin(), Files.cend(), [status](const FileOutcome& f) { return f.Status == status; }));
}
