/*
 * Drives the main window's tool windows one after another and saves a PNG of each. It selects the
 * first file-list row, fires named actions to open each window, looks the window up by object
 * name, captures it with save() and closes it again. waitUntil and settle keep the event loop
 * running so layout, loading and worker replies land before a grab. save prints a saved or FAILED
 * line and yields 1 per failure, and savePages and SaveToolWindowShots add these up. A window that
 * is not found is skipped without counting as a failure.
 */
#include "toolwindowshots.h"

#include "infoform.h"
#include "logform.h"
#include "mainform.h"
#include "tageditorform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPixmap>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <cstdio>
#include <functional>

namespace {

// Processes events until done() returns true or ms milliseconds have passed. Each processEvents
// call blocks for at most 50 ms waiting for events, so the timeout is checked at least that often.
// done is tested first, so a condition that already holds returns at once without pumping.
void waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// A condition that never holds turns waitUntil into a plain wait of ms milliseconds. Unlike a
// sleep, events are still processed during the wait, so repaints and queued signals arrive.
void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

int save(QWidget* w, const QString& path)
{
    // Gives pending layout and paint events 300 ms to run, so the grab shows the window as it was
    // just changed.
    settle(300);
    const bool ok = w->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok ? 0 : 1;
}

// An action missing from the window is ignored; the caller then finds no window and skips it.
void trigger(TMainForm& window, const char* action)
{
    if (auto* a = window.findChild<QAction*>(QString::fromLatin1(action)))
        a->trigger();
}

/// Saves every page of a window's page control as name-<caption>.png.
int savePages(QDialog* d, const char* pagesName, const QString& out, const QString& name)
{
    int failures = 0;
    auto* pages = d->findChild<QTabWidget*>(QString::fromLatin1(pagesName));
    // A null page control makes the loop run zero times, so zero failures are returned.
    for (int p = 0; pages && p < pages->count(); ++p) {
        pages->setCurrentIndex(p);
        // Only spaces are replaced before lowering. For example, name "info" with tab "Media Info"
        // gives "<out>/info-media-info.png".
        failures
            += save(d, QString("%1/%2-%3.png").arg(out, name, pages->tabText(p).replace(' ', '-').toLower()));
    }
    return failures;
}

} // namespace

int SaveToolWindowShots(TMainForm& window, const QString& out)
{
    int failures = 0;
    auto* view = window.findChild<QTreeView*>(QStringLiteral("FileList"));
    // Both the current index and the selection are set to row 0, so code reading either one sees
    // the first file.
    view->setCurrentIndex(view->model()->index(0, 0));
    view->selectionModel()->select(
        view->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // The tag editor with the in-place edit open on the title.
    trigger(window, "E3");
    if (auto* editor = window.findChild<TTagEditorForm*>(QStringLiteral("TagEditorForm"))) {
        // Opens the in-place edit over the first tag row for the picture; Cancel then closes
        // without applying anything.
        editor->EditRow(0);
        failures += save(editor, out + "/tag-editor.png");
        editor->CancelBtnClick();
    }

    // The custom and merge tag windows with their values switched on (and off again, so the
    // jobs that follow are not changed).
    for (const auto& [action, name, file] : { std::tuple { "E2", "TagForm", "custom-tags" },
             std::tuple { "E5", "MergeTagForm", "merge-tags" } }) {
        trigger(window, action);
        auto* d = window.findChild<QDialog*>(QString::fromLatin1(name));
        if (!d)
            continue;
        auto* use = d->findChild<QCheckBox*>(QStringLiteral("UseValuesBtn"));
        const bool was = use->isChecked();
        // setChecked emits toggled, which enables the value edits before the grab; restoring was
        // disables them again when it was unchecked.
        use->setChecked(true);
        failures += save(d, QString("%1/%2.png").arg(out, QString::fromLatin1(file)));
        use->setChecked(was);
        d->reject();
    }

    // The info form must already exist as a child before its action fires. If loading is still
    // running after 60 s, the pages are saved anyway.
    if (auto* info = window.findChild<TInfoForm*>(QStringLiteral("InfoForm"))) {
        trigger(window, "Info1");
        waitUntil([&] { return !info->IsLoading(); }, 60000);
        failures += savePages(info, "InfoPages", out, QStringLiteral("info"));
        info->reject();
    }

    if (auto* logs = window.findChild<TLogForm*>(QStringLiteral("LogForm"))) {
        trigger(window, "LogsOutput1");
        failures += savePages(logs, "LogPages", out, QStringLiteral("logs"));
        logs->reject();
    }

    trigger(window, "About1");
    if (auto* about = window.findChild<QDialog*>(QStringLiteral("AboutForm"))) {
        failures += save(about, out + "/about.png");
        about->reject();
    }
    trigger(window, "C1");
    if (auto* components = window.findChild<QDialog*>(QStringLiteral("ComponentsForm"))) {
        // The backends answer with their versions on a worker thread.
        settle(3000);
        failures += save(components, out + "/components.png");
        components->reject();
    }
    return failures;
}
