#pragma once

#include "engine/intake.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>

class TEntryList;
class TFolderSearch;

/// The add commands ("Add Files", "Add Folder", "Add Folder Tree", dropped items, paths handed
/// over by a second start) and the batch frame they share: every path goes through
/// TFileAdmitter, and the rows are appended to the list in the order of the paths.
///
/// Files are examined on a pool of threads (their probes run there, several files at the same
/// time unless the parallelism is 1); the rows, the log lines and the "current file" still come
/// one file after another, in order, on the object's own thread, and the rows reach the list in
/// pieces, about every 30 ms.
///
/// A command returns at once: BatchStarted, CurrentFile and BatchFinished report the batch. A
/// command that arrives while a batch runs waits and runs as its own batch afterwards; paths
/// handed over by a second start also wait while a conversion job runs.
///
/// Abort() stops the batch between files: the file being added is completed, files examined
/// ahead of it are dropped. While the paths come from a folder search, Abort() ends that search
/// instead (a drop with several folders goes on with the next folder).
class TIntakeBatch : public QObject {
    Q_OBJECT
public:
    TIntakeBatch(TEntryList* list, IntakeContext context, QObject* parent = nullptr);
    ~TIntakeBatch() override;

    /// The settings and programs the next batches use.
    void SetContext(IntakeContext context);
    [[nodiscard]] const IntakeContext& Context() const { return m_context; }
    /// How many files are examined at the same time (at least 1). The default is the number of
    /// processors, and at least 4.
    void SetParallelism(int threads);
    [[nodiscard]] int Parallelism() const { return m_parallelism; }

    /// "Add Files": the chosen files; the folder of the first becomes LastFolder.
    void AddFiles(const QStringList& paths);
    /// "Add Folder": the entries of one folder whose extension is in the "Add Folder" set.
    void AddFolder(const QString& folder);
    /// "Add Folder Tree": the files of a folder and its sub-folders that match the search masks.
    void AddFolderTree(const QString& folder);
    /// Dropped items: files with an extension of the drop set first, then the dropped folders,
    /// each searched like "Add Folder Tree"; anything else is ignored.
    void DropItems(const QStringList& items);
    /// Paths given on the command line: a file goes to the admission as it is, a folder is
    /// searched like "Add Folder Tree".
    void AdmitPaths(const QStringList& paths);
    /// A path handed over by a second start; it waits while a batch or a conversion job runs.
    void HandOver(const QString& path);
    /// Tells whether a conversion job runs; when it ends, waiting hand-overs are admitted.
    void SetJobRunning(bool running);

    /// The "Abort" button of the progress window.
    void Abort();
    [[nodiscard]] bool IsRunning() const { return m_running; }

    /// The folder the file dialogs open in.
    [[nodiscard]] QString LastFolder() const { return m_lastFolder; }
    void SetLastFolder(const QString& folder) { m_lastFolder = folder; }

    /// Rows added by the last batch that ended.
    [[nodiscard]] int LastAdded() const { return m_lastAdded; }
    /// The files and folders named to the last batch that ended that gave no row (a file that a
    /// CUE sheet of the batch splits is not among them). Empty after an aborted batch.
    [[nodiscard]] QStringList LastNotAdmitted() const { return m_lastNotAdmitted; }
    /// The files and folders met by the last batch that ended whose names are not valid UTF-8
    /// (the program cannot hand them on unchanged), with the bad bytes escaped ("caf\xE9.flac").
    /// They are also in LastNotAdmitted unless the batch was aborted.
    [[nodiscard]] QStringList LastUnreadableNames() const { return m_lastUnreadable; }

    /// The text of a batch's last log line: "Added " + count + " files to the list in " + time.
    static QString AddedLogLine(int added, qint64 elapsedMs);
    /// The log line of a name that is not valid UTF-8 ("Cannot handle the file name (not valid
    /// UTF-8; rename the file): " and the escaped path).
    static QString UnreadableNameLine(const QString& escapedPath, bool folder);

signals:
    /// A batch begins: the window disables itself, shows the progress window and stops
    /// repainting the list.
    void BatchStarted();
    /// The file being added now (its name without folder).
    void CurrentFile(const QString& fileName);
    /// A batch has ended (also when it was aborted): the window repaints, enables itself, closes
    /// the progress window and shows the row count.
    void BatchFinished(int added);
    void LastFolderChanged(const QString& folder);
    /// A line the admission of a file wrote to the main log (why a file was not added, a CUE
    /// sheet's error); the command line repeats these on stderr.
    void AdmissionLogLine(const QString& line);
    /// Internal: a file examined on the pool is ready (emitted on the pool's thread).
    void WorkerDone();

public:
    /// One thing a batch does, in order.
    struct TSource {
        enum Kind { File, Folder, FolderTree, LastFolderMark };
        Kind SourceKind = File;
        QString Path;
        QString LastFolderAfter; ///< File: the folder LastFolder becomes after it ("" none)
    };

private:
    struct TItem;
    class TFeed;
    struct TRun;

    void Run(QList<TSource> sources);
    void StartNext();
    void SchedulePump();
    void Pump();
    void Fill();
    void DropSearch(int id);
    void LogAdmission(const QString& line);
    void TakeRows(const TItem& item, QList<TAdmittedRow> got, QList<TAdmittedRow>& pending);
    void FinishBatch();
    void RunPendingHandOvers();
    void ChangeLastFolder(const QString& folder);

    TEntryList* m_list;
    IntakeContext m_context;
    int m_parallelism = 1;
    QThreadPool m_pool;
    std::unique_ptr<TRun> m_run;
    bool m_pumpScheduled = false;
    bool m_running = false;
    bool m_stopAdding = false;
    bool m_abortSearch = false;
    bool m_jobRunning = false;
    QString m_lastFolder;
    int m_lastAdded = 0;
    QStringList m_lastNotAdmitted;
    QStringList m_lastUnreadable;
    QList<QList<TSource>> m_waiting;
    QStringList m_handOvers;
};
