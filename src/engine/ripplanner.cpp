#include "engine/ripplanner.h"

#include "engine/artwork.h"
#include "engine/logs.h"
#include "engine/settingsviews.h"

#include <QDir>
#include <memory>

EntryPlanner MakeRipPlanner(RipEncodeRequest request, std::function<void(const QString&)> logSink)
{
    const auto shared = std::make_shared<const RipEncodeRequest>(std::move(request));
    return [shared, logSink](int entryIndex, CommandQueue& queue, int slotNumber, JobState& job) {
        Q_UNUSED(slotNumber);
        const RipEncodeRequest& req = *shared;
        if (entryIndex < 0 || entryIndex >= req.Rows.size())
            return;
        RipPlanContext context;
        context.Settings = req.Settings;
        context.Backends = req.Backends;
        context.TempFolder = job.JobTempFolder.isEmpty() ? req.Settings.Program.TempEdit : job.JobTempFolder;
        const ArtworkOptions artwork = ArtworkOptionsFor(req.Settings, context.TempFolder, req.Backends);
        context.PictureSwitch = [artwork](const QString& cover) { return ArtworkSwitch(artwork, cover); };

        TPlannedNames planned;
        for (const QString& name : std::as_const(job.PlannedNames))
            planned.add(name);
        const RipTrackPlan plan
            = BuildRipCommands(req.Tracks, req.Rows[entryIndex], entryIndex, context, planned);
        for (const QString& line : plan.LogLines) {
            WriteLog(LogMain, line);
            if (logSink)
                logSink(line);
        }
        if (!plan.Planned) {
            if (plan.Skipped || !plan.LogLines.isEmpty())
                job.SkipReasons.insert(entryIndex, plan.LogLines.join(QLatin1Char(' ')));
            return;
        }
        queue += plan.Commands;
        job.PlannedNames.insert(QDir::cleanPath(plan.FinalPath));
        job.TotalDurationSeconds += plan.DurationSeconds;
        job.CompressionPairs << TCompressionFileNamesPair { req.Tracks[req.Rows[entryIndex]].WavPath,
            plan.FinalPath };
        job.addExpectedOutput(plan.FinalPath, entryIndex);
    };
}
