/*
 * Paints a waveform scaled over a whole length of time. xOf maps 0..m_length ms linearly onto
 * 0..width pixels, and msAt maps back. The setters store state and schedule a repaint. The paint
 * goes in layers: selection shade, one peak column per pixel, ruler, midline, start and end marks,
 * playing cursor, status text, border. A press or left drag becomes a time through msAt and is
 * emitted as timePicked. The view never moves its own selection; the caller sets it through
 * SetSelection. With a length of 0, nothing is drawn beyond the background, midline, status and
 * border, and picking does nothing.
 */
#include "waveformview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

TWaveformView::TWaveformView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("WaveformView"));
    // The paint fills the whole rectangle with the Base colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Click or drag to move the nearer of start and end"));
}

void TWaveformView::SetWaveform(std::shared_ptr<const TWaveform> waveform)
{
    m_waveform = std::move(waveform);
    update();
}

void TWaveformView::SetLength(qint64 lengthMs)
{
    // A negative length becomes 0, which turns off the selection, the waveform, the ruler, the
    // marks and picking.
    m_length = std::max<qint64>(0, lengthMs);
    update();
}

void TWaveformView::SetSelection(qint64 startMs, qint64 endMs)
{
    m_start = startMs;
    m_end = endMs;
    update();
}

void TWaveformView::SetCursor(qint64 ms)
{
    // Skips the repaint when the playing position has not changed.
    if (ms == m_cursor)
        return;
    m_cursor = ms;
    update();
}

void TWaveformView::SetStatus(const QString& text)
{
    m_status = text;
    update();
}

double TWaveformView::xOf(qint64 ms) const
{
    // With no length, every time maps to x 0, which avoids dividing by zero.
    if (m_length <= 0)
        return 0;
    return double(ms) / double(m_length) * double(width());
}

qint64 TWaveformView::msAt(double x) const
{
    if (width() <= 0)
        return 0;
    // Rounds and clamps to the length. Example: width 600 and length 90000 ms, x 300 gives 45000
    // ms; a drag to x -20 gives 0.
    return std::clamp<qint64>(qint64(std::llround(x / double(width()) * double(m_length))), 0, m_length);
}

void TWaveformView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const QPalette& pal = palette();
    p.fillRect(r, pal.color(QPalette::Base));
    const double w = r.width();
    const double h = r.height();
    // The time labels along the top, the waveform below them.
    const double mid = kRulerHeight + (h - kRulerHeight) / 2.0;

    // The selection: what stays after the cut.
    if (m_length > 0) {
        QColor shade = pal.color(QPalette::Highlight);
        shade.setAlpha(40);
        // At least 1 px wide, so a selection with start equal to end still shows.
        p.fillRect(QRectF(xOf(m_start), 0, std::max(1.0, xOf(m_end) - xOf(m_start)), h), shade);
    }

    // One column per pixel: the largest peak of the 10 ms pieces under it, scaled to the file's
    // loudest peak so that quiet recordings show their shape (silence stays flat).
    if (m_waveform && !m_waveform->Peaks.isEmpty() && m_length > 0 && w > 0) {
        const QVector<quint16>& peaks = m_waveform->Peaks;
        // The scale is the loudest peak but never below kQuietestScale. Example: if the loudest
        // peak is 512, the scale stays 1024 and the tallest column reaches half the height.
        const double loudest
            = std::max<double>(kQuietestScale, *std::max_element(peaks.begin(), peaks.end()));
        // With 100 peaks a second, 60000 ms over 600 px gives 10 peaks per pixel column.
        const double peaksPerPixel = double(m_length) / 1000.0 * TWaveform::kPeaksPerSecond / w;
        QColor inside = pal.color(QPalette::Highlight);
        QColor outside = pal.color(QPalette::Text);
        outside.setAlpha(90);
        for (int x = 0; x < int(w); ++x) {
            const qsizetype from = qsizetype(std::floor(x * peaksPerPixel));
            // A waveform still being read has fewer peaks than the length covers, so the columns
            // past its end stay empty.
            if (from >= peaks.size())
                break;
            // Forced to at least from+1, so that when one pixel spans less than one peak it still
            // shows the peak it falls in; capped at the peak count.
            const qsizetype to = std::clamp<qsizetype>(
                qsizetype(std::floor((x + 1) * peaksPerPixel)), from + 1, peaks.size());
            quint16 peak = 0;
            for (qsizetype i = from; i < to; ++i)
                peak = std::max(peak, peaks[i]);
            // At least 0.5 px, so silence draws as a thin line. Full scale reaches from the
            // midline to 3 px below the ruler.
            const double half = std::max(0.5, double(peak) / loudest * (mid - kRulerHeight - 3));
            const qint64 ms = msAt(x + 0.5);
            // Columns whose time lies within the selection, both ends included, use the highlight
            // colour; the others use faded text colour.
            p.setPen(ms >= m_start && ms <= m_end ? inside : outside);
            p.drawLine(QPointF(x + 0.5, mid - half), QPointF(x + 0.5, mid + half));
        }
    }
    drawRuler(p);
    p.setPen(QPen(pal.color(QPalette::Mid), 1));
    p.drawLine(QPointF(0, mid), QPointF(w, mid));

    // Start and end marks.
    if (m_length > 0) {
        const QColor mark = pal.color(QPalette::Highlight).darker(130);
        p.setPen(QPen(mark, 2));
        for (const qint64 t : { m_start, m_end }) {
            // Clamped to 1..w-1 so that marks at 0 or at the full length stay visible with the 2
            // px pen.
            const double x = std::clamp(xOf(t), 1.0, w - 1.0);
            p.drawLine(QPointF(x, 0), QPointF(x, h));
        }
    }
    if (m_cursor >= 0 && m_length > 0) {
        p.setPen(QPen(QColor(0xc0, 0x1c, 0x28), 1));
        const double x = xOf(m_cursor);
        p.drawLine(QPointF(x, 0), QPointF(x, h));
    }
    if (!m_status.isEmpty()) {
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(r.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, m_status);
    }
    p.setPen(pal.color(QPalette::Mid));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void TWaveformView::drawRuler(QPainter& p) const
{
    // Picks the first step whose on-screen width is at least the room a label needs; if none fits,
    // the last step, 14400 s, stays. Example: 600000 ms over 600 px makes 1 s one pixel; with a
    // room of 96 px, 60 s (60 px) is too narrow and 120 s is chosen.
    if (m_length <= 0 || width() <= 0)
        return;
    // A label every step seconds, the step the shortest that leaves room for the labels.
    static constexpr qint64 kSteps[]
        = { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 14400 };
    const QFontMetrics fm = p.fontMetrics();
    const double room = fm.horizontalAdvance(QStringLiteral("00:00:00")) * 1.6;
    qint64 step = kSteps[std::size(kSteps) - 1];
    for (const qint64 s : kSteps) {
        if (xOf(s * 1000) >= room) {
            step = s;
            break;
        }
    }
    QColor tick = palette().color(QPalette::Text);
    tick.setAlpha(110);
    p.setPen(tick);
    // A tick goes at every step from 0. Labels skip 0 and any label whose right half would run
    // past the right edge. Labels read HH:MM:SS, so t 3725 shows 01:02:05.
    for (qint64 t = 0; t * 1000 <= m_length; t += step) {
        const double x = xOf(t * 1000);
        p.drawLine(QPointF(x + 0.5, kRulerHeight - 4), QPointF(x + 0.5, kRulerHeight));
        if (t > 0 && x + fm.horizontalAdvance(QStringLiteral("00:00:00")) / 2.0 < width())
            p.drawText(QRectF(x - room / 2, 0, room, kRulerHeight - 3), Qt::AlignHCenter | Qt::AlignBottom,
                QStringLiteral("%1:%2:%3")
                    .arg(t / 3600, 2, 10, QLatin1Char('0'))
                    .arg(t / 60 % 60, 2, 10, QLatin1Char('0'))
                    .arg(t % 60, 2, 10, QLatin1Char('0')));
    }
}

void TWaveformView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_length > 0)
        emit timePicked(msAt(event->position().x()), true);
}

void TWaveformView::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_length > 0)
        emit timePicked(msAt(event->position().x()), false);
}
