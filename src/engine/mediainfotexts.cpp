#include "engine/mediainfotexts.h"

#include <cstdio>

namespace {

// The library prints a number with a fixed count of decimals from a single-precision value.
QString fixed(float value, int decimals)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, double(value));
    return QString::fromLatin1(buffer);
}

// One blank three digits before the decimal point (the library's English thousands separator; it
// inserts only one, which is all its values need).
QString withThousands(QString number)
{
    qsizetype dot = number.indexOf(QLatin1Char('.'));
    if (dot < 0)
        dot = number.size();
    if (dot > 3)
        number.insert(dot - 3, QLatin1Char(' '));
    return number;
}

// Rates the library writes with their exact decimals (in thousands of the unit).
const char* wellKnownRate(quint64 value)
{
    switch (value) {
    case 11024:
        return "11.024";
    case 11025:
        return "11.025";
    case 22050:
        return "22.05";
    case 44100:
        return "44.1";
    case 66150:
        return "66.15";
    case 88200:
        return "88.2";
    case 132300:
        return "132.3";
    case 176400:
        return "176.4";
    case 264600:
        return "264.6";
    case 352800:
        return "352.8";
    case 529200:
        return "529.2";
    case 705600:
        return "705.6";
    case 1411200:
        return "1411.2";
    default:
        return nullptr;
    }
}

// A bit rate or a sampling rate with the unit's prefix chosen by size.
QString rateText(quint64 value, const char* unit)
{
    if (value == 0 || value > 0xFFFFFFFFu)
        return {};
    const QString u = QString::fromLatin1(unit);
    if (const char* known = wellKnownRate(value)) {
        // The library's list has changed between versions: 705 600 Hz has been seen rounded
        // ("706 kHz"), so the largest two are left to it.
        if (value >= 705600)
            return {};
        return QString::fromLatin1(known) + QStringLiteral(" k") + u;
    }
    if (value > 10000000) {
        if (value >= 1000000000)
            return {};
        return withThousands(fixed(float(value) / 1000000, value > 100000000 ? 0 : 1)) + QStringLiteral(" M")
            + u;
    }
    if (value > 10000)
        return withThousands(fixed(float(value) / 1000, value > 100000 ? 0 : 1)) + QStringLiteral(" k") + u;
    return withThousands(QString::number(value)) + QLatin1Char(' ') + u;
}

} // namespace

QString MediaInfoSizeText(quint64 bytes)
{
    float f = float(bytes);
    int power = 0;
    while (f >= 1024) {
        f /= 1024;
        ++power;
    }
    // Sizes below 1 KiB take a plural form of their own; they are left to the library.
    if (power < 1 || power > 3)
        return {};
    const int decimals = f >= 100 ? 0 : f >= 10 ? 1 : 2;
    const QString number = withThousands(fixed(f, decimals));
    static const char* const units[] = { "", " KiB", " MiB", " GiB" };
    return number + QString::fromLatin1(units[power]);
}

QString MediaInfoBitRateText(quint64 bitsPerSecond) { return rateText(bitsPerSecond, "b/s"); }

QString MediaInfoSamplingRateText(quint64 hertz) { return rateText(hertz, "Hz"); }

QString MediaInfoChannelsText(int channels)
{
    if (channels < 1 || channels > 99)
        return {};
    return QString::number(channels)
        + (channels == 1 ? QStringLiteral(" channel") : QStringLiteral(" channels"));
}

qint64 MediaInfoDurationOf(quint64 samples, quint64 rate)
{
    if (rate == 0 || samples > (quint64(1) << 52))
        return 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", double(samples) * 1000 / double(rate));
    return QByteArray(buffer).toLongLong();
}

quint64 MediaInfoBitRateOf(quint64 streamBytes, qint64 durationMs)
{
    if (streamBytes == 0 || durationMs <= 0 || streamBytes > (quint64(1) << 50))
        return 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", double(streamBytes * 8 * 1000) / double(durationMs));
    return QByteArray(buffer).toULongLong();
}

quint64 MediaInfoMpegBitRate(quint64 bitsPerSecond)
{
    struct Band {
        quint64 low;
        quint64 high;
        quint64 rate;
    };
    static const Band bands[] = {
        { 7500, 8500, 8000 },
        { 15000, 17000, 16000 },
        { 23000, 25000, 24000 },
        { 31000, 33000, 32000 },
        { 38000, 42000, 40000 },
        { 46000, 50000, 48000 },
        { 54000, 58000, 56000 },
        { 62720, 65280, 64000 },
        { 78400, 81600, 80000 },
        { 94080, 97920, 96000 },
        { 109760, 114240, 112000 },
        { 125440, 130560, 128000 },
        { 156800, 163200, 160000 },
        { 188160, 195840, 192000 },
        { 219520, 228480, 224000 },
        { 250880, 261120, 256000 },
        { 282240, 293760, 288000 },
        { 313600, 326400, 320000 },
        { 344960, 359040, 352000 },
        { 376320, 391680, 384000 },
        { 407680, 424320, 416000 },
        { 439040, 456960, 448000 },
    };
    for (const Band& b : bands)
        if (bitsPerSecond >= b.low && bitsPerSecond <= b.high)
            return b.rate;
    return bitsPerSecond;
}
