/*
 * Implements the tag editor dialog: a two-column table of tag captions and values. Each value cell
 * keeps the full text under kValueRole and displays a shortened one-line copy. OpenFor copies a
 * list entry into m_expected and fills the rows. A click or EditRow lays one shared QLineEdit over
 * a value cell; CommitEdit writes it back, while HideEdit drops it. ApplyBtnClick writes the
 * merged tags only while the list row still equals m_expected, and done() empties every row so the
 * next opening starts clean.
 */
#include "tageditorform.h"

#include "core/tageditfields.h"
#include "engine/entrylist.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValidator>
#include <limits>

namespace {

// The full value lives under this role, apart from the display text, so cutting the display never
// loses data; RowValues and EditRow read from it.
constexpr int kValueRole = Qt::UserRole + 1;

/// Digits may be typed and anything removed; no other character may be added to what the row
/// held when the edit opened.
class TDigitsValidator : public QValidator {
public:
    // Never answers Intermediate, so a keystroke that would give a string AcceptsDigitsEdit
    // rejects is refused outright rather than held for later.
    TDigitsValidator(QString original, QObject* parent)
        : QValidator(parent)
        , m_original(std::move(original))
    {
    }
    State validate(QString& input, int&) const override
    {
        return AcceptsDigitsEdit(m_original, input) ? Acceptable : Invalid;
    }

private:
    QString m_original;
};

} // namespace

TTagEditorForm::TTagEditorForm(TEntryList* list, QWidget* parent)
    : QDialog(parent)
    , m_list(list)
{
    setObjectName(QStringLiteral("TagEditorForm"));
    setWindowTitle(QStringLiteral("Tag Editor"));
    // Blocks input to the parent window only, which is what ApplyBtnClick relies on to keep the
    // list row unchanged.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);

    m_note = new QLabel(
        QStringLiteral("Source file won't be edited, values here will be applied to output file."), this);
    m_note->setObjectName(QStringLiteral("NoteLabel"));
    m_note->setWordWrap(true);
    layout->addWidget(m_note);

    const QStringList captions = TagEditorCaptions();
    m_tagList = new QTableWidget(int(captions.size()), 2, this);
    m_tagList->setObjectName(QStringLiteral("TagList"));
    m_tagList->setHorizontalHeaderLabels({ QStringLiteral("Tag Field"), QStringLiteral("Tag Value") });
    m_tagList->verticalHeader()->hide();
    // Rows as high as the edit that opens over them.
    const int rowHeight = QLineEdit().sizeHint().height();
    m_tagList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tagList->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_tagList->setShowGrid(true);
    m_tagList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tagList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The table's own editors are off; values change only through m_edit.
    m_tagList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tagList->setWordWrap(false);
    m_tagList->setTextElideMode(Qt::ElideRight);
    m_tagList->horizontalHeader()->setStretchLastSection(true);
    m_tagList->horizontalHeader()->setSectionsClickable(false);
    // The caption column is at least 100 px, widened to the widest caption plus 16 px. For
    // example, a widest caption of 130 px gives 146 px.
    int captionWidth = 100;
    for (const QString& c : captions)
        captionWidth = std::max(captionWidth, m_tagList->fontMetrics().horizontalAdvance(c) + 16);
    m_tagList->setColumnWidth(0, captionWidth);
    for (int r = 0; r < captions.size(); ++r) {
        auto* caption = new QTableWidgetItem(captions[r]);
        m_tagList->setItem(r, 0, caption);
        m_tagList->setItem(r, 1, new QTableWidgetItem);
    }
    layout->addWidget(m_tagList, 1);

    // The in-place edit lies over the value cell of the row it edits.
    m_edit = new QLineEdit(m_tagList->viewport());
    m_edit->setObjectName(QStringLiteral("TagEditEdit"));
    // Lifts QLineEdit's default 32767-character limit, so a long value is not cut when it is
    // loaded into the edit.
    m_edit->setMaxLength(std::numeric_limits<int>::max());
    m_edit->hide();
    // Lets this dialog catch Return, Escape and focus loss on the edit, in eventFilter.
    m_edit->installEventFilter(this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // With autoDefault off, no button becomes the default when it gains focus, so Return in
        // the table never clicks Cancel, Apply or Save.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    m_cancelBtn = button("CancelBtn", QStringLiteral("Cancel"));
    m_applyBtn = button("ApplyBtn", QStringLiteral("Apply"));
    m_saveBtn = button("SaveBtn", QStringLiteral("Save"));
    layout->addLayout(buttons);

    // Mouse clicks and keyboard activation both open the edit on the selected row.
    connect(m_tagList, &QTableWidget::cellClicked, this, [this] { TagListClick(); });
    connect(m_tagList, &QTableWidget::cellActivated, this, [this] { TagListClick(); });
    // Scrolling and column resizing move the value cell, so the edit is placed again over it.
    connect(m_tagList->verticalScrollBar(), &QScrollBar::valueChanged, this, &TTagEditorForm::PlaceEdit);
    connect(m_tagList->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TTagEditorForm::PlaceEdit);
    connect(m_tagList->horizontalHeader(), &QHeaderView::sectionResized, this, &TTagEditorForm::PlaceEdit);
    connect(m_cancelBtn, &QPushButton::clicked, this, &TTagEditorForm::CancelBtnClick);
    connect(m_applyBtn, &QPushButton::clicked, this, &TTagEditorForm::ApplyBtnClick);
    connect(m_saveBtn, &QPushButton::clicked, this, &TTagEditorForm::SaveBtnClick);
    // Tall enough to show all 18 rows.
    const int tableHeight = m_tagList->horizontalHeader()->sizeHint().height()
        + rowHeight * int(captions.size()) + 2 * m_tagList->frameWidth();
    // The window height is the layout's hint with the table's own hint swapped for tableHeight, so
    // the table shows every row without a scroll bar. The width is fixed at 520.
    resize(520, layout->sizeHint().height() - m_tagList->sizeHint().height() + tableHeight);
}

bool TTagEditorForm::OpenFor(int row)
{
    if (!m_list->IsValidRow(row))
        return false;
    // Any open edit is dropped before the rows are refilled, so stale typed text cannot be
    // committed into the new entry.
    HideEdit();
    m_expected = m_list->Entry(row);
    const QStringList values = TagEditorValues(m_expected.Tags);
    for (int r = 0; r < values.size(); ++r)
        SetRowValue(r, values[r]);
    m_editedEntry = row;
    // Clears the previous session's selection, so no row is shown selected until it is clicked.
    m_tagList->clearSelection();
    m_tagList->scrollToTop();
    show();
    raise();
    activateWindow();
    return true;
}

QStringList TTagEditorForm::RowValues() const
{
    QStringList values;
    for (int r = 0; r < m_tagList->rowCount(); ++r)
        values << m_tagList->item(r, 1)->data(kValueRole).toString();
    return values;
}

void TTagEditorForm::SetRowValue(int row, const QString& value)
{
    QTableWidgetItem* item = m_tagList->item(row, 1);
    item->setData(kValueRole, value);
    // Shown on one line; a very long value is cut for the display only.
    item->setText(SingleLineDisplay(value.left(4096)));
}

void TTagEditorForm::TagListClick()
{
    // Single row selection means the selected items all belong to one row, so the first item's row
    // is the row to edit.
    const QList<QTableWidgetItem*> selected = m_tagList->selectedItems();
    if (selected.isEmpty()) {
        HideEdit();
        return;
    }
    EditRow(selected.first()->row());
}

void TTagEditorForm::EditRow(int row)
{
    if (row < 0 || row >= m_tagList->rowCount())
        return;
    // A value being typed in another row is written first.
    if (m_edit->isVisible() && m_editRow != row)
        CommitEdit();
    m_tagList->selectRow(row);
    m_editRow = row;
    const QString value = m_tagList->item(row, 1)->data(kValueRole).toString();
    // The old validator is detached before it is deleted, so the edit never holds a dangling
    // pointer. It is also removed before setText, so the new row's text is not checked against the
    // previous row's rule.
    const QValidator* old = m_edit->validator();
    m_edit->setValidator(nullptr);
    delete old;
    m_edit->setText(value);
    // The validator is installed after setText, so the row's current value is never rejected even
    // if it holds non-digits.
    if (IsDigitsOnlyCaption(m_tagList->item(row, 0)->text()))
        m_edit->setValidator(new TDigitsValidator(value, m_edit));
    PlaceEdit();
    m_edit->show();
    m_edit->raise();
    m_edit->setFocus();
}

void TTagEditorForm::PlaceEdit()
{
    // m_editRow is -1 when no edit is open, so scroll and resize signals arriving then change
    // nothing.
    if (m_editRow < 0)
        return;
    const QRect cell = m_tagList->visualRect(m_tagList->model()->index(m_editRow, 1));
    m_edit->setGeometry(cell);
}

void TTagEditorForm::CommitEdit()
{
    // After a commit the edit is hidden. The FocusOut that hiding a focused edit raises therefore
    // finds it invisible and does not write a second time.
    if (!m_edit->isVisible() || m_editRow < 0)
        return;
    SetRowValue(m_editRow, m_edit->text());
    HideEdit();
}

void TTagEditorForm::HideEdit()
{
    m_edit->hide();
    m_editRow = -1;
}

bool TTagEditorForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                CommitEdit();
                m_tagList->setFocus();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // Escape drops what was typed; the row keeps the value it had before the edit
                // opened.
                HideEdit();
                m_tagList->setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Clicking Apply, Save or another row commits what was typed.
            CommitEdit();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TTagEditorForm::keyPressEvent(QKeyEvent* event)
{
    // The editor has no Escape shortcut of its own: only its buttons and the title bar close it.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape; accepting the event here stops
        // that.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TTagEditorForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The cell moves when the window is resized, so the edit follows it.
    PlaceEdit();
}

bool TTagEditorForm::ApplyBtnClick()
{
    // Commits first, so a value still being typed is included in RowValues.
    CommitEdit();
    const int row = m_editedEntry;
    // The main window is blocked while the editor is open, so the row still holds the entry it
    // was opened for; should it not, nothing is written into another file's record.
    if (!m_list->IsValidRow(row) || !(m_list->Entry(row) == m_expected)) {
        // Opened without blocking and deleted when closed. The editor stays open with its rows
        // intact.
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"),
            QStringLiteral(
                "The file list has changed since the editor was opened; the tags were not applied."),
            QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("ListChangedError"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    }
    TFileEntry entry = m_expected;
    entry.Tags = ApplyTagEditorValues(entry.Tags, RowValues());
    m_list->SetEntry(row, entry);
    // m_expected now matches what the list holds, so a second Apply compares against the entry as
    // just written.
    m_expected = entry;
    return true;
}

void TTagEditorForm::SaveBtnClick()
{
    // Closes only when the apply succeeded. After the list-changed error, the window stays open
    // under the message.
    if (ApplyBtnClick())
        close();
}

void TTagEditorForm::CancelBtnClick() { close(); }

// Reached by Cancel, Save and the title bar alike through QDialog's close and reject path. It
// empties the edit and every row and resets EditedEntry to -1, then emits closed after the dialog
// is hidden.
void TTagEditorForm::done(int result)
{
    HideEdit();
    m_edit->clear();
    for (int r = 0; r < m_tagList->rowCount(); ++r)
        SetRowValue(r, QString());
    m_editedEntry = -1;
    QDialog::done(result);
    emit closed();
}
