#pragma once

#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "engine/jobui.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class ProgressListModel;
class TEncoder;

constexpr int kSlotCount = 16;

/// The job-wide counters and lists the pipeline fills while planning.
struct JobState {
    int TotalSteps = 0;
    qint64 ElapsedSeconds = 0;
    qint64 TotalDurationSeconds = 0;
    QStringList ExpectedOutputs;
    /// For each path of ExpectedOutputs, the index of the entry it belongs to.
    QList<int> ExpectedOutputEntries;
    QList<TCompressionFileNamesPair> CompressionPairs;
    /// This job's own folder inside the temporary folder; every intermediate file goes there.
    QString JobTempFolder;
    /// Final names planned so far in this job (a planned name counts as existing).
    QSet<QString> PlannedNames;

    void addExpectedOutput(const QString& path, int entryIndex)
    {
        ExpectedOutputs << path;
        ExpectedOutputEntries << entryIndex;
    }
};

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
    int postEncodeIndex = 0; ///< MainForm.PostEncodeList
    bool playWavBtn = false; ///< SettingsForm.PlayWavBtn
    bool clrListAfterEncodeBtn = false; ///< SettingsForm.ClrListAfterEncodeBtn
    bool mergeMode = false;
    /// Programs the planned stages need besides the encoder (ReplayGain, lossyWAV): a missing one
    /// refuses the job with a message naming it.
    QList<Backend> extraPrograms;
    /// The settings summary's copy for the main log, written once the job has commands.
    QStringList summaryLogLines;
};

/// What a finished job found.
struct JobResult {
    bool stopped = false;
    bool outputsOk = false;
    QStringList missingOutputs;
    QString speedLine; ///< the main-log text of the speed report (empty when not reported)
    QStringList compressionLines;
    QSet<int> failedEntries;
};

/// The job driver: Start checks the folders, resets the slots, has the pipeline plan every entry
/// into one of N slots, logs the commands and starts the slots; a 500 ms timer shows the total
/// progress and detects the end (the last step also ends the job at once); a 1 s timer runs the clock; at the
/// end every expected output is checked, the reports are written, the job's temporary files are removed and
/// the post-encode action runs. The window and ondrel-cli both drive it.
Q_DECLARE_METATYPE(JobResult)

class TJobScheduler : public QObject {
    Q_OBJECT
public:
    /// Plans entry `entryIndex` into `slot` (numbered 1..16), filling `job`.
    using EntryPlanner = std::function<void(int entryIndex, TEncoder& slot, int slotNumber, JobState& job)>;
    /// Merge mode: queues the merge commands into the merge slot after every entry is planned.
    using MergePlanner = std::function<void(TEncoder& mergeSlot, JobState& job)>;

    TJobScheduler(const BackendPaths& backends, IJobView* view, IPostEncodeActions* actions,
        ProgressListModel* progressList, QObject* parent = nullptr);
    ~TJobScheduler() override;

    /// Start (StartBtnClick). Returns false when a check refused the job or nothing was planned.
    bool StartJob(const JobSettings& settings, int entryCount, const EntryPlanner& plan,
        const MergePlanner& merge = {});
    /// Stop (StopBtnClick): asks "Stop encoding?" when ask is set; on Yes ends every process.
    void StopJob(bool ask = true);

    [[nodiscard]] bool IsRunning() const { return m_running; }
    [[nodiscard]] const JobState& Job() const { return m_job; }
    [[nodiscard]] TEncoder& Slot(int number) { return *m_slots[std::size_t(number - 1)]; }
    [[nodiscard]] TEncoder& MergeSlot() { return *m_mergeSlot; }
    [[nodiscard]] int StepsCompleted() const { return m_position; }

    /// One command ended (the slots' stepCompleted).
    void AddStepCompleted();
    /// The 500 ms position timer; public so tests can drive it.
    void PositionTimerTimer();
    /// The 1 s clock.
    void TimerTimer();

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
    /// The job has ended (all steps done) or was stopped.
    void jobFinished(const JobResult& result);
    /// The list should be cleared ("Clear list after encoding").
    void clearListRequested();

private:
    void finishJob();
    void runPostEncodeAction(JobResult& result);
    QString makeJobTempFolder();

    BackendPaths m_backends;
    IJobView* m_view;
    IPostEncodeActions* m_actions;
    ProgressListModel* m_progressList;
    std::array<std::unique_ptr<TEncoder>, kSlotCount> m_slots;
    std::unique_ptr<TEncoder> m_mergeSlot;
    QTimer m_positionTimer;
    QTimer m_clock;
    JobSettings m_settings;
    JobState m_job;
    int m_position = 0;
    int m_activeSlots = 0;
    bool m_running = false;
    JobResult m_lastResult;
};
