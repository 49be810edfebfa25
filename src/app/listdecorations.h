#pragma once

#include <QIcon>
#include <QIdentityProxyModel>
#include <QList>
#include <QStyle>
#include <QStyledItemDelegate>

/// The desktop theme's icon of that name, or the style's own when the theme has none.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback);

/// Shows an integer role of the source model (a state image index) as the icon of column 0.
class TStateIconProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    TStateIconProxy(int stateRole, QList<QIcon> icons, QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;

private:
    int m_stateRole;
    QList<QIcon> m_icons;
};

/// Paints a status text that ends in a percentage ("Encoding 45%") as a progress bar with that
/// text; any other text as usual.
class TProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// The percentage at the end of a status text, or -1.
    static int TrailingPercent(const QString& text);
};

/// A round mark in a colour, for the state of a row (running, done, error).
QIcon StateMark(const QColor& colour);
