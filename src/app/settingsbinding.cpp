/*
 * Moves values between settings controls and plain bool, int and text values. Each function picks
 * its conversion by the control's actual class through qobject_cast. A widget of a class it does
 * not match is left untouched by the setters, and the getters read it as false, 0 or empty text.
 * The setters block the widget's signals, so filling a window fires none of its change handlers.
 */
#include "settingsbinding.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

namespace settingsbinding {

void setBool(QWidget* w, bool value)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        const QSignalBlocker block(b);
        b->setChecked(value);
    }
}

void setInt(QWidget* w, int value)
{
    const QSignalBlocker block(w);
    // An index outside the list's items gives -1 (no current item), so a stored index beyond the
    // list shows a blank list instead of a wrong item, and getInt then reads -1 back.
    if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(value >= 0 && value < c->count() ? value : -1);
    else if (auto* s = qobject_cast<QAbstractSlider*>(w))
        s->setValue(value);
    else if (auto* sp = qobject_cast<QSpinBox*>(w))
        sp->setValue(value);
}

void setText(QWidget* w, const QString& value)
{
    const QSignalBlocker block(w);
    if (auto* sp = qobject_cast<QSpinBox*>(w)) {
        bool ok = false;
        const int v = value.trimmed().toInt(&ok);
        // Text that does not parse puts the spin box at its minimum, and setValue clamps a parsed
        // number into the box's range.
        sp->setValue(ok ? v : sp->minimum());
    } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
        bool ok = false;
        // A comma is taken as the decimal point, so both "1,5" and "1.5" give 1.5.
        const double v = QString(value).replace(u',', u'.').trimmed().toDouble(&ok);
        d->setValue(ok ? v : d->minimum());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        c->setCurrentText(value);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(value);
    }
}

bool getBool(const QWidget* w)
{
    auto* b = qobject_cast<const QAbstractButton*>(w);
    return b && b->isChecked();
}

int getInt(const QWidget* w)
{
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentIndex();
    if (auto* s = qobject_cast<const QAbstractSlider*>(w))
        return s->value();
    if (auto* sp = qobject_cast<const QSpinBox*>(w))
        return sp->value();
    return 0;
}

QString getText(const QWidget* w)
{
    if (auto* sp = qobject_cast<const QSpinBox*>(w))
        return QString::number(sp->value());
    if (auto* d = qobject_cast<const QDoubleSpinBox*>(w)) {
        QString t = QString::number(d->value(), 'f', d->decimals());
        // Zeros and a bare point are chopped only while the text holds a point, so whole numbers
        // keep their zeros: with two decimals 8.50 gives "8.5", 89.00 gives "89" and 100 stays
        // "100".
        while (t.contains(u'.') && (t.endsWith(u'0') || t.endsWith(u'.')))
            t.chop(1);
        return t;
    }
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    return {};
}

} // namespace settingsbinding
