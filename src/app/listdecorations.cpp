/*
 * Provides list view decorations. ThemeIcon picks a theme icon with a style fallback, and
 * TStateIconProxy turns an integer role into the icon of column 0. TProgressDelegate draws status
 * texts ending in a percentage as progress bars, and StateMark paints round coloured marks at
 * several sizes. The proxy passes every other role and column through untouched.
 */
#include "listdecorations.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

TStateIconProxy::TStateIconProxy(int stateRole, QList<QIcon> icons, QObject* parent)
    : QIdentityProxyModel(parent)
    , m_stateRole(stateRole)
    , m_icons(std::move(icons))
{
}

QVariant TStateIconProxy::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DecorationRole && index.column() == 0) {
        bool ok = false;
        // A missing or non-numeric state gives ok false. That value, or any index outside the icon
        // list, shows no icon rather than a wrong one.
        const int state = QIdentityProxyModel::data(index, m_stateRole).toInt(&ok);
        if (ok && state >= 0 && state < m_icons.size())
            return m_icons[state];
        return {};
    }
    return QIdentityProxyModel::data(index, role);
}

int TProgressDelegate::TrailingPercent(const QString& text)
{
    if (!text.endsWith(u'%'))
        return -1;
    // Starting at the '%', the loop walks back over the digits in front of it.
    qsizetype start = text.size() - 1;
    while (start > 0 && text[start - 1].isDigit())
        --start;
    // The percentage needs one to three digits. For example, "Encoding 45%" gives start 9 and two
    // digits, so the result is 45. "%" alone or "1000%" gives -1.
    if (start == text.size() - 1 || text.size() - 1 - start > 3)
        return -1;
    const int value = text.mid(start, text.size() - 1 - start).toInt();
    // Values above 100 are refused, so "150%" is drawn as plain text.
    return value <= 100 ? value : -1;
}

void TProgressDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const int percent = TrailingPercent(text);
    if (percent < 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The row background, selection and focus are drawn without the text, because the bar draws
    // the text itself.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    QStyleOptionProgressBar bar;
    // The bar is inset two pixels on each side, so the selection background shows around it.
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = percent;
    bar.text = text;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state = option.state | QStyle::State_Horizontal;
    bar.palette = option.palette;
    bar.fontMetrics = option.fontMetrics;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

QIcon StateMark(const QColor& colour)
{
    QIcon icon;
    // One pixmap is made per size, so the icon stays crisp at each of these sizes.
    for (const int size : { 16, 24, 32, 48 }) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The outline is a darker shade of the fill and grows with the size: 1 px at 16 and 3 px
        // at 48.
        p.setPen(QPen(colour.darker(130), std::max(1, size / 16)));
        p.setBrush(colour);
        // The margin is 22 % of the size on each side. At 16 px that is about 3.5 px, leaving a
        // disc about 9 px across.
        const qreal m = size * 0.22;
        p.drawEllipse(QRectF(m, m, size - 2 * m, size - 2 * m));
        icon.addPixmap(pm);
    }
    return icon;
}
