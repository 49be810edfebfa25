/*
 * Builds the release question as a dialog that deletes itself on close and opens it without
 * blocking. The answer reaches the caller only through the dialog's finished signal. OK and a
 * double-click give the list's current row; Cancel or closing the window gives -1.
 */
#include "releasechooser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

void OpenReleaseChooser(QWidget* parent, const QString& objectName, const QString& question,
    const QList<TMbRelease>& releases, std::function<void(int row)> chosen)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(QStringLiteral("Choose the release"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(question, dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("ReleaseList"));
    for (const TMbRelease& release : releases)
        list->addItem(MusicBrainzReleaseCaption(release));
    // Row 0 is preselected, so OK without a click picks the first release. With an empty releases
    // list the current row stays -1.
    list->setCurrentRow(0);
    list->setMinimumWidth(480);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    // The context object is parent, so once parent is destroyed the connection is gone and chosen
    // is never called.
    QObject::connect(dialog, &QDialog::finished, parent, [list, chosen = std::move(chosen)](int result) {
        chosen(result == QDialog::Accepted ? list->currentRow() : -1);
    });
    dialog->open();
}
