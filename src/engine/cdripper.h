#pragma once

#include "core/accuraterip.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

/// How sectors are read: straight, with jitter correction (overlapped reads that are verified),
/// or with every check paranoia has. Paranoia never retries without end: a sector that cannot be
/// read after a few tries is a read error.
enum class CdReadMode { Plain, Jitter, Paranoid };

/// The mode of the program settings' two boxes ("jitter", "cdparanoid"); paranoid wins.
[[nodiscard]] CdReadMode CdReadModeFor(bool jitterCorrection, bool paranoid);

/// One track to rip.
struct TRipRange {
    QString Device; ///< a drive or the ".cue" sheet of a disc image
    int Track = 0; ///< the disc track number (for messages)
    int FirstSector = 0;
    int LastSector = -1;
    QString WavPath; ///< the PCM WAV written (44.1 kHz, 16 bit, stereo)
    CdReadMode Mode = CdReadMode::Plain;
    /// Keeps the drive's tray shut while the track is read (released on every way out).
    bool LockTray = true;
    /// The drive's read offset in samples: sample i of the track is read from disc position
    /// (first sample + i + ReadOffset). Samples before the disc's start or after its end are silence.
    int ReadOffset = 0;
    /// The track is the disc's first or last audio track (its checksums leave out a few sectors).
    bool FirstOfDisc = false;
    bool LastOfDisc = false;
};

/// Rips one track into a WAV file on a worker thread of its own. The worker reports percent, the
/// end and a failure to the thread that owns this object through queued signals. An existing WAV
/// of that name is deleted first; the file is written under a scratch name and appears under its
/// own name only when every sector was read: a read or write error leaves no WAV behind.
class TCDRipper : public QObject {
    Q_OBJECT
public:
    explicit TCDRipper(QObject* parent = nullptr);
    ~TCDRipper() override;

    /// Starts a rip; false (and nothing happens) while one runs.
    bool Start(const TRipRange& range);
    /// Ends the worker (within seconds: it stops between sectors) and waits for it; the events it
    /// had still to deliver are dropped, so no done() follows. Its partial file is deleted.
    void Stop();
    [[nodiscard]] bool IsBusy() const { return m_busy; }
    /// The checksums of the samples written by the last run that ended with done(true).
    [[nodiscard]] const TArChecksums& LastChecksums() const { return m_checksums; }

signals:
    /// Percent of the current track, each time it changes.
    void progress(int percent);
    /// The track is done: ok when its WAV was written in full; otherwise error says why
    /// ("Read error at sector 300 of track 2: ...").
    void done(bool ok, const QString& error);

private:
    struct Shared;
    void join();

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    quint64 m_generation = 0;
    bool m_busy = false;
    TArChecksums m_checksums;
};
