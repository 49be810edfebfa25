#pragma once

#include <QString>

/// The trimmer's rules on its own: a start and an end inside a length, in milliseconds, where
/// the start always stays at least 1 ms before the end. The window's two sliders show Start()
/// and End() and call MoveStart() and MoveEnd() when the user moves them.
class TTrimRange {
public:
    /// Opens an entry: the positions are taken as they are, clamped to 0..length, and then the
    /// start rule and the end rule run once, in that order (so the previous entry's positions
    /// never clamp the new entry's). A length below 1 ms cannot be trimmed (CanTrim()).
    void Open(qint64 startMs, qint64 endMs, qint64 lengthMs);
    /// The start slider moved: it stops 1 ms before the end. Returns the start taken.
    qint64 MoveStart(qint64 positionMs);
    /// The end slider moved: it stops 1 ms after the start. Returns the end taken.
    qint64 MoveEnd(qint64 positionMs);
    /// Start at 0, end at the length.
    void Reset();

    [[nodiscard]] bool CanTrim() const { return m_length >= 1; }
    [[nodiscard]] qint64 Start() const { return m_start; }
    [[nodiscard]] qint64 End() const { return m_end; }
    [[nodiscard]] qint64 Length() const { return m_length; }

    /// "StartEdit": the long form of the start.
    [[nodiscard]] QString StartText() const;
    /// "EndEdit": the short form of the end.
    [[nodiscard]] QString EndText() const;
    /// "DurationEdit": end minus start, in the long form when the start moved last and in the
    /// short form when the end moved last.
    [[nodiscard]] QString DurationText() const;
    /// "OrigDurEdit": the short form of the length.
    [[nodiscard]] QString LengthText() const;

    /// The long form: "HH:MM:SS.mmm" (1500 gives 00:00:01.500).
    static QString LongTimeText(qint64 ms);
    /// The short form: "HH:MM:SS" and the fraction without trailing zeros, nothing for a whole
    /// second (1500 gives 00:00:01.5, 1050 gives 00:00:01.05, 2000 gives 00:00:02).
    static QString ShortTimeText(qint64 ms);

private:
    qint64 m_length = 0;
    qint64 m_start = 0;
    qint64 m_end = 0;
    bool m_startMovedLast = false;
};
