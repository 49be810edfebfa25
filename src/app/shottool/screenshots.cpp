// Takes the screenshots of scripts/screenshots.sh: the main window with the given files in its
// list, idle, during a running job and after it, at each size asked for.
//
//   ondrel-screenshots --out DIR --data-dir DIR [--size 1280x800]... [--settings-only]
//                      [--trim FILE] [--disc CUE] FILE...
//
// With the first size it also saves every page of the settings windows, the player playing the
// first file, the trimmer over the --trim file (or the first file), the update window (which
// reads the update address of settings.ini), the CD ripper page over the --disc image (its CDDB
// server and cover service are those of settings.ini), and after the job the tag, information,
// log, about and components windows.
//
// Runs on whatever display Qt is given (the script uses a virtual X server).
#include "appenvironment.h"
#include "codecsettingsform.h"
#include "core/codeclist.h"
#include "engine/entrylist.h"
#include "filtersform.h"
#include "mainform.h"
#include "ripform.h"
#include "settingsform.h"
#include "shottool/toolwindowshots.h"
#include "trimmerform.h"
#include "updaterform.h"
#include "waveformview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

namespace {

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool save(QWidget* w, const QString& path)
{
    const bool ok = w->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

/// Selects a row of the main window's list.
void selectRow(TMainForm& window, int row)
{
    auto* list = window.findChild<QTreeView*>(QStringLiteral("FileList"));
    list->setCurrentIndex(list->model()->index(row, 0));
    list->selectionModel()->select(
        list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

/// The main window playing a file, and the trimmer with a cut over a file's waveform.
bool playerAndTrimmerShots(
    TMainForm& window, const QString& playFile, const QString& trimFile, const QString& out)
{
    window.AddFiles({ playFile, trimFile });
    waitUntil([&] { return !window.IsAdding() && window.EntryList()->Count() > 0; }, 120000);
    bool ok = true;
    selectRow(window, 0);
    if (QAction* play = window.findChild<QAction*>(QStringLiteral("Play1"))) {
        play->trigger();
        wait(2500);
        ok = save(&window, QString("%1/main-playing.png").arg(out)) && ok;
        if (auto* stop = window.findChild<QToolButton*>(QStringLiteral("StopPlaybackBtn")))
            stop->click();
    }
    const int trimRow = window.EntryList()->Count() - 1;
    selectRow(window, trimRow);
    TTrimmerForm* trimmer = window.TrimmerForm();
    if (!trimmer->OpenFor(trimRow)) {
        std::fprintf(stderr, "ondrel-screenshots: the trimmer did not open\n");
        return false;
    }
    const qint64 length = trimmer->Range().Length();
    trimmer->findChild<QSlider*>(QStringLiteral("StartBar"))->setValue(int(length * 7 / 100));
    trimmer->findChild<QSlider*>(QStringLiteral("EndBar"))->setValue(int(length * 88 / 100));
    auto* view = trimmer->findChild<TWaveformView*>(QStringLiteral("WaveformView"));
    waitUntil([&] { return view->HasCompleteWaveform(); }, 60000);
    wait(300);
    ok = save(trimmer, QString("%1/trimmer.png").arg(out)) && ok;
    trimmer->reject();
    window.EntryList()->Clear();
    return ok;
}

/// The update window once the what's-new list is in (or the check came to nothing).
bool updateShot(TMainForm& window, const QString& out)
{
    TUpdaterForm* updater = window.UpdaterForm();
    updater->FormShow();
    auto* home = updater->findChild<QPushButton*>(QStringLiteral("HomeBtn"));
    waitUntil([&] { return home->isEnabled() || !updater->isVisible(); }, 20000);
    wait(300);
    const bool ok = updater->isVisible() && save(updater, QString("%1/update.png").arg(out));
    if (!ok)
        std::fprintf(stderr, "ondrel-screenshots: the update window found no newer release\n");
    updater->reject();
    return ok;
}

/// The CD ripper page with a disc image read, looked up, and its second track clicked.
bool ripPageShot(TMainForm& window, const QString& cue, const QString& out)
{
    auto* pages = window.findChild<QTabWidget*>(QStringLiteral("FunctionPages"));
    pages->setCurrentWidget(window.RipForm());
    window.RipForm()->OpenDiscImage(cue);
    waitUntil([&] { return !window.RipForm()->IsReading(); }, 60000);
    auto* tracks = window.RipForm()->findChild<QTreeWidget*>(QStringLiteral("TracksList"));
    if (tracks->topLevelItemCount() > 1)
        tracks->setCurrentItem(tracks->topLevelItem(1));
    wait(500);
    const bool ok = tracks->topLevelItemCount() > 0 && save(&window, QString("%1/rip-page.png").arg(out));
    if (!ok)
        std::fprintf(stderr, "ondrel-screenshots: the disc image was not read\n");
    pages->setCurrentIndex(0);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString out, dataDir, trimFile, disc;
    QList<QSize> sizes;
    QStringList files;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == "--data-dir" && i + 1 < args.size())
            dataDir = args[++i];
        else if (args[i] == "--trim" && i + 1 < args.size())
            trimFile = QDir::current().absoluteFilePath(args[++i]);
        else if (args[i] == "--disc" && i + 1 < args.size())
            disc = QDir::current().absoluteFilePath(args[++i]);
        else if (args[i] == "--size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split('x');
            if (wh.size() == 2)
                sizes << QSize(wh[0].toInt(), wh[1].toInt());
        } else
            files << QDir::current().absoluteFilePath(args[i]);
    }
    if (out.isEmpty() || dataDir.isEmpty() || files.isEmpty()) {
        std::fprintf(stderr, "Usage: ondrel-screenshots --out DIR --data-dir DIR [--size WxH]... FILE...\n");
        return 2;
    }
    if (sizes.isEmpty())
        sizes = { QSize(1280, 800), QSize(1920, 1080) };
    QDir().mkpath(out);

    const QString programFolder = QDir::cleanPath(QApplication::applicationDirPath() + "/../bin");
    TStartup startup = ReadBrandingAndFolders(programFolder, dataDir);
    CheckBackends(startup);
    for (const QString& f : startup.Fatal)
        std::fprintf(stderr, "ondrel-screenshots: %s\n", qPrintable(f));
    if (!startup.Fatal.isEmpty())
        return 1;
    // The player plays without a sound device.
    startup.Env.PlayerOptions = QStringList { QStringLiteral("ao=null") };

    int failures = 0;
    {
        // Every page of the three settings windows, as they open over the main window.
        TMainForm window(startup.Env);
        window.setGeometry(0, 0, sizes.first().width(), sizes.first().height());
        window.show();
        wait(500);
        TSettingsForm* settings = window.SettingsForm();
        auto* pages = settings->findChild<QTabWidget*>("SettingsPage");
        for (int p = 0; p < pages->count(); ++p) {
            settings->ShowPage(p);
            wait(300);
            failures += !save(settings,
                QString("%1/settings-%2-%3.png")
                    .arg(out)
                    .arg(p)
                    .arg(pages->tabText(p).replace("&&", "and").replace(' ', '-').toLower()));
            settings->reject();
        }
        TCodecSettingsForm* codec = window.CodecSettingsForm();
        for (const CodecListItem& item : codecListItems()) {
            codec->OpenFor(item.Item, item.Encoder);
            wait(300);
            failures += !save(codec,
                QString("%1/codec-%2-%3.png")
                    .arg(out)
                    .arg(item.Item, 2, 10, QChar('0'))
                    .arg(QString::fromLatin1(item.CustomKey)));
            codec->reject();
        }
        window.FiltersForm()->show();
        wait(300);
        failures += !save(window.FiltersForm(), QString("%1/filters.png").arg(out));
        window.FiltersForm()->reject();
        failures += !playerAndTrimmerShots(
            window, files.first(), trimFile.isEmpty() ? files.first() : trimFile, out);
        failures += !updateShot(window, out);
        if (!disc.isEmpty())
            failures += !ripPageShot(window, disc, out);
        window.close();
    }
    if (args.contains("--settings-only"))
        return failures == 0 ? 0 : 1;
    for (const QSize& size : sizes) {
        const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
        TMainForm window(startup.Env);
        window.setGeometry(0, 0, size.width(), size.height());
        window.show();
        waitUntil([&] { return window.isVisible(); }, 5000);
        window.AddFiles(files);
        waitUntil([&] { return !window.IsAdding() && window.EntryList()->Count() > 0; }, 120000);
        window.resize(size);
        wait(500);
        failures += !save(&window, QString("%1/main-idle-%2.png").arg(out, tag));

        auto* start = window.findChild<QToolButton*>("StartBtn");
        auto* stop = window.findChild<QToolButton*>("StopBtn");
        if (!start || !start->isEnabled()) {
            std::fprintf(stderr, "ondrel-screenshots: Start is not available\n");
            return 1;
        }
        start->click();
        if (waitUntil([&] { return stop->isEnabled(); }, 60000)) {
            // Long enough for the first commands to show their percentages.
            wait(4000);
            failures += !save(&window, QString("%1/main-running-%2.png").arg(out, tag));
            waitUntil([&] { return !stop->isEnabled(); }, 600000);
        } else {
            std::fprintf(stderr, "ondrel-screenshots: the job did not start\n");
            ++failures;
        }
        wait(800);
        failures += !save(&window, QString("%1/main-after-%2.png").arg(out, tag));
        if (size == sizes.first())
            failures += SaveToolWindowShots(window, out);
        window.close();
    }
    return failures == 0 ? 0 : 1;
}
