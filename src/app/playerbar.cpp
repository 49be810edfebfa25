/*
 * Builds the player row (pause, stop, a position bar that seeks, a volume bar and two labels) and
 * drives one TPlayer from it. StartPlayback plays a list row, marking it as the playing row, and
 * PlayPiece plays a span of a file that is in no row. Both store the end shown in the label and
 * start a 200 ms timer. On each tick the bar and the label follow the player. The player's ended,
 * failed and stateChanged signals update the display at once. ResetDisplay clears the timer, the
 * bar, the label, the playing row and the piece flag when playback stops or fails. TJumpSlider
 * turns a click beside its handle into a clickedAt value instead of a page step.
 */
#include "playerbar.h"

#include "listdecorations.h"

#include "core/commontypes.h"
#include "core/controlcaptions.h"
#include "core/pipelinecommands.h"
#include "engine/entrylist.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>

namespace {

// The label text shown while nothing plays.
const QString kIdleLabel = QStringLiteral("00:00:00/00:00:00");

} // namespace

void TJumpSlider::mousePressEvent(QMouseEvent* event)
{
    // Other mouse buttons, and a slider with an empty range, keep QSlider's own handling.
    if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    // A press on the handle drags it as usual; anywhere else the bar jumps there.
    if (handle.contains(event->position().toPoint())) {
        QSlider::mousePressEvent(event);
        return;
    }
    // x is clamped to [0, width], and max(1, width) avoids dividing by zero on a zero-width
    // slider. Example: width 200, a click at x 50 and a range of 0 to 100 give part 0.25 and the
    // value 25.
    const double x = std::clamp(event->position().x(), 0.0, double(std::max(1, width())));
    const double part = x / double(std::max(1, width()));
    // The span is computed in 64 bits so maximum minus minimum cannot overflow int. Since part is
    // at most 1, the result stays within [minimum, maximum].
    const qint64 span = qint64(maximum()) - qint64(minimum());
    emit clickedAt(int(qint64(minimum()) + qint64(std::llround(part * double(span)))));
    // The base handler is not called, so the slider neither steps a page nor starts a drag; the
    // receiver decides whether to set the value.
    event->accept();
}

TPlayerBar::TPlayerBar(TPlayer* player, TEntryList* list, QWidget* parent)
    : QWidget(parent)
    , m_player(player)
    , m_list(list)
{
    setObjectName(QStringLiteral("PlayerPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);

    m_pauseBtn = new QToolButton(this);
    m_pauseBtn->setObjectName(QStringLiteral("PauseBtn"));
    m_pauseBtn->setIcon(ThemeIcon("media-playback-pause", QStyle::SP_MediaPause));
    m_pauseBtn->setToolTip(QStringLiteral("Pause or resume playback"));
    m_pauseBtn->setAutoRaise(true);
    connect(m_pauseBtn, &QToolButton::clicked, this, &TPlayerBar::PauseBtnClick);
    m_stopBtn = new QToolButton(this);
    m_stopBtn->setObjectName(QStringLiteral("StopPlaybackBtn"));
    m_stopBtn->setIcon(ThemeIcon("media-playback-stop", QStyle::SP_MediaStop));
    m_stopBtn->setToolTip(QStringLiteral("Stop playback"));
    m_stopBtn->setAutoRaise(true);
    connect(m_stopBtn, &QToolButton::clicked, this, &TPlayerBar::StopPlaybackBtnClick);

    m_positionBar = new TJumpSlider(Qt::Horizontal, this);
    m_positionBar->setObjectName(QStringLiteral("PositionBar"));
    m_positionBar->setRange(0, kPositionRange);
    m_positionBar->setToolTip(QStringLiteral("Playback position: click to seek"));
    connect(m_positionBar, &TJumpSlider::clickedAt, this, &TPlayerBar::PositionBarClicked);
    connect(m_positionBar, &QSlider::sliderReleased, this, &TPlayerBar::PositionBarReleased);

    m_positionLabel = new QLabel(kIdleLabel, this);
    m_positionLabel->setObjectName(QStringLiteral("PositionLabel"));
    // The minimum width fits hours of three digits, so the label does not resize as the text
    // changes.
    m_positionLabel->setMinimumWidth(
        m_positionLabel->fontMetrics().horizontalAdvance(QStringLiteral("000:00:00/000:00:00")));

    auto* volumeIcon = new QLabel(this);
    volumeIcon->setPixmap(ThemeIcon("audio-volume-medium", QStyle::SP_MediaVolume).pixmap(16, 16));
    m_volumeBar = new TJumpSlider(Qt::Horizontal, this);
    m_volumeBar->setObjectName(QStringLiteral("VolumeBar"));
    m_volumeBar->setRange(0, 100);
    // This value is set before valueChanged is connected, so VolumeBarChange does not run for it
    // and the label starts at a literal "50%".
    m_volumeBar->setValue(50);
    m_volumeBar->setFixedWidth(110);
    m_volumeBar->setToolTip(captionText(QStringLiteral("MainForm.VolumeBar")));
    // A click on the volume bar sets its value directly. The resulting valueChanged then applies
    // the volume through VolumeBarChange.
    connect(m_volumeBar, &TJumpSlider::clickedAt, m_volumeBar, &QSlider::setValue);
    connect(m_volumeBar, &QSlider::valueChanged, this, &TPlayerBar::VolumeBarChange);
    m_volumeLabel = new QLabel(QStringLiteral("50%"), this);
    m_volumeLabel->setObjectName(QStringLiteral("VolumeLabel"));
    m_volumeLabel->setMinimumWidth(m_volumeLabel->fontMetrics().horizontalAdvance(QStringLiteral("100%")));

    row->addWidget(m_pauseBtn);
    row->addWidget(m_stopBtn);
    row->addWidget(m_positionBar, 1);
    row->addWidget(m_positionLabel);
    row->addSpacing(8);
    row->addWidget(volumeIcon);
    row->addWidget(m_volumeBar);
    row->addWidget(m_volumeLabel);

    m_timer.setObjectName(QStringLiteral("PlaybackTimer"));
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &TPlayerBar::PlaybackTimerTimer);
    // The end and a failure show at once, not only at the next tick.
    connect(m_player, &TPlayer::ended, this, &TPlayerBar::PlaybackTimerTimer);
    connect(m_player, &TPlayer::failed, this, &TPlayerBar::PlayerFailed);
    connect(m_player, &TPlayer::stateChanged, this, &TPlayerBar::UpdateButtons);
    // Clearing the list stops playback. StopPlaybackBtnClick returns early when nothing plays.
    connect(m_list, &TEntryList::Cleared, this, &TPlayerBar::StopPlaybackBtnClick);
    // The list is given a check it can call to ask whether the player has stopped. The check
    // captures the player pointer, not this bar.
    m_list->SetPlayerStoppedCheck(
        [p = m_player] { return p->ChannelState() == TPlayer::ChannelStateKind::Stopped; });
    UpdateButtons();
}

void TPlayerBar::Play1Click(int row)
{
    // An invalid row is ignored, and the error code from StartPlayback is dropped.
    if (!m_list->IsValidRow(row))
        return;
    StartPlayback(row);
}

int TPlayerBar::StartPlayback(int row)
{
    // The error kind is returned as an int, and 0 means playback started.
    if (m_player->ErrorKind() == TPlayer::Error::InitFailed)
        return int(TPlayer::Error::InitFailed);
    if (!m_list->IsValidRow(row))
        return int(TPlayer::Error::CannotOpen);
    // The row is marked as playing before Play. A later failure clears the mark through
    // ResetDisplay.
    m_list->SetPlayingRow(row);
    const TFileEntry& entry = m_list->Entry(row);
    // toLongLong gives 0 for an empty or non-numeric value.
    const qint64 startMs = entry.StartMs.toLongLong();
    const qint64 endMs = entry.EndMs.toLongLong();
    // An entry that is neither a CUE track nor trimmed plays its whole file; the list's length
    // may be a few milliseconds short of the file's.
    const bool piece = entry.Tags.EntryKind == QLatin1String("cue") || entry.isTrimmed();
    // Video rows pass TrackPosition(entry) + 1 as the track, and all other rows pass 0.
    const int track = m_list->Row(row).Image == TEntryImage::Video ? TrackPosition(entry) + 1 : 0;
    m_piece = false;
    // The end for the label is kept even for a whole file. When it is 0, EndText falls back to the
    // player's duration.
    m_labelEndMs = endMs;
    m_player->SetVolume(m_volumeBar->value());
    m_player->Play(entry.SourcePath, piece ? startMs : 0, piece ? endMs : 0, track);
    if (m_player->ErrorKind() != TPlayer::Error::None)
        return int(m_player->ErrorKind());
    // The timer and the display start only after Play reported no error.
    m_timer.start();
    m_positionBar->setValue(0);
    m_positionLabel->setText(QStringLiteral("00:00:00/") + EndText());
    return 0;
}

void TPlayerBar::PlayPiece(const QString& path, qint64 startMs, qint64 endMs, int audioTrack)
{
    if (m_player->ErrorKind() == TPlayer::Error::InitFailed)
        return;
    // No list row is marked while a piece that is not a row plays.
    m_list->SetPlayingRow(-1);
    m_labelEndMs = endMs;
    m_player->SetVolume(m_volumeBar->value());
    m_player->Play(path, startMs, endMs, audioTrack);
    if (m_player->ErrorKind() != TPlayer::Error::None)
        return;
    // The flag is set only after Play succeeded, so a failed preview does not count as playing.
    m_piece = true;
    m_timer.start();
    m_positionBar->setValue(0);
    m_positionLabel->setText(QStringLiteral("00:00:00/") + EndText());
}

bool TPlayerBar::IsPlayingPiece() const
{
    // Only Stopped is excluded, so a paused preview still counts.
    return m_piece && m_player->ChannelState() != TPlayer::ChannelStateKind::Stopped;
}

QString TPlayerBar::EndText() const
{
    qint64 endMs = m_labelEndMs;
    // A missing end falls back to the duration. Example: 183.4 s gives 183400 ms, and FormatHMS
    // gets 183, because the milliseconds are cut off.
    if (endMs <= 0)
        endMs = qint64(m_player->DurationSeconds() * 1000.0);
    return FormatHMS(endMs / 1000);
}

void TPlayerBar::PlaybackTimerTimer()
{
    switch (m_player->ChannelState()) {
    case TPlayer::ChannelStateKind::Playing:
    case TPlayer::ChannelStateKind::Stalled:
        // The bar is not moved while the user drags it; the release seeks instead. The label keeps
        // updating during the drag.
        if (!m_positionBar->isSliderDown())
            m_positionBar->setValue(int(m_player->PositionOf(kPositionRange)));
        m_positionLabel->setText(m_player->PositionText() + u'/' + EndText());
        break;
    case TPlayer::ChannelStateKind::Stopped:
        // The piece ended, or nothing could be played.
        ResetDisplay();
        break;
    case TPlayer::ChannelStateKind::Paused:
    case TPlayer::ChannelStateKind::Other:
        break;
    }
}

void TPlayerBar::ResetDisplay()
{
    m_timer.stop();
    m_positionBar->setValue(0);
    m_positionLabel->setText(kIdleLabel);
    // The playing row is cleared only when one is set, so repeated resets do not call
    // SetPlayingRow(-1) again.
    if (m_list->IsValidRow(m_list->PlayingRow()))
        m_list->SetPlayingRow(-1);
    m_piece = false;
    UpdateButtons();
}

void TPlayerBar::PauseBtnClick()
{
    // This uses the three-state PlayerState, so a Stalled channel is treated however the player
    // maps it.
    switch (m_player->PlayerState()) {
    case TPlayer::State::Playing:
        m_player->Pause();
        m_timer.stop();
        break;
    case TPlayer::State::Paused:
        m_player->Resume();
        // The volume is applied again after resuming.
        m_player->SetVolume(m_volumeBar->value());
        m_timer.start();
        break;
    case TPlayer::State::Stopped:
        break;
    }
}

void TPlayerBar::StopPlaybackBtnClick()
{
    // This guard also makes the list's Cleared signal harmless when nothing plays.
    if (m_player->ChannelState() == TPlayer::ChannelStateKind::Stopped)
        return;
    m_player->Stop();
    ResetDisplay();
}

void TPlayerBar::PositionBarClicked(int value)
{
    // Seeking happens only while playing, and a click on the current value is ignored. Example:
    // with a 200 s duration, a click at half the range seeks to 100 s.
    if (m_player->ChannelState() != TPlayer::ChannelStateKind::Playing || value == m_positionBar->value())
        return;
    m_positionBar->setValue(value);
    m_player->Seek(m_player->DurationSeconds() * double(value) / double(kPositionRange));
}

void TPlayerBar::PositionBarReleased()
{
    // A release while paused or stopped snaps the bar back to the player's position instead of
    // seeking.
    if (m_player->ChannelState() == TPlayer::ChannelStateKind::Playing)
        m_player->Seek(m_player->DurationSeconds() * double(m_positionBar->value()) / double(kPositionRange));
    else
        m_positionBar->setValue(int(m_player->PositionOf(kPositionRange)));
}

int TPlayerBar::VolumePosition() const { return m_volumeBar->value(); }

void TPlayerBar::SetVolumePosition(int percent)
{
    m_volumeBar->setValue(std::clamp(percent, 0, 100));
    // The call is direct because setValue emits valueChanged only when the value changes, and the
    // label and player must follow either way.
    VolumeBarChange(m_volumeBar->value());
}

void TPlayerBar::VolumeBarChange(int position)
{
    const TPlayer::State s = m_player->PlayerState();
    // The volume is sent only when something is loaded. StartPlayback and PlayPiece apply the
    // bar's volume when they start.
    if (s == TPlayer::State::Playing || s == TPlayer::State::Paused)
        m_player->SetVolume(position);
    m_volumeLabel->setText(QString::number(position) + u'%');
}

void TPlayerBar::PlayerFailed(TPlayer::Error error, const QString& text)
{
    const QString file = m_player->FileName();
    const QString name = QFileInfo(file).fileName();
    if (error == TPlayer::Error::NotSupported) {
        // A format the player cannot decode: the desktop's application for it may.
        const bool opened = m_openUrl && m_openUrl(QUrl::fromLocalFile(file));
        emit message(opened
                ? QStringLiteral("%1 cannot be played here (%2); opened with the desktop's application.")
                      .arg(name, text)
                : QStringLiteral("%1 cannot be played (%2), and the desktop has no application for it.")
                      .arg(name, text));
    } else {
        QString reason = text;
        // For a file that cannot be opened, a missing file gets a clearer reason than the player's
        // text.
        if (error == TPlayer::Error::CannotOpen && !QFileInfo(file).isFile())
            reason = QStringLiteral("the file does not exist");
        else if (error == TPlayer::Error::NothingToPlay)
            reason = QStringLiteral("the file holds no audio");
        emit message(QStringLiteral("Cannot play %1: %2.").arg(name, reason));
    }
    // The display is reset after every failure, so the timer and the playing row do not outlive
    // it.
    ResetDisplay();
}

void TPlayerBar::UpdateButtons()
{
    const TPlayer::ChannelStateKind s = m_player->ChannelState();
    // Paused counts as active, so the pause button stays enabled to resume, and its icon turns to
    // play while paused.
    const bool active = s != TPlayer::ChannelStateKind::Stopped;
    m_pauseBtn->setEnabled(active);
    m_stopBtn->setEnabled(active);
    m_positionBar->setEnabled(active);
    m_pauseBtn->setIcon(s == TPlayer::ChannelStateKind::Paused
            ? ThemeIcon("media-playback-start", QStyle::SP_MediaPlay)
            : ThemeIcon("media-playback-pause", QStyle::SP_MediaPause));
}
