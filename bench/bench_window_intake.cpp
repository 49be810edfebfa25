// Adds a folder of generated audio files through the main window (offscreen) and prints the time,
// the peak memory, and the longest stall of the window's event loop while the rows arrive.
//
//   bench_window_intake [--files N] [--keep DIR]
//
// Targets: no stall over 100 ms, under 250 MB for 10,000 rows. The files are short tagged FLAC
// files made once with ffmpeg and hard-linked under new names, so making 10,000 of them costs
// neither time nor disk.
#include "appenvironment.h"
#include "engine/entrylist.h"
#include "mainform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long peakRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long currentRssKb()
{
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

bool makeFiles(const QString& dir, int count)
{
    const QString seed = dir + "/seed.flac";
    QProcess p;
    p.start("ffmpeg",
        { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "flac", "-metadata",
            "title=Seed", "-metadata", "artist=Bench", seed });
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return false;
    QDir().mkpath(dir + "/library");
    for (int i = 0; i < count; ++i) {
        const QString name = QString("%1/library/%2 - track.flac").arg(dir).arg(i, 5, 10, QChar('0'));
        if (::link(QFile::encodeName(seed).constData(), QFile::encodeName(name).constData()) != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int files = 10000;
    QString keep;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--files")
            files = args[++i].toInt();
        else if (args[i] == "--keep")
            keep = args[++i];
    }

    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    if (!QFile::exists(dir + "/library") && !makeFiles(dir, files)) {
        std::fprintf(stderr, "bench_window_intake: cannot make the files (ffmpeg needed)\n");
        return 1;
    }
    QDir().mkpath(dir + "/data");

    const QString programFolder = QDir::cleanPath(QApplication::applicationDirPath() + "/../bin");
    TStartup startup = ReadBrandingAndFolders(programFolder, dir + "/data");
    CheckBackends(startup);
    if (!startup.Fatal.isEmpty()) {
        for (const QString& f : startup.Fatal)
            std::fprintf(stderr, "bench_window_intake: %s\n", qPrintable(f));
        return 1;
    }

    TMainForm window(startup.Env);
    window.show();
    QApplication::processEvents();
    const long rssBefore = currentRssKb();

    // A timer that should fire every 5 ms: the largest gap between two firings is the longest
    // time the event loop could not run.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    int ticks = 0;
    QTimer probe;
    probe.setInterval(5);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestStall = std::max(longestStall, sinceTick.elapsed());
        sinceTick.restart();
        ++ticks;
    });

    QElapsedTimer clock;
    bool started = false;
    QTimer::singleShot(100, [&] {
        probe.start();
        clock.start();
        started = true;
        window.AddFolder(dir + "/library");
    });
    while (!started || window.IsAdding() || window.EntryList()->Count() < files) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (started && !window.IsAdding() && clock.elapsed() > 600000)
            break;
    }
    const qint64 ms = clock.elapsed();
    // A few more rounds, so a stall at the very end is seen too.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    probe.stop();

    const int rows = window.EntryList()->Count();
    std::printf("window intake: %d files -> %d rows in %.2f s (%.0f rows/s)\n", files, rows, ms / 1000.0,
        ms > 0 ? rows * 1000.0 / ms : 0.0);
    std::printf("  memory: %.1f MB before adding, %.1f MB after, peak %.1f MB (target < 250 MB)\n",
        rssBefore / 1024.0, currentRssKb() / 1024.0, peakRssKb() / 1024.0);
    std::printf("  longest event-loop stall: %lld ms over %d ticks (target <= 100 ms)\n",
        static_cast<long long>(longestStall), ticks);
    window.close();
    return rows == files ? 0 : 1;
}
