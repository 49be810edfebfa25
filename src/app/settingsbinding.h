#pragma once

#include <QList>
#include <QString>
#include <variant>

class QWidget;

/// One control of a settings window and the field of its settings struct it shows: a check box
/// a bool, a list or a track bar an int, an edit, a spin edit or an editable list a text.
template <class S> struct TBinding {
    QWidget* Widget = nullptr;
    std::variant<bool S::*, int S::*, QString S::*> Field;
};

namespace settingsbinding {

/// Puts a value into a control, with the control's signals blocked (the window runs its rules
/// afterwards, once).
void setBool(QWidget* w, bool value);
void setInt(QWidget* w, int value);
void setText(QWidget* w, const QString& value);
bool getBool(const QWidget* w);
int getInt(const QWidget* w);
/// A spin edit's text is its number, without group separators.
QString getText(const QWidget* w);

} // namespace settingsbinding

/// Shows every bound field of values in its control.
template <class S> void LoadBindings(const QList<TBinding<S>>& bindings, const S& values)
{
    for (const TBinding<S>& b : bindings) {
        if (auto f = std::get_if<bool S::*>(&b.Field))
            settingsbinding::setBool(b.Widget, values.**f);
        else if (auto i = std::get_if<int S::*>(&b.Field))
            settingsbinding::setInt(b.Widget, values.**i);
        else if (auto t = std::get_if<QString S::*>(&b.Field))
            settingsbinding::setText(b.Widget, values.**t);
    }
}

/// Reads every bound control back into values.
template <class S> void StoreBindings(const QList<TBinding<S>>& bindings, S& values)
{
    for (const TBinding<S>& b : bindings) {
        if (auto f = std::get_if<bool S::*>(&b.Field))
            values.** f = settingsbinding::getBool(b.Widget);
        else if (auto i = std::get_if<int S::*>(&b.Field))
            values.** i = settingsbinding::getInt(b.Widget);
        else if (auto t = std::get_if<QString S::*>(&b.Field))
            values.** t = settingsbinding::getText(b.Widget);
    }
}
