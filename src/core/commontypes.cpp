/*
 * Provides the name table of the encoder kinds and small text helpers: times as hours, minutes and
 * seconds, two-digit numbers, trimming at both ends, temporary names and the logged form of a
 * backend command. Lookups between names and ordinals depend on the table keeping the
 * enumeration's order.
 */
#include "core/commontypes.h"

#include <QUuid>
#include <array>

namespace {
// Position i must hold the name of ordinal i: encoderTypeName indexes by ordinal and
// encoderTypeFromName returns the position.
constexpr std::array<const char*, kEncoderTypeCount> kNames = { "etFDKAAC", "etFFMpegAAC", "etFHGAAC",
    "etNeroAAC", "etQAAC", "etFFMpegAC3", "etLAME", "etMPC", "etOgg", "etOpus", "etWMA", "etFFmpegALAC",
    "etFLAC", "etFLACCL", "etAPE", "etTAK", "etTTA", "etWavPack", "etAIFF", "etWAV", "etDCA", "etFFMpeg",
    "etSox", "etLossyWAV", "etMarlet", "etAACGain", "etVorbisGain", "etMP3Gain", "etMetaFlac", "etMPCGain",
    "etWVGain", "etLyricDownloader", "etAtomicParsley", "etQuillon" };
}

QString encoderTypeName(TEncoderType t)
{
    const int i = ordinal(t);
    // A value cast from outside 0 to 33 gives an empty name.
    return i >= 0 && i < kEncoderTypeCount ? QString::fromLatin1(kNames[std::size_t(i)]) : QString();
}

std::optional<TEncoderType> encoderTypeFromName(const QString& name)
{
    for (int i = 0; i < kEncoderTypeCount; ++i)
        if (name == QLatin1String(kNames[std::size_t(i)]))
            return static_cast<TEncoderType>(i);
    return std::nullopt;
}

std::optional<TEncoderType> encoderTypeFromOrdinal(int ordinalValue)
{
    if (ordinalValue < 0 || ordinalValue >= kEncoderTypeCount)
        return std::nullopt;
    return static_cast<TEncoderType>(ordinalValue);
}

QString FormatHMS(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    const qint64 h = seconds / 3600;
    // For 3725: h = 1, m = 62 % 60 = 2, s = 5, giving "01:02:05". Hours are not capped, so 360000
    // gives "100:00:00".
    const qint64 m = (seconds / 60) % 60;
    const qint64 s = seconds % 60;
    return QString("%1:%2:%3").arg(h, 2, 10, QChar('0')).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
}

QString TwoDigits(int value)
{
    // Only 0 to 9 are padded, so -3 stays "-3".
    return value >= 0 && value < 10 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QString TrimControls(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Every code unit up to 0x20 is dropped, including NUL, tab, CR and LF, while those inside the
    // text stay.
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

QString NewTempName() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

QString LoggedCommandLine(const TBackendCommand& c)
{
    if (c.FeedProgramPath.isEmpty())
        return c.CommandLine;
    // Whether a feed exists is judged by FeedProgramPath alone. The in-process marker goes
    // directly before the feed's arguments.
    return (c.FeedInProcess ? QStringLiteral("(decoded in process)") : QString()) + c.FeedCommandLine
        + QStringLiteral(" |") + c.CommandLine;
}
