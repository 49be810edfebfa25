/*
 * Wraps one TJobScheduler as the object that both the window and the command line drive. The
 * constructor forwards each scheduler signal unchanged. Start turns a JobRequest into job settings
 * and an entry planner, either the conversion pipeline's or the one the request brings, and hands
 * both to the scheduler. A TPipeline that Start builds is held in d->Pipeline from a successful
 * StartJob until jobFinished, and is dropped before finished() goes out. The other members only
 * read or set the scheduler.
 */
#include "engine/job.h"

#include "core/conversionsettings.h"
#include "engine/logs.h"
#include "engine/pipeline.h"
#include "engine/scheduler.h"
#include "engine/settingsviews.h"

struct TJob::Private {
    std::unique_ptr<TJobScheduler> Scheduler;
    /// The pipeline of the job under way; the planner runs on it until the job has ended.
    std::shared_ptr<TPipeline> Pipeline;
};

TJob::TJob(BackendPaths backends, IPostEncodeActions* actions, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->Scheduler = std::make_unique<TJobScheduler>(backends, actions);
    TJobScheduler* s = d->Scheduler.get();
    connect(s, &TJobScheduler::phaseChanged, this, &TJob::phaseChanged);
    connect(s, &TJobScheduler::planningProgress, this, &TJob::planningProgress);
    connect(s, &TJobScheduler::totalProgress, this, &TJob::totalProgress);
    connect(s, &TJobScheduler::captionChanged, this, &TJob::captionChanged);
    connect(s, &TJobScheduler::clockChanged, this, &TJob::clockChanged);
    connect(s, &TJobScheduler::mergeProgress, this, &TJob::mergeProgress);
    connect(s, &TJobScheduler::errorMessage, this, &TJob::errorMessage);
    connect(s, &TJobScheduler::balloon, this, &TJob::balloon);
    connect(s, &TJobScheduler::question, this, &TJob::question);
    connect(s, &TJobScheduler::clearListRequested, this, &TJob::clearListRequested);
    // The pipeline is released before finished() is emitted, so the handlers of finished() run
    // with no pipeline of the old job held here.
    connect(s, &TJobScheduler::jobFinished, this, [this](const JobResult& result) {
        d->Pipeline.reset();
        emit finished(result);
    });
}

// Scheduler is declared before Pipeline, so member destruction alone would free Pipeline first;
// resetting here ends the scheduler while Pipeline still exists.
TJob::~TJob()
{
    // The scheduler waits for a planning run, which may still use the pipeline.
    d->Scheduler.reset();
}

bool TJob::Start(JobRequest request)
{
    // A second Start during a job returns false and emits no signal.
    if (IsBusy())
        return false;
    const ConversionSettings settings = ConversionSettings::fromAll(request.Settings);
    const JobSettings jobSettings = JobSettingsFor(request, settings);
    // The corrections reach the main log even when a later check refuses the job.
    for (const QString& line : std::as_const(request.Corrections))
        WriteLog(LogMain, line);

    EntryPlanner plan = request.Planner;
    MergePlanner merge = request.MergePlan;
    int count = request.EntryCount;
    std::shared_ptr<TPipeline> pipeline;
    // Only a request without its own planner gets the conversion pipeline; otherwise pipeline
    // stays null and EntryCount is used as given.
    if (!plan) {
        pipeline = std::make_shared<TPipeline>(settings, d->Scheduler->Backends(), request.Entries);
        count = int(request.Entries.size());
        // The wrapper captures the pipeline's shared_ptr, so the pipeline lives as long as any
        // copy of this planner does, even past the reset in the jobFinished handler.
        plan = [pipeline, inner = pipeline->Planner()](
                   int i, CommandQueue& queue, int slot, JobState& job) { inner(i, queue, slot, job); };
        if (jobSettings.mergeMode && !merge) {
            if (request.MergeOutput.isEmpty())
                return false; // the merged file's name was not chosen: Start ends quietly
            merge
                = [pipeline, inner = pipeline->MergePlannerFor(request.MergeOutput, request.Settings.Merge)](
                      CommandQueue& queue, JobState& job) { inner(queue, job); };
        } else if (!jobSettings.mergeMode && !merge && TPipeline::ScannerRuns(settings)) {
            // The album pass of the built-in ReplayGain scanner runs in the merge slot at the end.
            merge = [pipeline, inner = pipeline->AlbumGainPlanner()](
                        CommandQueue& queue, JobState& job) { inner(queue, job); };
        }
    }
    // Pipeline is stored only once the scheduler took the job, so a refused Start stores nothing.
    if (!d->Scheduler->StartJob(jobSettings, count, plan, merge))
        return false;
    d->Pipeline = pipeline;
    return true;
}

void TJob::Stop(bool ask) { d->Scheduler->StopJob(ask); }

JobPhase TJob::Phase() const { return d->Scheduler->Phase(); }

ProgressListModel* TJob::ProgressList() const { return d->Scheduler->ProgressList(); }

const JobResult& TJob::LastResult() const { return d->Scheduler->LastResult(); }

const BackendPaths& TJob::Backends() const { return d->Scheduler->Backends(); }

void TJob::SetBackends(const BackendPaths& backends) { d->Scheduler->SetBackends(backends); }

TJobScheduler& TJob::Scheduler() const { return *d->Scheduler; }
