// ondrel-cli convert: admits the paths, plans the job and runs it with the same scheduler as the
// window. Progress goes to stderr; the output check, speed and compression reports to stdout (or
// the outcome of every file as JSON with --json). Ends with one line of counts (converted,
// skipped, failed); exits 0 when nothing failed, 1 when something did or a path named could not
// be added, 130 after SIGINT or SIGTERM.
#include "clicommand.h"
#include "cliprogress.h"
#include "engine/job.h"
#include "engine/jobreport.h"
#include "engine/requiredprograms.h"
#include "engine/tagloss.h"
#include "joboptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// SIGINT and SIGTERM stop the job cleanly (every process ended, temporary files removed). They
// are heard from the start: before the job has started (while the paths are admitted) nothing
// has been written yet, so the command ends at once with 130.
int g_signalPipe[2] = { -1, -1 };
volatile std::sig_atomic_t g_jobStarted = 0;
void onSignal(int)
{
    if (!g_jobStarted) {
        static const char kLine[] = "ondrel-cli convert: stopping\n";
        [[maybe_unused]] const auto w = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
        ::_exit(130);
    }
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

void printHelp()
{
    cliOut("Usage: ondrel-cli convert [options] PATH...\n\n"
           "Adds the files, CUE sheets and folders as the file list does, plans the job and runs it.\n"
           "Progress goes to stderr: on a terminal one line that rewrites itself, otherwise one line\n"
           "per finished file. The output check, speed and compression reports go to stdout, then\n"
           "the time taken and a last line with the number of files converted, skipped and failed.\n"
           "A failed file is named with the program, its exit status and its last words, and the\n"
           "folder of this run's logs is named. With --json stdout holds only the outcome of every\n"
           "file as JSON and the rest goes to stderr.\n\n"
           "Settings come from settings.ini in the data folder (~/.local/share/Ondrel unless\n"
           "--data-dir), with this run's options on top; nothing is saved. Each run's logs go to\n"
           "a folder of its own in logs/ there; the newest five runs are kept.\n\n"
           "Examples:\n"
           "  ondrel-cli convert -c opus -o ~/Music/opus ~/Music/flac\n"
           "  ondrel-cli convert -c mp3 -o out --layout flat --no-covers album.cue\n"
           "  ondrel-cli convert -c flac -o out --layout tree --name \"%tracknumber% - %title%\" \\\n"
           "      --existing skip ~/Music\n\n"
           "Exit status: 0 when no file failed (also when every file was skipped); 1 when one did,\n"
           "or when a file or folder named could not be added (it is named on stderr; the others\n"
           "are converted); 2 for a usage error, a path that does not exist or nothing to convert;\n"
           "130 when interrupted.\n\nOptions:\n"
        + JobOptionsHelp());
}

int runConvert(const QStringList& args)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printHelp();
        return 0;
    }
    JobOptions options;
    options.CommandName = QStringLiteral("ondrel-cli convert");
    QString error;
    if (!ParseJobOptions(args, options, &error)) {
        cliError("ondrel-cli convert: " + error);
        return 2;
    }
    if (options.PlanOnly) {
        // -n: what plan prints, nothing run.
        QStringList rest;
        for (const QString& a : args)
            if (a != QLatin1String("-n") && a != QLatin1String("--dry-run"))
                rest << a;
        for (const auto& c : cliCommands())
            if (QLatin1String(c.name) == QLatin1String("plan"))
                return c.run(rest);
    }
    if (!options.Report.isEmpty()) {
        // Found out now, not after an hour of converting.
        const QFileInfo folder(QFileInfo(options.Report).absolutePath());
        if (!folder.isDir() || !folder.isWritable()) {
            cliError("ondrel-cli convert: cannot write the job report into " + folder.filePath());
            return 2;
        }
    }
    g_jobStarted = 0;
    const bool signalsHeard = ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0;
    if (signalsHeard) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        // Signals blocked by whoever started us (and any that came while they were) reach us now.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    auto setup = PrepareJob(options, &error);
    if (!setup) {
        cliError("ondrel-cli convert: " + error);
        return 2;
    }
    const bool someNotAdded = ReportNotAdmitted(options, *setup);
    // A program the job cannot do without refuses the job before anything is encoded.
    if (const QList<Backend> missing = MissingJobPrograms(setup->Settings, setup->Backends);
        !missing.isEmpty()) {
        for (const Backend b : missing)
            cliError("ondrel-cli convert: " + setup->Backends.missingProgramMessage(b));
        return 1;
    }
    JobRequest request;
    request.Settings = setup->All;
    const bool merge = setup->Settings.Method() == AudioMethod::Merge;
    if (merge) {
        // --out names the merged file; its folder is the output folder.
        if (options.OutDir.isEmpty()) {
            cliError("ondrel-cli convert: merging needs --out FILE, the merged file");
            return 2;
        }
        request.MergeOutput = setup->All.Main.DirectoryEdit;
        request.Settings.Main.DirectoryEdit = QFileInfo(request.MergeOutput).absolutePath();
        request.Settings.Main.SameAsSourceBtn = false;
    }
    // "Do nothing" after the job: a script decides what happens next.
    request.Settings.Main.PostEncodeList = int(PostEncodeAction::DoNothing);
    request.Entries = setup->Entries;
    request.ProgramFolder = setup->ProgramFolder;
    request.Corrections = setup->Corrections;
    request.ShardIndex = options.ShardIndex;
    request.ShardCount = options.ShardCount;
    if (merge && options.ShardCount > 1) {
        cliError("ondrel-cli convert: a merge cannot be split into shards");
        return 2;
    }

    // Message boxes become stderr lines; the progress label is one stderr line per change; the
    // job's only question (Stop) is never asked here, since a signal stops without asking.
    TJob job(setup->Backends);
    QObject::connect(&job, &TJob::errorMessage,
        [](const QString& text, const QString& title) { cliError(title + ": " + text); });
    QObject::connect(&job, &TJob::balloon, [](const QString&, const QString& text, bool information) {
        // The speed report reaches stdout with the other reports; a failure is said at once.
        if (!information)
            cliError(QString(text).replace("\n\r", "\n"));
    });
    const int files = options.ShardCount > 1 ? int(setup->Entries.size())
            - int(
                OtherShardsEntries(int(setup->Entries.size()), options.ShardIndex, options.ShardCount).size())
                                             : int(setup->Entries.size());
    const CliProgress::Mode mode = options.Quiet ? CliProgress::Mode::Quiet
        : ::isatty(STDERR_FILENO)                ? CliProgress::Mode::Terminal
                                                 : CliProgress::Mode::Lines;
    CliProgress progress(job, files, mode, options.Verbose);

    JobResult result;
    bool finished = false;
    bool interrupted = false;
    QEventLoop loop;
    QObject::connect(&job, &TJob::finished, &loop, [&](const JobResult& r) {
        result = r;
        finished = true;
        loop.quit();
    });

    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    notifier.setEnabled(signalsHeard);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        if (!interrupted)
            cliError("ondrel-cli convert: stopping");
        interrupted = true;
        job.Stop(false);
    });

    // What the outputs will not carry, said once before anything runs.
    if (!options.Quiet) {
        const QSet<int> elsewhere = options.ShardCount > 1
            ? OtherShardsEntries(int(setup->Entries.size()), options.ShardIndex, options.ShardCount)
            : QSet<int> {};
        if (const QString line = TagLossSummary(TagLossFor(setup->Entries, setup->Settings, elsewhere));
            !line.isEmpty())
            cliError(line);
    }

    const QDateTime started = QDateTime::currentDateTime();
    g_jobStarted = 1; // from here a signal stops the job through the event loop
    if (!job.Start(request))
        return 1;
    if (!finished)
        loop.exec();
    progress.Finish();
    const qint64 elapsedMs = started.msecsTo(QDateTime::currentDateTime());
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    bool reportWritten = true;
    if (!options.Report.isEmpty()) {
        JobReportInfo info;
        info.Settings = request.Settings;
        info.Started = started;
        info.Ended = QDateTime::currentDateTime();
        if (options.ShardCount > 0)
            info.Shard = QString("%1/%2").arg(options.ShardIndex).arg(options.ShardCount);
        QString why;
        reportWritten = WriteJobReport(options.Report, result, info, &why);
        if (!reportWritten)
            cliError("ondrel-cli convert: " + why);
    }

    // With --json stdout holds the JSON alone; the words go to stderr.
    const auto say = [&options](const QString& line) {
        if (options.Json)
            cliError(line);
        else
            cliOut(line + "\n");
    };
    if (options.Json) {
        JobReportInfo info;
        info.Settings = request.Settings;
        info.Started = started;
        info.Ended = QDateTime::currentDateTime();
        cliOut(QString::fromUtf8(JobReportJson(result, info)));
    }
    if (!result.stopped && !result.nothingPlanned) {
        if (result.outputsOk) {
            say(QStringLiteral("Ondrel could locate all the output files"));
        } else {
            for (const QString& m : result.missingOutputs)
                say("Cannot find output file " + m);
        }
        // Why each failed file failed, with the program's last words.
        for (const FileOutcome& f : result.Files) {
            if (f.Status != FileStatus::Failed)
                continue;
            QString line = "Failed: " + f.Source + ": " + f.Reason;
            for (const CommandOutcome& c : f.Commands)
                if (!c.Error.isEmpty() && !c.LastLine.isEmpty())
                    line += " (" + c.LastLine + ")";
            say(line);
        }
        if (!result.speedLine.isEmpty())
            say(result.speedLine);
        for (const QString& l : result.compressionLines)
            say(l);
    }
    if (merge) {
        // A piece left out of the merge (a missing file, a video) is named with its reason.
        for (const FileOutcome& f : result.Files)
            if (f.Status == FileStatus::Skipped)
                say("Left out: " + f.Source + ": " + f.Reason);
        const FileOutcome& m = result.Merged;
        if (m.Status == FileStatus::Converted)
            say(QString("Merged %1 files into %2").arg(result.count(FileStatus::Converted)).arg(m.Output));
        else
            say("Nothing merged (" + fileStatusText(m.Status) + "): " + m.Reason);
        if (interrupted || result.stopped)
            return 130;
        return (m.Status == FileStatus::Converted || m.Status == FileStatus::Skipped) && !someNotAdded ? 0
                                                                                                       : 1;
    }
    const int failed = result.count(FileStatus::Failed);
    QString summary = QString("%1 converted, %2 skipped, %3 failed")
                          .arg(result.count(FileStatus::Converted))
                          .arg(result.count(FileStatus::Skipped))
                          .arg(failed);
    if (const int stopped = result.count(FileStatus::Stopped); stopped > 0)
        summary += QString(", %1 stopped").arg(stopped);
    if (failed > 0 || !result.outputsOk) {
        // Where the whole story is: the backends' own words in the slot logs.
        if (!setup->LogFolder.isEmpty())
            say("Logs of this run: " + setup->LogFolder);
    }
    say("Time: " + CliProgress::Clock(elapsedMs));
    say(summary);
    if (interrupted || result.stopped)
        return 130;
    return failed > 0 || !result.outputsOk || !reportWritten || someNotAdded ? 1 : 0;
}

} // namespace

ONDREL_CLI_COMMAND(convert, "convert", "plan and run a job; exit 0 when every output exists", runConvert);
