// Opens the trimmer on a long file through the main window (offscreen) and prints how long its
// waveform takes to read, the longest stall of the window's event loop meanwhile, and the time to
// draw the window and to move a slider once the whole waveform is in.
//
//   bench_window_trimmer [--minutes N] [--keep DIR]     (default 120 minutes)
//
// Target: no stall over 100 ms while a two-hour file is read; a redraw well under 100 ms.
#include "appenvironment.h"
#include "engine/entrylist.h"
#include "mainform.h"
#include "trimmerform.h"
#include "waveformview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int minutes = 120;
    QString keep;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--minutes")
            minutes = std::max(1, args[++i].toInt());
        else if (args[i] == "--keep")
            keep = args[++i];
    }
    QTemporaryDir tmp;
    const QString dir = keep.isEmpty() ? tmp.path() : keep;
    QDir().mkpath(dir);
    const QString file = QString("%1/long-%2min.mp3").arg(dir).arg(minutes);
    if (QFileInfo(file).size() == 0) {
        QElapsedTimer made;
        made.start();
        QProcess p;
        p.start("ffmpeg",
            { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                QString("sine=f=330:sample_rate=44100:d=%1").arg(minutes * 60), "-af", "tremolo=f=0.1:d=0.9",
                "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", file });
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            QFile::remove(file);
            std::fprintf(stderr, "bench_window_trimmer: ffmpeg could not make the file\n");
            return 1;
        }
        std::printf("made a %d-minute MP3 in %.1f s\n", minutes, made.elapsed() / 1000.0);
    }

    const QString programFolder = QDir::cleanPath(QApplication::applicationDirPath() + "/../bin");
    TStartup startup = ReadBrandingAndFolders(programFolder, dir + "/data");
    CheckBackends(startup);
    if (!startup.Fatal.isEmpty()) {
        std::fprintf(stderr, "bench_window_trimmer: %s\n", qPrintable(startup.Fatal.join("; ")));
        return 1;
    }
    startup.Env.PlayerOptions = QStringList { "ao=null" };
    TMainForm window(startup.Env);
    window.show();
    window.AddFiles({ file });
    QElapsedTimer wait;
    wait.start();
    while ((window.IsAdding() || window.EntryList()->Count() == 0) && wait.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (window.EntryList()->Count() != 1) {
        std::fprintf(stderr, "bench_window_trimmer: the file was not added\n");
        return 1;
    }
    auto* list = window.findChild<QTreeView*>("FileList");
    list->setCurrentIndex(list->model()->index(0, 0));

    // The longest gap between ticks of a 10 ms timer is the longest stall of the event loop.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(
        &ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });

    TTrimmerForm* trimmer = window.TrimmerForm();
    QElapsedTimer reading;
    reading.start();
    sinceTick.start();
    ticker.start();
    if (!trimmer->OpenFor(0)) {
        std::fprintf(stderr, "bench_window_trimmer: the trimmer did not open\n");
        return 1;
    }
    const qint64 openMs = reading.elapsed();
    auto* view = trimmer->findChild<TWaveformView*>("WaveformView");
    auto* start = trimmer->findChild<QSlider*>("StartBar");
    int moves = 0;
    while (!view->HasCompleteWaveform() && reading.elapsed() < 1800000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Use the window meanwhile: move the start and redraw.
        if (reading.elapsed() / 500 > moves) {
            ++moves;
            start->setValue(int(reading.elapsed() % (minutes * 60000LL)));
            view->repaint();
        }
    }
    ticker.stop();
    const qint64 readMs = reading.elapsed();

    QElapsedTimer paint;
    paint.start();
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        start->setValue(i * 1000);
        trimmer->repaint();
    }
    const double paintMs = double(paint.elapsed()) / rounds;

    std::printf("trimmer on a %d-minute file: opened in %lld ms, waveform read in %.1f s%s\n", minutes,
        openMs, readMs / 1000.0, view->HasCompleteWaveform() ? "" : " (NOT complete)");
    std::printf("longest event-loop stall while reading: %lld ms (target: under 100)\n", longestStall);
    std::printf("slider move and redraw with the whole waveform: %.1f ms\n", paintMs);
    trimmer->reject();
    return view->HasCompleteWaveform() ? 0 : 1;
}
