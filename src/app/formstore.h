#pragma once

#include <QObject>
#include <QString>

class QWidget;

/// Window positions in "pos.ini" in the data folder: section "FormStore", one key per window,
/// named by the window's object name, holding its saved geometry. A window's position is written
/// when it hides and when the program ends, and read back before it is first shown.
class TFormStore : public QObject {
    Q_OBJECT
public:
    explicit TFormStore(QString dataFolder, QObject* parent = nullptr);

    /// The file's path ("pos.ini" in the data folder).
    [[nodiscard]] QString Path() const { return m_path; }

    /// Puts a window where it was last; false when nothing usable is stored for it.
    bool Restore(QWidget* window) const;
    /// Writes a window's position now.
    void Save(QWidget* window) const;
    /// Restores a window now and saves it whenever it hides from now on.
    void Track(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_path;
};
