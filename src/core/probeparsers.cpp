/*
 * Turns a probing tool's console output into values. Raw bytes become lines, lines become INI
 * sections, and small parsers pick out audio stream indexes, a duration, ReplayGain texts or a
 * cover kind. ParseAudioStreamIndexes and ParseDurationMs each run ReadProbeIni on the lines they
 * are given. ParseRGInfo scans the raw lines directly, without the INI reader.
 */
#include "core/probeparsers.h"

#include "tags/toolkit/text.h"

#include <QHash>

namespace {

// Each line is decoded on its own, so one line in Windows-1252 does not change how valid UTF-8
// lines are read.
QString decodeLine(const char* data, qsizetype size)
{
    const auto bytes = ondrel::tags::ByteSpan(reinterpret_cast<const std::uint8_t*>(data), std::size_t(size));
    const std::string utf8 = ondrel::tags::utf8OrCp1252(bytes);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Only ASCII 0 to 9 count, and an empty string is false, so "", "-1" and "N/A" are rejected.
bool allDigits(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

QString ProbeIniSection::value(const QString& key, const QString& fallback) const
{
    // A linear search where the first match wins; later duplicate keys are never returned.
    for (const auto& kv : Keys)
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
            return kv.second;
    return fallback;
}

// Traced on "a\r\n\nb": "a" (CR dropped), "" (an empty but LF-ended line is kept), "b" (a final
// line without LF). A trailing LF adds no empty line, because the loop stops once start reaches
// the size.
QStringList SplitProbeOutput(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool complete = end >= 0;
        if (!complete)
            end = bytes.size();
        qsizetype len = end - start;
        if (complete && len > 0 && bytes[end - 1] == '\r')
            --len;
        if (complete || len > 0)
            lines << decodeLine(bytes.constData() + start, len);
        start = end + 1;
    }
    return lines;
}

QList<ProbeIniSection> ReadProbeIni(const QStringList& lines)
{
    QList<ProbeIniSection> sections;
    // Folding the case makes "[Stream]" and "[STREAM]" one section, which keeps the name as first
    // written.
    QHash<QString, qsizetype> byName; // lower-case name -> index in sections
    qsizetype current = -1;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            const QString folded = name.toLower();
            const auto it = byName.constFind(folded);
            if (it != byName.constEnd()) {
                current = it.value();
            } else {
                current = sections.size();
                byName.insert(folded, current);
                sections.push_back(ProbeIniSection { name, {} });
            }
            continue;
        }
        // Keys before any section header have nowhere to go.
        if (current < 0)
            continue;
        const qsizetype eq = line.indexOf('=');
        // Skips lines with no "=" and lines starting with "=" (empty key). Only the first "="
        // splits, so the value may contain more.
        if (eq <= 0)
            continue;
        sections[current].Keys.push_back({ line.left(eq).trimmed(), line.mid(eq + 1).trimmed() });
    }
    return sections;
}

bool IsProbeStreamSection(const QString& name)
{
    static const QString prefix = QStringLiteral("streams.stream.");
    // The case must match exactly. "streams.stream.0.tags" fails because ".tags" is not all
    // digits.
    return name.startsWith(prefix) && allDigits(name.mid(prefix.size()));
}

QStringList ParseAudioStreamIndexes(const QStringList& lines)
{
    QStringList indexes;
    for (const ProbeIniSection& s : ReadProbeIni(lines)) {
        if (!IsProbeStreamSection(s.Name))
            continue;
        if (s.value("codec_type") == QLatin1String("audio"))
            indexes << s.value("index", "0");
    }
    return indexes;
}

// The first section that passes decides: duration_ts=441000 with time_base=1/44100 gives 10000 ms.
// toLongLong fails on values beyond 64 bits, so such a section is skipped.
double ParseDurationMs(const QStringList& lines)
{
    for (const ProbeIniSection& s : ReadProbeIni(lines)) {
        if (!IsProbeStreamSection(s.Name))
            continue;
        const QString ts = s.value("duration_ts", "0");
        const QString timeBase = s.value("time_base", "0");
        if (!timeBase.startsWith(QLatin1String("1/")))
            continue;
        const QString denominatorText = timeBase.mid(2);
        if (!allDigits(ts) || !allDigits(denominatorText))
            continue;
        bool tsOk = false;
        bool denOk = false;
        const qint64 duration = ts.toLongLong(&tsOk);
        const qint64 denominator = denominatorText.toLongLong(&denOk);
        if (!tsOk || !denOk)
            continue;
        // A zero denominator ends the search with 0 instead of trying later sections.
        if (denominator <= 0)
            return 0;
        return double(static_cast<long double>(duration) / static_cast<long double>(denominator) * 1000.0L);
    }
    return 0;
}

TRGInfo ParseRGInfo(const QStringList& lines)
{
    static const QString keys[4] = {
        QStringLiteral("\"REPLAYGAIN_ALBUM_GAIN\":"),
        QStringLiteral("\"REPLAYGAIN_ALBUM_PEAK\":"),
        QStringLiteral("\"REPLAYGAIN_TRACK_GAIN\":"),
        QStringLiteral("\"REPLAYGAIN_TRACK_PEAK\":"),
    };
    TRGInfo info;
    QString* fields[4] = { &info.AlbumGain, &info.AlbumPeak, &info.TrackGain, &info.TrackPeak };
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Each key is exactly 24 characters (quote, 21-letter name, quote, colon), so comparing
        // the first 24 characters picks the key. Traced on "REPLAYGAIN_TRACK_GAIN": "-6.50 dB",
        // the result is -6.50.
        const QString head = line.left(24);
        for (int k = 0; k < 4; ++k) {
            if (head != keys[k])
                continue;
            QString v = line;
            v.remove(keys[k]);
            v.remove('"');
            v.remove(',');
            v.remove(QLatin1String("dB"));
            *fields[k] = v.trimmed();
            break;
        }
    }
    return info;
}

QString ParseImageType(const QStringList& lines)
{
    return lines.isEmpty() ? QStringLiteral("fff") : lines.first();
}
