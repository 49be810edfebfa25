#include "aboutform.h"

#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Creates a label owned by parent and gives it an object name. Plain-text format makes characters
// such as "<" or "&" in the given text show literally. Mouse selection lets the user copy the
// text.
QLabel* plainLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // Texts of the branding file are shown as they are, never as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Holds only a Close button. Its rejected signal is connected to reject, so clicking Close takes
// the same path as pressing Escape in a QDialog. The "CloseBtn" object name lets the button be
// found by name.
QDialogButtonBox* closeButtons(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("CloseBtn"));
    close->setText(QStringLiteral("Close"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

TAboutForm::TAboutForm(const QString& title, const TBranding& branding, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ImageIcon"));
    // Uses the icon of the parent window when there is one, otherwise the application-wide icon,
    // drawn at 64 by 64 pixels.
    const QIcon appIcon = parent ? parent->windowIcon() : QApplication::windowIcon();
    icon->setPixmap(appIcon.pixmap(64, 64));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);

    auto* texts = new QVBoxLayout;
    QLabel* name = plainLabel("LabelAppName", title, this);
    QFont bold = name->font();
    bold.setBold(true);
    // The title font is the label's own font, made bold and 1.4 times larger; for example, 10 pt
    // becomes 14 pt.
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    name->setFont(bold);
    texts->addWidget(name);
    texts->addWidget(plainLabel("LabelVersion", QStringLiteral("Version %1").arg(branding.Version), this));
    // The year comes from today's date, so the notice always shows the current year.
    texts->addWidget(
        plainLabel("LabelCopyRight", CopyrightText(QDate::currentDate().year(), branding.Copyright), this));
    texts->addSpacing(12);
    QLabel* warning = plainLabel("LabelWarning",
        QStringLiteral("This program is protected by copyright law. Copying or distributing it, or "
                       "any part of it, is allowed only under the terms of its licence; any other "
                       "copying is not authorised."),
        this);
    warning->setWordWrap(true);
    texts->addWidget(warning);
    // The stretch keeps the texts at the top of their column. Factor 1 on the next line gives that
    // column the width left over beside the icon.
    texts->addStretch(1);
    top->addLayout(texts, 1);
    layout->addLayout(top, 1);
    layout->addWidget(closeButtons(this));
    setMinimumWidth(420);
}

QString TAboutForm::CopyrightText(int year, const QString& holder)
{
    // The branding value may already be a whole notice ("Copyright (C) The Ondrel developers"):
    // its own "Copyright" and "(C)" are dropped, so they are not said twice.
    static const QRegularExpression notice(QStringLiteral(R"(^\s*(copyright\b)?\s*(\(c\)|\x{00A9})?\s*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString name = holder;
    name.remove(notice);
    return QStringLiteral("Copyright \u00A9 %1 %2").arg(year).arg(name).trimmed();
}

// ---------------------------------------------------------------------------------------------

TComponentsForm::TComponentsForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ComponentsForm"));
    setWindowTitle(QStringLiteral("Components"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    // With no root decoration and rows that have no children, the tree reads as a flat two-column
    // list.
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("ComponentsList"));
    m_list->setHeaderLabels({ QStringLiteral("Component Name"), QStringLiteral("Version") });
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformRowHeights(true);
    // "Version" keeps 170 pixels and the names take the rest.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_list->header()->resizeSection(1, 170);
    layout->addWidget(m_list, 1);
    layout->addWidget(closeButtons(this));
    resize(560, 420);
}

// Clears the old rows, then adds every new row in one call, keeping the order of rows. The items
// are created without a parent, and the tree takes them over when they are added.
void TComponentsForm::SetComponents(const QList<TComponent>& rows)
{
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    for (const TComponent& r : rows)
        items << new QTreeWidgetItem({ r.Name, r.Version });
    m_list->addTopLevelItems(items);
}

// Counts top-level items. These are all the rows, because SetComponents adds nothing else.
int TComponentsForm::RowCount() const { return m_list->topLevelItemCount(); }
