#pragma once

#include <QString>

// Each command-line run writes its logs into a folder of its own below the data folder's "logs"
// folder, so that runs side by side (shards of one list) never write into each other's files, and
// only the newest few runs are kept.

/// How many runs' log folders are kept, the new one included.
constexpr int kKeptRunLogs = 5;

/// Makes "DATA/logs/YYYYMMDD-HHMMSS-PID", makes it the log folder, and removes the oldest run
/// folders beyond kKeptRunLogs. Returns the new folder; when it cannot be made the logs go
/// nowhere and an empty text is returned.
QString StartRunLogs(const QString& dataFolder);
