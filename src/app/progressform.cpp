#include "progressform.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TProgressForm::TProgressForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Adding Files"));
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* layout = new QVBoxLayout(this);
    m_current = new QLabel(this);
    m_current->setObjectName(QStringLiteral("CurrentFileLabel"));
    m_current->setTextFormat(Qt::PlainText);
    m_current->setMinimumWidth(m_current->fontMetrics().averageCharWidth() * 50);
    layout->addWidget(m_current);

    // The number of files of a batch is not known in advance (folders are searched as it goes).
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar"));
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_abort = new QPushButton(QStringLiteral("Abort"), this);
    m_abort->setObjectName(QStringLiteral("AbortBtn"));
    m_abort->setAutoDefault(false);
    buttons->addWidget(m_abort);
    layout->addLayout(buttons);
    connect(m_abort, &QPushButton::clicked, this, &TProgressForm::abortRequested);
}

void TProgressForm::SetCurrentFile(const QString& fileName)
{
    // Long names are cut in the middle so the label never widens the window.
    const int width = std::max(m_current->width(), m_current->minimumWidth());
    m_current->setText(m_current->fontMetrics().elidedText(fileName, Qt::ElideMiddle, width));
    m_current->setToolTip(fileName);
}

void TProgressForm::SetAbortEnabled(bool enabled) { m_abort->setEnabled(enabled); }

void TProgressForm::reject()
{
    // Escape or the window's close button abort the batch; the window closes when it has ended.
    if (m_abort->isEnabled())
        emit abortRequested();
}
