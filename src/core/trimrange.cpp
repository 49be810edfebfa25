/*
 * Keeps a trim window's start and end inside the length with at least 1 ms between them, and
 * formats the four times the window shows. Open and Reset both set raw positions, then run
 * MoveStart before MoveEnd, so the end rule is applied last.
 */
#include "core/trimrange.h"

#include "core/intakerules.h"
#include "core/pipelinecommands.h"

#include <algorithm>

void TTrimRange::Open(qint64 startMs, qint64 endMs, qint64 lengthMs)
{
    m_length = std::max<qint64>(0, lengthMs);
    m_start = std::clamp<qint64>(startMs, 0, m_length);
    m_end = std::clamp<qint64>(endMs, 0, m_length);
    MoveStart(m_start);
    MoveEnd(m_end);
}

qint64 TTrimRange::MoveStart(qint64 positionMs)
{
    // The 1 ms gap is applied before the clamp, so the clamp wins: with a length of 0 the start
    // becomes 0, not -1.
    m_start = std::clamp<qint64>(std::min(positionMs, m_end - 1), 0, m_length);
    m_startMovedLast = true;
    return m_start;
}

qint64 TTrimRange::MoveEnd(qint64 positionMs)
{
    // Example: start 500, position 200, length 1000. max gives 501, which is inside the length, so
    // the end is 501.
    m_end = std::clamp<qint64>(std::max(positionMs, m_start + 1), 0, m_length);
    m_startMovedLast = false;
    return m_end;
}

void TTrimRange::Reset()
{
    m_start = 0;
    m_end = m_length;
    MoveStart(m_start);
    MoveEnd(m_end);
}

QString TTrimRange::StartText() const { return LongTimeText(m_start); }
QString TTrimRange::EndText() const { return ShortTimeText(m_end); }
QString TTrimRange::DurationText() const
{
    return m_startMovedLast ? LongTimeText(m_end - m_start) : ShortTimeText(m_end - m_start);
}
QString TTrimRange::LengthText() const { return ShortTimeText(m_length); }

QString TTrimRange::LongTimeText(qint64 ms) { return FormatRowTime(ms); }
QString TTrimRange::ShortTimeText(qint64 ms) { return TimeText(ms); }
