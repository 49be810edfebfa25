#include "core/outputparsers.h"

#include "core/commontypes.h"

#include <limits>

namespace OutputParsers {

namespace {

    constexpr qint64 kIntMax = std::numeric_limits<int>::max();

    // 1-based position of the first occurrence, 0 when absent.
    qsizetype pos(const QString& text, QLatin1StringView needle) { return text.indexOf(needle) + 1; }
    qsizetype pos(const QString& text, QChar needle) { return text.indexOf(needle) + 1; }

    // `count` characters from 1-based position `from`; a start before 1 counts from 1, a range past
    // the end stops there, a count below 1 gives nothing.
    QString copy(const QString& text, qsizetype from, qsizetype count)
    {
        if (from < 1)
            from = 1;
        if (count < 1 || from > text.size())
            return {};
        return text.mid(from - 1, count);
    }

    // The characters strictly between 1-based positions `open` and `close` (0 = absent).
    QString between(const QString& text, qsizetype open, qsizetype close)
    {
        return copy(text, open + 1, close - open - 1);
    }

    QString withoutBlanks(QString text) { return text.remove(QLatin1Char(' ')); }

    // Value of an all-digits text, or nothing when it is not all digits or does not fit 64 bits.
    std::optional<qint64> digitsValue(const QString& text)
    {
        if (!IsDigits(text))
            return std::nullopt;
        qint64 value = 0;
        for (const QChar c : text) {
            const int d = c.unicode() - '0';
            if (value > (std::numeric_limits<qint64>::max() - d) / 10)
                return std::nullopt;
            value = value * 10 + d;
        }
        return value;
    }

    // An all-digits text as a percentage; 0 when it is not digits or beyond 32 bits.
    int digitsPercent(const QString& text)
    {
        const auto v = digitsValue(text);
        return v && *v <= kIntMax ? int(*v) : 0;
    }

} // namespace

QString TrimConsoleLine(const QString& line) { return TrimControls(line); }

bool IsDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

qint64 HMSToSeconds(const QString& text)
{
    if (text.size() != 8)
        return 0;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return 0;
    // Each part has at most 6 digits here, so the sum stays far inside 64 bits.
    const qint64 h = digitsValue(parts[0]).value_or(0);
    const qint64 m = digitsValue(parts[1]).value_or(0);
    const qint64 s = digitsValue(parts[2]).value_or(0);
    return h * 3600 + m * 60 + s;
}

int Ratio(qint64 seconds, const QString& argument)
{
    const auto duration = digitsValue(argument);
    if (!duration || *duration <= 0 || seconds <= 0)
        return 0;
    // seconds * 100 / duration without overflowing 64 bits on any input.
    const qint64 whole = seconds / *duration;
    const qint64 rest = seconds % *duration;
    if (whole > kIntMax / 100)
        return int(kIntMax);
    const qint64 part = rest <= std::numeric_limits<qint64>::max() / 100
        ? rest * 100 / *duration
        : qint64(static_cast<long double>(rest) * 100 / static_cast<long double>(*duration));
    return int(std::min(whole * 100 + part, kIntMax));
}

std::optional<int> ReadInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const auto magnitude = digitsValue(text.mid(i));
    if (!magnitude)
        return std::nullopt;
    const qint64 value = negative ? -*magnitude : *magnitude;
    if (value > kIntMax || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(value);
}

// ffmpeg 5.1, rewritten with CR every half second:
//   size=    3840kB time=00:04:17.56 bitrate= 122.1kbits/s speed= 129x
//   size=  103359kB time=00:10:00.00 bitrate=1411.2kbits/s speed=2.87e+03x
int ParseFFMpegTime(const QString& line, const QString& argument)
{
    if (line.isEmpty())
        return 0;
    const qsizetype time = pos(line, QLatin1StringView("time="));
    const qsizetype bitrate = pos(line, QLatin1StringView("bitrate="));
    // From the "i" of "time=" up to the "bitrate=": "ime=00:04:17.56 ".
    const QString t = TrimConsoleLine(copy(line, time + 1, bitrate - time - 1).mid(4)).left(8);
    return Ratio(HMSToSeconds(t), argument);
}

// oggenc 1.4.2, starting with a tab and rewritten with CR:
//   [ 40.1%] [ 0m03s remaining] -
//   [  0.2%] [ 0m23s remaining] |
// qaac is not available here; its lines start the same way: [45.3%] 0:12.345/3:00.000
int ParseBracketedDecimalPercent(const QString& line)
{
    if (line.isEmpty() || line.at(0) != QLatin1Char('['))
        return 0;
    QString t = copy(line, 2, pos(line, QLatin1StringView("%]")));
    t.chop(4); // the decimal point, the decimal digit, "%" and "]"
    return ReadInteger(t).value_or(0);
}

// fdkaac is not available here; its progress reads: [45%] 00:12.345/03:00.000
int ParseBracketedWholePercent(const QString& line, TParserNotes* notes)
{
    if (line.isEmpty() || line.at(0) != QLatin1Char('['))
        return 0;
    QString t = copy(line, 2, pos(line, QLatin1StringView("%]")));
    t.remove(QLatin1StringView("%]"), Qt::CaseInsensitive);
    if (const auto value = ReadInteger(t))
        return *value;
    if (notes)
        notes->OutputLines.append(t);
    return 0;
}

// sox 14.4.2 with -S, rewritten with CR:
//   In:60.3% 00:06:01.67 [00:03:58.33] Out:15.9M [     -|-     ]        Clip:0
//   In:100%  00:10:00.00 [00:00:00.00] Out:26.5M [     -|-     ]        Clip:0
// These lines carry the percentage after "In:", so it is read there; lines without "In:" keep the
// older column rule.
int ParseSoxProgress(const QString& line)
{
    if (line.isEmpty())
        return 0;
    const qsizetype in = line.indexOf(QLatin1StringView("In:"));
    if (in >= 0) {
        qsizetype end = in + 3;
        while (end < line.size() && line.at(end) >= QLatin1Char('0') && line.at(end) <= QLatin1Char('9'))
            ++end;
        return digitsPercent(line.mid(in + 3, end - in - 3));
    }
    if (copy(line, 3, 3) == QLatin1StringView("100"))
        return 100;
    return digitsPercent(copy(line, 3, 2));
}

// lame 3.100 with --nohist, rewritten with CR:
//   1000/22970  ( 4%)|    0:00/    0:07|    0:00/    0:07|   78.403x|    0:07
//   2200/22970  (10%)|    0:00/    0:07|    0:00/    0:07|   78.183x|    0:06
int ParseParenthesisedPercent(const QString& line)
{
    if (line.isEmpty())
        return 0;
    return digitsPercent(
        withoutBlanks(between(line, pos(line, QLatin1Char('(')), pos(line, QLatin1Char('%')))));
}

// flac 1.4.2 (the file name without its folder), rewritten with backspaces:
//   long.wav: 51% complete, ratio=0.078
//   long.wav: Verify OK, wrote 8273313 bytes, ratio=0.078
int ParseColonPercent(const QString& line)
{
    if (line.isEmpty())
        return 0;
    return digitsPercent(
        withoutBlanks(between(line, pos(line, QLatin1Char(':')), pos(line, QLatin1Char('%')))));
}

// fhgaacenc is not available here; its progress reads: Progress: 45%
int ParseProgressPrefix(const QString& line)
{
    if (!line.startsWith(QLatin1StringView("Progress:")))
        return 0;
    QString t = line;
    t.remove(QLatin1Char('%'));
    t = TrimConsoleLine(TrimConsoleLine(t).mid(9));
    return ReadInteger(t).value_or(0);
}

// opusenc 0.2 reading a stream of unknown length (rewritten with CR):
//   [-] 00:02:04.74 62.4x realtime, 104.8 kbit/s
// Reading a file of known length (as every job does) it puts a percentage before the time; that
// percentage is taken as it stands, or the row would stay at 0 for the whole encode:
//   [|] 15% 00:01:31.48 45.7x realtime, 133.1 kbit/s
int ParseOpusencTime(const QString& line, const QString& argument)
{
    if (line.isEmpty())
        return 0;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    if (close >= 0) {
        const QString rest = TrimConsoleLine(line.mid(close + 1));
        const qsizetype percent = rest.indexOf(QLatin1Char('%'));
        if (percent > 0 && percent <= 3 && IsDigits(rest.left(percent)))
            return rest.left(percent).toInt();
    }
    const QString t = withoutBlanks(between(line, pos(line, QLatin1Char(']')), pos(line, QLatin1Char('.'))));
    return Ratio(HMSToSeconds(t), argument);
}

// mpcenc 1.30.1, one row in several writes with ANSI escapes, rewritten with CR:
//   11.8   39.2 kbps 114.07x     1:10.7   10:00.0     0:00.6    0:05.2     0:04.6
//   100.0   39.1 kbps 104.99x    10:00.0   10:00.0     0:05.7    0:05.7
int ParseLeadingPercent(const QString& line)
{
    if (line.isEmpty())
        return 0;
    const QString three = withoutBlanks(line.left(3));
    if (IsDigits(three))
        return three == QLatin1StringView("100") ? 100 : 0;
    return digitsPercent(withoutBlanks(line.left(2)));
}

// MAC and ttaenc are not available here; the percentage stands in characters 10 to 12.
int ParseFixedColumn(const QString& line)
{
    if (line.isEmpty())
        return 0;
    const QString t = copy(line, 10, 3);
    if (t == QLatin1StringView("100"))
        return 100;
    return digitsPercent(t);
}

// Takc is not available here; it prints a dot for every tenth after the file name: x.wav .....
int ParseDotCounter(const QString& line)
{
    if (line.isEmpty())
        return 0;
    const qsizetype wav = pos(line, QLatin1StringView("wav"));
    const QString t = withoutBlanks(wav > 0 ? line.mid(wav - 1 + 3) : copy(line, 3, line.size()));
    if (t.isEmpty())
        return 0;
    return int(std::min(qint64(t.count(QLatin1Char('.'))) * 10, kIntMax));
}

// neroAacEnc is not available here; its progress reads: Processed 83 seconds...
int ParseProcessedSeconds(const QString& line, const QString& argument)
{
    if (line.isEmpty())
        return 0;
    QString t = line;
    t.remove(QLatin1StringView("Processed"));
    t = TrimConsoleLine(t);
    t.remove(QLatin1StringView("seconds..."));
    t = TrimConsoleLine(t);
    const auto seconds = digitsValue(t);
    // More seconds than fit in 32 bits cannot be a real count; read as nothing.
    if (!seconds || *seconds > kIntMax)
        return 0;
    return Ratio(*seconds, argument);
}

// WMAEncode is not available here; its progress reads: Start encoding... 45%
int ParseWMAEncodePercent(const QString& line)
{
    if (line.isEmpty())
        return 0;
    QString t = line;
    t.remove(QLatin1StringView("Start encoding..."), Qt::CaseInsensitive);
    t.remove(QLatin1Char('%'));
    return digitsPercent(TrimConsoleLine(t));
}

// lossyWAV is not available here; its progress reads: Progress  : 45.3%
int ParseLossyWAVProgress(const QString& line)
{
    static const QLatin1StringView prefix("Progress  :");
    if (!line.startsWith(prefix))
        return 0;
    return ReadInteger(TrimConsoleLine(line.mid(prefix.size(), 3))).value_or(0);
}

// dcaenc is not available here; its progress reads: [45.3%]
int ParseDcaencBracket(const QString& line, TParserNotes* notes)
{
    const auto note = [notes](const QString& text) {
        if (notes)
            notes->DebugLines.append(text);
    };
    if (line.isEmpty()) {
        note(QStringLiteral("dcaenc output is too short"));
        return 0;
    }
    const qsizetype open = pos(line, QLatin1Char('['));
    const qsizetype close = pos(line, QLatin1Char(']'));
    if (open >= close) {
        note(QStringLiteral("dcaenc output index"));
        return 0;
    }
    const auto value = digitsValue(withoutBlanks(copy(line, open + 1, close - open - 4)));
    if (!value || *value > kIntMax) {
        note(QStringLiteral("dcaenc output not numeric"));
        return 0;
    }
    note(QString::number(*value));
    return int(*value);
}

TOutputParser ParserForEncoderType(TEncoderType type)
{
    switch (type) {
    case TEncoderType::etFFMpeg:
    case TEncoderType::etFFMpegAAC:
    case TEncoderType::etFFMpegAC3:
    case TEncoderType::etFFmpegALAC:
        return TOutputParser::FFMpegTime;
    case TEncoderType::etQAAC:
    case TEncoderType::etOgg:
        return TOutputParser::BracketedDecimalPercent;
    case TEncoderType::etFDKAAC:
        return TOutputParser::BracketedWholePercent;
    case TEncoderType::etSox:
        return TOutputParser::Sox;
    case TEncoderType::etLAME:
        return TOutputParser::ParenthesisedPercent;
    case TEncoderType::etFLAC:
        return TOutputParser::ColonPercent;
    case TEncoderType::etFHGAAC:
        return TOutputParser::ProgressPrefix;
    case TEncoderType::etOpus:
        return TOutputParser::OpusencTime;
    case TEncoderType::etMPC:
        return TOutputParser::LeadingPercent;
    case TEncoderType::etAPE:
    case TEncoderType::etTTA:
        return TOutputParser::FixedColumn;
    case TEncoderType::etTAK:
        return TOutputParser::DotCounter;
    case TEncoderType::etNeroAAC:
        return TOutputParser::ProcessedSeconds;
    case TEncoderType::etWMA:
        return TOutputParser::WMAEncodePercent;
    case TEncoderType::etLossyWAV:
        return TOutputParser::LossyWAVProgress;
    case TEncoderType::etDCA:
        return TOutputParser::DcaencBracket;
    default:
        return TOutputParser::None;
    }
}

int RunParser(TOutputParser parser, const QString& line, const QString& argument, TParserNotes* notes)
{
    switch (parser) {
    case TOutputParser::FFMpegTime:
        return ParseFFMpegTime(line, argument);
    case TOutputParser::BracketedDecimalPercent:
        return ParseBracketedDecimalPercent(line);
    case TOutputParser::BracketedWholePercent:
        return ParseBracketedWholePercent(line, notes);
    case TOutputParser::Sox:
        return ParseSoxProgress(line);
    case TOutputParser::ParenthesisedPercent:
        return ParseParenthesisedPercent(line);
    case TOutputParser::ColonPercent:
        return ParseColonPercent(line);
    case TOutputParser::ProgressPrefix:
        return ParseProgressPrefix(line);
    case TOutputParser::OpusencTime:
        return ParseOpusencTime(line, argument);
    case TOutputParser::LeadingPercent:
        return ParseLeadingPercent(line);
    case TOutputParser::FixedColumn:
        return ParseFixedColumn(line);
    case TOutputParser::DotCounter:
        return ParseDotCounter(line);
    case TOutputParser::ProcessedSeconds:
        return ParseProcessedSeconds(line, argument);
    case TOutputParser::WMAEncodePercent:
        return ParseWMAEncodePercent(line);
    case TOutputParser::LossyWAVProgress:
        return ParseLossyWAVProgress(line);
    case TOutputParser::DcaencBracket:
        return ParseDcaencBracket(line, notes);
    case TOutputParser::None:
        break;
    }
    return 0;
}

int ParseProgress(TEncoderType type, const QString& line, const QString& argument, TParserNotes* notes)
{
    const QString trimmed = TrimConsoleLine(line);
    if (trimmed.isEmpty())
        return 0;
    return RunParser(ParserForEncoderType(type), trimmed, argument, notes);
}

} // namespace OutputParsers
