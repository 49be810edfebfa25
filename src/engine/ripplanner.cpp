/*
 * Turns a rip encode request into the two planner callbacks of one job. The entry planner plans
 * one track per entry. The album planner exists only when the built-in ReplayGain scanner runs.
 * Both lambdas hold the same RipPlanState, so the tracks the entry planner records as measured are
 * exactly what the album pass reads later. That pass therefore has to run after every entry has
 * been planned.
 */
#include "engine/ripplanner.h"

#include "engine/artwork.h"
#include "engine/gainscan.h"
#include "engine/logs.h"
#include "engine/settingsviews.h"

#include <QDir>
#include <QMap>
#include <memory>

namespace {

/// What the planners of one rip job share. Both run on the job's planner thread, one after the
/// other, so the list of measured tracks needs no lock.
struct RipPlanState {
    RipEncodeRequest Request;
    std::function<void(const QString&)> LogSink;
    // Keyed by entry index. Because a QMap keeps its keys sorted, values() returns the measured
    // tracks in entry order.
    QMap<int, GainPassEntry> Measured; ///< by entry index

    void log(const QString& line) const
    {
        WriteLog(LogMain, line);
        if (LogSink)
            LogSink(line);
    }
    // Uses the job's own temporary folder when it has one, and the settings' TempEdit folder
    // otherwise.
    QString tempFolder(const JobState& job) const
    {
        QString t = job.JobTempFolder.isEmpty() ? Request.Settings.Program.TempEdit : job.JobTempFolder;
        // Trailing slashes are removed so that later joins add exactly one separator. For example,
        // "/tmp/job-1//" becomes "/tmp/job-1". A lone "/" is kept because the size must stay above
        // 1.
        while (t.size() > 1 && t.endsWith(QLatin1Char('/')))
            t.chop(1);
        return t;
    }
};

} // namespace

RipPlanners MakeRipPlanners(RipEncodeRequest request, std::function<void(const QString&)> logSink)
{
    // Shared by both lambdas, so the state lives as long as either planner is kept.
    const auto state = std::make_shared<RipPlanState>();
    state->Request = std::move(request);
    state->LogSink = std::move(logSink);
    // Decided once from the settings. It chooses both whether each track gets a gain step and
    // whether an album planner exists at all.
    const bool scanner = RipScannerRuns(state->Request.Settings);

    RipPlanners planners;
    planners.Entries = [state, scanner](int entryIndex, CommandQueue& queue, int slotNumber, JobState& job) {
        Q_UNUSED(slotNumber);
        const RipEncodeRequest& req = state->Request;
        // An index outside Rows plans nothing and records no skip reason.
        if (entryIndex < 0 || entryIndex >= req.Rows.size())
            return;
        // An entry that is planned again first drops its old measurement. Measured then holds only
        // what the latest planning of each entry decided.
        state->Measured.remove(entryIndex);
        RipPlanContext context;
        context.Settings = req.Settings;
        context.Backends = req.Backends;
        context.TempFolder = state->tempFolder(job);
        const ArtworkOptions artwork = ArtworkOptionsFor(req.Settings, context.TempFolder, req.Backends);
        // The artwork options are captured by value, so the switch stays usable after this planner
        // returns.
        context.PictureSwitch = [artwork](const QString& cover) { return ArtworkSwitch(artwork, cover); };
        // Set only when the scanner runs; otherwise GainMeasureStep stays an empty function. The
        // entry index is captured so each track's measurement command is told which entry it
        // belongs to.
        if (scanner)
            context.GainMeasureStep
                = [codec = req.Settings.SelectedEncoder, ffmpeg = req.Backends.path(Backend::ffmpeg),
                      temp = context.TempFolder,
                      entryIndex](const EntryCommandFields& fields, const QString& out) {
                      return GainMeasureCommand(fields, codec, ffmpeg, temp, entryIndex, out);
                  };

        // Collects the names that earlier entries already planned, so BuildRipCommands gets them.
        TPlannedNames planned;
        for (const QString& name : std::as_const(job.PlannedNames))
            planned.add(name);
        const int row = req.Rows[entryIndex];
        const RipTrackPlan plan = BuildRipCommands(req.Tracks, row, entryIndex, context, planned);
        for (const QString& line : plan.LogLines)
            state->log(line);
        if (!plan.Planned) {
            // If the plan was skipped, or if it wrote log lines, those lines joined by spaces
            // become the entry's skip reason. An unplanned entry with neither records no reason.
            if (plan.Skipped || !plan.LogLines.isEmpty())
                job.SkipReasons.insert(entryIndex, plan.LogLines.join(QLatin1Char(' ')));
            return;
        }
        queue += plan.Commands;
        // The path is cleaned so that later entries compare against one spelling of it.
        job.PlannedNames.insert(QDir::cleanPath(plan.FinalPath));
        job.TotalDurationSeconds += plan.DurationSeconds;
        const TTrackInfo& track = req.Tracks[row];
        job.CompressionPairs << TCompressionFileNamesPair { track.WavPath, plan.FinalPath };
        job.addExpectedOutput(plan.FinalPath, entryIndex);
        // Only tracks that the plan actually measured take part in the album pass.
        if (plan.Measured)
            state->Measured.insert(entryIndex,
                GainPassEntry { entryIndex, track.TagInfo.Album, track.TagInfo.AlbumArtist, track.WavPath });
    };
    if (scanner)
        planners.AlbumGain = [state](CommandQueue& passQueue, JobState& job) {
            const RipEncodeRequest& req = state->Request;
            // Every measured track is treated as one album. Their values are in entry order, and
            // the album name, album artist and WAV path come from the track's row.
            PlanAlbumGainPass(state->Measured.values(), GainAlbums::OneAlbum, req.Settings.SelectedEncoder,
                state->tempFolder(job), req.Backends.path(Backend::tagger), passQueue, job,
                [&state](const QString& line) { state->log(line); });
        };
    return planners;
}
