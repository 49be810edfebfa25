#pragma once

#include "appenvironment.h"
#include "engine/jobui.h"

#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <ostream>

class QWidget;

/// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join("|").toStdString() << ']';
}

namespace guitest {

/// Runs the event loop until done() holds or ms have passed; returns done().
bool waitFor(const std::function<bool()>& done, int ms = 30000);

/// The environment of a window under test: the build's program folder, the real backends, and
/// a data folder of the test's own (so tests never share settings, logs or a socket).
TAppEnvironment testEnvironment(const QString& dataFolder);

/// The first visible message box (a child of parent, or any top-level one) with that object
/// name, or any name when objectName is empty; null when none shows within ms.
QMessageBox* waitForBox(QWidget* parent, const QString& objectName = {}, int ms = 10000);
/// Waits for a box and presses one of its buttons; false when no box came.
bool answerBox(
    QWidget* parent, QMessageBox::StandardButton button, const QString& objectName = {}, int ms = 10000);

/// Post-encode actions that only record what was asked.
class RecordingActions : public IPostEncodeActions {
public:
    void saveMainWindowState() override { Calls << "save"; }
    void closeApplication() override { Calls << "close"; }
    void openFolder(const QString& folder) override { Calls << "open:" + folder; }
    void shutdown() override { Calls << "shutdown"; }
    void restart() override { Calls << "restart"; }
    void logOff() override { Calls << "logoff"; }
    QStringList Calls;
};

} // namespace guitest
