#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

/// The outline of a file's audio: the largest sample magnitude of every 10 ms of its (mixed to
/// mono) decoded audio.
struct TWaveform {
    static constexpr int kPeaksPerSecond = 100;
    QVector<quint16> Peaks; ///< 0 (silence) to 32767 (full scale), one per 10 ms
    bool Complete = false; ///< the whole file has been read
    [[nodiscard]] qint64 DurationMs() const { return qint64(Peaks.size()) * 1000 / kPeaksPerSecond; }
};

/// Turns decoded 16-bit mono samples into peaks, a block at a time.
class TPeakAccumulator {
public:
    explicit TPeakAccumulator(int sampleRate);
    /// Adds little-endian 16-bit samples; an odd byte at the end waits for the next block.
    void AddBytes(const QByteArray& bytes, QVector<quint16>& peaks);
    /// Adds the peak of the last, partial 10 ms.
    void Finish(QVector<quint16>& peaks);

private:
    int m_samplesPerPeak;
    int m_count = 0;
    int m_peak = 0;
    bool m_haveOdd = false;
    char m_odd = 0;
};

/// Reads waveforms with ffmpeg on a worker thread (the decoder runs at idle priority), so the
/// window stays responsive on long files: a two-hour file shows its outline growing from left to
/// right while it is read. Finished waveforms are kept in memory for the last few files (keyed by
/// path, size, modification time and stream), so opening the same entry again is immediate.
class TWaveformLoader : public QObject {
    Q_OBJECT
public:
    /// The rate the audio is decoded at for its outline.
    static constexpr int kSampleRate = 8000;
    /// How many files' waveforms are kept.
    static constexpr int kCacheSize = 8;

    explicit TWaveformLoader(QString ffmpegPath, QObject* parent = nullptr);
    ~TWaveformLoader() override;

    /// Reads the waveform of a stream of a file ("0:a:0", the first audio stream, or "0:3", the
    /// stream with index 3). A kept waveform comes back through ready() at once; otherwise the
    /// reading starts and an earlier one is abandoned.
    void Request(const QString& path, const QString& stream = QStringLiteral("0:a:0"));
    /// Abandons the reading under way; nothing more is reported about it.
    void Cancel();
    /// True while a reading runs.
    [[nodiscard]] bool IsBusy() const { return m_current != nullptr; }
    /// The kept waveform of a file's stream, or null.
    [[nodiscard]] std::shared_ptr<const TWaveform> Cached(const QString& path, const QString& stream) const;

signals:
    /// The part read so far (a few times a second while reading).
    void progress(std::shared_ptr<const TWaveform> partial);
    void ready(std::shared_ptr<const TWaveform> waveform);
    /// The file could not be read; the reason in words.
    void failed(const QString& error);

private:
    struct Job;
    /// Calls call on the loader's thread, unless the loader has left the job.
    static void postToOwner(const std::shared_ptr<Job>& job, std::function<void(TWaveformLoader*)> call);
    void jobProgress(const std::shared_ptr<Job>& job, std::shared_ptr<const TWaveform> partial);
    void jobDone(const std::shared_ptr<Job>& job, std::shared_ptr<const TWaveform> waveform, QString error);
    static QString cacheKey(const QString& path, const QString& stream);

    QString m_ffmpeg;
    std::shared_ptr<Job> m_current;
    QHash<QString, std::shared_ptr<const TWaveform>> m_cache;
    QList<QString> m_cacheOrder; ///< least recently used first
};
