/*
 * Builds waveform peaks from audio decoded by ffmpeg. TPeakAccumulator turns a stream of 16-bit
 * little-endian mono samples into one peak per sampleRate / kPeaksPerSecond samples, and it can
 * take input split at any byte. TWaveformLoader runs one job at a time on the global thread pool.
 * Request cancels the current job, answers at once from the cache when it can, and otherwise
 * starts ffmpeg. The worker feeds ffmpeg's output to the accumulator, posts a partial waveform
 * about every 250 ms, and posts the final result through queued calls. The loader and the worker
 * share a Job; a result from a job that is no longer m_current is dropped. Finished waveforms are
 * kept in a least-recently-used cache of kCacheSize entries.
 */
#include "engine/waveform.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QThreadPool>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

// At a rate of 8000 and 100 peaks per second, each peak would cover 80 samples. max(1, …) keeps
// the count at least 1 when the rate is lower than the peak rate.
TPeakAccumulator::TPeakAccumulator(int sampleRate)
    : m_samplesPerPeak(std::max(1, sampleRate / TWaveform::kPeaksPerSecond))
{
}

// A chunk may end in the middle of a sample. A leftover byte is kept as the low byte of the next
// call's first sample.
void TPeakAccumulator::AddBytes(const QByteArray& bytes, QVector<quint16>& peaks)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    qsizetype n = bytes.size();
    auto add = [&](int sample) {
        // std::abs(-32768) is 32768, which is clamped to 32767, so every peak stays within
        // 0..32767.
        const int magnitude = std::min(32767, std::abs(sample));
        m_peak = std::max(m_peak, magnitude);
        // The sample count carries across calls, so a peak can span several chunks.
        if (++m_count == m_samplesPerPeak) {
            peaks.append(quint16(m_peak));
            m_count = 0;
            m_peak = 0;
        }
    };
    qsizetype i = 0;
    if (m_haveOdd && n > 0) {
        // If the last chunk ended with byte 0x34 and this one starts with 0x12, the sample is
        // 0x1234.
        add(qint16(quint16(static_cast<unsigned char>(m_odd)) | quint16(p[0] << 8)));
        m_haveOdd = false;
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        add(qint16(quint16(p[i]) | quint16(p[i + 1] << 8)));
    if (i < n) {
        m_haveOdd = true;
        m_odd = char(p[i]);
    }
}

// A last group shorter than samplesPerPeak still gives a peak. A single leftover byte is dropped.
// The state is reset, so the object can be reused.
void TPeakAccumulator::Finish(QVector<quint16>& peaks)
{
    if (m_count > 0)
        peaks.append(quint16(m_peak));
    m_count = 0;
    m_peak = 0;
    m_haveOdd = false;
}

/// One reading: the worker owns the decoder; the loader may leave at any time (owner becomes
/// null under the lock, and nothing is posted to it afterwards).
struct TWaveformLoader::Job {
    QString Program;
    QString Path;
    QString Stream;
    QString Key;
    // The worker reads this flag without taking the lock; Lock guards only Owner.
    std::atomic<bool> Cancelled { false };
    std::mutex Lock;
    TWaveformLoader* Owner = nullptr;
};

TWaveformLoader::TWaveformLoader(QString ffmpegPath, QObject* parent)
    : QObject(parent)
    , m_ffmpeg(std::move(ffmpegPath))
{
}

TWaveformLoader::~TWaveformLoader() { Cancel(); }

// Size and modification time are part of the key, so a file that has been changed misses the
// cache. Newlines separate the parts.
QString TWaveformLoader::cacheKey(const QString& path, const QString& stream)
{
    const QFileInfo info(path);
    return QStringLiteral("%1\n%2\n%3\n%4")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(stream);
}

// Lookup only: unlike Request, this does not refresh the entry's place in the eviction order.
std::shared_ptr<const TWaveform> TWaveformLoader::Cached(const QString& path, const QString& stream) const
{
    return m_cache.value(cacheKey(path, stream));
}

// Owner is cleared under the lock first, so postToOwner posts nothing from then on. Cancelled then
// makes the worker kill ffmpeg. Calls already queued are dropped by the m_current check in
// jobProgress and jobDone.
void TWaveformLoader::Cancel()
{
    if (!m_current)
        return;
    {
        std::lock_guard lock(m_current->Lock);
        m_current->Owner = nullptr;
    }
    m_current->Cancelled = true;
    m_current.reset();
}

void TWaveformLoader::Request(const QString& path, const QString& stream)
{
    Cancel();
    const QString key = cacheKey(path, stream);
    // On a hit the key moves to the back of the order as the most recent, and ready is emitted
    // before Request returns.
    if (const auto kept = m_cache.value(key)) {
        m_cacheOrder.removeAll(key);
        m_cacheOrder.append(key);
        emit ready(kept);
        return;
    }
    // The job holds its own copies of the strings, so the worker never reads the loader's members.
    auto job = std::make_shared<Job>();
    job->Program = m_ffmpeg;
    job->Path = path;
    job->Stream = stream;
    job->Key = key;
    job->Owner = this;
    m_current = job;

    // The lambda holds a shared_ptr, so the Job outlives the loader for as long as the worker
    // runs.
    QThreadPool::globalInstance()->start([job] {
        auto waveform = std::make_shared<TWaveform>();
        QString error;
        QProcess process;
        process.setProgram(job->Program);
        // Decodes only the mapped stream, with video, subtitles and data dropped, mixed down to
        // mono at kSampleRate, as raw s16le on stdout: the format TPeakAccumulator reads.
        process.setArguments(
            { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                job->Path, QStringLiteral("-map"), job->Stream, QStringLiteral("-vn"), QStringLiteral("-sn"),
                QStringLiteral("-dn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                QString::number(kSampleRate), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
                QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("pipe:1") });
        // Runs in the child before exec: it gets its own process group and the lowest scheduling
        // priority, 19.
        process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::setpriority(PRIO_PROCESS, 0, 19);
            // The decoder ends with this worker thread, also when the program is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        process.start(QIODevice::ReadOnly);
        process.closeWriteChannel();
        if (!process.waitForStarted(10000)) {
            error = QStringLiteral("ffmpeg could not be started: ") + process.errorString();
        } else {
            TPeakAccumulator peaks(kSampleRate);
            QByteArray errorText;
            QElapsedTimer sinceReport;
            sinceReport.start();
            for (;;) {
                // Checked at least every 50 ms or so. A cancelled job posts nothing.
                if (job->Cancelled) {
                    process.kill();
                    process.waitForFinished(5000);
                    return;
                }
                // The state is read before reading output, so bytes written just before the
                // process ended are still taken in this pass before the loop breaks.
                const bool running = process.state() != QProcess::NotRunning;
                if (running)
                    process.waitForReadyRead(50);
                peaks.AddBytes(process.readAllStandardOutput(), waveform->Peaks);
                errorText += process.readAllStandardError();
                // Only the last 4096 bytes of stderr are kept for the error message.
                if (errorText.size() > 4096)
                    errorText = errorText.right(4096);
                if (!running)
                    break;
                if (sinceReport.elapsed() >= 250) {
                    sinceReport.restart();
                    // A copy is posted, so the worker can keep adding to its own vector.
                    auto partial = std::make_shared<const TWaveform>(*waveform);
                    postToOwner(job, [job, partial](TWaveformLoader* l) { l->jobProgress(job, partial); });
                }
            }
            // The process has already stopped; this wait makes its exit status available.
            process.waitForFinished(-1);
            peaks.Finish(waveform->Peaks);
            // A crash or a nonzero exit counts as failure. The last non-empty stderr line is added
            // to the message.
            if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
                const QString last = QString::fromUtf8(errorText).trimmed().section(u'\n', -1).trimmed();
                error = QStringLiteral("ffmpeg could not decode the file")
                    + (last.isEmpty() ? QString() : QStringLiteral(": ") + last);
            }
        }
        waveform->Complete = error.isEmpty();
        std::shared_ptr<const TWaveform> done = std::move(waveform);
        postToOwner(job, [job, done, error](TWaveformLoader* l) { l->jobDone(job, done, error); });
    });
}

// The lock is held from the Owner check through the post, so Cancel cannot clear Owner in between.
// Because owner is the context object, Qt drops the queued call if the loader is destroyed first.
void TWaveformLoader::postToOwner(const std::shared_ptr<Job>& job, std::function<void(TWaveformLoader*)> call)
{
    std::lock_guard lock(job->Lock);
    if (TWaveformLoader* owner = job->Owner)
        QMetaObject::invokeMethod(
            owner, [owner, call = std::move(call)] { call(owner); }, Qt::QueuedConnection);
}

void TWaveformLoader::jobProgress(const std::shared_ptr<Job>& job, std::shared_ptr<const TWaveform> partial)
{
    // Progress from a replaced or cancelled job is ignored.
    if (job != m_current)
        return;
    emit progress(std::move(partial));
}

void TWaveformLoader::jobDone(
    const std::shared_ptr<Job>& job, std::shared_ptr<const TWaveform> waveform, QString error)
{
    if (job != m_current)
        return;
    // m_current is cleared before emitting, so a Request made in a slot starts fresh.
    m_current.reset();
    if (!error.isEmpty()) {
        emit failed(error);
        return;
    }
    // Failed decodes are never cached, so the next request decodes again. Once the cache holds
    // kCacheSize entries, a new one evicts the least recently requested.
    m_cache.insert(job->Key, waveform);
    m_cacheOrder.removeAll(job->Key);
    m_cacheOrder.append(job->Key);
    while (m_cacheOrder.size() > kCacheSize)
        m_cache.remove(m_cacheOrder.takeFirst());
    emit ready(std::move(waveform));
}
