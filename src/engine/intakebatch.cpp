#include "engine/intakebatch.h"

#include "core/intakerules.h"
#include "core/stringpool.h"
#include "engine/entrylist.h"
#include "engine/foldersearch.h"
#include "engine/logs.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QThread>
#include <QTime>
#include <atomic>
#include <deque>
#include <optional>

namespace {

// One file examined on the pool.
struct TWork {
    QString Path;
    std::atomic<bool> Cancelled { false };
    std::atomic<bool> Done { false };
    TAdmission Result;
};

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// Two spellings of one file (a symbolic link, "dir/../x") compare equal.
QString canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    // The usual case (no link on the way) keeps the one buffer of the path.
    return c.isEmpty() || c == path ? path : c;
}

QString absolute(const QString& path)
{
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The locale's time format for a length of time: no time zone, no AM/PM, hours from 0 to 23.
QString elapsedTimeFormat()
{
    const QString f = QLocale().timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted) {
            out += c;
            continue;
        }
        if (c == QLatin1Char('t') || c == QLatin1Char('A') || c == QLatin1Char('a')) {
            // Drop the token and the blank before it.
            while (i + 1 < f.size()
                && (f[i + 1] == c || f[i + 1] == QLatin1Char('P') || f[i + 1] == QLatin1Char('p')))
                ++i;
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            continue;
        }
        out += c == QLatin1Char('h') ? QLatin1Char('H') : c;
    }
    return out.trimmed().isEmpty() ? QStringLiteral("HH:mm:ss") : out.trimmed();
}

} // namespace

struct TIntakeBatch::TItem {
    QString Path; ///< empty: only a LastFolder change
    QString LastFolder; ///< what LastFolder becomes after the item ("" unchanged)
    int SearchId = -1; ///< the folder search the path came from (-1 none)
    std::shared_ptr<TWork> Work;
    int Source = -1; ///< the index of the batch source the path came from
    /// Path is the escaped name of a file (or a folder, IsFolder) whose name is not valid UTF-8:
    /// it cannot be handed on, only named.
    bool Unreadable = false;
    bool IsFolder = false;
};

// Gives the paths of a batch's sources one at a time; folders are listed and searched only as
// their files are needed.
class TIntakeBatch::TFeed {
public:
    explicit TFeed(QList<TSource> sources)
        : m_sources(std::move(sources))
    {
    }

    std::optional<TItem> Next()
    {
        for (;;) {
            if (m_search) {
                if (std::optional<TFolderSearch::TFound> f = m_search->Next())
                    return TItem { f->Path, QString(), m_searchId, nullptr, m_searchSource, f->Unreadable,
                        f->IsFolder };
                m_search.reset();
                continue;
            }
            if (m_flatBadNext < m_flatBad.size())
                return TItem { m_flatBad[m_flatBadNext++], QString(), -1, nullptr, m_flatSource, true };
            if (m_flatNext < m_flat.size())
                return TItem { m_flat[m_flatNext++], m_flatFolder, -1, nullptr, m_flatSource };
            m_flat.clear();
            m_flatNext = 0;
            m_flatBad.clear();
            m_flatBadNext = 0;
            if (m_next >= m_sources.size())
                return std::nullopt;
            const int index = int(m_next);
            const TSource& s = m_sources[m_next++];
            switch (s.SourceKind) {
            case TSource::File:
                return TItem { s.Path, s.LastFolderAfter, -1, nullptr, index };
            case TSource::Folder:
                m_flat = ListFolder(s.Path, AddFolderExtensions(), &m_flatBad);
                m_flatFolder = s.Path;
                m_flatSource = index;
                break;
            case TSource::FolderTree:
                m_search = std::make_unique<TFolderSearch>(s.Path, FolderTreeExtensions());
                m_searchId = ++m_searchCount;
                m_searchSource = index;
                break;
            case TSource::LastFolderMark:
                return TItem { QString(), s.Path, -1, nullptr };
            }
        }
    }

    [[nodiscard]] const QList<TSource>& Sources() const { return m_sources; }

    void StopSearch(int id)
    {
        if (m_search && m_searchId == id)
            m_search.reset();
    }

private:
    QList<TSource> m_sources;
    qsizetype m_next = 0;
    std::unique_ptr<TFolderSearch> m_search;
    int m_searchId = -1;
    int m_searchSource = -1;
    int m_searchCount = 0;
    QStringList m_flat;
    qsizetype m_flatNext = 0;
    QStringList m_flatBad;
    qsizetype m_flatBadNext = 0;
    QString m_flatFolder;
    int m_flatSource = -1;
};

// The batch under way: its feed of paths and the files examined ahead on the pool.
struct TIntakeBatch::TRun {
    explicit TRun(QList<TSource> sources)
        : Feed(std::move(sources))
    {
    }
    TFeed Feed;
    bool Fed = false;
    std::deque<TItem> Window;
    std::shared_ptr<const TFileAdmitter> Admitter;
    QElapsedTimer Clock;
    int RowsBefore = 0;
    /// Rows each source gave so far, and the sources whose file a CUE sheet of the batch covers
    /// (their whole-file rows were dropped, and that is no refusal).
    QHash<int, int> SourceRows;
    QSet<int> CoveredSources;
    bool Aborted = false;
    /// The audio files that admitted CUE sheets of this batch split (canonical path -> sheet).
    QHash<QString, QString> CueSplit;
    /// The files admitted whole in this batch (canonical path -> their sources and path).
    QHash<QString, std::pair<QList<int>, QString>> Whole;
    /// The texts the entries of this batch share (artists, albums, formats).
    TStringPool Pool;
    /// Names found that are not valid UTF-8 (escaped), in the order they were met.
    QStringList Unreadable;
};

TIntakeBatch::TIntakeBatch(TEntryList* list, IntakeContext context, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_context(std::move(context))
{
    connect(this, &TIntakeBatch::WorkerDone, this, &TIntakeBatch::SchedulePump, Qt::QueuedConnection);
    // The probes of files with video are processes that wait for their own processor, and
    // MediaInfo serves one file at a time: a few more threads than processors keep both busy.
    SetParallelism(std::max(4, QThread::idealThreadCount()));
}

TIntakeBatch::~TIntakeBatch()
{
    // Workers may still run; they report to this object.
    if (m_run)
        for (TItem& item : m_run->Window)
            if (item.Work)
                item.Work->Cancelled.store(true);
    m_pool.waitForDone();
}

void TIntakeBatch::SetContext(IntakeContext context) { m_context = std::move(context); }

void TIntakeBatch::SetParallelism(int threads)
{
    m_parallelism = std::max(1, threads);
    m_pool.setMaxThreadCount(m_parallelism);
}

QString TIntakeBatch::UnreadableNameLine(const QString& escapedPath, bool folder)
{
    return (folder ? "Cannot handle the folder name (not valid UTF-8; rename the folder): "
                   : "Cannot handle the file name (not valid UTF-8; rename the file): ")
        + escapedPath;
}

QString TIntakeBatch::AddedLogLine(int added, qint64 elapsedMs)
{
    const QTime t = QTime(0, 0).addMSecs(int(std::min<qint64>(std::max<qint64>(elapsedMs, 0), 86399999)));
    return "Added " + QString::number(added) + " files to the list in " + t.toString(elapsedTimeFormat());
}

void TIntakeBatch::AddFiles(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QList<TSource> sources;
    sources << TSource { TSource::LastFolderMark, folderOf(paths.first()), QString() };
    for (const QString& p : paths)
        sources << TSource { TSource::File, p, QString() };
    Run(sources);
}

void TIntakeBatch::AddFolder(const QString& folder)
{
    Run({ TSource { TSource::Folder, folder, QString() },
        TSource { TSource::LastFolderMark, folder, QString() } });
}

void TIntakeBatch::AddFolderTree(const QString& folder)
{
    Run({ TSource { TSource::LastFolderMark, folder, QString() },
        TSource { TSource::FolderTree, folder, QString() } });
}

void TIntakeBatch::DropItems(const QStringList& items)
{
    QList<TSource> sources;
    QStringList folders;
    for (const QString& item : items) {
        const QFileInfo info(item);
        if (info.isDir())
            folders << item;
        else if (HasExtensionIn(item, DropExtensions()))
            sources << TSource { TSource::File, item, folderOf(item) };
    }
    for (const QString& f : folders) {
        sources << TSource { TSource::FolderTree, f, QString() };
        sources << TSource { TSource::LastFolderMark, f, QString() };
    }
    if (!sources.isEmpty())
        Run(sources);
}

void TIntakeBatch::AdmitPaths(const QStringList& paths)
{
    QList<TSource> sources;
    for (const QString& p : paths)
        sources << TSource { QFileInfo(p).isDir() ? TSource::FolderTree : TSource::File, p, QString() };
    if (!sources.isEmpty())
        Run(sources);
}

void TIntakeBatch::HandOver(const QString& path)
{
    m_handOvers << path;
    if (!m_running)
        RunPendingHandOvers();
}

void TIntakeBatch::SetJobRunning(bool running)
{
    m_jobRunning = running;
    if (!running && !m_running)
        StartNext();
}

void TIntakeBatch::RunPendingHandOvers()
{
    if (m_jobRunning || m_handOvers.isEmpty())
        return;
    QList<TSource> sources;
    for (const QString& p : std::exchange(m_handOvers, {}))
        sources << TSource { TSource::File, p, IsRegularFile(p) ? folderOf(p) : QString() };
    Run(sources);
}

void TIntakeBatch::Abort()
{
    if (!m_running)
        return;
    m_abortSearch = true;
    SchedulePump();
}

void TIntakeBatch::ChangeLastFolder(const QString& folder)
{
    if (folder.isEmpty() || folder == m_lastFolder)
        return;
    m_lastFolder = folder;
    emit LastFolderChanged(folder);
}

void TIntakeBatch::Run(QList<TSource> sources)
{
    // Relative paths are taken from the current folder now, not when their turn comes.
    for (TSource& s : sources) {
        s.Path = absolute(s.Path);
        s.LastFolderAfter = absolute(s.LastFolderAfter);
    }
    m_waiting << std::move(sources);
    if (!m_running)
        StartNext();
}

void TIntakeBatch::StartNext()
{
    if (m_running)
        return;
    if (m_waiting.isEmpty()) {
        RunPendingHandOvers();
        return;
    }
    m_running = true;
    m_stopAdding = false;
    m_abortSearch = false;
    m_run = std::make_unique<TRun>(m_waiting.takeFirst());
    m_run->Admitter = std::make_shared<const TFileAdmitter>(m_context);
    m_run->RowsBefore = m_list->Count();
    m_run->Clock.start();
    emit BatchStarted();
    SchedulePump();
}

void TIntakeBatch::SchedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpScheduled = false;
            Pump();
        },
        Qt::QueuedConnection);
}

void TIntakeBatch::Fill()
{
    TRun& r = *m_run;
    const std::size_t ahead = std::max<std::size_t>(64, std::size_t(m_parallelism) * 8);
    while (!r.Fed && r.Window.size() < ahead) {
        std::optional<TItem> item = r.Feed.Next();
        if (!item) {
            r.Fed = true;
            break;
        }
        if (!item->Path.isEmpty() && !item->Unreadable) {
            auto work = std::make_shared<TWork>();
            work->Path = item->Path;
            item->Work = work;
            m_pool.start([this, admitter = r.Admitter, work] {
                if (!work->Cancelled.load())
                    work->Result = admitter->AdmitFile(work->Path);
                work->Done.store(true, std::memory_order_release);
                emit WorkerDone();
            });
        }
        r.Window.push_back(std::move(*item));
    }
}

void TIntakeBatch::Pump()
{
    if (!m_run)
        return;
    TRun& r = *m_run;
    // Rows go to the list in one piece per turn; a turn ends after about 30 ms so that the
    // window keeps answering while thousands of files arrive.
    QList<TAdmittedRow> rows;
    QElapsedTimer turn;
    turn.start();
    bool finished = false;
    for (;;) {
        Fill();
        if (r.Window.empty()) {
            finished = true;
            break;
        }
        if (m_abortSearch) {
            m_abortSearch = false;
            r.Aborted = true;
            const int id = r.Window.front().SearchId;
            if (id >= 0) {
                DropSearch(id);
                continue;
            }
            m_stopAdding = true;
        }
        if (m_stopAdding) {
            finished = true;
            break;
        }
        TItem& head = r.Window.front();
        if (head.Path.isEmpty()) {
            const QString folder = head.LastFolder;
            r.Window.pop_front();
            ChangeLastFolder(folder);
            continue;
        }
        if (head.Unreadable) {
            const TItem item = std::move(head);
            r.Window.pop_front();
            LogAdmission(UnreadableNameLine(item.Path, item.IsFolder));
            r.Unreadable << item.Path;
            continue;
        }
        if (!head.Work->Done.load(std::memory_order_acquire))
            break; // WorkerDone brings the next turn
        TItem item = std::move(head);
        r.Window.pop_front();
        emit CurrentFile(QFileInfo(item.Path).fileName());
        TAdmission admission = std::move(item.Work->Result);
        for (const QString& line : std::as_const(admission.LogLines))
            LogAdmission(line);
        TakeRows(item, std::move(admission.Rows), rows);
        if (!item.LastFolder.isEmpty()) {
            m_list->Append(std::exchange(rows, {}));
            ChangeLastFolder(item.LastFolder);
        }
        if (turn.elapsed() >= 30) {
            SchedulePump();
            break;
        }
    }
    if (!rows.isEmpty())
        m_list->Append(rows);
    if (finished)
        FinishBatch();
}

void TIntakeBatch::LogAdmission(const QString& line)
{
    WriteLog(LogMain, line);
    emit AdmissionLogLine(line);
}

void TIntakeBatch::TakeRows(const TItem& item, QList<TAdmittedRow> got, QList<TAdmittedRow>& pending)
{
    if (got.isEmpty())
        return;
    TRun& r = *m_run;
    for (TAdmittedRow& row : got)
        ShareEntryTexts(row.Entry, row.Row, r.Pool);
    // Within one batch, an audio file that an admitted CUE sheet splits is not also added whole,
    // whichever of the two came first.
    const QString audio = canonical(got.first().Entry.SourcePath);
    const auto splitLine = [](const QString& file, const QString& sheet) {
        return "Not added as a whole: " + file + " (the CUE sheet " + sheet + " splits it into tracks)";
    };
    if (got.first().Row.Image == TEntryImage::CueTrack) {
        if (!r.CueSplit.contains(audio))
            r.CueSplit.insert(audio, item.Path);
        if (const auto w = r.Whole.constFind(audio); w != r.Whole.constEnd()) {
            const QString path = w->second;
            const auto isWhole = [&path](const TAdmittedRow& row) {
                return row.Row.Image != TEntryImage::CueTrack && row.Entry.SourcePath == path;
            };
            pending.removeIf(isWhole);
            QList<int> listed;
            for (int k = r.RowsBefore; k < m_list->Count(); ++k)
                if (isWhole({ m_list->Entry(k), m_list->Row(k) }))
                    listed << k;
            m_list->Withdraw(listed);
            for (const int source : w->first)
                r.CoveredSources.insert(source);
            r.Whole.erase(w);
            LogAdmission(splitLine(path, item.Path));
        }
    } else if (const auto c = r.CueSplit.constFind(audio); c != r.CueSplit.constEnd()) {
        r.CoveredSources.insert(item.Source);
        LogAdmission(splitLine(item.Path, *c));
        return;
    } else {
        auto& whole = r.Whole[audio];
        whole.first << item.Source;
        whole.second = got.first().Entry.SourcePath;
    }
    r.SourceRows[item.Source] += int(got.size());
    pending += got;
}

void TIntakeBatch::DropSearch(int id)
{
    TRun& r = *m_run;
    r.Feed.StopSearch(id);
    for (auto it = r.Window.begin(); it != r.Window.end();) {
        if (it->SearchId == id) {
            if (it->Work)
                it->Work->Cancelled.store(true);
            it = r.Window.erase(it);
        } else {
            ++it;
        }
    }
}

void TIntakeBatch::FinishBatch()
{
    // Files examined ahead of an abort are dropped; a worker that has not begun skips its file.
    for (TItem& item : m_run->Window)
        if (item.Work)
            item.Work->Cancelled.store(true);
    const int added = m_list->Count() - m_run->RowsBefore;
    const qint64 elapsed = m_run->Clock.elapsed();
    m_lastNotAdmitted.clear();
    m_lastUnreadable = m_run->Unreadable;
    if (!m_run->Aborted && !m_stopAdding) {
        const QList<TSource>& sources = m_run->Feed.Sources();
        for (int i = 0; i < sources.size(); ++i)
            if (sources[i].SourceKind != TSource::LastFolderMark && m_run->SourceRows.value(i) <= 0
                && !m_run->CoveredSources.contains(i))
                m_lastNotAdmitted << sources[i].Path;
        m_lastNotAdmitted += m_run->Unreadable;
    }
    m_run.reset();
    m_lastAdded = added;
    WriteLog(LogMain, AddedLogLine(added, elapsed));
    m_running = false;
    m_stopAdding = false;
    m_abortSearch = false;
    emit BatchFinished(added);
    // The next batch (or the waiting hand-overs) after the handlers of this one's end.
    if (!m_running)
        QMetaObject::invokeMethod(
            this, [this] { StartNext(); }, Qt::QueuedConnection);
}
