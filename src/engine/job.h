#pragma once

#include "core/backendregistry.h"
#include "core/fileentry.h"
#include "core/settingsstore.h"
#include "engine/joboutcome.h"
#include "engine/jobstate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class IPostEncodeActions;
class ProgressListModel;
class TEncoder;
class TJobScheduler;
class TPipeline;

/// Where a job is. Idle is the only phase in which Start() is taken.
enum class JobPhase {
    Idle,
    Planning, ///< the command lines are being built (off the main thread)
    Running, ///< the slots run
    Merging, ///< the merge slot runs: it joins the pieces, or writes the ReplayGain values of each album
    Stopping, ///< Stop was confirmed; the processes are ending
};

/// What a job starts with: a copy of every setting and of the entries, so that changes in the
/// windows during the job do not reach it.
struct JobRequest {
    AllSettings Settings;
    QList<TFileEntry> Entries;
    /// The folder of the program (presets, "done.wav"); the backends were resolved from it.
    QString ProgramFolder;
    QString ApplicationTitle = QStringLiteral("Ondrel");
    /// Merge mode: the merged file's path, asked by the window before Start.
    QString MergeOutput;
    /// Lines about stored values that were replaced by their first-start value; written to the
    /// main log when the job starts.
    QStringList Corrections;
    /// Instead of the conversion pipeline (the rip encoding): plans EntryCount entries with
    /// Planner (and, in merge mode, the merge slot with MergePlan). Entries may then be empty.
    EntryPlanner Planner;
    MergePlanner MergePlan;
    int EntryCount = 0;
    /// One shard of the list (ShardCount > 0): only the entries whose index is ShardIndex modulo
    /// ShardCount are converted; the others only take their names, so that the shards of a list
    /// together make exactly the outputs one job over the whole list makes.
    int ShardIndex = 0;
    int ShardCount = 0;
};

/// A yes/no question of the job to whoever shows it. Call Reply exactly once; a question left
/// without a reply counts as No. The command line answers No at once.
struct JobQuestion {
    QString Text;
    QString Title;
    std::function<void(bool yes)> Reply;
};

/// One conversion job at a time, for the window and for ondrel-cli alike: Start takes a
/// settings snapshot and the entries, plans every entry into the backend slots (on a worker
/// thread), runs the slots, and at the end checks the outputs, writes the reports, cleans the
/// job's temporary folder and performs the post-encode action. Everything is reported through
/// signals; nothing here runs a nested event loop or waits.
///
/// Contract: Start() returns true when it took the job; finished() then follows exactly once,
/// whether the job ran to its end, was stopped, or planned no command. Start() returns false
/// (and finished() does not follow) when a job is already under way (the call is ignored) or a
/// check refused the job (errorMessage() said why).
class TJob : public QObject {
    Q_OBJECT
public:
    /// actions may be null: the post-encode actions then do nothing.
    explicit TJob(BackendPaths backends, IPostEncodeActions* actions = nullptr, QObject* parent = nullptr);
    ~TJob() override;

    /// StartBtnClick.
    bool Start(JobRequest request);
    /// StopBtnClick: with ask, the question "Stop encoding?" is asked through question(); on Yes
    /// (or without ask) every process is ended. Returns at once; finished() comes once every
    /// process has ended and the job's temporary files are gone.
    void Stop(bool ask = true);

    [[nodiscard]] JobPhase Phase() const;
    [[nodiscard]] bool IsBusy() const { return Phase() != JobPhase::Idle; }
    /// One row per started command (caption, status); the window shows it.
    [[nodiscard]] ProgressListModel* ProgressList() const;
    /// The outcome of the last job that finished.
    [[nodiscard]] const JobResult& LastResult() const;
    /// The backends jobs are checked against and planned with.
    [[nodiscard]] const BackendPaths& Backends() const;
    void SetBackends(const BackendPaths& backends);

    /// The driver underneath (slots, timers); for tests and the end-of-job pieces of other jobs.
    [[nodiscard]] TJobScheduler& Scheduler() const;

signals:
    void phaseChanged(JobPhase phase);
    /// The planning panel: "Creating command lines, please wait..." with position of maximum;
    /// maximum < 0 hides it.
    void planningProgress(int position, int maximum);
    /// Total progress: bar position of maximum and the label text.
    void totalProgress(int position, int maximum, const QString& label);
    /// The window caption ("45% [Ondrel]" while a job runs, the title when it ends).
    void captionChanged(const QString& caption);
    /// The job clock ("00:01:23").
    void clockChanged(const QString& text);
    /// The merge panel: total percentage and caption; a percentage below 0 hides it.
    void mergeProgress(int percent, const QString& caption);
    /// A message box (title "Error" unless given otherwise, error icon).
    void errorMessage(const QString& text, const QString& title);
    /// The end-of-job balloon; information=false is the error icon.
    void balloon(const QString& title, const QString& text, bool information);
    void question(const JobQuestion& question);
    /// "Clear list after encoding" is on and the job has ended.
    void clearListRequested();
    void finished(const JobResult& result);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(JobQuestion)
