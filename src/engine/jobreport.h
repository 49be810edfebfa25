#pragma once

#include "core/settingsstore.h"
#include "engine/joboutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

/// What a job report says besides the outcomes.
struct JobReportInfo {
    AllSettings Settings; ///< the settings the job ran with (the summary is made from them)
    QDateTime Started;
    QDateTime Ended;
    QString Shard; ///< "K/N" when the job was one shard of a list; empty otherwise
};

/// The job report: the settings summary, then per entry the source, the output, its status and
/// reason, every command with its exit code and times, and the output check, as indented JSON.
/// Secret settings never appear in it.
[[nodiscard]] QByteArray JobReportJson(const JobResult& result, const JobReportInfo& info);

/// Writes the report to path whole or not at all. False with a reason in error.
bool WriteJobReport(const QString& path, const JobResult& result, const JobReportInfo& info, QString* error);
