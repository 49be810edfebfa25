// ondrel-cli rip: reads a disc (a drive or a BIN/CUE disc image), looks its titles up (the CDDB
// server, MusicBrainz or both, as the settings say), downloads its cover when the settings say so, rips the
// chosen tracks into WAV files in a folder of its own inside the temporary folder, verifies them against the
// AccurateRip database when the settings say so, and encodes them with the codec and options of a job.
// Progress goes to stderr; the track list and the end-of-job reports to stdout.
#include "clicommand.h"
#include "cliprogress.h"
#include "core/accuraterip.h"
#include "core/commontypes.h"
#include "core/coverservice.h"
#include "core/listpositions.h"
#include "core/naming.h"
#include "core/riptracks.h"
#include "engine/accurateripinfo.h"
#include "engine/artworkdownloader.h"
#include "engine/cddrive.h"
#include "engine/disclookup.h"
#include "engine/job.h"
#include "engine/jobreport.h"
#include "engine/logs.h"
#include "engine/ripplanner.h"
#include "engine/ripsession.h"
#include "joboptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The options only rip reads; every other argument is parsed as a job option into Job.
struct RipOptions {
    // A drive device or a disc image's ".cue" sheet; only an image path is made absolute before
    // use.
    QString Drive;
    QList<int> Tracks; ///< empty: every audio track
    int Release = 0; ///< which MusicBrainz release, from 1; 0: the first
    bool ListDrives = false;
    JobOptions Job;
};

void printHelp()
{
    cliOut("Usage: ondrel-cli rip --drive DRIVE_OR_IMAGE [--tracks 1,3-5] [options]\n\n"
           "Reads the disc in a drive (\"/dev/sr0\") or a BIN/CUE disc image (the \".cue\" sheet; its data\n"
           "is the \".bin\" file of the same name), looks its titles up on the CDDB server or on\n"
           "MusicBrainz (settings key \"cdmetasource\": 0 CDDB, 1 MusicBrainz, 2 both), downloads\n"
           "its cover when the settings say so, rips the tracks and encodes them into the output\n"
           "folder, named and tagged like converted files. With \"accuraterip=1\" each ripped track is\n"
           "verified against the AccurateRip database (\"cdreadoffset\": the drive's read offset in\n"
           "samples) and gets a line on stdout; verification only reports. Progress goes to stderr\n"
           "(-q: only failures and the end; -v: every command's end). -n looks the disc up and prints\n"
           "its tracks, and rips nothing. --json puts the encoded files' outcomes alone on stdout.\n"
           "Exits 0 only when every chosen track was ripped and encoded, 130 when interrupted.\n\nOptions:\n"
           "  --drive DRIVE         the drive or the disc image's \".cue\" sheet\n"
           "  --tracks LIST         disc track numbers, such as 1,3-5 (default: every audio track)\n"
           "  --release N           the Nth of the MusicBrainz releases that hold the disc (default 1;\n"
           "                        they are listed when there are several)\n"
           "  --list-drives         print the drives of this machine and end\n"
        + JobOptionsHelp());
}

// Takes out rip's own options and hands every other argument, in order, to ParseJobOptions, then
// refuses the job options that make no sense for a rip; fills error and returns false on the first
// problem.
bool parseRipOptions(const QStringList& args, RipOptions& o, QString* error)
{
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) {
            // "--" and everything after it, "--" included, go to the job options unchanged.
            rest += args.mid(i);
            break;
        }
        QString name = a;
        std::optional<QString> inlineValue;
        // Only "--name=value" with a name before the "=" gives an inline value; "-x=1" or "=x" are
        // taken whole.
        if (const int eq = int(a.indexOf(QLatin1Char('='))); eq > 0 && a.startsWith(QLatin1String("--"))) {
            name = a.left(eq);
            inlineValue = a.mid(eq + 1);
        }
        // Gives the inline value, or takes the next argument by advancing i, so the loop skips it;
        // with neither, the error names the option.
        const auto value = [&](QString& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        if (name == QLatin1String("--drive")) {
            if (!value(v))
                return false;
            o.Drive = v;
        } else if (name == QLatin1String("--tracks")) {
            if (!value(v))
                return false;
            QString why;
            if (!ParseTrackChoice(v, o.Tracks, &why)) {
                *error = "--tracks: " + why;
                return false;
            }
        } else if (name == QLatin1String("--release")) {
            if (!value(v))
                return false;
            bool ok = false;
            o.Release = v.toInt(&ok);
            if (!ok || o.Release < 1) {
                *error = "--release: a number from 1 is needed";
                return false;
            }
        } else if (name == QLatin1String("--list-drives") && !inlineValue) {
            o.ListDrives = true;
        } else {
            // An argument rip does not know is kept in order, and a separate value after it
            // follows on the next turn, so ParseJobOptions sees both.
            rest << a;
        }
    }
    if (!ParseJobOptions(rest, o.Job, error))
        return false;
    // ParseJobOptions collects non-option arguments as paths; a rip reads only the disc, so any
    // path is an error.
    if (!o.Job.Paths.isEmpty()) {
        *error = "rip takes no paths (use --drive): " + o.Job.Paths.first();
        return false;
    }
    if (o.Job.SameAsSource) {
        *error = "--same-as-source does not apply to ripped tracks; use --out";
        return false;
    }
    // Only method 0, the one the help text calls encode, is accepted when a method is given.
    if (o.Job.Method && *o.Job.Method != 0) {
        *error = "ripped tracks are always encoded (--method encode)";
        return false;
    }
    // A drive is needed unless the run only lists drives.
    if (!o.ListDrives && o.Drive.isEmpty()) {
        *error = "--drive is needed (a drive such as /dev/sr0, or a disc image's .cue sheet)";
        return false;
    }
    return true;
}

// SIGINT and SIGTERM stop the rip or the job cleanly.
int g_signalPipe[2] = { -1, -1 };
// Only write() is called here, which may be called from a signal handler; the byte is read back in
// the event loop through the socket notifier, where the real stopping happens.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

/// Runs the event loop until quit() is called on the returned loop's owner.
class Waiter {
public:
    // Blocks in a nested event loop until done(); a done() that comes before wait() is lost,
    // because exec() starts a fresh loop, which is why the job's finished flag is checked before
    // waiting.
    void wait() { m_loop.exec(); }
    void done() { m_loop.quit(); }

private:
    QEventLoop m_loop;
};

// The cleaned absolute form of a path, whether or not it exists.
QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Exit status: 0 only when every chosen track was ripped and encoded and every output found; 1 for
// a failure of the disc, folders, rip or job; 2 for usage errors and track or release choices the
// disc cannot meet; 130 when stopped by a signal.
int runRip(const QStringList& args)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printHelp();
        return 0;
    }
    const QString prefix = QStringLiteral("ondrel-cli rip: ");
    RipOptions options;
    options.Job.CommandName = QStringLiteral("ondrel-cli rip");
    QString error;
    if (!parseRipOptions(args, options, &error)) {
        cliError(prefix + error);
        return 2;
    }
    // Prints each drive name on stdout and exits 0, even when no drive was found.
    if (options.ListDrives) {
        const QList<TCDDriveInfo> drives = ListCdDrives();
        if (drives.isEmpty())
            cliError(prefix + "no CD drive found");
        for (const TCDDriveInfo& d : drives)
            cliOut(d.Name + "\n");
        return 0;
    }
    // Settings only, without admitting paths, since the tracks come from the disc.
    auto setup = PrepareJobSettings(options.Job, &error);
    if (!setup) {
        cliError(prefix + error);
        return 2;
    }
    for (const QString& c : setup->Corrections)
        WriteLog(LogMain, c);
    const ProgramSettings& program = setup->Settings.Program;
    // Progress and the disc's facts go to stderr unless -q; with --json stdout holds the JSON alone.
    const bool quiet = options.Job.Quiet;
    // To stderr unless -q.
    const auto progressLine = [quiet](const QString& line) {
        if (!quiet)
            cliError(line);
    };
    // With --json the disc's lines go to stderr so that stdout holds the JSON report alone;
    // otherwise they go to stdout.
    const auto say = [&options](const QString& line) {
        if (options.Job.Json)
            cliError(line);
        else
            cliOut(line + "\n");
    };

    // The folders: the temporary folder holds the rip's own folder; the output folder must exist.
    const auto temp = ResolveFolderSetting(program.TempEdit);
    if (!temp || !QDir().mkpath(*temp)) {
        cliError(prefix + "Cannot find and create temp folder1!");
        return 1;
    }
    const auto outFolder = ResolveFolderSetting(setup->Settings.DirectoryEdit);
    if (!outFolder || !QDir().mkpath(*outFolder)) {
        cliError(prefix + "Cannot create output folder!");
        return 1;
    }
    // Drive names such as "/dev/sr0" are passed as given.
    const QString device = IsDiscImagePath(options.Drive) ? absolute(options.Drive) : options.Drive;

    // The disc.
    progressLine("Reading the disc in " + device);
    TCDDrive drive(device);
    const auto toc = drive.ReadToc(&error);
    if (!toc) {
        cliError(prefix + error);
        return 1;
    }
    // Every chosen track is checked against the table of contents before any lookup: a number the
    // disc lacks or a data track ends the run with 2.
    for (const int t : options.Tracks) {
        const auto it = std::find_if(
            toc->Tracks.begin(), toc->Tracks.end(), [t](const TCdTrack& x) { return x.Number == t; });
        if (it == toc->Tracks.end()) {
            cliError(prefix + QStringLiteral("the disc has no track %1").arg(t));
            return 2;
        }
        if (!it->Audio) {
            cliError(prefix + QStringLiteral("track %1 is a data track").arg(t));
            return 2;
        }
    }

    // Titles from the sources the settings name.
    TDiscLookup lookup;
    {
        Waiter waiter;
        // Connected before the lookup starts; the scope ends the waiter once the lookup has
        // finished.
        QObject::connect(&lookup, &TDiscLookup::finished, [&waiter] { waiter.done(); });
        lookup.Lookup(*toc, program);
        waiter.wait();
    }
    progressLine("Disc id " + lookup.DiscId() + QStringLiteral(", %1 tracks").arg(toc->Tracks.size()));
    for (const QString& message : lookup.Messages()) {
        cliError(message);
        WriteLog(LogMain, message);
    }
    const QList<TMbRelease>& releases = lookup.Releases();
    // The releases are listed only when there are several to choose from with --release.
    if (releases.size() > 1)
        for (qsizetype i = 0; i < releases.size(); ++i)
            progressLine(
                QStringLiteral("Release %1: %2").arg(i + 1).arg(MusicBrainzReleaseCaption(releases[i])));
    // Release 0 means none was asked for and the lookup's own choice stands. Example: "--release
    // 2" when the lookup gave 1 release exits with 2; "--release 1" chooses index 0.
    if (options.Release > 0) {
        if (options.Release > releases.size()) {
            cliError(prefix
                + QStringLiteral("--release %1: the lookup gave %2 MusicBrainz release(s)")
                      .arg(options.Release)
                      .arg(releases.size()));
            return 2;
        }
        lookup.ChooseRelease(options.Release - 1);
    }
    // Taken after the release choice, so the titles are those of the chosen release.
    const TCDDBAlbum album = lookup.Album();
    if (!lookup.AlbumSource().isEmpty())
        progressLine(lookup.AlbumSource() + ": " + album.DiscArtist + " / " + album.DiscTitle);

    // The rip's own folder: the WAVs and the cover live there until the job has ended.
    const QString ripFolder = *temp + "/rip-" + NewTempName().mid(1, 36);
    if (!QDir().mkpath(ripFolder)) {
        cliError(prefix + "Cannot find and create temp folder1!");
        return 1;
    }
    // Only the owner may read, write or enter the rip folder.
    QFile::setPermissions(
        ripFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Runs on every return from here on, errors and 130 included, and removes the WAVs and the
    // cover with the folder.
    struct FolderCleanup {
        QString path;
        ~FolderCleanup() { QDir(path).removeRecursively(); }
    } cleanup { ripFolder };

    QList<TTrackInfo> rows = BuildTrackRows(*toc, lookup.LookupCode(), album, ripFolder);
    // With --tracks, exactly the named audio tracks are selected; without it the rows keep the
    // selection BuildTrackRows gave them.
    if (!options.Tracks.isEmpty())
        for (TTrackInfo& t : rows)
            t.Selected = t.Audio && options.Tracks.contains(t.DiscTrack);
    // One line per row: two-digit track, the length of its inclusive sector range (first 0 and
    // last 74 make 75 sectors), then "artist - title" or "(data track)", and " (not ripped)" for
    // unselected rows.
    const auto printTracks = [&rows, &say] {
        for (const TTrackInfo& t : rows)
            say(QStringLiteral("%1 %2 %3%4")
                    .arg(TwoDigits(t.DiscTrack), CdDurationText(t.LastSector - t.FirstSector + 1),
                        t.Audio ? t.TagInfo.Artist + " - " + t.TagInfo.Title : QStringLiteral("(data track)"),
                        t.Selected ? QString() : QStringLiteral(" (not ripped)")));
    };
    // -n: the disc and its titles as they would be ripped; nothing is downloaded, ripped or encoded.
    if (options.Job.PlanOnly) {
        // The rip folder made above is removed again by the cleanup.
        printTracks();
        return 0;
    }

    // The cover.
    if (program.CDDownloadCoverBtn && !rows.isEmpty()) {
        // A release id from the lookup lets the cover be found without a last.fm key; without one,
        // a usable key is required.
        const bool fromArchive = !lookup.ReleaseId().isEmpty();
        if (!LookupHasAlbum(lookup.LookupCode(), album)) {
            cliError("No cover is downloaded: the disc has no album to look for.");
        } else if (!fromArchive && !isUsableLastFmKey(program.LastFmKey)) {
            cliError(
                "No cover is downloaded: no usable last.fm API key is set (settings key \"lastfmkey\", 32 "
                "lower-case hexadecimal digits).");
        } else {
            TArtworkDownloader downloader(CoverDownloadParams(program, album));
            SetCoverSource(downloader, program, lookup.ReleaseId());
            downloader.OutputPath = ripFolder + "/cdcover.jpg";
            Waiter waiter;
            QObject::connect(&downloader, &TArtworkDownloader::finished, [&waiter] { waiter.done(); });
            downloader.Start();
            waiter.wait();
            // On this state the downloader's code and text are reported and the rows get no cover;
            // the rip goes on either way.
            if (downloader.State() == 3) {
                cliError(
                    QStringLiteral("Cover art downloader error code: %1").arg(int(downloader.ErrorCode())));
                cliError("Error message: " + downloader.ErrorText());
            } else if (QFileInfo(downloader.OutputPath).isFile()) {
                progressLine("Cover: " + downloader.OutputPath);
                for (TTrackInfo& t : rows)
                    t.TagInfo.CoverPath = downloader.OutputPath;
            }
        }
    }

    printTracks();

    // Ctrl+C (or SIGTERM) stops the rip, or later the job, cleanly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // Puts the default handlers back on every return from here on.
    struct SignalReset {
        ~SignalReset()
        {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
        }
    } signalReset;
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    bool stopped = false;
    std::function<void()> stop;
    // Drains the one byte, says "stopping" once, marks the run stopped and calls the current stop
    // action; stop is switched from the rip session to the AccurateRip wait to the job as the run
    // goes on, and is empty when nothing is running.
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        if (!stopped)
            cliError(prefix + "stopping");
        stopped = true;
        if (stop)
            stop();
    });

    // The drive's read offset, and the database lookup, which runs while the tracks are ripped.
    int readOffset = 0;
    // An offset that does not parse or is out of range is reported and replaced by 0; the rip
    // still goes ahead.
    if (const auto offset = ParseReadOffset(program.CDReadOffsetEdit)) {
        readOffset = *offset;
    } else {
        const QString line
            = QStringLiteral("The read offset \"%1\" is not a number of samples from %2 to %3; "
                             "the tracks are ripped without one.")
                  .arg(program.CDReadOffsetEdit)
                  .arg(-kArMaxReadOffset)
                  .arg(kArMaxReadOffset);
        cliError(line);
        WriteLog(LogMain, line);
    }
    TAccurateRipInfo accurateRip;
    accurateRip.Server = program.AccurateRipServer;
    // The database lookup is started now, so it runs while the tracks are ripped, and is waited
    // for after the rip.
    if (program.CDAccurateRipBtn)
        accurateRip.Lookup(*toc);

    // Ripping.
    TRipSession session;
    stop = [&session] { session.Stop(); };
    int lastTotal = -1;
    // A status line is printed only when the total differs from the one before.
    QObject::connect(&session, &TRipSession::progress, [&](int, int total, const QString& status) {
        if (total != lastTotal)
            progressLine(status);
        lastTotal = total;
    });
    // row indexes into rows; errors go to stderr and the log even with -q, other outcomes only to
    // the progress lines.
    QObject::connect(&session, &TRipSession::trackFinished, [&](int row, RipState state, const QString& why) {
        const QString line = QStringLiteral("Track %1: ").arg(rows[row].DiscTrack) + RipStateText(state)
            + (why.isEmpty() ? QString() : ": " + why);
        if (state == RipState::Error)
            cliError(line);
        else
            progressLine(line);
        if (state == RipState::Error)
            WriteLog(LogMain, "CD ripper error: " + why);
    });
    Waiter ripWaiter;
    // A stop seen by the session counts as well as one from a signal.
    QObject::connect(&session, &TRipSession::finished, [&](bool wasStopped) {
        stopped = stopped || wasStopped;
        ripWaiter.done();
    });
    // Start fails when no track is selected; that ends the run with 1.
    if (!session.Start(device, rows, CdReadModeFor(program.CDJitterBtn, program.CDParanoidBtn), readOffset)) {
        cliError(prefix + "no track to rip");
        return 1;
    }
    ripWaiter.wait();
    // A stopped rip is neither verified nor encoded.
    if (stopped) {
        say("Stopped.");
        return 130;
    }
    const QList<int> ripped = session.RippedRows();
    // Compared against the selected count, not the disc's; a partial rip is still verified and
    // encoded, but the exit status cannot be 0.
    const bool allRipped = ripped.size() == session.SelectedTrackCount();

    // Verification: a line per chosen track; whatever it says, the tracks are encoded.
    if (program.CDAccurateRipBtn) {
        // Waited for only if the lookup has not finished yet; a signal during the wait aborts the
        // lookup and ends the wait.
        if (accurateRip.IsBusy()) {
            Waiter arWaiter;
            QObject::connect(&accurateRip, &TAccurateRipInfo::finished, [&arWaiter] { arWaiter.done(); });
            stop = [&] {
                accurateRip.Abort();
                arWaiter.done();
            };
            arWaiter.wait();
            if (stopped) {
                say("Stopped.");
                return 130;
            }
        }
        progressLine(accurateRip.Summary());
        WriteLog(LogMain, accurateRip.Summary());
        // The results follow the disc's audio tracks in order, so audio advances for every audio
        // track, chosen or not, and data tracks are skipped without advancing; a missing result
        // comes back as a default one.
        const QList<TArTrackResult> results = accurateRip.Verify(session.AudioChecksums());
        qsizetype audio = 0;
        for (const TTrackInfo& t : session.Tracks()) {
            if (!t.Audio)
                continue;
            const TArTrackResult result = results.value(audio++);
            if (!t.Selected)
                continue;
            const QString line
                = "AccurateRip track " + TwoDigits(t.DiscTrack) + ": " + AccurateRipResultText(result);
            say(line);
            WriteLog(LogMain, line);
        }
    }
    // Checked after verification, so the verification lines are printed even when nothing was
    // ripped.
    if (ripped.isEmpty()) {
        cliError(prefix + "no track could be ripped");
        return 1;
    }

    // Encoding: the ripped tracks only, through the job engine as a conversion job runs.
    JobRequest request;
    // A copy of every setting, with the overrides below applied only to this job.
    request.Settings = setup->All;
    // "Do nothing" after the job: a script decides what happens next.
    request.Settings.Main.PostEncodeList = int(PostEncodeAction::DoNothing);
    // Ripped tracks are encoded without effects, whatever method the settings hold.
    request.Settings.Main.AudioMethodList = int(AudioMethod::Encode);
    request.Settings.Effects.EnableBtn = false;
    request.ProgramFolder = setup->ProgramFolder;
    RipEncodeRequest encode;
    encode.Tracks = session.Tracks();
    encode.Rows = ripped;
    encode.Settings = ConversionSettings::fromAll(request.Settings);
    encode.Backends = setup->Backends;
    // The entries planner plans the tracks; the album-gain planner is given to the job as its
    // merge plan.
    RipPlanners planners = MakeRipPlanners(encode);
    request.Planner = std::move(planners.Entries);
    request.MergePlan = std::move(planners.AlbumGain);
    // One entry per ripped row, in the order of encode.Rows.
    request.EntryCount = int(ripped.size());

    TJob job(setup->Backends);
    QObject::connect(&job, &TJob::errorMessage,
        [](const QString& text, const QString& title) { cliError(title + ": " + text); });
    // Only balloons that are not information are shown, with "\n\r" turned into "\n".
    QObject::connect(&job, &TJob::balloon, [](const QString&, const QString& text, bool information) {
        if (!information)
            cliError(QString(text).replace("\n\r", "\n"));
    });
    // No progress with -q; a live display when stderr is a terminal; plain lines otherwise.
    const CliProgress::Mode mode = quiet ? CliProgress::Mode::Quiet
        : ::isatty(STDERR_FILENO)        ? CliProgress::Mode::Terminal
                                         : CliProgress::Mode::Lines;
    CliProgress progress(job, int(ripped.size()), mode, options.Job.Verbose);
    JobResult result;
    bool finished = false;
    Waiter jobWaiter;
    QObject::connect(&job, &TJob::finished, [&](const JobResult& r) {
        result = r;
        finished = true;
        jobWaiter.done();
    });
    stop = [&job] { job.Stop(false); };
    const QDateTime started = QDateTime::currentDateTime();
    // A job that refuses to start ends the run with 1; no message is printed here.
    if (!job.Start(request))
        return 1;
    // The job may already have finished inside Start; waiting then would block for good, since a
    // done() before wait() is lost.
    if (!finished)
        jobWaiter.wait();
    // Cleared so that a signal from now on only marks the run as stopped.
    stop = nullptr;
    progress.Finish();

    if (options.Job.Json) {
        JobReportInfo info;
        info.Settings = request.Settings;
        info.Started = started;
        info.Ended = QDateTime::currentDateTime();
        cliOut(QString::fromUtf8(JobReportJson(result, info)));
    }
    // The output and speed reports appear only for a job that was neither stopped nor empty.
    if (!result.stopped && !result.nothingPlanned) {
        if (result.outputsOk) {
            say(QStringLiteral("Ondrel could locate all the output files"));
        } else {
            for (const QString& m : result.missingOutputs)
                say("Cannot find output file " + m);
        }
        if (!result.speedLine.isEmpty())
            say(result.speedLine);
        for (const QString& l : result.compressionLines)
            say(l);
    }
    // Every converted file's output path gets its own line.
    for (const FileOutcome& f : result.Files)
        if (!f.Output.isEmpty() && f.Status == FileStatus::Converted)
            say(f.Output);
    const int failed = result.count(FileStatus::Failed);
    // Selected tracks the session did not rip. Example: 5 selected and 4 ripped gives 1.
    const int notRipped = session.SelectedTrackCount() - int(ripped.size());
    say(QStringLiteral("%1 ripped, %2 not ripped, %3 encoded, %4 skipped, %5 failed")
            .arg(ripped.size())
            .arg(notRipped)
            .arg(result.count(FileStatus::Converted))
            .arg(result.count(FileStatus::Skipped))
            .arg(failed));
    // A stop from a signal or from within the job gives 130, whatever else happened.
    if (stopped || result.stopped)
        return 130;
    return allRipped && failed == 0 && result.outputsOk ? 0 : 1;
}

} // namespace

// Registers runRip as the "rip" subcommand with its one-line description.
ONDREL_CLI_COMMAND(rip, "rip", "rip a disc or a disc image and encode its tracks", runRip);
