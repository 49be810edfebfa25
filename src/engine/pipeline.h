#pragma once

#include "core/backendregistry.h"
#include "core/conversionsettings.h"
#include "core/fileentry.h"
#include "core/mergetags.h"
#include "core/pipelinecommands.h"
#include "engine/artwork.h"
#include "engine/jobstate.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

/// Reads what the pipeline needs of an entry's source with MediaInfo: whether it exists and has a
/// video stream, the first audio stream's bit depth and format, and the channels and sampling rate
/// of the chosen track (the audio stream at the track's position among the entry's tracks).
/// MP4 files (IsQuickReadable) are read without parsing their audio frames, which gives the same
/// facts, as the intake reads them.
SourceFacts ReadSourceFacts(const TFileEntry& entry);
/// The same with the frames parsed (quick false) or not.
SourceFacts ReadSourceFacts(const TFileEntry& entry, bool quick);

/// Plans the command chain of every list entry of one job into the backend slots: for encode and
/// copy mode (BuildFileCommands) decode, effects, lossyWAV, encoder, tag stage, ReplayGain stage
/// and rename, or extraction and rename; for merge mode (BuildMergeDecodeCommands) the decode,
/// effects and lossyWAV stages of every piece and its line of the merge list. One object serves
/// one job: it keeps the merge list and the merge duration of that job.
///
/// The job's temporary folder (JobState::JobTempFolder) takes every intermediate file, the rename
/// files and the tag-info files. Lines for the main log go to WriteLog and to LogSink when set.
class TPipeline {
public:
    TPipeline(ConversionSettings settings, BackendPaths backends, QList<TFileEntry> entries);
    TPipeline(const TPipeline&) = delete;
    TPipeline& operator=(const TPipeline&) = delete;

    /// Encode mode (`AudioMethodList` 0) and copy mode (1).
    void BuildFileCommands(int entryIndex, CommandQueue& slot, int slotNumber, JobState& job);
    /// Merge mode (2): the first phase of the merge for one entry.
    void BuildMergeDecodeCommands(int entryIndex, CommandQueue& slot, int slotNumber, JobState& job);
    /// Merge mode, once every entry is planned: writes "mergelist.txt" and plans the merge
    /// slot's commands for the output the user chose (its extension follows the codec).
    void BuildMergeCommands(
        const QString& chosenPath, const MergeTags& tags, CommandQueue& mergeSlot, JobState& job);
    /// The scheduler's planner: one of the two above by the method of the settings. It may run
    /// on a worker thread; this object must outlive it.
    [[nodiscard]] EntryPlanner Planner();
    /// The scheduler's merge planner for an output the user chose.
    [[nodiscard]] MergePlanner MergePlannerFor(const QString& chosenPath, const MergeTags& tags);

    /// Encode mode with the built-in ReplayGain scanner: once every entry is planned, one step per
    /// album (or per file without an album) for the merge slot, which runs after all other slots
    /// and writes the measured track and album values into the final files.
    void BuildAlbumGainCommands(CommandQueue& passQueue, JobState& job);
    /// The scheduler's planner for that pass.
    [[nodiscard]] MergePlanner AlbumGainPlanner();
    /// Whether the built-in scanner runs under these settings.
    [[nodiscard]] static bool ScannerRuns(const ConversionSettings& s);

    /// The programs the job needs besides its encoder, for JobSettings::extraPrograms.
    [[nodiscard]] QList<Backend> ExtraPrograms() const;

    /// The lines of the ffmpeg concat list, in list order.
    [[nodiscard]] const QStringList& MergeList() const { return m_mergeList; }
    /// The sum of the merged pieces' whole seconds.
    [[nodiscard]] qint64 MergeDurationSeconds() const { return m_mergeDurationSeconds; }

    [[nodiscard]] const ConversionSettings& Settings() const { return m_settings; }
    [[nodiscard]] const QList<TFileEntry>& Entries() const { return m_entries; }

    /// What is read of a source; MediaInfo unless replaced (tests).
    std::function<SourceFacts(const TFileEntry&)> FactsReader;
    /// The picture for an output as PrepareArtwork gives it; replaced in tests.
    std::function<QString(const TFileEntry& entry, int entryIndex, const QString& tempFolder)>
        ArtworkPreparer;
    /// Plans without touching the output side: no output folder is created and no artwork is
    /// written beside the outputs (ondrel-cli plan). Files of the job's temporary folder are written.
    bool DryRun = false;
    /// Receives every main-log line the planning writes.
    std::function<void(const QString&)> LogSink;

private:
    struct MergeFormat {
        QString PcmSwitch;
        int Channels = 0;
        QString SamplingRate;
    };

    void log(const QString& line) const;
    [[nodiscard]] QString tempFolder(const JobState& job) const;
    [[nodiscard]] QString caption(const TFileEntry& e, bool exists) const;
    [[nodiscard]] int effectiveChannels(int trackChannels) const;

    ConversionSettings m_settings;
    BackendPaths m_backends;
    QList<TFileEntry> m_entries;
    /// The cover files of the source folders, listed once in a planning.
    TCoverFolderCache m_coverFolders;
    QStringList m_mergeList;
    qint64 m_mergeDurationSeconds = 0;
    qint64 m_mergeExpectedMs = 0;
    std::optional<MergeFormat> m_mergeFormat;
    /// The entries whose output gets a loudness measurement, in planning order.
    QList<int> m_gainEntries;
};
