/*
 * The constructor starts the thread and creates the QTcpServer on it through a blocking call, so
 * port() and base() are valid as soon as the constructor returns; every socket is then created and
 * served on that thread. Each request is recorded under m_mutex before the handler runs, so
 * requests() can be read from the test's thread at any time, including requests that hang or are
 * closed. The destructor deletes the server on its own thread and hands m_context back before
 * stopping the thread.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it runs on a thread of its own (so that it
// answers while the test waits for a child process or spins its own event loop), reads one GET
// per connection, asks a handler for the answer and closes the connection.

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

namespace testutil {

class HttpResponder {
public:
    struct Request {
        QByteArray Target; ///< "/~cddb/cddb.cgi?cmd=..." as sent
        QUrl Url; ///< Target as a URL (path and query)
        QByteArray UserAgent;
        /// A query value decoded as a form field ("+" is a blank).
        [[nodiscard]] QString query(const QString& key) const
        {
            // QUrlQuery does not turn '+' into a blank, so it is rewritten as %20 first:
            // "cmd=cddb+query" yields "cddb query", while a plus sent as %2B stays a plus.
            QString raw = Url.query(QUrl::FullyEncoded);
            raw.replace(QLatin1Char('+'), QStringLiteral("%20"));
            return QUrlQuery(raw).queryItemValue(key, QUrl::FullyDecoded);
        }
    };
    struct Response {
        int Status = 200;
        QByteArray Reason = "OK";
        QByteArray ContentType = "text/plain";
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
        bool Hang = false; ///< never answer (the client's time limit ends it)
        bool Close = false; ///< close the connection without a word
    };
    using Handler = std::function<Response(const Request&)>;

    explicit HttpResponder(Handler handler)
        : m_handler(std::move(handler))
    {
        m_thread.start();
        // m_context is the receiver whose thread decides where the queued lambdas run; after this
        // move they run on m_thread.
        m_context.moveToThread(&m_thread);
        // BlockingQueuedConnection waits until the lambda has run. Port 0 lets the system pick a
        // free port; if listening fails, serverPort() and so m_port stay 0.
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_server = new QTcpServer;
                m_server->listen(QHostAddress::LocalHost, 0);
                m_port = m_server->serverPort();
                // Pending connections are drained in a loop because several can arrive before one
                // signal is handled.
                QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                    while (QTcpSocket* socket = m_server->nextPendingConnection())
                        serve(socket);
                });
            },
            Qt::BlockingQueuedConnection);
    }

    ~HttpResponder()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                // Sockets taken from the server are its children, so this also frees connections
                // still open, such as ones left hanging.
                delete m_server;
                m_server = nullptr;
                // Moved back so that the member QObject is destroyed on the thread that owns it
                // once m_thread has stopped; without an application it is left with no thread.
                m_context.moveToThread(
                    QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
            },
            Qt::BlockingQueuedConnection);
        // The thread is stopped only after the blocking call, so the cleanup above has finished
        // when wait() returns.
        m_thread.quit();
        m_thread.wait();
    }

    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    /// "http://127.0.0.1:<port>"
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    [[nodiscard]] QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

private:
    void serve(QTcpSocket* socket)
    {
        // The buffer is shared with the lambda, so it lives as long as the connection and not just
        // this call.
        auto buffer = std::make_shared<QByteArray>();
        // Frees the socket after every way a connection ends: a sent answer, a Close answer, or
        // the client leaving.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // Nothing happens until the blank line ending the header has arrived; any request body
            // is never read.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || buffer->isEmpty())
                return;
            // Splitting on '\n' leaves a '\r' at each line's end, which the trimmed() calls below
            // remove.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            Request request;
            // From "GET /path?x=1 HTTP/1.1" the target is the second field; a line with no blank
            // gives an empty target.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.Target = first.value(1);
            request.Url = QUrl::fromEncoded(request.Target);
            // If several User-Agent lines come, the last one is kept; the match ignores case.
            for (const QByteArray& l : lines)
                if (l.toLower().startsWith("user-agent:"))
                    request.UserAgent = l.mid(11).trimmed();
            {
                QMutexLocker lock(&m_mutex);
                m_requests << request;
            }
            // The handler runs on the responder's thread, not the test's, while the test may be
            // blocked waiting.
            const Response r = m_handler(request);
            // The socket stays open with no answer until the client gives up or the destructor
            // deletes the server.
            if (r.Hang)
                return;
            if (r.Close) {
                socket->disconnectFromHost();
                return;
            }
            QByteArray head = "HTTP/1.1 " + QByteArray::number(r.Status) + " " + r.Reason + "\r\n";
            head += "Content-Type: " + r.ContentType + "\r\n";
            head += "Content-Length: " + QByteArray::number(r.Body.size()) + "\r\n";
            for (const auto& h : r.Headers)
                head += h.first + ": " + h.second + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head + r.Body);
            // disconnectFromHost closes only after the written bytes have gone out, so the answer
            // is not cut off.
            socket->disconnectFromHost();
        });
    }

    Handler m_handler;
    QThread m_thread;
    QObject m_context;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    // Mutable so that the const requests() can lock it.
    mutable QMutex m_mutex;
    QList<Request> m_requests;
};

} // namespace testutil
