/*
 * Runs one MusicBrainz lookup at a time: a disc by its table of contents, a release by its id, or
 * a search by album and artist. Each public call records the kind and calls start. start either
 * reports an error from the event loop or waits for a request slot shared by the whole process and
 * then fetches. onAnswer retries once on 503, turns 404, 503 and failures into error texts, and
 * parses the body by kind. end clears the busy flag and emits finished once.
 */
#include "engine/musicbrainzinfo.h"

#include "engine/httpfetch.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>

namespace {

/// When the next request to the service may go out, shared by every client of the program.
QMutex g_clockLock;
// Started on first use; g_nextRequestMs is the earliest start of the next request on this clock.
QElapsedTimer g_clock;
qint64 g_nextRequestMs = 0;

/// Reserves the next slot and returns how long to wait for it.
int reserveRequestSlot(int gapMs)
{
    QMutexLocker lock(&g_clockLock);
    if (!g_clock.isValid())
        g_clock.start();
    const qint64 now = g_clock.elapsed();
    // With a gap of 1000, the next slot at 500 and now at 200: the wait is 300 and the next slot
    // becomes 1500. A second caller at 250 then waits 1250.
    const qint64 at = std::max(now, g_nextRequestMs);
    g_nextRequestMs = at + gapMs;
    return int(at - now);
}

} // namespace

TMusicBrainzInfo::TMusicBrainzInfo(QObject* parent)
    : QObject(parent)
    , m_fetch(new THttpFetch(&m_manager, this))
{
    UseSystemProxy(m_manager);
    m_wait.setSingleShot(true);
    // Fires when the reserved slot arrives; a fetch that cannot start ends the lookup with an
    // error.
    connect(&m_wait, &QTimer::timeout, this, [this] {
        if (!m_fetch->Start(m_url)) {
            m_error = QStringLiteral("The MusicBrainz request could not be sent");
            end();
        }
    });
    connect(m_fetch, &THttpFetch::finished, this, &TMusicBrainzInfo::onAnswer);
}

// Abort stops the timer and the fetch without calling end, so no finished is emitted.
TMusicBrainzInfo::~TMusicBrainzInfo() { Abort(); }

bool TMusicBrainzInfo::Lookup(const TCdToc& toc)
{
    // While busy, the running lookup is left alone and false is returned; otherwise true, even
    // when an error follows.
    if (m_busy)
        return false;
    m_kind = Kind::Disc;
    m_toc = toc;
    m_discId = MusicBrainzDiscId(toc);
    start(MusicBrainzDiscIdUrl(Server, toc),
        m_discId.isEmpty() ? QStringLiteral("The disc has no audio track to look up") : QString());
    return true;
}

bool TMusicBrainzInfo::LookupRelease(const QString& releaseId)
{
    if (m_busy)
        return false;
    m_kind = Kind::Release;
    m_discId.clear();
    start(MusicBrainzReleaseUrl(Server, releaseId),
        IsMusicBrainzId(releaseId) ? QString() : QStringLiteral("The release id is not a MusicBrainz id"));
    return true;
}

bool TMusicBrainzInfo::SearchReleases(const QString& album, const QString& artist)
{
    if (m_busy)
        return false;
    m_kind = Kind::Search;
    m_discId.clear();
    start(MusicBrainzReleaseSearchUrl(Server, album, artist),
        album.trimmed().isEmpty() ? QStringLiteral("There is no album title to search for") : QString());
    return true;
}

void TMusicBrainzInfo::start(const std::optional<QUrl>& url, const QString& unusable)
{
    m_busy = true;
    // Reset so that each lookup gets one retry.
    m_retried = false;
    m_releases.clear();
    m_error.clear();
    // The unusable text is used only when no URL could be built; with a URL the request goes out
    // regardless.
    if (!url) {
        m_error = !unusable.isEmpty()
            ? unusable
            : QStringLiteral("The MusicBrainz server setting is not an http or https address");
        // Reported from the event loop, so that finished() never comes before Lookup returns.
        QMetaObject::invokeMethod(
            this, [this] { end(); }, Qt::QueuedConnection);
        return;
    }
    m_url = *url;
    // Copied for each lookup, so changes to these public fields apply to the next lookup.
    m_fetch->MaxBytes = MaxAnswerBytes;
    m_fetch->TimeoutMs = TimeoutMs;
    m_fetch->UserAgent = UserAgent;
    send();
}

// Each send, the retry included, reserves a new slot, so a retry also waits its gap.
void TMusicBrainzInfo::send() { m_wait.start(reserveRequestSlot(RequestGapMs)); }

void TMusicBrainzInfo::Abort()
{
    m_wait.stop();
    m_fetch->Abort();
    // Clearing m_busy makes end and onAnswer ignore a queued end or a late answer.
    m_busy = false;
}

void TMusicBrainzInfo::end()
{
    if (!m_busy)
        return;
    m_busy = false;
    emit finished();
}

void TMusicBrainzInfo::onAnswer(const HttpFetchResult& r)
{
    if (!m_busy)
        return;
    // The first 503 resends the request; a second 503 is reported below.
    if (r.HttpStatus == 503 && !m_retried) {
        m_retried = true;
        send();
        return;
    }
    if (r.HttpStatus == 404) {
        m_error = m_kind == Kind::Disc ? QStringLiteral("No MusicBrainz release holds this disc")
                                       : QStringLiteral("MusicBrainz knows no such release");
        end();
        return;
    }
    if (r.HttpStatus == 503) {
        m_error = QStringLiteral("The MusicBrainz server is busy (503); try again in a moment");
        end();
        return;
    }
    if (!r.Ok) {
        m_error = r.Error;
        end();
        return;
    }
    if (m_kind == Kind::Release) {
        // When parsing fails, the parser's own text stays in m_error; only a successful but empty
        // parse gets this text.
        if (ParseMusicBrainzRelease(r.Body, m_releases, &m_error) && m_releases.isEmpty())
            m_error = QStringLiteral("The MusicBrainz release has no medium");
        end();
        return;
    }
    if (m_kind == Kind::Search) {
        if (ParseMusicBrainzSearch(r.Body, m_releases, &m_error) && m_releases.isEmpty())
            m_error = QStringLiteral("MusicBrainz has no release of this album");
        end();
        return;
    }
    // A table of 12 tracks with one data track gives 11, which is passed with the disc id to the
    // parser.
    int audioTracks = 0;
    for (const TCdTrack& t : m_toc.Tracks)
        audioTracks += t.Audio ? 1 : 0;
    if (!ParseMusicBrainzReleases(r.Body, m_discId, audioTracks, m_releases, &m_error)) {
        end();
        return;
    }
    if (m_releases.isEmpty())
        m_error = QStringLiteral("No MusicBrainz release holds this disc");
    end();
}

QString MusicBrainzLookupMessage(const TMusicBrainzInfo& info, bool cddbNext)
{
    // Gives an empty text when releases were found, else e.g. "MusicBrainz (disc <id>): <error>;
    // asking the CDDB server."
    if (!info.Releases().isEmpty())
        return {};
    const QString disc
        = info.DiscId().isEmpty() ? QString() : QStringLiteral(" (disc ") + info.DiscId() + QLatin1Char(')');
    return QStringLiteral("MusicBrainz") + disc + QStringLiteral(": ") + info.LastError()
        + (cddbNext ? QStringLiteral("; asking the CDDB server.")
                    : QStringLiteral("; the tracks keep their default titles."));
}
