/*
 * Builds the job report as indented JSON and writes it to disk. Each helper maps one level.
 * summaryJson maps the settings summary tree, commandJson one command, and fileJson one entry with
 * its commands. JobReportJson builds the root with the times, settings, counts and files, plus the
 * merged output in merge mode.
 */
#include "engine/jobreport.h"

#include "core/codeclist.h"
#include "core/settingssummary.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

QJsonValue summaryJson(const QList<SummaryNode>& nodes)
{
    QJsonArray a;
    for (const SummaryNode& n : nodes) {
        // A leaf becomes a plain string; a node with children becomes a one-key object of its text
        // and the nested array, so Encoder with children LAME and V2 gives {"Encoder": ["LAME",
        // "V2"]}.
        if (n.Children.isEmpty()) {
            a.append(n.Text);
            continue;
        }
        a.append(QJsonObject { { n.Text, summaryJson(n.Children) } });
    }
    return a;
}

// An invalid time is written as an empty string rather than left out.
QString time(const QDateTime& t) { return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString(); }

QJsonObject commandJson(const CommandOutcome& c)
{
    QJsonObject o { { "program", c.Program }, { "commandLine", c.CommandLine }, { "status", c.StatusText },
        { "ran", c.Ran } };
    // Times, exit code, stop flag, error and last line appear only for a command that ran; the
    // others keep program, command line, status and ran=false.
    if (c.Ran) {
        o["started"] = time(c.Started);
        o["ended"] = time(c.Ended);
        o["exitCode"] = c.ExitCode;
        if (c.Stopped)
            o["stopped"] = true;
        if (!c.Error.isEmpty())
            o["error"] = c.Error;
        if (!c.LastLine.isEmpty())
            o["lastLine"] = c.LastLine;
    }
    return o;
}

QJsonObject fileJson(const FileOutcome& f)
{
    QJsonObject o { { "source", f.Source }, { "output", f.Output }, { "status", fileStatusText(f.Status) } };
    // The merged output has EntryIndex -1 and so carries no entry key.
    if (f.EntryIndex >= 0)
        o["entry"] = f.EntryIndex;
    if (!f.Reason.isEmpty())
        o["reason"] = f.Reason;
    if (f.Status == FileStatus::Failed && !f.Program.isEmpty()) {
        o["program"] = f.Program;
        o["exitCode"] = f.ExitCode;
    }
    QJsonArray commands;
    for (const CommandOutcome& c : f.Commands)
        commands.append(commandJson(c));
    o["commands"] = commands;
    QJsonObject check;
    if (f.ExpectedMs >= 0)
        check["expectedMs"] = double(f.ExpectedMs);
    if (f.ActualMs >= 0)
        check["actualMs"] = double(f.ActualMs);
    if (f.SamplesChecked)
        check["samplesEqual"] = f.SamplesEqual;
    // The check object is added only when at least one of its values is known.
    if (!check.isEmpty())
        o["check"] = check;
    return o;
}

} // namespace

QByteArray JobReportJson(const JobResult& result, const JobReportInfo& info)
{
    // A codec item with no encoder falls back to LAME for the settings summary.
    const TEncoderType encoder
        = encoderForCodecItem(info.Settings.Main.AudioCodecList).value_or(TEncoderType::etLAME);
    QJsonObject root;
    root["started"] = time(info.Started);
    root["ended"] = time(info.Ended);
    if (!info.Shard.isEmpty())
        root["shard"] = info.Shard;
    root["settings"] = summaryJson(BuildSettingsSummary(info.Settings, encoder));
    root["stopped"] = result.stopped;
    root["outputsOk"] = result.outputsOk;
    root["counts"] = QJsonObject { { "converted", result.count(FileStatus::Converted) },
        { "skipped", result.count(FileStatus::Skipped) }, { "failed", result.count(FileStatus::Failed) },
        { "stopped", result.count(FileStatus::Stopped) } };
    QJsonArray files;
    for (const FileOutcome& f : result.Files)
        files.append(fileJson(f));
    root["files"] = files;
    if (result.merge)
        root["merged"] = fileJson(result.Merged);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool WriteJobReport(const QString& path, const JobResult& result, const JobReportInfo& info, QString* error)
{
    // QSaveFile writes to a temporary file and puts it at path only on a successful commit, so on
    // either failure the file at path is left as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = "Cannot write the job report " + path + ": " + f.errorString();
        return false;
    }
    f.write(JobReportJson(result, info));
    if (!f.commit()) {
        if (error)
            *error = "Cannot write the job report " + path + ": " + f.errorString();
        return false;
    }
    return true;
}
