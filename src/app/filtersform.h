#pragma once

#include "core/effectssettings.h"
#include "settingsbinding.h"

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;

/// The effects window ("Audio Effects/Filters"): the sox stage's switches behind one master
/// switch. Modeless: the main window stays usable while it is open. Its values are handed back
/// when it closes (closed()), and only then stored.
class TFiltersForm : public QDialog {
    Q_OBJECT
public:
    explicit TFiltersForm(QWidget* parent);

    /// Shows the values (and runs the enabling rules once).
    void Load(const EffectsSettings& values);
    [[nodiscard]] EffectsSettings Values() const;

signals:
    /// The window was closed: store Values().
    void closed();

protected:
    void done(int result) override;

private:
    void EnableBtnClick();
    void VolumeBtnClick();

    QCheckBox* m_enable;
    QCheckBox* m_volume;
    QSpinBox* m_volumeEdit;
    QCheckBox* m_norm;
    QCheckBox* m_thread;
    QCheckBox* m_guard;
    QDoubleSpinBox* m_speed;
    QList<TBinding<EffectsSettings>> m_bindings;
};
