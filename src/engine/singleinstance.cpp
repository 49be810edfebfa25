/*
 * Keeps one running program per socket path, and passes the paths of any later start to it. Claim
 * first probes the socket: if something answers, the caller is Second and sends its paths with
 * HandOver; otherwise a leftover socket file is removed and this object listens. Each accepted
 * connection is checked for the same user id, then its bytes gather in a per-socket property until
 * DecodeMessage sees the end mark; the server then answers with kReply and emits pathsReceived. A
 * message is kMagic, each path as UTF-8 followed by a NUL, then one more NUL.
 */
#include "engine/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// DecodeMessage compares only the part of this header that has arrived, so a header split across
// reads waits for more bytes instead of failing.
const QByteArray kMagic = QByteArrayLiteral("ONDREL-HANDOVER 1\n");
// HandOver reports success only when the answer starts with these bytes.
const QByteArray kReply = QByteArrayLiteral("OK\n");

// True when the process at the other end of a connected socket runs as our user.
bool peerIsSameUser(qintptr descriptor)
{
    // SO_PEERCRED is Linux-specific and gives the credentials the peer had when it connected; if
    // getsockopt fails, the peer is treated as another user.
    ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

// The constructor neither probes nor listens; nothing happens until Claim.
TSingleInstance::TSingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

TSingleInstance::~TSingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

// Trailing slashes and "." parts are removed before hashing, so "data/" and "data" give the same
// socket. A relative folder is resolved against the current working folder. The name keeps 16 hex
// digits, the first 8 bytes of SHA-256. The temporary-folder form adds the uid because that folder
// is shared between users.
QString TSingleInstance::SocketPathFor(const QString& dataFolder)
{
    const QString canonical = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder is used only if the variable is set, names an existing folder and is
    // absolute.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isAbsolute())
        return runtime + QStringLiteral("/ondrel-") + digest + QStringLiteral(".socket");
    return QDir::tempPath() + QStringLiteral("/ondrel-%1-%2.socket").arg(::getuid()).arg(digest);
}

bool TSingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket file to its owner; connections are still checked for the
    // peer's uid.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // On failure the error text is kept for ErrorText, and m_server goes back to null, so a null
    // server keeps meaning "not listening".
    if (!m_server->listen(m_socketPath)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::onNewConnection);
    return true;
}

TSingleInstance::Role TSingleInstance::Claim()
{
    // A repeated Claim after a successful one returns First without probing again.
    if (m_server)
        return Role::First;
    // Listening would replace the socket of a running program (the socket is made elsewhere and
    // renamed into place), so ask first whether someone answers there.
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    // An instance that does not accept within 2 seconds counts as gone, and its socket is replaced
    // below.
    if (probe.waitForConnected(2000)) {
        probe.disconnectFromServer();
        return Role::Second;
    }
    // Nobody answers: what is there is the socket of a program that ended.
    QLocalServer::removeServer(m_socketPath);
    return listen() ? Role::First : Role::Failed;
}

void TSingleInstance::onNewConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the loop drains them all.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Bytes may arrive before readyRead is connected; reading them now keeps them from waiting
        // until more data comes.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void TSingleInstance::onReadyRead(QLocalSocket* socket)
{
    // The unfinished message of each connection lives in its "handover" property between reads.
    QByteArray buffer = socket->property("handover").toByteArray();
    buffer += socket->readAll();
    // The size is checked before decoding, so any buffer over kMaxMessageSize bytes is dropped,
    // even if it is well-formed.
    if (buffer.size() > kMaxMessageSize) {
        socket->abort();
        return;
    }
    bool complete = false;
    const std::optional<QStringList> paths = DecodeMessage(buffer, &complete);
    // nullopt means a wrong header or bytes after the end mark; that connection is closed.
    if (!paths) {
        socket->abort();
        return;
    }
    // The whole buffer is kept and decoded again from the start when more bytes arrive.
    if (!complete) {
        socket->setProperty("handover", buffer);
        return;
    }
    // Clearing the property lets a further message on the same connection start from an empty
    // buffer.
    socket->setProperty("handover", QVariant());
    socket->write(kReply);
    socket->flush();
    emit pathsReceived(*paths);
}

// A path that is empty or contains a NUL is skipped: the first would read as the end mark, the
// second would split. {"/a","","/b"} gives the header, "/a" NUL, "/b" NUL, NUL.
QByteArray TSingleInstance::EncodeMessage(const QStringList& paths)
{
    QByteArray out = kMagic;
    for (const QString& p : paths) {
        if (p.isEmpty() || p.contains(QChar(0)))
            continue;
        out += p.toUtf8();
        out += '\0';
    }
    out += '\0';
    return out;
}

// An unfinished message still returns the paths read so far, with *complete left false. *complete
// becomes true only when the empty field is the last byte.
std::optional<QStringList> TSingleInstance::DecodeMessage(const QByteArray& bytes, bool* complete)
{
    if (complete)
        *complete = false;
    // A buffer shorter than the header only has to match the header's start. The loop then does
    // not run, and an empty list comes back as unfinished.
    const qsizetype head = std::min(bytes.size(), kMagic.size());
    if (bytes.left(head) != kMagic.left(head))
        return std::nullopt;
    QStringList paths;
    qsizetype pos = kMagic.size();
    while (pos < bytes.size()) {
        const qsizetype end = bytes.indexOf('\0', pos);
        if (end < 0)
            return paths; // a path still on its way
        // An empty field, two NULs in a row, is the end mark.
        if (end == pos) {
            if (end + 1 != bytes.size())
                return std::nullopt; // bytes after the end mark
            if (complete)
                *complete = true;
            return paths;
        }
        const QByteArray raw = bytes.mid(pos, end - pos);
        // Linux file names are bytes; ours are handed over as UTF-8 by the sender.
        paths << QString::fromUtf8(raw);
        pos = end + 1;
    }
    // The buffer ended just after a path's NUL, so more may follow.
    return paths;
}

bool TSingleInstance::HandOver(const QString& socketPath, const QStringList& paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(EncodeMessage(paths));
    // One clock covers both writing and waiting for the answer, so together they take about
    // timeoutMs after connecting. For example, with 5000 and a write that took 1200 ms, the answer
    // waits at most 3800 ms. max(1, …) keeps each wait positive, because a wait of -1 would never
    // time out.
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            return false;
    }
    QByteArray reply;
    // The answer may arrive in pieces, so reading goes on until there are enough bytes or the time
    // is up.
    while (reply.size() < kReply.size() && clock.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            break;
        reply += socket.readAll();
    }
    socket.disconnectFromServer();
    return reply.startsWith(kReply);
}
