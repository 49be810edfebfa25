#pragma once

#include <QString>
#include <QStringList>

/// The log channels, each a file in the data folder.
enum LogChannel : int {
    LogMain = 0, ///< "log_main.txt", lines stamped with date and time
    LogEncoderFirst = 1, ///< 1..16: "log_encoder<n>.txt", one per backend slot
    LogEncoderLast = 16,
    LogDeleted = 17, ///< "log_deleted.txt", stamped
    LogCommands = 18, ///< "log_cmd.txt"
    LogCompression = 19, ///< "log_comp.txt"
    LogMerge = 20, ///< "log_merge.txt"
};
constexpr int kLogChannelCount = 21;

/// Sets the folder the logs are written to (the data folder). Until set, nothing is written.
void SetLogFolder(const QString& folder);
QString LogFolder();

/// The file name of a channel ("log_main.txt", "log_encoder3.txt", ...); empty when out of range.
QString LogFileName(int channel);

/// Appends one line to a channel's file, opening and closing it for this call. All logs are UTF-8.
/// The main and deletion channels stamp the line with the local date and time; an empty text on
/// the main channel writes an empty line without a stamp. The folder is created (one level) when
/// missing; when that fails nothing is written.
void WriteLog(int channel, const QString& text);

/// Appends lines as UTF-8 to a channel's file, without stamps (the slot console logs).
/// Returns false when the folder or file cannot be written.
bool AppendLogLines(int channel, const QStringList& lines);

/// Deletes the log files of every channel (start of a run).
void DeleteLogs();
