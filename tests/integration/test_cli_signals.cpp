// ondrel-cli convert under signals: SIGINT or SIGTERM at any moment (while the paths are admitted,
// while the job is planned, while it runs) ends it with 130, no process left and no partial
// output; SIGKILL takes the backends with it, and the next run removes what the killed one left.
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

QString cli() { return testutil::binDir() + "/ondrel-cli"; }

/// Whether a live process names `text` on its command line.
bool processNames(const QString& text)
{
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        QFile cmdline("/proc/" + pid + "/cmdline");
        if (pid.toLongLong() > 0 && pid.toLongLong() != QCoreApplication::applicationPid()
            && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text.toUtf8()))
            return true;
    }
    return false;
}

/// Files under dir whose names are temporary ones of the program ("{GUID}.ext").
QStringList temporaryOutputs(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().startsWith('{'))
            found << f;
    }
    return found;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

QStringList convertArgs(const QTemporaryDir& d, const QString& sources)
{
    return { "convert", "--data-dir", d.filePath("data"), "--codec", "lame", "--out", d.filePath("out"),
        "--set", "Settings.Temp=" + d.filePath("temp"), sources };
}

TEST(CliSignals, SignalAtAnyMomentEndsTheJobWith130)
{
    QTemporaryDir d;
    const QString sources = d.filePath("many");
    QDir().mkpath(sources);
    ASSERT_TRUE(testutil::makeTone(sources + "/t0.flac", 0.5, { "-c:a", "flac" }));
    for (int i = 1; i < 120; ++i)
        ASSERT_TRUE(QFile::copy(sources + "/t0.flac", QString("%1/t%2.flac").arg(sources).arg(i)));

    struct Moment {
        int signal;
        int afterMs;
    };
    for (const Moment m : { Moment { SIGINT, 0 }, Moment { SIGTERM, 700 }, Moment { SIGINT, 2000 },
             Moment { SIGTERM, 4000 } }) {
        SCOPED_TRACE(QString("signal %1 after %2 ms").arg(m.signal).arg(m.afterMs).toStdString());
        QDir(d.filePath("out")).removeRecursively();
        QProcess p;
        // The signals wait (blocked) until the command listens, so that "at any moment" includes
        // the moments before it could have heard them.
        p.setChildProcessModifier([] {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            sigaddset(&set, SIGTERM);
            sigprocmask(SIG_BLOCK, &set, nullptr);
        });
        p.start(cli(), convertArgs(d, sources));
        ASSERT_TRUE(p.waitForStarted());
        if (m.afterMs > 0)
            p.waitForFinished(m.afterMs);
        if (p.state() != QProcess::Running)
            FAIL() << "ended before the signal: " << p.readAllStandardError().toStdString();
        ::kill(pid_t(p.processId()), m.signal);
        ASSERT_TRUE(p.waitForFinished(90000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 130) << p.readAllStandardError().toStdString();
        // No backend left behind (a probe killed with the program may take a moment to go).
        EXPECT_TRUE(testutil::waitUntil([&] { return !processNames(sources); }, 10000));
        EXPECT_EQ(temporaryOutputs(d.filePath("out")), QStringList());
        EXPECT_EQ(entries(d.filePath("temp")), QStringList());
    }
}

TEST(CliSignals, KilledRunTakesItsBackendsAndTheNextRunCleansUp)
{
    QTemporaryDir d;
    const QString longDir = d.filePath("long");
    QDir().mkpath(longDir);
    const QString longSrc = longDir + "/long-source.flac";
    ASSERT_TRUE(testutil::makeTone(longSrc, 600.0, { "-c:a", "flac" }));
    const QString temp = d.filePath("temp");
    QProcess p;
    p.start(cli(), convertArgs(d, longDir));
    ASSERT_TRUE(p.waitForStarted());
    // The encoder runs once its output exists under its temporary name.
    ASSERT_TRUE(testutil::waitUntil([&] { return !temporaryOutputs(d.filePath("out")).isEmpty(); }, 120000));
    ASSERT_TRUE(processNames(longSrc) || processNames(temp));
    ::kill(pid_t(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(30000));
    // The backends die with the program.
    EXPECT_TRUE(
        testutil::waitUntil([&] { return !processNames(temp) && !processNames(d.filePath("out")); }, 10000));
    EXPECT_FALSE(temporaryOutputs(d.filePath("out")).isEmpty()); // the partial output is still there

    // The next run removes the killed run's job folder and its partial output.
    const QString small = d.filePath("small");
    QDir().mkpath(small);
    ASSERT_TRUE(testutil::makeTone(small + "/short.flac", 0.5, { "-c:a", "flac" }));
    const auto r = testutil::run(cli(), convertArgs(d, small));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(temporaryOutputs(d.filePath("out")), QStringList());
    EXPECT_EQ(entries(temp), QStringList());
}

} // namespace
