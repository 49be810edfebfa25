#pragma once

#include "core/fileentry.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TEntryList;

/// The tag editor ("Tag Editor"): the 18 tag rows of one list entry, edited in place and applied
/// to the entry's tag record, never to its source file. It is shown window-modal over the main
/// window and stays open after Apply; Save applies and closes, Cancel closes.
class TTagEditorForm : public QDialog {
    Q_OBJECT
public:
    TTagEditorForm(TEntryList* list, QWidget* parent);

    /// Fills the rows from the entry of a list row and shows the window; false (nothing shown) for
    /// a row outside the list.
    bool OpenFor(int row);
    /// The list row being edited (EditedEntry); -1 while closed.
    [[nodiscard]] int EditedEntry() const { return m_editedEntry; }
    /// The 18 values as the rows show them.
    [[nodiscard]] QStringList RowValues() const;

    /// Opens the in-place edit over a row's value (a click on the row does the same).
    void EditRow(int row);

    /// Writes the rows into the entry; false when the list no longer holds the entry.
    bool ApplyBtnClick();
    void SaveBtnClick();
    void CancelBtnClick();

signals:
    void closed();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TagListClick();
    void PlaceEdit();
    void CommitEdit();
    void HideEdit();
    void SetRowValue(int row, const QString& value);

    TEntryList* m_list;
    QTableWidget* m_tagList;
    QLineEdit* m_edit;
    QLabel* m_note;
    QPushButton* m_cancelBtn;
    QPushButton* m_applyBtn;
    QPushButton* m_saveBtn;
    int m_editedEntry = -1;
    int m_editRow = -1; ///< the row the in-place edit belongs to
    TFileEntry m_expected; ///< the entry as the editor last read or wrote it
};
