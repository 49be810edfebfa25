// One window per user and data folder: the first start listens, a later one hands its paths
// over through the socket, a stale socket is taken over, and the message form is checked.
#include "engine/singleinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs the event loop until done() or the time is up.
template <class Done> bool spinUntil(Done done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(SingleInstance, MessageForm)
{
    const QStringList paths
        = { "/music/a b.flac", QString::fromUtf8("/m\xC3\xBCsik/\"quoted\"\n.mp3"), "/x" };
    const QByteArray bytes = TSingleInstance::EncodeMessage(paths);
    bool complete = false;
    EXPECT_EQ(TSingleInstance::DecodeMessage(bytes, &complete), paths);
    EXPECT_TRUE(complete);

    // A message cut anywhere is incomplete but well-formed so far.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        const auto part = TSingleInstance::DecodeMessage(bytes.left(cut), &complete);
        ASSERT_TRUE(part) << cut;
        EXPECT_FALSE(complete) << cut;
    }
    // No paths at all: the window only comes to the front.
    EXPECT_EQ(TSingleInstance::DecodeMessage(TSingleInstance::EncodeMessage({}), &complete), QStringList());
    EXPECT_TRUE(complete);
    // Anything else is refused.
    EXPECT_FALSE(TSingleInstance::DecodeMessage("GET / HTTP/1.1\r\n"));
    EXPECT_FALSE(TSingleInstance::DecodeMessage(bytes + "more"));
}

TEST(SingleInstance, SocketDependsOnDataFolder)
{
    const QString a = TSingleInstance::SocketPathFor("/home/u/.local/share/Ondrel");
    EXPECT_EQ(a, TSingleInstance::SocketPathFor("/home/u/.local/share/Ondrel/"));
    EXPECT_NE(a, TSingleInstance::SocketPathFor("/tmp/test-data"));
    EXPECT_TRUE(QDir::isAbsolutePath(a));
    EXPECT_LT(a.toUtf8().size(), 100); // the limit of a local socket's path is 108 bytes
}

TEST(SingleInstance, SecondStartHandsOver)
{
    QTemporaryDir data;
    const QString socket = TSingleInstance::SocketPathFor(data.path());
    TSingleInstance first(socket);
    ASSERT_EQ(first.Claim(), TSingleInstance::Role::First);
    // The socket is the user's own.
    EXPECT_EQ(QFile::permissions(socket) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);

    QList<QStringList> received;
    QObject::connect(&first, &TSingleInstance::pathsReceived, [&](const QStringList& p) { received << p; });

    TSingleInstance second(socket);
    EXPECT_EQ(second.Claim(), TSingleInstance::Role::Second);

    // The hand-over waits for the first to answer, so it runs beside this thread's event loop.
    const QStringList paths = { data.filePath("one.flac"), data.filePath("two.mp3") };
    std::atomic<int> ok { -1 };
    std::thread sender([&] { ok = TSingleInstance::HandOver(socket, paths) ? 1 : 0; });
    ASSERT_TRUE(spinUntil([&] { return ok.load() >= 0; }));
    sender.join();
    EXPECT_EQ(ok.load(), 1);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0], paths);

    // A peer that sends something else is dropped without a word.
    QLocalSocket stranger;
    stranger.connectToServer(socket);
    ASSERT_TRUE(stranger.waitForConnected(2000));
    stranger.write("hello\n");
    stranger.flush();
    EXPECT_TRUE(spinUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }, 5000));
    EXPECT_EQ(received.size(), 1);
}

TEST(SingleInstance, StaleSocketIsTakenOver)
{
    QTemporaryDir data;
    const QString socket = TSingleInstance::SocketPathFor(data.path());
    // A socket file that nobody listens on, as a program that crashed leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(socket);
    std::memcpy(addr.sun_path, name.constData(), std::size_t(name.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(socket));

    TSingleInstance first(socket);
    EXPECT_EQ(first.Claim(), TSingleInstance::Role::First);
    EXPECT_FALSE(TSingleInstance::HandOver(data.filePath("nobody.socket"), { "/x" }, 500));
}
