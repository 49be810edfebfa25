/*
 * Helpers for driving widgets from tests. waitFor pumps the event loop in short slices until a
 * condition holds, and waitForBox and answerBox build on it to find a visible message box and
 * press one of its buttons. testEnvironment puts every folder of a TAppEnvironment under the given
 * data folder and resolves the backends from the build's program folder.
 */
#include "guitestutil.h"

#include "testutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWidget>

namespace guitest {

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        // The time is checked before each pump, so a wait can run past ms by up to one 20 ms slice
        // of events.
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents alone leaves deleteLater requests pending; sending them here lets done()
        // see objects that were meant to be gone.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

TAppEnvironment testEnvironment(const QString& dataFolder)
{
    TAppEnvironment env;
    env.ProgramFolder = testutil::binDir();
    env.DataFolder = dataFolder;
    env.DocumentsFolder = dataFolder + "/Documents/";
    env.Title = "Ondrel";
    env.Branding.Name = "Ondrel";
    env.Backends = BackendPaths::resolve(env.ProgramFolder);
    return env;
}

QMessageBox* waitForBox(QWidget* parent, const QString& objectName, int ms)
{
    QMessageBox* found = nullptr;
    waitFor(
        [&] {
            // Children of parent are searched first, then top-level boxes; a box found both ways
            // appears twice, which is harmless because the first visible match wins.
            QList<QMessageBox*> boxes = parent ? parent->findChildren<QMessageBox*>() : QList<QMessageBox*>();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w))
                    boxes << b;
            for (QMessageBox* b : boxes)
                if (b->isVisible() && (objectName.isEmpty() || b->objectName() == objectName)) {
                    found = b;
                    return true;
                }
            return false;
        },
        ms);
    return found;
}

bool answerBox(QWidget* parent, QMessageBox::StandardButton button, const QString& objectName, int ms)
{
    QMessageBox* box = waitForBox(parent, objectName, ms);
    // False both when no box shows in time and when the box that shows has no such button.
    if (!box || !box->button(button))
        return false;
    box->button(button)->click();
    return true;
}

} // namespace guitest
