#pragma once

#include "engine/waveform.h"

#include <QWidget>
#include <memory>

/// Draws a file's waveform over its whole length, with the trimmer's selection shaded, its start
/// and end marked, and the preview's playing position as a line. A press or drag picks a time.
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

    [[nodiscard]] QSize sizeHint() const override { return { 600, 120 }; }
    [[nodiscard]] QSize minimumSizeHint() const override { return { 200, 60 }; }

signals:
    /// The user pressed (first) or dragged at a time.
    void timePicked(qint64 ms, bool first);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] double xOf(qint64 ms) const;
    [[nodiscard]] qint64 msAt(double x) const;

    std::shared_ptr<const TWaveform> m_waveform;
    qint64 m_length = 0;
    qint64 m_start = 0;
    qint64 m_end = 0;
    qint64 m_cursor = -1;
    QString m_status;
};
