#pragma once

#include "core/logpages.h"

#include <QDialog>
#include <array>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

/// The log window ("Logs/Outputs"): one page per log of the data folder, with Save, Clear,
/// Clear All, Reload All and the diagnostic bundle "logs.zip". Modeless: the main window stays
/// usable while it is open. Its pages hold what was read when it was last shown or reloaded.
class TLogForm : public QDialog {
    Q_OBJECT
public:
    /// title: the application title, which names the main log in the bundle.
    TLogForm(QString dataFolder, QString title, QWidget* parent);

    /// Shows the window, reading every page; a window already shown only comes to the front.
    void ShowLogs();
    /// Reads every page from its file ("Reload All").
    void ReLoadBtnClick();
    /// The bundle's folder; empty (the default) means the desktop folder, or the home folder
    /// when there is no desktop folder.
    void SetBundleFolder(const QString& folder) { m_bundleFolder = folder; }
    /// Builds "logs.zip" from the pages as they are shown and says how it went in a message box.
    void CreateLogBtnClick();
    /// Writes the page shown to a text file (UTF-8 with a byte order mark); nothing while the
    /// "Main" page is empty.
    bool SavePage(const QString& path);
    void SaveBtnClick();
    void ClearBtnClick();
    void ClearAllBtnClick();

    [[nodiscard]] QString PageText(LogPage page) const;

protected:
    void done(int result) override;

private:
    void EncodersListChange();
    void LoadPage(LogPage page);
    [[nodiscard]] int SelectedEncoder() const;
    [[nodiscard]] LogPage CurrentPage() const;
    void ShowBox(const char* name, bool error, const QString& title, const QString& text);

    QString m_dataFolder;
    QString m_title;
    QString m_bundleFolder;
    QTabWidget* m_pages;
    QComboBox* m_encodersList;
    std::array<QPlainTextEdit*, kLogPageCount> m_texts {};
};
