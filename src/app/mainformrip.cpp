// The main window's "CD Ripper" page: how the page sits in the window, and the encoding job of
// the ripped tracks, which runs in the window's job like a conversion.
#include "core/codeclist.h"
#include "core/listpositions.h"
#include "core/settingssummary.h"
#include "engine/job.h"
#include "engine/ripplanner.h"
#include "mainform.h"
#include "ripform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {
/// The "CD Ripper" page of the program settings.
constexpr int kCDRipperSettingsPage = 5;
} // namespace

void TMainForm::CreateRipPage()
{
    TRipForm::Host host;
    host.Settings = [this] { return BaseJobRequest().Settings; };
    host.CheckEncoder = [this] {
        const auto encoder = encoderForCodecItem(BaseJobRequest().Settings.Main.AudioCodecList);
        return encoder ? m_job->Backends().codecUnavailableMessage(*encoder) : QString();
    };
    host.StartEncoding = [this](const QList<TTrackInfo>& tracks, const QList<int>& rows) {
        return StartRipEncoding(tracks, rows);
    };
    host.OpenOptions = [this] { SettingsBtnClick(kCDRipperSettingsPage); };
    m_ripForm = new TRipForm(m_env.ProgramFolder, m_env.Title, host, m_functionPages);
    m_functionPages->addTab(m_ripForm, QStringLiteral("CD Ripper"));
    connect(m_functionPages, &QTabWidget::currentChanged, this, &TMainForm::FunctionPagesChange);
    connect(m_ripForm, &TRipForm::rippingChanged, this, &TMainForm::RippingChanged);
    connect(m_ripForm, &TRipForm::captionChanged, this,
        [this](const QString& caption) { setWindowTitle(caption.isEmpty() ? m_env.Title : caption); });
    connect(m_job, &TJob::phaseChanged, m_ripForm, &TRipForm::JobPhaseChanged);
    connect(m_job, &TJob::finished, m_ripForm, &TRipForm::JobFinished);
}

void TMainForm::FunctionPagesChange(int page)
{
    if (page == 0) {
        AudioMethodListChange();
        return;
    }
    // Ripped tracks are always encoded, and get no effects.
    for (QWidget* w : std::initializer_list<QWidget*> { m_codecSettingsBtn, m_audioCodecList, m_profilesList,
             m_nextCodecBtn, m_prevCodecBtn, m_summaryLabel })
        w->setEnabled(true);
    m_audioEffectsBtn->setEnabled(false);
    AudioCodecListChange();
}

void TMainForm::RippingChanged(bool ripping)
{
    m_ripping = ripping;
    for (QMenu* m : { m_fileMenu, m_editMenu, m_settingsMenu, m_helpMenu })
        m->menuAction()->setEnabled(!ripping && !m_running);
    m_functionPages->tabBar()->setEnabled(!ripping);
    m_settingsBtn->setEnabled(!ripping);
    for (QWidget* w : std::initializer_list<QWidget*> { m_audioMethodList, m_modeSelectionList,
             m_audioCodecList, m_profilesList, m_nextCodecBtn, m_prevCodecBtn, m_codecSettingsBtn })
        w->setEnabled(!ripping);
    m_directoryEdit->setEnabled(!ripping && !m_running && !m_sameAsSourceBtn->isChecked());
    m_selectDirBtn->setEnabled(!ripping && !m_running);
    m_sameAsSourceBtn->setEnabled(!ripping && !m_running);
    setAcceptDrops(!ripping && !m_running);
    if (!ripping)
        FunctionPagesChange(m_functionPages->currentIndex());
    UpdateCommandStates();
}

bool TMainForm::StartRipEncoding(const QList<TTrackInfo>& tracks, const QList<int>& rows)
{
    if (m_job->IsBusy())
        return false;
    JobRequest r = BaseJobRequest();
    // Ripped tracks are encoded into the output folder, without effects; the converter's list
    // is no part of the job and stays as it is.
    r.Settings.Main.AudioMethodList = int(AudioMethod::Encode);
    r.Settings.Main.SameAsSourceBtn = false;
    r.Settings.Effects.EnableBtn = false;
    r.Settings.Program.ClrListAfterEncodeBtn = false;
    RipEncodeRequest encode;
    encode.Tracks = tracks;
    encode.Rows = rows;
    encode.Settings = ConversionSettings::fromAll(r.Settings);
    encode.Backends = m_job->Backends();
    RipPlanners planners = MakeRipPlanners(encode);
    r.Planner = std::move(planners.Entries);
    r.MergePlan = std::move(planners.AlbumGain);
    r.EntryCount = int(rows.size());
    m_summary = BuildSettingsSummary(r.Settings, encode.Settings.SelectedEncoder);
    // The job's progress shows on the converter page.
    m_functionPages->setCurrentIndex(0);
    return m_job->Start(std::move(r));
}
