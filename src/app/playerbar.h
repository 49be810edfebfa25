#pragma once

#include "engine/player.h"
#include "urlopener.h"

#include <QSlider>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;
class TEntryList;

/// A slider that jumps to where it is clicked (the position and volume bars), instead of
/// stepping a page towards the click.
class TJumpSlider : public QSlider {
    Q_OBJECT
public:
    using QSlider::QSlider;

signals:
    /// Pressed at a position: the value under the mouse (not yet set).
    void clickedAt(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

/// The main window's player controls: pause, stop, the position bar that seeks, the volume bar
/// and the position label, with the 200 ms playback timer that follows the player. It plays list
/// entries (their piece: from StartMs to EndMs) and the trimmer's previews on one player, and
/// hands a file the player cannot decode to the desktop's default application.
class TPlayerBar : public QWidget {
    Q_OBJECT
public:
    /// The position bar's range.
    static constexpr int kPositionRange = 2147483647;

    TPlayerBar(TPlayer* player, TEntryList* list, QWidget* parent = nullptr);

    void SetUrlOpener(TUrlOpener opener) { m_openUrl = std::move(opener); }
    [[nodiscard]] TPlayer* Player() const { return m_player; }

    /// The context menu's "Play" and the list's double click: plays the row's entry.
    void Play1Click(int row);
    /// Plays a row's piece; returns the player's error kind (0 when it plays).
    int StartPlayback(int row);
    /// Plays a piece of a file that is no row (the trimmer's preview).
    void PlayPiece(const QString& path, qint64 startMs, qint64 endMs, int audioTrack);
    /// True while the trimmer's preview (no row) plays or is paused.
    [[nodiscard]] bool IsPlayingPiece() const;

    void PauseBtnClick();
    void StopPlaybackBtnClick();
    void PlaybackTimerTimer();

    /// The volume bar's position (restored from and saved to settings.ini).
    [[nodiscard]] int VolumePosition() const;
    void SetVolumePosition(int percent);

signals:
    /// A message about a file that could not be played (for the status bar and the main log).
    void message(const QString& text);

private:
    void ResetDisplay();
    void PositionBarClicked(int value);
    void PositionBarReleased();
    void VolumeBarChange(int position);
    void PlayerFailed(TPlayer::Error error, const QString& text);
    void UpdateButtons();
    [[nodiscard]] QString EndText() const;

    TPlayer* m_player;
    TEntryList* m_list;
    TUrlOpener m_openUrl = DesktopUrlOpener();
    bool m_piece = false; ///< the trimmer's preview plays (no row)
    qint64 m_labelEndMs = 0; ///< the end shown after the position

    QToolButton* m_pauseBtn = nullptr;
    QToolButton* m_stopBtn = nullptr;
    TJumpSlider* m_positionBar = nullptr;
    QLabel* m_positionLabel = nullptr;
    TJumpSlider* m_volumeBar = nullptr;
    QLabel* m_volumeLabel = nullptr;
    QTimer m_timer;
};
