#pragma once

#include "core/accuraterip.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class THttpFetch;
struct HttpFetchResult;

/// The AccurateRip client: fetches the database file of a disc in the background and ends with
/// finished(); nothing waits. Verification only reports: whatever the server does (no answer, 404,
/// 503, garbage, an endless answer), the outcome says so and the rip goes on.
class TAccurateRipInfo : public QObject {
    Q_OBJECT
public:
    explicit TAccurateRipInfo(QObject* parent = nullptr);
    ~TAccurateRipInfo() override;

    QString Server = QStringLiteral("http://www.accuraterip.com");
    int TimeoutMs = 20000;
    /// A real file holds a few records of at most 904 bytes; anything this large is not one.
    qint64 MaxAnswerBytes = 1 << 20;

    /// How the lookup ended.
    enum class Outcome { Pending, Found, NotInDatabase, Failed };

    /// Starts the lookup of the disc; finished() follows exactly once (never before Lookup
    /// returns). False while a lookup runs.
    bool Lookup(const TCdToc& toc);
    /// Ends a running lookup without finished().
    void Abort();
    [[nodiscard]] bool IsBusy() const { return m_busy; }

    [[nodiscard]] Outcome Result() const { return m_outcome; }
    [[nodiscard]] const TArDiscIds& Disc() const { return m_disc; }
    [[nodiscard]] const QList<TArPressing>& Pressings() const { return m_pressings; }
    /// Why the lookup failed, in words (empty unless Failed).
    [[nodiscard]] const QString& LastError() const { return m_error; }

    /// The verdict of every audio track, in disc order, from their checksums: Not in database for
    /// every ripped track when the disc is not filed, Not verified for all when the lookup failed.
    [[nodiscard]] QList<TArTrackResult> Verify(const QList<TArChecksums>& checksums) const;
    /// The log line of the lookup: "AccurateRip (dBAR-...): found 3 records", "... : the disc is
    /// not in the database" or "... : <why>; the tracks are not verified".
    [[nodiscard]] QString Summary() const;

signals:
    void finished();

private:
    void onAnswer(const HttpFetchResult& result);
    void end(Outcome outcome);

    QNetworkAccessManager m_manager;
    THttpFetch* m_fetch;
    TArDiscIds m_disc;
    QList<TArPressing> m_pressings;
    QString m_error;
    Outcome m_outcome = Outcome::Pending;
    bool m_busy = false;
};
