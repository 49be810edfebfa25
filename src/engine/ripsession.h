#pragma once

#include "core/riptracks.h"
#include "engine/cdripper.h"

#include <QList>
#include <QObject>
#include <QString>

/// Rips the checked audio tracks of a rip list one after another, each into its WavPath, and keeps
/// their states (Waiting, Ripping, Ripped, Ripping error). Used by the rip page and by
/// `ondrel-cli rip`; all signals come on the thread that owns the object.
class TRipSession : public QObject {
    Q_OBJECT
public:
    explicit TRipSession(QObject* parent = nullptr);
    ~TRipSession() override;

    /// Starts ripping: every row gets Selected = (checked and audio) and State Waiting; the checked
    /// rows go into the queue in row order. False when a rip runs or no track is checked (then
    /// nothing follows). The tray stays locked while a track is read. readOffset: the drive's read
    /// offset in samples, by which every track's samples are shifted.
    bool Start(const QString& device, const QList<TTrackInfo>& tracks, CdReadMode mode, int readOffset = 0);
    /// Ends the current track's worker and waits for it; no further track starts, and finished()
    /// follows at once with stopped = true. WAVs of tracks already ripped stay.
    void Stop();
    [[nodiscard]] bool IsBusy() const { return m_busy; }

    /// The rows with their states.
    [[nodiscard]] const QList<TTrackInfo>& Tracks() const { return m_tracks; }
    /// The checked tracks, in row order (RipQueue).
    [[nodiscard]] const QList<TTrackIndexes>& Queue() const { return m_queue; }
    [[nodiscard]] int SelectedTrackCount() const { return int(m_queue.size()); }
    /// Tracks whose WAV exists after their rip.
    [[nodiscard]] int RippedTrackCount() const { return m_ripped; }
    /// The rows whose rip succeeded, in row order.
    [[nodiscard]] QList<int> RippedRows() const;
    /// The verification checksums of every audio row, in row order (Valid only for ripped rows).
    [[nodiscard]] QList<TArChecksums> AudioChecksums() const;

signals:
    void trackStarted(int row);
    /// While a track is read: its percent, the total percent and the status line.
    void progress(int itemPercent, int totalPercent, const QString& status);
    /// A track ended: its state is Ripped or Error; error says why it failed.
    void trackFinished(int row, RipState state, const QString& error);
    void finished(bool stopped);

private:
    void startNext();
    void onDone(bool ok, const QString& error);

    TCDRipper m_ripper;
    QString m_device;
    CdReadMode m_mode = CdReadMode::Plain;
    QList<TTrackInfo> m_tracks;
    QList<TTrackIndexes> m_queue;
    QList<TArChecksums> m_checksums; ///< one per row
    int m_readOffset = 0;
    int m_position = 0;
    int m_ripped = 0;
    bool m_busy = false;
};
