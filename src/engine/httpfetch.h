#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

/// Lets a manager use the proxy the system is set up with (on Linux the http_proxy, https_proxy
/// and no_proxy variables); addresses on this machine are always reached directly.
void UseSystemProxy(QNetworkAccessManager& manager);

/// What one GET gave.
struct HttpFetchResult {
    bool Ok = false; ///< a 2xx answer read in full
    int HttpStatus = 0; ///< 0 when no answer came
    QByteArray Body;
    QString ContentType;
    /// Why it failed, in words and without the address (which may carry a key or an e-mail).
    QString Error;
};

/// One GET over QtNetwork with the limits every download of the program has: the body is capped,
/// the whole transfer has a time limit, redirects are followed only to http and https and only a
/// few times, and only a 2xx answer counts. The address is never written anywhere.
class THttpFetch : public QObject {
    Q_OBJECT
public:
    explicit THttpFetch(QNetworkAccessManager* manager, QObject* parent = nullptr);
    ~THttpFetch() override;

    qint64 MaxBytes = 1 << 20;
    int TimeoutMs = 20000;
    int MaxRedirects = 5;
    QString UserAgent;

    /// Starts the GET; finished() follows exactly once unless Abort() comes first. False (and
    /// nothing follows) for an address that is not http or https, or while a GET runs.
    bool Start(const QUrl& url);
    /// Ends the GET at once without finished().
    void Abort();
    [[nodiscard]] bool IsBusy() const { return m_reply != nullptr; }

signals:
    void finished(const HttpFetchResult& result);

private:
    void request(const QUrl& url);
    void fail(const QString& error);
    void onFinished();

    QNetworkAccessManager* m_manager;
    QNetworkReply* m_reply = nullptr;
    QTimer m_timer;
    QByteArray m_body;
    QString m_failure;
    int m_redirects = 0;
};
