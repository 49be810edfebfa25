#pragma once

#include <QString>
#include <QStringList>

/// What the information window shows of a source file besides its tags.
struct TFileReports {
    bool Exists = false; ///< the file was there when it was read
    QStringList FFProbeLines; ///< ffprobe's JSON report, every captured line
    QStringList ReportLines; ///< MediaInfo's standard text report, line by line
    QString Error; ///< why a report is missing (a probe that failed), empty otherwise
};

/// Reads both reports of a file: ffprobe's JSON dump (ffprobePath) and MediaInfo's standard
/// report. A file that does not exist (or is not a regular file) gives two empty reports; a
/// MediaInfo library that is not there gives an empty MediaInfo report. Blocks until ffprobe has
/// ended (at most its time limit): run it on a worker thread, never on the window's thread.
TFileReports ReadFileReports(const QString& path, const QString& ffprobePath);
