/*
 * Builds the modeless effects window and keeps its switches in step with an EffectsSettings value.
 * The constructor lays out the master switch, the volume row and the SoX group, then ties each
 * control to one EffectsSettings member through m_bindings. Load pushes a value into the controls
 * through those bindings and Values reads a fresh one back out. The two click handlers keep the
 * enabling rules: the master switch gates every other control, and the volume switch also gates
 * its number. Every close goes through done, which emits closed so the owner can read Values.
 */
#include "filtersform.h"

#include "core/controlcaptions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

namespace {

/// The text the window shows for a control, from the table the command line prints too.
QString caption(const char* control)
{
    // The lookup key is the form's name, a dot and the control's object name. For example,
    // "EnableBtn" becomes "FiltersForm.EnableBtn".
    return captionText(QStringLiteral("FiltersForm.") + QString::fromLatin1(control));
}

} // namespace

TFiltersForm::TFiltersForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FiltersForm"));
    setWindowTitle(QStringLiteral("Audio Effects/Filters"));
    setWindowModality(Qt::NonModal);
    auto* layout = new QVBoxLayout(this);

    m_enable = new QCheckBox(caption("EnableBtn"), this);
    m_enable->setObjectName(QStringLiteral("EnableBtn"));
    layout->addWidget(m_enable);

    auto* volumeRow = new QHBoxLayout;
    m_volume = new QCheckBox(caption("VolumeBtn"), this);
    m_volume->setObjectName(QStringLiteral("VolumeBtn"));
    m_volumeEdit = new QSpinBox(this);
    m_volumeEdit->setObjectName(QStringLiteral("VolumeEdit"));
    // The range has no practical upper limit, so any percentage a setting holds can be shown
    // without being clamped.
    m_volumeEdit->setRange(0, INT_MAX);
    m_volumeEdit->setSuffix(QStringLiteral(" %"));
    volumeRow->addWidget(m_volume);
    volumeRow->addWidget(m_volumeEdit, 1);
    layout->addLayout(volumeRow);

    auto* sox = new QGroupBox(QStringLiteral("SoX"), this);
    sox->setObjectName(QStringLiteral("SoxGroup"));
    auto* soxLayout = new QFormLayout(sox);
    m_norm = new QCheckBox(caption("NormBtn"), sox);
    m_norm->setObjectName(QStringLiteral("NormBtn"));
    m_thread = new QCheckBox(caption("ThreadBtn"), sox);
    m_thread->setObjectName(QStringLiteral("ThreadBtn"));
    m_guard = new QCheckBox(caption("GuardBtn"), sox);
    m_guard->setObjectName(QStringLiteral("GuardBtn"));
    m_speed = new QDoubleSpinBox(sox);
    m_speed->setObjectName(QStringLiteral("SpeedEdit"));
    m_speed->setDecimals(3);
    m_speed->setSingleStep(0.1);
    // Up to 1e9 with three decimals and group separators, so a large stored speed is shown as it
    // is rather than cut to a narrow range.
    m_speed->setRange(0, 1e9);
    m_speed->setGroupSeparatorShown(true);
    m_speed->setToolTip(QStringLiteral("200% will double the playback speed but halve the duration"));
    soxLayout->addRow(m_norm);
    soxLayout->addRow(m_thread);
    soxLayout->addRow(m_guard);
    auto* speedLabel = new QLabel(caption("SpeedEdit"), sox);
    speedLabel->setBuddy(m_speed);
    soxLayout->addRow(speedLabel, m_speed);
    layout->addWidget(sox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setObjectName(QStringLiteral("CloseBtn"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // These are connected before the first Load, so loading the defaults already runs the enabling
    // rules through the signals.
    connect(m_enable, &QCheckBox::toggled, this, &TFiltersForm::EnableBtnClick);
    connect(m_volume, &QCheckBox::toggled, this, &TFiltersForm::VolumeBtnClick);

    using ES = EffectsSettings;
    // Each pair links a control to the EffectsSettings member it shows. LoadBindings and
    // StoreBindings walk this one list, so a control left out here is neither loaded nor stored.
    m_bindings = { { m_enable, &ES::EnableBtn }, { m_volume, &ES::VolumeBtn },
        { m_volumeEdit, &ES::VolumeEdit }, { m_norm, &ES::NormBtn }, { m_thread, &ES::ThreadBtn },
        { m_guard, &ES::GuardBtn }, { m_speed, &ES::SpeedEdit } };
    // The window starts with the default settings until the owner calls Load with the stored ones.
    Load(EffectsSettings());
}

void TFiltersForm::Load(const EffectsSettings& values)
{
    LoadBindings(m_bindings, values);
    // toggled fires only when a check state changes. Loading values equal to those already shown
    // would therefore leave the enabling stale without this explicit call.
    EnableBtnClick();
}

EffectsSettings TFiltersForm::Values() const
{
    EffectsSettings v;
    StoreBindings(m_bindings, v);
    return v;
}

void TFiltersForm::EnableBtnClick()
{
    const bool on = m_enable->isChecked();
    for (QWidget* w :
        std::initializer_list<QWidget*> { m_volume, m_volumeEdit, m_norm, m_thread, m_guard, m_speed })
        w->setEnabled(on);
    if (on)
        VolumeBtnClick();
}

void TFiltersForm::VolumeBtnClick()
{
    // The number is editable only when both the master switch and the volume switch are checked.
    m_volumeEdit->setEnabled(m_enable->isChecked() && m_volume->isChecked());
}

void TFiltersForm::done(int result)
{
    // Close, Escape and reject all end here, so closed is emitted once per close, after the dialog
    // has hidden.
    QDialog::done(result);
    emit closed();
}
