#pragma once

#include "engine/waveform.h"

#include <QWidget>
#include <memory>

/// Draws a file's waveform over its whole length, with the trimmer's selection shaded, its start
/// and end marked, and the preview's playing position as a line. A press or drag picks a time.
class QPainter;

class TWaveformView : public QWidget {
    Q_OBJECT
public:
    explicit TWaveformView(QWidget* parent = nullptr);

    /// The waveform to draw (null: none; a partial one draws what has been read).
    void SetWaveform(std::shared_ptr<const TWaveform> waveform);
    /// The time the width stands for.
    void SetLength(qint64 lengthMs);
    void SetSelection(qint64 startMs, qint64 endMs);
    /// The playing position; below 0 hides the line.
    void SetCursor(qint64 ms);
    /// A line of text in the middle (while reading, or why there is no waveform).
    void SetStatus(const QString& text);
    /// True when the whole file's waveform is drawn.
    [[nodiscard]] bool HasCompleteWaveform() const { return m_waveform && m_waveform->Complete; }

    [[nodiscard]] QSize sizeHint() const override { return { 600, 150 }; }
    [[nodiscard]] QSize minimumSizeHint() const override { return { 200, 80 }; }

signals:
    /// The user pressed (first) or dragged at a time.
    void timePicked(qint64 ms, bool first);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    /// The height of the time labels along the top.
    static constexpr int kRulerHeight = 20;
    /// Peaks below this level (about -30 dBFS) are not scaled up further: near-silence stays flat.
    static constexpr double kQuietestScale = 1024;

    void drawRuler(QPainter& p) const;
    [[nodiscard]] double xOf(qint64 ms) const;
    [[nodiscard]] qint64 msAt(double x) const;

    std::shared_ptr<const TWaveform> m_waveform;
    qint64 m_length = 0;
    qint64 m_start = 0;
    qint64 m_end = 0;
    qint64 m_cursor = -1;
    QString m_status;
};
