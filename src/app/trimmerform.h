#pragma once

#include "core/trimrange.h"

#include <QDialog>
#include <QIcon>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class TEntryList;
class TPlayerBar;
class TWaveformLoader;
class TWaveformView;
struct TWaveform;

/// The trimmer ("Trimmer"): cuts the start and the end off one ordinary list entry with two
/// sliders of millisecond resolution over the file's waveform, previews the piece through the
/// main window's player, and on Save sets the entry's StartMs and EndMs and its row's "Start"
/// and "End" texts. It is shown window-modal over the main window and reused for every entry.
class TTrimmerForm : public QDialog {
    Q_OBJECT
public:
    /// How much of the piece "Play start" and "Play end" play.
    static constexpr qint64 kPreviewMs = 3000;

    TTrimmerForm(TEntryList* list, TPlayerBar* player, const QString& ffmpegPath, QWidget* parent);

    /// The icon of the commands that open the window: the desktop theme's "edit-cut", else a
    /// pair of scissors drawn from the font.
    static QIcon Icon();
    ~TTrimmerForm() override;

    /// TrimBtnClick: opens the window for a row. False (and nothing shows) without a valid row or
    /// for a CUE track; an entry without a known length gives a message instead.
    bool OpenFor(int row);

    [[nodiscard]] int TrimEntry() const { return m_row; }
    [[nodiscard]] const TTrimRange& Range() const { return m_range; }

signals:
    void closed();

protected:
    void done(int result) override;

private:
    void FormShow();
    void StartBarChange(int position);
    void EndBarChange(int position);
    void ResetBtnClick();
    void SaveBtnClick();
    void ShowTexts();
    void WaveformPicked(qint64 ms, bool first);
    void PreviewSelection();
    void PreviewStart();
    void PreviewEnd();
    void StopPreview();
    void ShowWaveform(std::shared_ptr<const TWaveform> waveform, bool complete);

    TEntryList* m_list;
    TPlayerBar* m_player;
    TWaveformLoader* m_waveforms = nullptr;
    TTrimRange m_range;
    int m_row = -1;
    QString m_source; ///< the entry's file when the window opened
    int m_audioTrack = 0; ///< the player's track number for the entry (0: the first)
    bool m_dragStart = true; ///< a drag on the waveform moves the start (else the end)

    QLabel* m_fileLabel = nullptr;
    TWaveformView* m_view = nullptr;
    QSlider* m_startBar = nullptr;
    QSlider* m_endBar = nullptr;
    QLineEdit* m_startEdit = nullptr;
    QLineEdit* m_endEdit = nullptr;
    QLineEdit* m_durationEdit = nullptr;
    QLineEdit* m_origDurEdit = nullptr;
    QPushButton* m_resetBtn = nullptr;
    QPushButton* m_saveBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
