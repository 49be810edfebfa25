#pragma once

#include "core/updatecheck.h"
#include "engine/httpfetch.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;

/// Asks the home-page site whether a newer release exists: a GET of "version.txt" and, on
/// request, of "whatsnew.txt", each capped (1 KiB and 1 MiB), limited in time, with a few
/// redirects to http and https only. Nothing else is fetched, nothing is written or run.
/// Results come as signals on the object's thread; every answer that is not taken also writes
/// one line to the main log, so a silent check can still be followed.
class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit TUpdateCheck(QObject* parent = nullptr);
    ~TUpdateCheck() override;

    /// The time limit of one file's transfer, redirects included.
    void SetTimeoutMs(int ms);

    /// Fetches base's "version.txt" and reads it. False (and nothing follows) when base is not
    /// an http or https address; otherwise exactly one of versionRead() and versionIgnored()
    /// follows, unless Abort() comes first.
    bool CheckVersion(const QString& base, VersionReading how);
    /// Fetches base's "whatsnew.txt"; whatsNewRead() follows, with no lines when the fetch failed.
    bool FetchWhatsNew(const QString& base);
    /// Ends every transfer at once; no signal follows.
    void Abort();
    [[nodiscard]] bool IsBusy() const;

signals:
    /// The version file held a release number.
    void versionRead(qint64 release);
    /// No answer, a failed answer or a version file that is not a release number; the reason
    /// in words (also written to the main log).
    void versionIgnored(const QString& reason);
    /// The lines of the what's-new file; empty when it could not be fetched or was empty
    /// (error then says why).
    void whatsNewRead(const QStringList& lines, const QString& error);

private:
    void versionFetched(const HttpFetchResult& result);
    void whatsNewFetched(const HttpFetchResult& result);

    QNetworkAccessManager* m_network = nullptr;
    THttpFetch* m_version = nullptr;
    THttpFetch* m_whatsNew = nullptr;
    VersionReading m_reading = VersionReading::DigitsOnly;
};
