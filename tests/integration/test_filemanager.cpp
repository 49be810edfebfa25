// "Open Directory" on a private session bus with a stand-in file manager: the file's URI reaches
// ShowItems, and nothing is asked for a folder that does not exist.
#include "engine/filemanager.h"
#include "testutil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Answers only ShowItems calls made to the object path it is registered at, keeping the URIs
// passed and replying so the caller gets an answer; it gives no introspection data.
class FakeFileManager : public QDBusVirtualObject {
public:
    // URIs from every ShowItems call in arrival order, so the final size shows how many calls
    // reached the bus.
    QStringList shown;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves any other member unhandled by this object.
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        // Only the first argument, the list of item URIs, is kept; value(0) gives an empty list
        // when it is missing.
        shown += message.arguments().value(0).toStringList();
        // The reply ends the caller's wait, so a blocking call returns without running into its
        // timeout.
        connection.send(message.createReply());
        return true;
    }
};

} // namespace

TEST(FileManager, ShowsTheFileInItsFolder)
{
    if (!testutil::haveProgram("dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon not installed";
    QProcess daemon;
    // --print-address=1 writes the new bus address as one line on standard output, read below;
    // --nofork keeps the daemon a child process that kill() can end.
    daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address=1" });
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QByteArray address = daemon.readLine().trimmed();
    // Set before sessionBus() is first used, so the test talks only to this private daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    FakeFileManager manager;
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
        ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/FileManager1", &manager));

        QTemporaryDir tmp;
        // Spaces, quotes and '#' in the name make the sent URI depend on percent-encoding, since a
        // bare '#' would start a fragment.
        const QString file = tmp.path() + "/a \"b\" #c.flac";
        ASSERT_TRUE(testutil::writeFile(file, "x"));
        EXPECT_TRUE(OpenContainingFolder(file));
        EXPECT_EQ(manager.shown, QStringList { QUrl::fromLocalFile(file).toString() });

        // A file in a missing folder and an empty path both give false, and shown keeps its single
        // URI, so neither reached the bus.
        EXPECT_FALSE(OpenContainingFolder(tmp.path() + "/gone/x.flac"));
        EXPECT_FALSE(OpenContainingFolder(QString()));
        EXPECT_EQ(manager.shown.size(), 1);
        bus.unregisterObject("/org/freedesktop/FileManager1");
        bus.unregisterService("org.freedesktop.FileManager1");
    }
    // Drops the shared connection to the daemon that is killed next.
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
    daemon.kill();
    daemon.waitForFinished();
}
