#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

/// The progress window of adding files ("Adding Files"): the name of the file being added and an
/// "Abort" button. Shown window-modal over the main window, so the main window takes no input
/// while a batch runs but keeps painting.
class TProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressForm(QWidget* parent);

    /// The file being added now (its name without folder).
    void SetCurrentFile(const QString& fileName);
    /// Shows a text without the abort button (the end-of-job logs: "Creating logs please wait...").
    void SetAbortEnabled(bool enabled);

signals:
    void abortRequested();

protected:
    void reject() override;

private:
    QLabel* m_current;
    QProgressBar* m_bar;
    QPushButton* m_abort;
};
