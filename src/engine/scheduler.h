#pragma once

#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "core/listpositions.h"
#include "engine/job.h"
#include "engine/joboutcome.h"
#include "engine/jobstate.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <array>
#include <deque>
#include <memory>

class IPostEncodeActions;
class ProgressListModel;
class TEncoder;

constexpr int kSlotCount = 16;

/// The settings a job starts with: a copy, so that changes during the job do not reach it.
struct JobSettings {
    QString applicationTitle = QStringLiteral("Ondrel");
    QString programFolder;
    QString tempFolder; ///< SettingsForm.TempEdit
    bool sameAsSource = false; ///< MainForm.SameAsSourceBtn
    QString outputFolder; ///< MainForm.DirectoryEdit
    TEncoderType selectedEncoder = TEncoderType::etLAME;
    int processCountIndex = 0; ///< SettingsForm.ProcessCountList: N = index + 1
    bool logEnableBtn = false; ///< SettingsForm.LogEnableBtn: "Do not keep encoding logs"
    PostEncodeAction postEncode = PostEncodeAction::DoNothing; ///< MainForm.PostEncodeList
    bool playWavBtn = false; ///< SettingsForm.PlayWavBtn
    bool clrListAfterEncodeBtn = false; ///< SettingsForm.ClrListAfterEncodeBtn
    bool mergeMode = false;
    /// Programs the planned stages need besides the encoder (ReplayGain, lossyWAV): a missing one
    /// refuses the job with a message naming it.
    QList<Backend> extraPrograms;
    /// The settings summary's copy for the main log, written once the job has commands.
    QStringList summaryLogLines;
    /// The source of each entry, for the per-file outcomes.
    QStringList entrySources;
    bool verifyOutputs = false; ///< probe every output after the job and compare its length
    bool verifyLossless = false; ///< and compare a lossless output's samples with its source's
    int watchdogSeconds = 0; ///< end a backend that prints nothing this long; 0 never
    bool freeSlots = false; ///< each slot takes the next entry when it is done
    /// Entries another shard converts: they only reserve their names.
    QSet<int> elsewhereEntries;
};

/// The job driver: Start checks the folders, resets the slots, plans every entry into one of N
/// slots on a worker thread, logs the commands and starts the slots; a 500 ms timer shows the
/// total progress and detects the end (the last step also ends the job at once); a 1 s timer
/// runs the clock; at the end every expected output is checked, the reports are written, the
/// job's temporary files are removed and the post-encode action runs. Stop ends every process
/// and reports the end once they are all gone. TJob drives it for the window and ondrel-cli.
class TJobScheduler : public QObject {
    Q_OBJECT
public:
    explicit TJobScheduler(
        const BackendPaths& backends, IPostEncodeActions* actions = nullptr, QObject* parent = nullptr);
    ~TJobScheduler() override;

    /// Start (StartBtnClick). False when a job is under way (the call is ignored) or a check
    /// refused the job (errorMessage says why); true when planning has begun, and jobFinished
    /// then follows exactly once.
    bool StartJob(const JobSettings& settings, int entryCount, const EntryPlanner& plan,
        const MergePlanner& merge = {});
    /// Stop (StopBtnClick): asks "Stop encoding?" when ask is set (no answer counts as No); on Yes
    /// every process is ended. Returns at once; jobFinished follows when all have ended.
    void StopJob(bool ask = true);

    [[nodiscard]] JobPhase Phase() const { return m_phase; }
    [[nodiscard]] bool IsRunning() const { return m_phase != JobPhase::Idle; }
    [[nodiscard]] const JobState& Job() const { return m_job; }
    [[nodiscard]] TEncoder& Slot(int number) { return *m_slots[std::size_t(number - 1)]; }
    [[nodiscard]] TEncoder& MergeSlot() { return *m_mergeSlot; }
    [[nodiscard]] int StepsCompleted() const { return m_position; }
    [[nodiscard]] ProgressListModel* ProgressList() const { return m_progressList.get(); }
    [[nodiscard]] const JobResult& LastResult() const { return m_lastResult; }
    void SetBackends(const BackendPaths& backends) { m_backends = backends; }
    [[nodiscard]] const BackendPaths& Backends() const { return m_backends; }

    /// One command ended (the slots' stepCompleted).
    void AddStepCompleted();
    /// The 500 ms position timer; public so tests can drive it.
    void PositionTimerTimer();
    /// The 1 s clock.
    void TimerTimer();
    /// The 500 ms merge timer: the merge bar, caption and panel text while the merge slot runs.
    void MergeTimerTimer();

    /// The end-of-job pieces, also used by the rip and the merge.
    JobResult CheckOutputs();
    QString SpeedReport();
    QStringList CompressionReport();
    void WriteSlotConsoleLogs();
    /// Removes this program's own files from the job's temporary folder, logging what it did.
    int CleanTempFolder();

    /// The progress label text: "45% 9 steps of 20 total steps so far".
    static QString progressLabel(int position, int total);
    /// Delphi-style "#,##" and "#.###" number patterns used by the reports.
    static QString formatThousands(double value);
    static QString formatPercent3(double value);

signals:
    void phaseChanged(JobPhase phase);
    void planningProgress(int position, int maximum);
    void totalProgress(int position, int maximum, const QString& label);
    void captionChanged(const QString& caption);
    void clockChanged(const QString& text);
    /// The merge panel: the merge's total percentage and its caption ("Encoding (45%)"); a
    /// percentage below 0 hides the panel.
    void mergeProgress(int percent, const QString& caption);
    void errorMessage(const QString& text, const QString& title);
    void balloon(const QString& title, const QString& text, bool information);
    void question(const JobQuestion& question);
    void clearListRequested();
    /// The job has ended (all steps done), was stopped, or planned nothing.
    void jobFinished(const JobResult& result);

private:
    struct PlanningRun;
    struct VerifyRun;

    void setPhase(JobPhase phase);
    void showError(const QString& text) { emit errorMessage(text, QStringLiteral("Error")); }
    void planningDone(const std::shared_ptr<PlanningRun>& run);
    void beginStop();
    void checkStopDone();
    void completeStop();
    void finishJob();
    bool startVerification();
    void verificationDone(const std::shared_ptr<VerifyRun>& run);
    void startMerge();
    void runPostEncodeAction(JobResult& result);
    void openOutputFolder();
    QList<FileOutcome> fileOutcomes(const JobResult& result) const;
    FileOutcome mergeOutcome(const JobResult& result) const;
    QString makeJobTempFolder();

    BackendPaths m_backends;
    IPostEncodeActions* m_actions;
    std::unique_ptr<ProgressListModel> m_progressList;
    std::array<std::unique_ptr<TEncoder>, kSlotCount> m_slots;
    std::unique_ptr<TEncoder> m_mergeSlot;
    QTimer m_positionTimer;
    QTimer m_clock;
    QTimer m_mergeTimer;
    QThreadPool m_planner;
    std::shared_ptr<PlanningRun> m_run;
    std::shared_ptr<VerifyRun> m_verifyRun;
    /// With free slots: the planned files no slot has taken yet, in list order.
    std::deque<CommandQueue> m_pendingEntries;
    QHash<QString, OutputVerdict> m_verdicts;
    JobSettings m_settings;
    JobState m_job;
    int m_entryCount = 0;
    int m_activeSlots = 0;
    int m_position = 0;
    int m_generation = 0;
    /// The merge slot runs the album pass of the built-in ReplayGain scanner (encode mode).
    bool m_albumPass = false;
    JobPhase m_phase = JobPhase::Idle;
    JobResult m_lastResult;
};
