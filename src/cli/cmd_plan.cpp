// ondrel-cli plan: admits the paths, plans the job into its backend slots as Start deals the
// entries, and prints every command as JSON without running anything.
#include "clicommand.h"
#include "core/commandline.h"
#include "engine/pipeline.h"
#include "engine/requiredprograms.h"
#include "engine/tagloss.h"
#include "joboptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace {

// Files in the job folder larger than this (64 × 1024 = 65536 bytes) are listed by name and size
// only; their content is never read.
constexpr qint64 kMaxShownFileSize = 64 * 1024;

// Copies each string into the array in list order; an empty list gives an empty array.
QJsonArray toArray(const QStringList& list)
{
    QJsonArray a;
    for (const QString& s : list)
        a.append(s);
    return a;
}

// One backend command as a JSON object; "argv" is the same command line split again by
// CommandLineArguments, so a reader sees both the single string and the arguments it parses into.
QJsonObject commandJson(const TBackendCommand& c)
{
    QJsonObject o;
    o["program"] = c.ProgramPath;
    o["commandLine"] = c.CommandLine;
    o["argv"] = toArray(CommandLineArguments(c.CommandLine));
    o["status"] = c.StatusText;
    o["encoderType"] = encoderTypeName(c.EncoderType);
    o["parserArgument"] = c.ParserArgument;
    o["fileIndex"] = c.FileIndex.toInt();
    o["deleteAfter"] = c.DeleteAfter;
    o["caption"] = c.Caption;
    o["sourcePath"] = c.SourcePath;
    o["partialOutput"] = c.PartialOutput;
    return o;
}

// The files the planning wrote into the job's temporary folder (rename files, tag-info files,
// prepared covers), with the text of the small ones.
QJsonArray tempFilesJson(const QString& folder)
{
    // The paths are gathered first and sorted, so the listing's order does not depend on the order
    // the file system returns; hidden files and files in sub-folders are included.
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    std::sort(paths.begin(), paths.end());
    QJsonArray files;
    for (const QString& path : paths) {
        QJsonObject f;
        f["name"] = QDir(folder).relativeFilePath(path);
        QFile file(path);
        // Stored as a double because JSON numbers in Qt are doubles.
        f["size"] = double(file.size());
        // A file is read only when it is within the limit and opens; only a ".txt" file gets
        // "text", and any other file, or one that cannot be opened, still gets its name and size.
        if (file.size() <= kMaxShownFileSize && file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (path.endsWith(QLatin1String(".txt")))
                f["text"] = QString::fromUtf8(bytes);
        }
        files.append(f);
    }
    return files;
}

void printHelp()
{
    cliOut("Usage: ondrel-cli plan [options] PATH...\n\n"
           "Adds the files, CUE sheets and folders as the file list does, plans the job and prints\n"
           "every backend command as JSON without running anything. Nothing is written beside the\n"
           "sources or outputs. \"tagLoss\" names, per file, the tags and the picture of the source\n"
           "that the output will not carry.\n\n"
           "Exit status: 0 when the plan was printed; 1 when it was printed but a file or folder\n"
           "named could not be added or a program the job needs is missing (each is named on\n"
           "stderr); 2 for a usage error, a path that\n"
           "does not exist or nothing to plan.\n\nOptions:\n"
        + JobOptionsHelp());
}

// Exit status as the help text states: 2 for any failure before the JSON is built, otherwise 1 or
// 0 depending on paths not added and programs missing; the JSON is printed in both of the latter
// cases.
int runPlan(const QStringList& args)
{
    // Help is looked for before parsing, so "--help" works even beside options that would fail to
    // parse.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printHelp();
        return 0;
    }
    JobOptions options;
    options.CommandName = QStringLiteral("ondrel-cli plan");
    QString error;
    if (!ParseJobOptions(args, options, &error)) {
        cliError("ondrel-cli plan: " + error);
        return 2;
    }
    auto setup = PrepareJob(options, &error);
    if (!setup) {
        cliError("ondrel-cli plan: " + error);
        return 2;
    }
    // Paths that could not be added do not stop the planning; the result only raises the exit
    // status at the end.
    const bool someNotAdded = ReportNotAdmitted(options, *setup);
    // With --method merge, --out names the merged file and its folder is the output folder.
    const bool merge = setup->Settings.Method() == AudioMethod::Merge;
    // The full path of the merged file, taken before the next line overwrites DirectoryEdit with
    // its folder; it stays empty when not merging or when no --out was given, and then no merge
    // commands are built.
    const QString mergeOutput
        = merge && !options.OutDir.isEmpty() ? setup->Settings.DirectoryEdit : QString();
    if (!mergeOutput.isEmpty())
        setup->Settings.DirectoryEdit = QFileInfo(mergeOutput).absolutePath();
    // Bound after the change, so the pipeline and the rest of planning see the folder, not the
    // merged file's path.
    const ConversionSettings& settings = setup->Settings;

    // The job's own temporary folder, removed with everything in it when planning is done.
    const QString tempRoot = settings.Program.TempEdit;
    // Recorded before mkpath, so that only a temporary folder this run created is removed at the
    // end.
    const bool tempRootCreated = !QFileInfo::exists(tempRoot);
    // A relative temporary path is refused; mkpath also succeeds when the folder already exists.
    if (!QDir::isAbsolutePath(tempRoot) || !QDir().mkpath(tempRoot)) {
        cliError("ondrel-cli plan: cannot create the temporary folder " + tempRoot);
        return 2;
    }
    // The name carries the process id and a random suffix from the "XXXXXX" pattern; QTemporaryDir
    // removes the folder on destruction by default, so the early returns below also remove it.
    QTemporaryDir jobTemp(
        QDir(tempRoot).filePath(QString("job-%1-plan-XXXXXX").arg(QCoreApplication::applicationPid())));
    if (!jobTemp.isValid()) {
        cliError("ondrel-cli plan: cannot create a job folder in " + tempRoot);
        return 2;
    }

    JobState job;
    job.JobTempFolder = jobTemp.path();
    TPipeline pipeline(settings, setup->Backends, setup->Entries);
    // Set before any planning call; log lines go into logLines and end up as the "log" array.
    pipeline.DryRun = true;
    QStringList logLines;
    pipeline.LogSink = [&logLines](const QString& line) { logLines << line; };

    const int entryCount = int(setup->Entries.size());
    if (merge && options.ShardCount > 1) {
        cliError("ondrel-cli plan: a merge cannot be split into shards");
        return 2;
    }
    // The entries other shards plan; they are left out of this plan's slots and passed to the
    // tag-loss report.
    job.ElsewhereEntries = OtherShardsEntries(entryCount, options.ShardIndex, options.ShardCount);
    // One slot per process, but never more slots than entries this shard plans, and at least one.
    // Example: 4 processes, 10 entries, 7 elsewhere gives min(4, max(1, 3)) = 3 slots.
    const int n = std::min(
        settings.Program.processCount(), std::max(1, entryCount - int(job.ElsewhereEntries.size())));
    QList<CommandQueue> queues;
    // The loop below reads queues[0] to queues[n - 1], one queue per slot.
    DealEntries(entryCount, n, pipeline.Planner(), queues, job);
    CommandQueue mergeQueue;
    // The merge commands are kept in their own queue, printed as "mergeCommands" and not counted
    // in "totalSteps".
    if (!mergeOutput.isEmpty())
        pipeline.BuildMergeCommands(mergeOutput, setup->All.Merge, mergeQueue, job);

    QJsonObject root;
    int totalSteps = 0;
    QJsonArray slotArray;
    // Slots are numbered from 1 in the JSON; totalSteps is the sum of the commands of all slots.
    for (int s = 1; s <= n; ++s) {
        const CommandQueue& slot = queues[s - 1];
        totalSteps += int(slot.size());
        QJsonArray commands;
        for (const TBackendCommand& c : slot)
            commands.append(commandJson(c));
        QJsonObject o;
        o["slot"] = s;
        o["commands"] = commands;
        slotArray.append(o);
    }
    root["totalSteps"] = totalSteps;
    // "shard" appears only when sharding was asked for, as "index/count".
    if (options.ShardCount > 0)
        root["shard"] = QString("%1/%2").arg(options.ShardIndex).arg(options.ShardCount);
    root["expectedOutputs"] = toArray(job.ExpectedOutputs);
    root["slots"] = slotArray;
    root["totalDurationSeconds"] = double(job.TotalDurationSeconds);
    // The method's name by its list index; an index outside the three gives an empty string.
    root["method"] = QStringList { "encode", "copy", "merge" }.value(settings.AudioMethodList);
    root["encoder"] = encoderTypeName(settings.SelectedEncoder);
    // Tested on the method, not on mergeOutput, so "mergeList" appears for every merge, and
    // "mergeCommands" is empty when no --out was given.
    if (settings.Method() == AudioMethod::Merge) {
        root["mergeList"] = toArray(pipeline.MergeList());
        root["mergeDurationSeconds"] = double(pipeline.MergeDurationSeconds());
        QJsonArray mergeCommands;
        for (const TBackendCommand& c : std::as_const(mergeQueue))
            mergeCommands.append(commandJson(c));
        root["mergeCommands"] = mergeCommands;
    }
    QJsonArray compression;
    for (const TCompressionFileNamesPair& p : job.CompressionPairs)
        compression.append(QJsonObject { { "source", p.SourceFile }, { "output", p.OutputFile } });
    root["compressionPairs"] = compression;
    // Per file, the tags and the picture of the source that the output will not carry.
    QJsonArray tagLoss;
    for (const TagLoss& l : TagLossFor(setup->Entries, settings, job.ElsewhereEntries))
        tagLoss.append(QJsonObject {
            { "fileIndex", l.EntryIndex }, { "source", l.SourcePath }, { "fields", toArray(l.Fields) } });
    root["tagLoss"] = tagLoss;
    root["tempFolder"] = jobTemp.path();
    root["tempFiles"] = tempFilesJson(jobTemp.path());
    root["log"] = toArray(logLines);
    QStringList missing;
    // Each missing program is named on stderr and in "missingPrograms"; the plan is still printed
    // and the exit status becomes 1.
    const QList<Backend> missingPrograms = MissingJobPrograms(setup->Settings, setup->Backends);
    for (const Backend b : missingPrograms) {
        missing << BackendPaths::displayName(b);
        cliError("ondrel-cli plan: " + setup->Backends.missingProgramMessage(b));
    }
    root["missingPrograms"] = toArray(missing);
    root["corrections"] = toArray(setup->Corrections);

    // "tempFiles" was already read, so the folder can go before printing; the printed "tempFolder"
    // path no longer exists once the JSON appears.
    jobTemp.remove();
    if (tempRootCreated)
        QDir().rmdir(tempRoot); // only when planning left it empty
    cliOut(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
    // 1 when a path was not added or a program is missing, else 0.
    return someNotAdded || !missing.isEmpty() ? 1 : 0;
}

} // namespace

// Registers runPlan as the "plan" subcommand with its one-line description.
ONDREL_CLI_COMMAND(plan, "plan", "plan a job and print its backend commands as JSON", runPlan);
