#pragma once

#include "core/tagtypes.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

/// One section of an INI text as ffprobe prints it with "-print_format ini".
struct ProbeIniSection {
    QString Name;
    QList<QPair<QString, QString>> Keys; ///< in file order; names as written

    /// The value of the first key of that name (compared without regard to case), else fallback.
    [[nodiscard]] QString value(const QString& key, const QString& fallback = QString()) const;
};

/// Splits console bytes into lines: LF ends a line, one CR before it is dropped, a last line
/// without LF counts when it is not empty. Each line is read as UTF-8 when it is valid UTF-8,
/// else as Windows-1252.
QStringList SplitProbeOutput(const QByteArray& bytes);

/// Reads lines as an INI file: "[name]" opens a section (blanks around the line are ignored),
/// "key=value" adds a key to the open section (both sides trimmed), lines before the first section,
/// comment lines (";") and lines without "=" are ignored. A section name that appears again adds
/// no new section: its keys join the first one's, where they come after the first one's own.
QList<ProbeIniSection> ReadProbeIni(const QStringList& lines);

/// True for a section that describes one stream: exactly "streams.stream." and decimal digits.
/// The per-stream "disposition" and "tags" sections and the format's sections are not streams.
bool IsProbeStreamSection(const QString& name);

/// The ffprobe index of every audio stream in stream order: for every stream section whose
/// "codec_type" is exactly "audio", its "index" ("0" when missing).
QStringList ParseAudioStreamIndexes(const QStringList& lines);

/// The duration in milliseconds from the first stream section whose "duration_ts" is a plain
/// decimal integer and whose "time_base" has the form 1/N: duration_ts ÷ N × 1000, or 0 when N
/// is 0. Sections with other values (N/A, 1001/30000, numbers too large for 64 bits) are
/// skipped; 0 when no section decides.
double ParseDurationMs(const QStringList& lines);

/// The ReplayGain texts from ffprobe's JSON lines: a trimmed line whose first 24 characters are
/// "\"REPLAYGAIN_ALBUM_GAIN\":" (or ALBUM_PEAK, TRACK_GAIN, TRACK_PEAK; upper case only) gives
/// its value with the key, every double quote, every comma and every "dB" removed, trimmed.
/// A later line overwrites an earlier one.
TRGInfo ParseRGInfo(const QStringList& lines);

/// The cover kind the extraction tool printed: its first line exactly, or "fff" with no output.
QString ParseImageType(const QStringList& lines);
