#pragma once

#include "core/cddb.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

class THttpFetch;
struct HttpFetchResult;

/// The CDDB client: looks a disc up on a CDDB server over HTTP ("query", then "read" of the first
/// match) and keeps the album it found. A lookup runs in the background and ends with finished();
/// nothing waits. The request addresses carry the e-mail address and are never logged.
class TCDDBInfo : public QObject {
    Q_OBJECT
public:
    /// The query could not be fetched (no connection, an HTTP error, a time-out, a refused server
    /// setting), and the answer was empty.
    static constexpr int kFetchFailed = -1;
    static constexpr int kEmptyAnswer = -2;

    explicit TCDDBInfo(QObject* parent = nullptr);
    ~TCDDBInfo() override;

    QString Server;
    QString Email;
    QString ApplicationName = QStringLiteral("Pellam");
    QString ApplicationVersion = QStringLiteral("1.0.0");
    int TimeoutMs = 20000;
    qint64 MaxAnswerBytes = 1 << 20;

    /// Starts a lookup of the disc: the album is emptied, the query sent, and the first match read
    /// when the query succeeds. finished() follows exactly once (also for an empty table, whose
    /// id "ffffffff" is still sent). False while a lookup runs.
    bool Lookup(const TCdToc& toc);
    /// Ends a running lookup without finished().
    void Abort();
    [[nodiscard]] bool IsBusy() const;

    [[nodiscard]] QString GetDiscId() const { return m_discId; }
    [[nodiscard]] QString GetQueryData() const { return m_queryData; }
    [[nodiscard]] TCDDBAlbum GetAlbum() const { return m_album; }
    [[nodiscard]] const QStringList& Matches() const { return m_matches; }
    [[nodiscard]] int LastQueryCode() const { return m_queryCode; }
    /// Why the query or the read failed, in words (empty when nothing failed).
    [[nodiscard]] const QString& LastError() const { return m_error; }

signals:
    /// The lookup ended with the query code: the CDDB code of the query answer (200, 202, 210,
    /// 211, 403, 500, ...), kFetchFailed or kEmptyAnswer.
    void finished(int queryCode);

private:
    void onQuery(const HttpFetchResult& result);
    void onRead(const HttpFetchResult& result);
    [[nodiscard]] CddbClientInfo clientInfo() const;
    void end(int code);

    QNetworkAccessManager m_manager;
    THttpFetch* m_fetch;
    enum class Step { Idle, Query, Read } m_step = Step::Idle;
    QString m_discId = QStringLiteral("ffffffff");
    QString m_queryData;
    QStringList m_matches;
    TCDDBAlbum m_album;
    int m_queryCode = 0;
    QString m_error;
};

/// What the user is told after a lookup: empty when an album was found, otherwise why the tracks
/// keep their default titles ("No CDDB match for disc 1a02bc03 (202); ...").
[[nodiscard]] QString CddbLookupMessage(const TCDDBInfo& cddb);
