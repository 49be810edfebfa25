/*
 * Runs one GET at a time through a shared QNetworkAccessManager and reports it with one finished
 * signal. Start checks the address and starts one timer for the whole transfer. request sends each
 * hop with manual redirects and watches its size. onFinished either follows a redirect by calling
 * request again or builds the result, while fail and Abort drop the current reply. m_reply is
 * non-null only while a hop runs, and each handler first checks that its reply is still the
 * current one, so signals from a dropped reply do nothing.
 */
#include "engine/httpfetch.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

bool isHttp(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The reply's error text with every spelling of the address replaced by its host: the query may
// carry an e-mail address or a key.
QString describe(QNetworkReply* reply)
{
    QString text = reply->errorString();
    const QUrl url = reply->url();
    // Each form the address may take in the message (full, display, encoded, and the query both
    // encoded and decoded) is replaced by the bare host. Empty forms are skipped, since an empty
    // pattern would match everywhere.
    for (const QString& spelling :
        { url.toString(), url.toDisplayString(), QString::fromUtf8(url.toEncoded()),
            url.query(QUrl::FullyEncoded), url.query(QUrl::FullyDecoded) }) {
        if (!spelling.isEmpty())
            text.replace(spelling, url.host());
    }
    // An empty message falls back to the error's number, so a failed result never has an empty
    // Error.
    return text.isEmpty() ? QStringLiteral("network error %1").arg(int(reply->error())) : text;
}

class SystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || (!address.isNull() && address.isLoopback()))
            return { QNetworkProxy(QNetworkProxy::NoProxy) };
        return systemProxyForQuery(query);
    }
};

} // namespace

void UseSystemProxy(QNetworkAccessManager& manager) { manager.setProxyFactory(new SystemProxyFactory); }

THttpFetch::THttpFetch(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    // The timer is single-shot and started only in Start, so the limit covers all redirect hops
    // together: with TimeoutMs 20000 the whole chain has 20 seconds, and the message reads "20
    // seconds".
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
        [this] { fail(QStringLiteral("No complete answer within %1 seconds").arg(TimeoutMs / 1000)); });
}

THttpFetch::~THttpFetch() { Abort(); }

bool THttpFetch::Start(const QUrl& url)
{
    if (m_reply || !isHttp(url))
        return false;
    m_redirects = 0;
    m_timer.start(TimeoutMs);
    request(url);
    return true;
}

void THttpFetch::request(const QUrl& url)
{
    m_body.clear();
    QNetworkRequest request(url);
    if (!UserAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, UserAgent);
    // Redirects are followed here, one request at a time, so that every target is checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager->get(request);
    // Each handler keeps its own reply and ignores its signals once m_reply has moved on to
    // another hop or been cleared.
    QNetworkReply* reply = m_reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != m_reply)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxBytes)
            fail(QStringLiteral("The answer is larger than %1 bytes").arg(MaxBytes));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply)
            return;
        // Reads at most one byte past the cap, which is enough to tell an oversized answer: with
        // MaxBytes 1048576 and 1048000 bytes held, at most 577 more are read.
        m_body += reply->read(MaxBytes + 1 - m_body.size());
        if (m_body.size() > MaxBytes)
            fail(QStringLiteral("The answer is larger than %1 bytes").arg(MaxBytes));
    });
    connect(reply, &QNetworkReply::finished, this, &THttpFetch::onFinished);
}

void THttpFetch::Abort()
{
    m_timer.stop();
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    // Disconnecting before abort keeps the aborted reply's finished signal from reaching
    // onFinished. deleteLater defers the deletion, since this may run inside one of the reply's
    // own signals.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void THttpFetch::fail(const QString& error)
{
    Abort();
    HttpFetchResult result;
    result.Error = error;
    emit finished(result);
}

void THttpFetch::onFinished()
{
    if (!m_reply)
        return;
    m_timer.stop();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    // The reply is still read below; deleteLater frees it only after control returns to the event
    // loop.
    reply->deleteLater();

    HttpFetchResult result;
    result.HttpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant location = reply->header(QNetworkRequest::LocationHeader);
    if (result.HttpStatus >= 300 && result.HttpStatus <= 399 && location.isValid()) {
        // A 3xx with a Location is followed relative to the current address, and each hop counts
        // against MaxRedirects: with 5, the sixth redirect fails. A 3xx without a Location falls
        // through and is reported as an HTTP status error.
        const QUrl target = reply->url().resolved(location.toUrl());
        if (!isHttp(target)) {
            fail(QStringLiteral("The server redirected to an address that is not http or https"));
            return;
        }
        if (++m_redirects > MaxRedirects) {
            fail(QStringLiteral("Too many redirects"));
            return;
        }
        request(target);
        return;
    }
    result.ContentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    m_body += reply->read(MaxBytes + 1 - m_body.size());
    // Checks run in a fixed order: oversize, then a non-2xx status, then a network error, then no
    // status at all. Only a 2xx answer read in full under the cap gets Ok and the body.
    if (m_body.size() > MaxBytes) {
        result.Error = QStringLiteral("The answer is larger than %1 bytes").arg(MaxBytes);
    } else if (result.HttpStatus != 0 && (result.HttpStatus < 200 || result.HttpStatus > 299)) {
        const QString reason
            = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        result.Error = QStringLiteral("The server answered HTTP %1").arg(result.HttpStatus)
            + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.Error = describe(reply);
    } else if (result.HttpStatus == 0) {
        result.Error = QStringLiteral("No HTTP answer");
    } else {
        result.Ok = true;
        result.Body = m_body;
    }
    m_body.clear();
    emit finished(result);
}
