/*
 * Builds the "Tags not carried" dialog from a list of TagLoss records. The dialog shows an intro
 * sentence worded for one file or several, and a non-selectable two-column list of file names with
 * their comma-joined lost fields, each row's tooltip holding the full path. It ends with the
 * "Don't show again" box and Continue and Cancel, mapped to accept and reject. DontShowAgain only
 * reads the box.
 */
#include "taglossform.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TTagLossForm::TTagLossForm(const QList<TagLoss>& losses, QWidget* parent)
    : QDialog(parent)
    , m_list(new QTreeWidget(this))
    , m_dontShow(new QCheckBox(QStringLiteral("Don't show again"), this))
{
    setObjectName(QStringLiteral("TagLossForm"));
    setWindowTitle(QStringLiteral("Tags not carried"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);

    // Only exactly one record takes the singular sentence. For example, 3 records give "The
    // outputs of 3 files will not carry...", and an empty list also takes the plural wording, with
    // 0.
    const QString intro = losses.size() == 1
        ? QStringLiteral("The output of 1 file will not carry these tags of its source:")
        : QStringLiteral("The outputs of %1 files will not carry these tags of their sources:")
              .arg(losses.size());
    auto* label = new QLabel(intro, this);
    label->setObjectName(QStringLiteral("TagLossLabel"));
    label->setWordWrap(true);
    layout->addWidget(label);

    m_list->setObjectName(QStringLiteral("TagLossList"));
    m_list->setHeaderLabels({ QStringLiteral("File"), QStringLiteral("Not carried") });
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    QList<QTreeWidgetItem*> rows;
    // Rows are built first and added in one call, so the tree is updated once rather than per row.
    rows.reserve(losses.size());
    for (const TagLoss& l : losses) {
        auto* row = new QTreeWidgetItem(
            { QFileInfo(l.SourcePath).fileName(), l.Fields.join(QStringLiteral(", ")) });
        row->setToolTip(0, l.SourcePath);
        rows << row;
    }
    m_list->addTopLevelItems(rows);
    // The file-name column sizes itself to its longest name; the field list takes the remaining
    // width.
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(m_list);

    m_dontShow->setObjectName(QStringLiteral("DontShowAgainBtn"));
    layout->addWidget(m_dontShow);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* go = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("ContinueBtn"));
    // As the default button, Continue is the one that Return clicks.
    go->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 360);
}

bool TTagLossForm::DontShowAgain() const { return m_dontShow->isChecked(); }
