/*
 * Runs one AccurateRip database lookup at a time through THttpFetch and keeps the outcome for
 * verification and the log. Lookup resets the state and starts the fetch. The fetch's finished
 * signal reaches onAnswer, which sorts the answer into an Outcome and calls end, the one place
 * that clears m_busy and emits finished. Abort clears m_busy without calling end, so the m_busy
 * checks drop a late answer or a queued failure.
 */
#include "engine/accurateripinfo.h"

#include "engine/httpfetch.h"

#include <QMetaObject>
#include <algorithm>

TAccurateRipInfo::TAccurateRipInfo(QObject* parent)
    : QObject(parent)
    , m_fetch(new THttpFetch(&m_manager, this))
{
    UseSystemProxy(m_manager);
    connect(m_fetch, &THttpFetch::finished, this, &TAccurateRipInfo::onAnswer);
}

// Destruction while busy stops the fetch; finished() is not emitted.
TAccurateRipInfo::~TAccurateRipInfo() { Abort(); }

bool TAccurateRipInfo::Lookup(const TCdToc& toc)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_outcome = Outcome::Pending;
    m_pressings.clear();
    m_error.clear();
    // The disc ids are kept even when the fetch cannot start, so Summary can still name the file
    // or say there is no audio track.
    m_disc = AccurateRipDiscIds(toc);
    const auto url = AccurateRipUrl(Server, m_disc);
    m_fetch->MaxBytes = MaxAnswerBytes;
    m_fetch->TimeoutMs = TimeoutMs;
    // The message depends only on TrackCount: when the disc has tracks, both a missing address and
    // a refused Start are reported as a bad server setting.
    if (!url || !m_fetch->Start(*url)) {
        m_error = m_disc.TrackCount == 0
            ? QStringLiteral("The disc has no audio track to verify")
            : QStringLiteral("The AccurateRip server setting is not an http or https address");
        // Reported from the event loop, so that finished() never comes before Lookup returns.
        QMetaObject::invokeMethod(
            this, [this] { end(Outcome::Failed); }, Qt::QueuedConnection);
    }
    // True even when the lookup fails at once; that failure arrives later through finished().
    return true;
}

void TAccurateRipInfo::Abort()
{
    m_fetch->Abort();
    m_busy = false;
}

void TAccurateRipInfo::end(Outcome outcome)
{
    // end takes effect once per lookup; a second call, or one after Abort, finds m_busy false.
    if (!m_busy)
        return;
    m_busy = false;
    m_outcome = outcome;
    emit finished();
}

void TAccurateRipInfo::onAnswer(const HttpFetchResult& r)
{
    if (!m_busy)
        return;
    // 404 and 503 are checked before Ok, so these statuses decide the outcome whatever Ok says.
    if (r.HttpStatus == 404)
        return end(Outcome::NotInDatabase);
    if (r.HttpStatus == 503) {
        m_error = QStringLiteral("The AccurateRip server is busy (503); try again in a moment");
        return end(Outcome::Failed);
    }
    if (!r.Ok) {
        m_error = r.Error.isEmpty() ? QStringLiteral("No answer from the AccurateRip server") : r.Error;
        return end(Outcome::Failed);
    }
    QString why;
    // On a parse failure the outcome is Failed, so neither Verify nor Summary reads m_pressings.
    if (!ParseAccurateRipAnswer(r.Body, m_pressings, &why)) {
        m_error = QStringLiteral("The AccurateRip answer is not a database file: ") + why;
        return end(Outcome::Failed);
    }
    end(Outcome::Found);
}

QList<TArTrackResult> TAccurateRipInfo::Verify(const QList<TArChecksums>& checksums) const
{
    switch (m_outcome) {
    case Outcome::Found:
        return MatchAccurateRip(m_disc, m_pressings, checksums);
    case Outcome::NotInDatabase:
        // No record at all: the same as records that know none of the tracks.
        return MatchAccurateRip(m_disc, {}, checksums);
    case Outcome::Pending:
    case Outcome::Failed:
        break;
    }
    // Pending or Failed: one default result per checksum entry, the same count as the input.
    return QList<TArTrackResult>(checksums.size());
}

QString TAccurateRipInfo::Summary() const
{
    const QString head = QStringLiteral("AccurateRip (")
        + (m_disc.TrackCount > 0 ? AccurateRipFileName(m_disc) : QStringLiteral("no audio track"))
        + QStringLiteral("): ");
    switch (m_outcome) {
    case Outcome::Found: {
        // Only records whose Disc equals this disc's ids are counted; the answer may hold records
        // of other discs.
        const auto records = std::count_if(m_pressings.cbegin(), m_pressings.cend(),
            [this](const TArPressing& p) { return p.Disc == m_disc; });
        return head + QStringLiteral("the database holds %1 record(s) of the disc").arg(records);
    }
    case Outcome::NotInDatabase:
        return head + QStringLiteral("the disc is not in the database");
    case Outcome::Pending:
        return head + QStringLiteral("no answer yet; the tracks are not verified");
    case Outcome::Failed:
        break;
    }
    return head + m_error + QStringLiteral("; the tracks are not verified");
}
