#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <functional>

/// Turns a child's console bytes into lines the way a character terminal shows them: CR returns
/// to the start of the line (later characters overwrite), LF completes the line, BS moves one
/// place left, TAB writes eight blanks, NUL and BEL become blanks, ANSI escape sequences are
/// dropped. Bytes are read as UTF-8 (invalid bytes become U+FFFD); a character split between two
/// reads is kept until its end arrives.
///
/// After every chunk the current line in its current state is delivered; a completed line is
/// delivered once more when its LF arrives. The collected output keeps one entry per line, a
/// rewrite of the current line replacing its entry.
class TerminalDecoder {
public:
    using LineHandler = std::function<void(const QString& line)>;

    explicit TerminalDecoder(LineHandler onLine = {})
        : m_onLine(std::move(onLine))
    {
    }

    /// Feeds one chunk read from the pipe.
    void feed(const QByteArray& chunk);
    /// Every line collected since the last clear().
    [[nodiscard]] const QStringList& collected() const { return m_collected; }
    /// The line being written now.
    [[nodiscard]] const QString& currentLine() const { return m_line; }
    void clear();
    /// Ends the current line where it stands (a new process starts on a fresh line).
    void breakLine();

private:
    void put(QChar c);
    void completeLine();
    void deliverCurrent();

    LineHandler m_onLine;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_line;
    qsizetype m_cursor = 0;
    bool m_lineCollected = false; ///< the current line already has an entry in m_collected
    bool m_lineTouched = false; ///< something was written to the current line since it began
    enum class Escape { None, Start, Csi, Osc } m_escape = Escape::None;
    QStringList m_collected;
};
