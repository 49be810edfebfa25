#include "engine/intakebatch.h"

#include "core/intakerules.h"
#include "engine/entrylist.h"
#include "engine/foldersearch.h"
#include "engine/logs.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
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
                if (std::optional<QString> p = m_search->Next())
                    return TItem { *p, QString(), m_searchId, nullptr };
                m_search.reset();
                continue;
            }
            if (m_flatNext < m_flat.size())
                return TItem { m_flat[m_flatNext++], m_flatFolder, -1, nullptr };
            m_flat.clear();
            m_flatNext = 0;
            if (m_next >= m_sources.size())
                return std::nullopt;
            const TSource& s = m_sources[m_next++];
            switch (s.SourceKind) {
            case TSource::File:
                return TItem { s.Path, s.LastFolderAfter, -1, nullptr };
            case TSource::Folder:
                m_flat = ListFolder(s.Path, AddFolderExtensions());
                m_flatFolder = s.Path;
                break;
            case TSource::FolderTree:
                m_search = std::make_unique<TFolderSearch>(s.Path, FolderTreeExtensions());
                m_searchId = ++m_searchCount;
                break;
            case TSource::SetLastFolder:
                return TItem { QString(), s.Path, -1, nullptr };
            }
        }
    }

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
    int m_searchCount = 0;
    QStringList m_flat;
    qsizetype m_flatNext = 0;
    QString m_flatFolder;
};

TIntakeBatch::TIntakeBatch(TEntryList* list, IntakeContext context, QObject* parent)
    : QObject(parent)
    , m_list(list)
    , m_context(std::move(context))
{
    // The probes of files with video are processes that wait for their own processor, and
    // MediaInfo serves one file at a time: a few more threads than processors keep both busy.
    SetParallelism(std::max(4, QThread::idealThreadCount()));
}

TIntakeBatch::~TIntakeBatch()
{
    // Workers of an aborted batch may still run; they report to this object.
    m_pool.waitForDone();
}

void TIntakeBatch::SetContext(IntakeContext context) { m_context = std::move(context); }

void TIntakeBatch::SetParallelism(int threads)
{
    m_parallelism = std::max(1, threads);
    m_pool.setMaxThreadCount(m_parallelism);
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
    sources << TSource { TSource::SetLastFolder, folderOf(paths.first()), QString() };
    for (const QString& p : paths)
        sources << TSource { TSource::File, p, QString() };
    Run(sources);
}

void TIntakeBatch::AddFolder(const QString& folder)
{
    Run({ TSource { TSource::Folder, folder, QString() },
        TSource { TSource::SetLastFolder, folder, QString() } });
}

void TIntakeBatch::AddFolderTree(const QString& folder)
{
    Run({ TSource { TSource::SetLastFolder, folder, QString() },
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
        sources << TSource { TSource::SetLastFolder, f, QString() };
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
        RunPendingHandOvers();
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
    if (m_running)
        m_abortSearch = true;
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
    if (m_running) {
        m_waiting << std::move(sources);
        return;
    }
    RunOne(sources);
    while (!m_waiting.isEmpty())
        RunOne(m_waiting.takeFirst());
    RunPendingHandOvers();
}

void TIntakeBatch::RunOne(const QList<TSource>& sources)
{
    m_running = true;
    m_stopAdding = false;
    m_abortSearch = false;
    const int rowsBefore = m_list->Count();
    QElapsedTimer clock;
    clock.start();
    emit BatchStarted();

    const auto admitter = std::make_shared<const TFileAdmitter>(m_context);
    const bool parallel = m_parallelism > 1;
    const std::size_t ahead = parallel ? std::max<std::size_t>(64, std::size_t(m_parallelism) * 8) : 1;
    TFeed feed(sources);
    bool fed = false;
    std::deque<TItem> window;

    auto fill = [&] {
        while (!fed && window.size() < ahead) {
            std::optional<TItem> item = feed.Next();
            if (!item) {
                fed = true;
                break;
            }
            if (parallel && !item->Path.isEmpty()) {
                auto work = std::make_shared<TWork>();
                work->Path = item->Path;
                item->Work = work;
                m_pool.start([this, admitter, work] {
                    if (!work->Cancelled.load())
                        work->Result = admitter->AdmitFile(work->Path);
                    work->Done.store(true, std::memory_order_release);
                    emit WorkerDone();
                });
            }
            window.push_back(std::move(*item));
        }
    };
    auto dropSearch = [&](int id) {
        feed.StopSearch(id);
        for (auto it = window.begin(); it != window.end();) {
            if (it->SearchId == id) {
                if (it->Work)
                    it->Work->Cancelled.store(true);
                it = window.erase(it);
            } else {
                ++it;
            }
        }
    };

    for (;;) {
        fill();
        if (window.empty())
            break;
        QCoreApplication::processEvents();
        if (m_abortSearch) {
            m_abortSearch = false;
            const int id = window.front().SearchId;
            if (id >= 0) {
                dropSearch(id);
                continue;
            }
            m_stopAdding = true;
        }
        if (m_stopAdding)
            break;

        TItem item = std::move(window.front());
        window.pop_front();
        if (item.Path.isEmpty()) {
            ChangeLastFolder(item.LastFolder);
            continue;
        }
        emit CurrentFile(QFileInfo(item.Path).fileName());
        TAdmission admission;
        if (item.Work) {
            TWork& w = *item.Work;
            if (!w.Done.load(std::memory_order_acquire)) {
                QEventLoop loop;
                connect(this, &TIntakeBatch::WorkerDone, &loop, &QEventLoop::quit, Qt::QueuedConnection);
                while (!w.Done.load(std::memory_order_acquire))
                    loop.exec();
            }
            admission = std::move(w.Result);
        } else {
            admission = admitter->AdmitFile(item.Path);
        }
        for (const QString& line : admission.LogLines) {
            WriteLog(LogMain, line);
            emit AdmissionLogLine(line);
        }
        m_list->Append(admission.Rows);
        ChangeLastFolder(item.LastFolder);
    }

    // Files examined ahead of an abort are dropped; a worker that has not begun skips its file.
    for (TItem& item : window)
        if (item.Work)
            item.Work->Cancelled.store(true);
    window.clear();

    const int added = m_list->Count() - rowsBefore;
    m_lastAdded = added;
    WriteLog(LogMain, AddedLogLine(added, clock.elapsed()));
    m_running = false;
    m_stopAdding = false;
    m_abortSearch = false;
    emit BatchFinished(added);
}
