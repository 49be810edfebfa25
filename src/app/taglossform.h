#pragma once

#include "engine/tagloss.h"

#include <QDialog>

class QCheckBox;
class QTreeWidget;

/// The tag-loss preview ("Tags not carried"): before a job, the files whose outputs will not carry
/// some of their source's tags or its picture, one row per file with the lost fields. Continue
/// (accept) starts the job, Cancel (reject) leaves it unstarted; "Don't show again" is read by the
/// caller whichever button closes the window. Shown window-modal with open(), never exec().
class TTagLossForm : public QDialog {
    Q_OBJECT
public:
    TTagLossForm(const QList<TagLoss>& losses, QWidget* parent);

    /// Whether "Don't show again" is checked.
    [[nodiscard]] bool DontShowAgain() const;

private:
    QTreeWidget* m_list;
    QCheckBox* m_dontShow;
};
