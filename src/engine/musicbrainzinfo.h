#pragma once

#include "core/musicbrainz.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>

class THttpFetch;
struct HttpFetchResult;

/// The MusicBrainz client: looks a disc id up on the web service and keeps the releases that hold
/// the disc. A lookup runs in the background and ends with finished(); nothing waits. The
/// service allows one request a second from a client: requests of every client object of the
/// program keep that distance, and an answer of 503 (too many requests) is asked once more after
/// a pause before it counts as a failure.
class TMusicBrainzInfo : public QObject {
    Q_OBJECT
public:
    explicit TMusicBrainzInfo(QObject* parent = nullptr);
    ~TMusicBrainzInfo() override;

    QString Server = QStringLiteral("https://musicbrainz.org");
    /// Sent as the User-Agent (the service refuses anonymous clients).
    QString UserAgent;
    int TimeoutMs = 20000;
    qint64 MaxAnswerBytes = 2 << 20;
    /// The least time between two requests, and the pause before a request refused with 503 is
    /// sent again.
    int RequestGapMs = 1000;

    /// Starts a lookup of the disc; finished() follows exactly once. False while a lookup runs.
    bool Lookup(const TCdToc& toc);
    /// Starts a lookup of one release by its id: Releases() then holds one entry per medium of
    /// the release (ParseMusicBrainzRelease). As Lookup otherwise.
    bool LookupRelease(const QString& releaseId);
    /// Starts a search for the releases of an album title by an artist: Releases() then holds
    /// those found, without their tracks (ParseMusicBrainzSearch). As Lookup otherwise.
    bool SearchReleases(const QString& album, const QString& artist);
    /// Ends a running lookup without finished().
    void Abort();
    [[nodiscard]] bool IsBusy() const { return m_busy; }

    [[nodiscard]] const QString& DiscId() const { return m_discId; }
    [[nodiscard]] const QList<TMbRelease>& Releases() const { return m_releases; }
    /// Why the lookup gave no release, in words (empty when it gave one).
    [[nodiscard]] const QString& LastError() const { return m_error; }

signals:
    void finished();

private:
    enum class Kind { Disc, Release, Search };
    /// Sends the request at url, or reports `unusable` from the event loop when there is none.
    void start(const std::optional<QUrl>& url, const QString& unusable);
    void send();
    void onAnswer(const HttpFetchResult& result);
    void end();

    QNetworkAccessManager m_manager;
    THttpFetch* m_fetch;
    QTimer m_wait;
    QUrl m_url;
    Kind m_kind = Kind::Disc;
    TCdToc m_toc;
    QString m_discId;
    QList<TMbRelease> m_releases;
    QString m_error;
    bool m_busy = false;
    bool m_retried = false;
};

/// What the user is told after a lookup: empty when a release was found, otherwise why, followed
/// by what happens next ("MusicBrainz (disc ...): No MusicBrainz release holds this disc; the
/// tracks keep their default titles." or, when the CDDB server is asked next, "; asking the CDDB
/// server.").
[[nodiscard]] QString MusicBrainzLookupMessage(const TMusicBrainzInfo& info, bool cddbNext = false);
