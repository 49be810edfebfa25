/*
 * Turns terminal output into lines. feed decodes bytes with a stateful decoder, drops escape
 * sequences and writes the rest into a current line at a cursor, so carriage return and backspace
 * overwrite earlier text. Each line goes to m_collected and to m_onLine. A line still open after a
 * chunk is delivered too, then replaced in place as it changes.
 */
#include "core/terminaldecoder.h"

void TerminalDecoder::clear()
{
    breakLine();
    m_collected.clear();
}

void TerminalDecoder::breakLine()
{
    // Drops the open line without delivering it, along with any partial multibyte or escape state.
    m_decoder.resetState();
    m_line.clear();
    m_cursor = 0;
    m_lineCollected = false;
    m_lineTouched = false;
    m_escape = Escape::None;
}

void TerminalDecoder::put(QChar c)
{
    if (m_cursor < m_line.size())
        m_line[m_cursor] = c;
    else
        m_line += c;
    ++m_cursor;
    m_lineTouched = true;
}

void TerminalDecoder::deliverCurrent()
{
    if (!m_lineTouched)
        return;
    // A line already delivered once is updated in place rather than appended again.
    if (m_lineCollected)
        m_collected.last() = m_line;
    else
        m_collected << m_line;
    m_lineCollected = true;
    if (m_onLine)
        m_onLine(m_line);
}

void TerminalDecoder::completeLine()
{
    // Marking the line touched delivers even an empty line for a bare newline.
    m_lineTouched = true;
    deliverCurrent();
    m_line.clear();
    m_cursor = 0;
    m_lineCollected = false;
    m_lineTouched = false;
}

void TerminalDecoder::feed(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    const QString text = m_decoder.decode(chunk);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (m_escape) {
        case Escape::Start:
            // ESC [ starts a control sequence, ESC ] an operating-system command; any other
            // character ends a two-character escape.
            m_escape = u == '[' ? Escape::Csi : u == ']' ? Escape::Osc : Escape::None;
            continue;
        case Escape::Csi:
            if (u >= 0x40 && u <= 0x7E)
                m_escape = Escape::None;
            continue;
        case Escape::Osc:
            // An ESC inside a command may begin its terminator, so it restarts escape parsing.
            if (u == 0x07 || u == 0x1B)
                m_escape = u == 0x1B ? Escape::Start : Escape::None;
            continue;
        case Escape::None:
            break;
        }
        switch (u) {
        case 0x1B:
            m_escape = Escape::Start;
            break;
        case '\r':
            m_cursor = 0;
            break;
        case '\n':
            completeLine();
            break;
        case '\b':
            if (m_cursor > 0)
                --m_cursor;
            break;
        case '\t':
            // A tab always adds eight spaces rather than moving to the next tab stop.
            for (int k = 0; k < 8; ++k)
                put(' ');
            break;
        case 0x00:
        case 0x07:
            put(' ');
            break;
        default:
            put(c);
        }
    }
    deliverCurrent();
}
