#pragma once

#include "core/commontypes.h"

#include <QString>
#include <QStringList>
#include <optional>

/// Readers that turn one console line of a running backend into a progress percentage.
///
/// Every reader takes the line as the backend slot keeps it (the decoded terminal line with
/// leading and trailing blanks and control characters removed) and never fails: text it cannot
/// read gives 0. Character positions in the descriptions below are 1-based, and a range that
/// reaches past the end of a text stops at its end.
namespace OutputParsers {

/// The console readers; `None` always gives 0.
enum class TOutputParser {
    None,
    FFMpegTime, ///< ffmpeg: "time=HH:MM:SS" against the duration argument
    BracketedDecimalPercent, ///< qaac, oggenc: "[45.3%]"
    BracketedWholePercent, ///< fdkaac: "[45%]"
    Sox, ///< sox: "In:45.3%"
    ParenthesisedPercent, ///< lame: "( 4%)"
    ColonPercent, ///< flac: "name.wav: 51% complete"
    ProgressPrefix, ///< fhgaacenc: "Progress: 45%"
    OpusencTime, ///< opusenc: "[|] 00:01:23.45" against the duration argument
    LeadingPercent, ///< mpcenc: "45.2  ..."
    FixedColumn, ///< MAC, ttaenc: characters 10 to 12
    DotCounter, ///< Takc: ten per dot after "wav"
    ProcessedSeconds, ///< neroAacEnc: "Processed 83 seconds..." against the duration argument
    WMAEncodePercent, ///< WMAEncode: "45%"
    LossyWAVProgress, ///< lossyWAV: "Progress  : 45.3%"
    DcaencBracket, ///< dcaenc: "[45.3%]"
};

/// Side texts that two readers produce besides the percentage.
struct TParserNotes {
    /// Texts for the "Output" list of the log window: an fdkaac percentage that is not a number.
    QStringList OutputLines;
    /// Texts for the debug channel (dcaenc), each to be written as "[" + title + "]: " + text.
    QStringList DebugLines;
};

/// The reader of a backend kind. Kinds without a reader, and ordinals outside the enumeration, give
/// `None`.
TOutputParser ParserForEncoderType(TEncoderType type);

/// The percentage of a running command: the reader of `type` applied to `line` (and, for the readers
/// that compare a time with the entry's duration, to `argument`, the command's ParserArgument).
/// `line` is trimmed like the slot's last line first, so raw or already trimmed text gives the same
/// answer; an empty line gives 0 without calling the reader. `notes`, when given, collects the
/// readers' side texts.
int ParseProgress(
    TEncoderType type, const QString& line, const QString& argument, TParserNotes* notes = nullptr);

/// Calls one reader directly (the same readers as ParseProgress, without trimming).
int RunParser(
    TOutputParser parser, const QString& line, const QString& argument, TParserNotes* notes = nullptr);

/// The slot's last-line trimming: every character up to the blank (U+0020 and the control
/// characters below it) removed from both ends.
QString TrimConsoleLine(const QString& line);

/// True when the text is non-empty and made only of the characters "0" to "9".
bool IsDigits(const QString& text);

/// Seconds of an "HH:MM:SS" text: 0 unless it has exactly 8 characters that split at ":" into exactly
/// 3 parts (empty parts count); a part that is not all digits counts 0. 64-bit, so "999999::" does
/// not wrap.
qint64 HMSToSeconds(const QString& text);

/// seconds * 100 / argument with the fraction dropped when the argument is all digits and above 0,
/// else 0. An argument too long to be a number gives 0; a result above the 32-bit range is capped.
int Ratio(qint64 seconds, const QString& argument);

/// Reads optional leading blanks followed by a decimal integer (with an optional sign) and nothing
/// else; no value when the text is anything else or does not fit 32 bits.
std::optional<int> ReadInteger(const QString& text);

/// ffmpeg: the "HH:MM:SS" after the first "time=" (cut at the first "bitrate=") against the duration
/// in whole seconds. "size=  1024kB time=00:01:23.45 bitrate= 128.0kbits/s" with "166" gives 50.
int ParseFFMpegTime(const QString& line, const QString& argument);
/// qaac, oggenc: a line starting with "[", up to the first "%]", without the decimal point, the
/// decimal digit, "%" and "]". "[45.3%] 0:12.345/3:00.000" gives 45, "[ 5.2%]" gives 5.
int ParseBracketedDecimalPercent(const QString& line);
/// fdkaac: a line starting with "[", up to the first "%]". "[45%] 00:12.345/03:00.000" gives 45. Text
/// that is not a number gives 0 and is added to `notes->OutputLines`.
int ParseBracketedWholePercent(const QString& line, TParserNotes* notes = nullptr);
/// sox: the whole percent after the first "In:" ("In:45.3% 00:01:14.58 [...]" gives 45); a line
/// without "In:" gives 100 when characters 3 to 5 are "100", else characters 3 and 4 when they are
/// digits, else 0.
int ParseSoxProgress(const QString& line);
/// lame: the digits between the first "(" and the first "%", blanks removed. "1234/5678 (22%)|"
/// gives 22.
int ParseParenthesisedPercent(const QString& line);
/// flac: the digits between the first ":" and the first "%", blanks removed. "x.wav: 51% complete"
/// gives 51; a line whose first colon is not the one after the file name gives 0.
int ParseColonPercent(const QString& line);
/// fhgaacenc: a line starting with "Progress:"; the integer after it, without "%".
int ParseProgressPrefix(const QString& line);
/// opusenc: the "HH:MM:SS" between the first "]" and the first ".", blanks removed, against the
/// duration in whole seconds. "[|] 00:01:23.45 16.3x realtime" with "166" gives 50.
int ParseOpusencTime(const QString& line, const QString& argument);
/// mpcenc: "100" when the first three characters (blanks removed) are "100", else the first two
/// characters when they are digits. "45.2% done" gives 45, "5.2%" gives 0.
int ParseLeadingPercent(const QString& line);
/// MAC, ttaenc: characters 10 to 12 when they are digits.
int ParseFixedColumn(const QString& line);
/// Takc: ten for every "." after the first "wav" (or from character 3 when there is none), blanks
/// removed. "x.wav ....." gives 50.
int ParseDotCounter(const QString& line);
/// neroAacEnc: "Processed 83 seconds..." against the duration in whole seconds; with "166" gives 50.
int ParseProcessedSeconds(const QString& line, const QString& argument);
/// WMAEncode: the line without "Start encoding..." (any case) and "%" when it is all digits.
int ParseWMAEncodePercent(const QString& line);
/// lossyWAV: a line starting with "Progress  :" (two blanks); the integer in the next three
/// characters. "Progress  : 45.3%" gives 45.
int ParseLossyWAVProgress(const QString& line);
/// dcaenc: the digits after the first "[" up to four characters before the first "]". "[45.3%]"
/// gives 45. Adds a diagnostic text to `notes->DebugLines` for every call.
int ParseDcaencBracket(const QString& line, TParserNotes* notes = nullptr);

} // namespace OutputParsers
