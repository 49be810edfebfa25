#pragma once

#include "core/branding.h"
#include "core/components.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

/// The about window ("About"): the application's icon, name, version and copyright notice.
/// Shown window-modal over the main window; Escape or Close closes it.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm(const QString& title, const TBranding& branding, QWidget* parent);

    /// "Copyright © <year> <holder>"; a holder that is already a notice ("Copyright (C) X") gives
    /// "Copyright © <year> X".
    static QString CopyrightText(int year, const QString& holder);
};

/// The components window ("Components"): the outside components this build uses and their
/// versions, from "components.txt" in the program folder, with the versions of the libraries
/// that tell theirs at run time. Shown window-modal over the main window.
class TComponentsForm : public QDialog {
    Q_OBJECT
public:
    explicit TComponentsForm(QWidget* parent);

    /// Shows rows in the list (replacing what it held).
    void SetComponents(const QList<TComponent>& rows);
    [[nodiscard]] int RowCount() const;

private:
    QTreeWidget* m_list;
};
