// Console lines of backends are outside input: every progress reader gets random lines through the
// dispatch, and a few properties of the answers are checked.
//
// Input: the duration argument, a line feed, then the console line (UTF-8, decoded lossily like the
// slot's terminal does). Without a line feed the whole input is the line and the argument is "166".
#include "core/outputparsers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace OutputParsers;

namespace {

void check(bool ok)
{
    if (!ok)
        abort();
}

bool usesArgument(TOutputParser p)
{
    return p == TOutputParser::FFMpegTime || p == TOutputParser::OpusencTime
        || p == TOutputParser::ProcessedSeconds;
}

void checkRange(TOutputParser p, int r)
{
    switch (p) {
    case TOutputParser::None:
        check(r == 0);
        break;
    case TOutputParser::LeadingPercent:
        check(r >= 0 && r <= 100);
        break;
    case TOutputParser::FixedColumn:
        check(r >= 0 && r <= 999);
        break;
    case TOutputParser::LossyWAVProgress:
        check(r >= -99 && r <= 999);
        break;
    case TOutputParser::DotCounter:
        check(r >= 0 && r % 10 == 0);
        break;
    case TOutputParser::FFMpegTime:
    case TOutputParser::OpusencTime:
    case TOutputParser::ProcessedSeconds:
    case TOutputParser::Sox:
    case TOutputParser::ParenthesisedPercent:
    case TOutputParser::ColonPercent:
    case TOutputParser::WMAEncodePercent:
    case TOutputParser::DcaencBracket:
        check(r >= 0);
        break;
    case TOutputParser::BracketedDecimalPercent:
    case TOutputParser::BracketedWholePercent:
    case TOutputParser::ProgressPrefix:
        break; // a signed integer in the text is read as it stands
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lf = bytes.indexOf('\n');
    const QString argument = lf >= 0 ? QString::fromUtf8(bytes.left(lf)) : QStringLiteral("166");
    const QString line = QString::fromUtf8(lf >= 0 ? bytes.mid(lf + 1) : bytes);
    const QString trimmed = TrimConsoleLine(line);

    for (int i = -1; i <= kEncoderTypeCount; ++i) {
        const auto type = static_cast<TEncoderType>(i);
        const TOutputParser parser = ParserForEncoderType(type);
        TParserNotes notes;
        const int r = ParseProgress(type, line, argument, &notes);
        checkRange(parser, r);
        check(r == ParseProgress(type, trimmed, argument));
        if (!usesArgument(parser))
            check(r == ParseProgress(type, line, QStringLiteral("1")));
        check(notes.OutputLines.size() <= (parser == TOutputParser::BracketedWholePercent ? 1 : 0));
        check(notes.DebugLines.size()
            == (parser == TOutputParser::DcaencBracket && !trimmed.isEmpty() ? 1 : 0));
    }
    // The readers themselves on the untrimmed text.
    for (int p = int(TOutputParser::None); p <= int(TOutputParser::DcaencBracket); ++p) {
        TParserNotes notes;
        checkRange(
            static_cast<TOutputParser>(p), RunParser(static_cast<TOutputParser>(p), line, argument, &notes));
    }
    return 0;
}
