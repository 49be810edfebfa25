/*
 * Saves and restores window geometry in the data folder's pos.ini, one key per window object name
 * in a single section. Track restores a window at once and installs this object as its event
 * filter. From then on, each hide of a window that is not minimized saves its geometry. Save and
 * Restore key on the object name, so windows without one are skipped. Each call reads or updates
 * the file afresh, and no copy is kept in memory.
 */
#include "formstore.h"

#include "core/inistore.h"

#include <QDir>
#include <QEvent>
#include <QWidget>

namespace {
const QString kSection = QStringLiteral("FormStore");
}

TFormStore::TFormStore(QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_path(QDir(dataFolder).filePath(QStringLiteral("pos.ini")))
{
}

bool TFormStore::Restore(QWidget* window) const
{
    if (!window || window->objectName().isEmpty())
        return false;
    // The file is read again on each restore, so geometry written by an earlier Save is seen.
    const IniDocument ini = IniFile(m_path).read();
    const QString text = ini.readString(kSection, window->objectName(), QString());
    if (text.isEmpty())
        return false;
    const QByteArray geometry = QByteArray::fromBase64(text.toLatin1());
    // A value that does not decode, or geometry Qt refuses, counts as nothing stored, and the
    // window keeps its default place.
    return !geometry.isEmpty() && window->restoreGeometry(geometry);
}

void TFormStore::Save(QWidget* window) const
{
    if (!window || window->objectName().isEmpty())
        return;
    // Geometry bytes are kept as Base64 text so they fit an ini value. Restore undoes this.
    const QString value = QString::fromLatin1(window->saveGeometry().toBase64());
    const QString key = window->objectName();
    // A position that cannot be written is not worth a message: the window opens at its default.
    [[maybe_unused]] const IniFileError e
        = IniFile(m_path).update([&](IniDocument& ini) { ini.writeString(kSection, key, value); });
}

void TFormStore::Track(QWidget* window)
{
    Restore(window);
    // The event filter is installed only after the restore, so positioning the window cannot
    // trigger a save of the old place.
    window->installEventFilter(this);
}

bool TFormStore::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        auto* w = qobject_cast<QWidget*>(watched);
        // A minimized window's hide leaves the stored position as it was, and child widgets hiding
        // are ignored.
        if (w && w->isWindow() && !w->isMinimized())
            Save(w);
    }
    // The event is passed on, never consumed.
    return QObject::eventFilter(watched, event);
}
