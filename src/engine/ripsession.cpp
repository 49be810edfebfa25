/*
 * Drives one TCDRipper through a queue of rows, one track at a time. Start filters the rows and
 * builds the queue. startNext hands the current row's sector range to the ripper. The ripper's
 * done signal arrives in onDone, which records the result and either starts the next row or ends
 * the session. m_position indexes the queue entry being ripped. Every handler checks m_busy, so
 * ripper signals that arrive after Stop or after the last track change nothing.
 */
#include "engine/ripsession.h"

#include <QFileInfo>
#include <algorithm>

TRipSession::TRipSession(QObject* parent)
    : QObject(parent)
{
    connect(&m_ripper, &TCDRipper::progress, this, [this](int percent) {
        // Progress is ignored after a stop or past the end of the queue. Totals count ripped
        // tracks against the number of queued tracks.
        if (!m_busy || m_position >= m_queue.size())
            return;
        m_tracks[m_queue[m_position].ListIndex].State = RipState::Ripping;
        const int selected = SelectedTrackCount();
        emit progress(percent, RipTotalPercent(percent, m_ripped, selected),
            RipStatusText(percent, m_ripped, selected));
    });
    connect(&m_ripper, &TCDRipper::done, this, &TRipSession::onDone);
}

// Stops a worker that is still running before the ripper member is destroyed.
TRipSession::~TRipSession() { m_ripper.Stop(); }

bool TRipSession::Start(
    const QString& device, const QList<TTrackInfo>& tracks, CdReadMode mode, int readOffset)
{
    if (m_busy)
        return false;
    m_device = device;
    m_mode = mode;
    m_readOffset = readOffset;
    m_tracks = tracks;
    m_checksums = QList<TArChecksums>(tracks.size());
    m_queue.clear();
    m_position = 0;
    m_ripped = 0;
    for (qsizetype r = 0; r < m_tracks.size(); ++r) {
        TTrackInfo& t = m_tracks[r];
        // Besides unchecked and non-audio rows, a row whose last sector lies before its first is
        // also unchecked, so it never reaches the queue.
        t.Selected = t.Selected && t.Audio && t.LastSector >= t.FirstSector;
        t.State = RipState::Waiting;
        if (t.Selected)
            m_queue << TTrackIndexes { t.DiscTrack, qint32(r) };
    }
    // With nothing queued, m_busy stays false and no signal follows.
    if (m_queue.isEmpty())
        return false;
    m_busy = true;
    startNext();
    return true;
}

void TRipSession::Stop()
{
    // When idle, no finished signal is emitted.
    if (!m_busy)
        return;
    m_ripper.Stop();
    m_busy = false;
    emit finished(true);
}

QList<TArChecksums> TRipSession::AudioChecksums() const
{
    QList<TArChecksums> sums;
    // Non-audio rows are skipped, so the list holds one value per audio row rather than one per
    // row.
    for (qsizetype r = 0; r < m_tracks.size(); ++r)
        if (m_tracks[r].Audio)
            sums << m_checksums.value(r);
    return sums;
}

QList<int> TRipSession::RippedRows() const
{
    QList<int> rows;
    for (qsizetype r = 0; r < m_tracks.size(); ++r)
        if (m_tracks[r].State == RipState::Ripped)
            rows << int(r);
    return rows;
}

void TRipSession::startNext()
{
    const TTrackIndexes index = m_queue[m_position];
    const TTrackInfo& t = m_tracks[index.ListIndex];
    TRipRange range;
    range.Device = m_device;
    range.Track = t.DiscTrack;
    range.FirstSector = t.FirstSector;
    range.LastSector = t.LastSector;
    range.WavPath = t.WavPath;
    range.Mode = m_mode;
    range.LockTray = true;
    range.ReadOffset = m_readOffset;
    // The disc's first and last audio tracks are summed without their outer sectors.
    const auto isAudio = [](const TTrackInfo& x) { return x.Audio; };
    const auto first = std::find_if(m_tracks.cbegin(), m_tracks.cend(), isAudio);
    const auto last = std::find_if(m_tracks.crbegin(), m_tracks.crend(), isAudio);
    // first is a forward iterator, so its distance from the beginning is the row of the first
    // audio track.
    range.FirstOfDisc = first != m_tracks.cend() && first - m_tracks.cbegin() == index.ListIndex;
    // last is a reverse iterator, so crend() minus last minus 1 gives its row. Example: with five
    // rows whose last audio track is row 3, crend() - last is 4, and the row is 3.
    range.LastOfDisc = last != m_tracks.crend() && m_tracks.crend() - last - 1 == index.ListIndex;
    m_tracks[index.ListIndex].State = RipState::Ripping;
    emit trackStarted(index.ListIndex);
    m_ripper.Start(range);
}

void TRipSession::onDone(bool ok, const QString& error)
{
    if (!m_busy)
        return;
    const int row = m_queue[m_position].ListIndex;
    TTrackInfo& t = m_tracks[row];
    // A run that reports success but leaves no WAV file counts as Error. It gets the message "No
    // WAV was written" unless the ripper gave one.
    const bool ripped = ok && QFileInfo(t.WavPath).isFile();
    t.State = ripped ? RipState::Ripped : RipState::Error;
    if (ripped) {
        ++m_ripped;
        // Checksums are stored only for ripped rows. Every other row keeps the default value set
        // in Start.
        m_checksums[row] = m_ripper.LastChecksums();
    }
    emit trackFinished(row, t.State,
        ripped                ? QString()
            : error.isEmpty() ? QStringLiteral("No WAV was written")
                              : error);
    // The position moves on first. The done signal of the last queued track therefore ends the
    // session with finished(false).
    if (++m_position < m_queue.size()) {
        startNext();
        return;
    }
    m_busy = false;
    emit finished(false);
}
