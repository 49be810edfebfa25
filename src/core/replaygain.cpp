/*
 * Measures loudness for ReplayGain by reading ffmpeg's ebur128 console lines, keeping each 100 ms
 * momentary value as a gating block and the summary's integrated loudness and true peak. The
 * two-pass gate then combines the blocks of one or more tracks into one loudness, and the text
 * helpers turn a loudness or peak into the tag values. A track's measurement is stored as a small
 * text file and read back for the album pass. The album list file and AlbumGroups decide which
 * outputs share album values.
 */
#include "core/replaygain.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

using enum TEncoderType;

namespace {

/// The number after `key` in the line (blanks allowed between), "-inf" read as minus infinity.
std::optional<double> numberAfter(QStringView line, QStringView key)
{
    // The key may sit anywhere in the line; whatever follows it, after trimming, is scanned for a
    // run of number characters.
    const qsizetype at = line.indexOf(key);
    if (at < 0)
        return std::nullopt;
    QStringView rest = line.mid(at + key.size()).trimmed();
    qsizetype end = 0;
    // The set takes digits, signs, the point, exponents and the letters of "inf". In " M: -38.1
    // S:" the scan stops at the blank, leaving "-38.1".
    while (end < rest.size()
        && (rest[end].isDigit() || rest[end] == u'-' || rest[end] == u'+' || rest[end] == u'.'
            || rest[end] == u'i' || rest[end] == u'n' || rest[end] == u'f' || rest[end] == u'e'
            || rest[end] == u'E'))
        ++end;
    const QStringView number = rest.left(end);
    // "-inf" is the only non-finite value accepted; any other text that does not parse to a finite
    // double, including "inf", gives nullopt.
    if (number == u"-inf")
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double v = number.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// energyOf and lufsOf are inverses, so lufsOf(energyOf(x)) is x; energyOf(-0.691) is 1.
double energyOf(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }
double lufsOf(double energy) { return -0.691 + 10.0 * std::log10(energy); }

QString signedFixed(double v, int decimals)
{
    QString t = QString::number(v, 'f', decimals);
    // -0.004 with two decimals prints "-0.00", which is read as zero and loses its minus sign, so
    // it comes out as "+0.00".
    if (t.startsWith(QLatin1Char('-')) && t.toDouble() == 0.0)
        t.remove(0, 1); // "-0.00" is written "+0.00"
    // Non-negative values get a leading plus: 5 becomes "+5.00".
    return t.startsWith(QLatin1Char('-')) ? t : QLatin1Char('+') + t;
}

} // namespace

bool LoudnessMeasurement::Audible() const
{
    return std::any_of(Blocks.begin(), Blocks.end(), [](float b) { return b > kAbsoluteGateLufs; });
}

void TEbur128Parser::AddLine(QStringView line)
{
    // Summary ends the block lines. Every later line is read only as part of a summary section.
    if (line.contains(u"Summary:")) {
        m_inSummary = true;
        m_section = Section::None;
        return;
    }
    // Before the summary, only lines holding "TARGET:" are 100 ms steps. Their momentary value is
    // clamped to ±1000 and stored as float. Steps beyond kMaxGainBlocks are dropped.
    if (!m_inSummary) {
        // A 100 ms step: " M: -38.1 S:".
        if (line.contains(u"TARGET:") && m_result.Blocks.size() < kMaxGainBlocks)
            if (const auto m = numberAfter(line, u" M:"))
                m_result.Blocks << float(std::clamp(*m, -1000.0, 1000.0));
        return;
    }
    const QStringView t = line.trimmed();
    // Each header line selects the section its following value lines belong to. Any other header
    // ending in ':' resets it, so the "Peak:" line under "Sample peak:" is not taken as the true
    // peak.
    if (t.startsWith(u"Integrated loudness:"))
        m_section = Section::Integrated;
    else if (t.startsWith(u"Loudness range:"))
        m_section = Section::Range;
    else if (t.startsWith(u"True peak:"))
        m_section = Section::Peak;
    else if (t.endsWith(u':'))
        m_section = Section::None; // another section ("Sample peak:")
    else if (m_section == Section::Integrated && t.startsWith(u"I:")) {
        if (const auto v = numberAfter(t, u"I:")) {
            // Clamping turns a printed "-inf" into -1000, so the stored value stays finite for
            // MeasurementFileText and ParseMeasurementFile.
            m_result.IntegratedLufs = std::clamp(*v, -1000.0, 1000.0);
            m_result.HasSummary = true;
        }
    } else if (m_section == Section::Peak && t.startsWith(u"Peak:")) {
        if (const auto v = numberAfter(t, u"Peak:")) {
            m_result.TruePeakDbfs = std::clamp(*v, -1000.0, 1000.0);
            m_result.HasPeak = true;
        }
    }
}

std::optional<double> GatedLoudness(const QList<const QList<float>*>& tracks)
{
    // Absolute gate, then the relative gate 10 LU below the loudness of what passed it.
    double sum = 0;
    qint64 count = 0;
    // Every pointer in tracks is dereferenced, so none may be null. With blocks -20 and -40 LUFS,
    // both pass -70. The -40 block holds a hundredth of the energy, so the mean is about -23.0 and
    // the relative gate about -33.0. That drops -40, and the result is -20.
    for (const QList<float>* blocks : tracks)
        for (const float b : *blocks)
            if (b > kAbsoluteGateLufs) {
                sum += energyOf(b);
                ++count;
            }
    // Empty lists or lists of silence only (every block at or below -70) give nullopt.
    if (count == 0)
        return std::nullopt;
    const double relativeGate = lufsOf(sum / double(count)) - 10.0;
    double gatedSum = 0;
    qint64 gatedCount = 0;
    for (const QList<float>* blocks : tracks)
        for (const float b : *blocks)
            if (b > kAbsoluteGateLufs && b > relativeGate) {
                gatedSum += energyOf(b);
                ++gatedCount;
            }
    if (gatedCount == 0)
        return std::nullopt;
    return lufsOf(gatedSum / double(gatedCount));
}

// Wraps the single list in a one-element pointer list; the pointer refers to the caller's list and
// is used only during this call.
std::optional<double> GatedLoudness(const QList<float>& blocks) { return GatedLoudness(QList { &blocks }); }

// -23 LUFS gives -18 - (-23) = 5, written "+5.00 dB".
QString ReplayGainText(double lufs) { return signedFixed(kReplayGainReferenceLufs - lufs, 2) + " dB"; }

QString PeakText(double dbfs)
{
    // -20 dBFS gives 10^(-1) = 0.1, "0.100000"; minus infinity gives "0.000000".
    const double linear = std::isfinite(dbfs) ? std::pow(10.0, dbfs / 20.0) : 0.0;
    return QString::number(linear, 'f', 6);
}

QString R128GainText(double lufs)
{
    // -28 LUFS gives (-23 + 28) * 256 = 1280. -200 LUFS would give 45312, which is clamped to
    // 32767.
    const double q = std::round((kOpusReferenceLufs - lufs) * 256.0);
    return QString::number(qint64(std::clamp(q, -32768.0, 32767.0)));
}

QByteArray MeasurementFileText(const LoudnessMeasurement& m)
{
    // Loudness and peak keep two decimals and blocks one, so a file read back holds rounded values
    // rather than the exact measurement.
    QByteArray t = "ondrel-loudness 1\n";
    t += "loudness " + QByteArray::number(m.IntegratedLufs, 'f', 2) + '\n';
    t += "peak " + QByteArray::number(m.TruePeakDbfs, 'f', 2) + '\n';
    t += "blocks " + QByteArray::number(m.Blocks.size()) + '\n';
    for (const float b : m.Blocks)
        t += QByteArray::number(double(b), 'f', 1) + '\n';
    return t;
}

std::optional<LoudnessMeasurement> ParseMeasurementFile(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    // The written text ends with a newline, so split yields one trailing empty line. Two blocks
    // give seven lines.
    if (lines.size() < 4 || lines[0] != "ondrel-loudness 1")
        return std::nullopt;
    // A field line must be exactly its key, one blank, and a finite number no larger than 1e7 in
    // magnitude.
    const auto field = [&](int i, const QByteArray& key) -> std::optional<double> {
        if (!lines[i].startsWith(key + ' '))
            return std::nullopt;
        bool ok = false;
        const double v = lines[i].mid(key.size() + 1).toDouble(&ok);
        return ok && std::isfinite(v) && std::abs(v) <= 1e7 ? std::optional(v) : std::nullopt;
    };
    const auto loudness = field(1, "loudness");
    const auto peak = field(2, "peak");
    const auto count = field(3, "blocks");
    // The size check makes sure the count of block lines really follows the header. Extra lines
    // after them are ignored.
    if (!loudness || !peak || !count || *count < 0 || *count > kMaxGainBlocks
        || lines.size() < 4 + qsizetype(*count))
        return std::nullopt;
    LoudnessMeasurement m;
    // A file carries no flags, so both are set: a file exists only for a measurement that was
    // written out.
    m.HasSummary = m.HasPeak = true;
    m.IntegratedLufs = *loudness;
    m.TruePeakDbfs = *peak;
    m.Blocks.reserve(qsizetype(*count));
    for (qsizetype i = 0; i < qsizetype(*count); ++i) {
        bool ok = false;
        const double b = lines[4 + i].toDouble(&ok);
        // Any unreadable block or one beyond ±1000 rejects the whole file rather than keeping a
        // partial block list.
        if (!ok || !std::isfinite(b) || std::abs(b) > 1000.0)
            return std::nullopt;
        m.Blocks << float(b);
    }
    return m;
}

QString GainTagType(TEncoderType codec)
{
    switch (codec) {
    case etFDKAAC:
    case etFFMpegAAC:
    case etFHGAAC:
    case etNeroAAC:
    case etQAAC:
        return QStringLiteral("mp4");
    case etFFmpegALAC:
        return QStringLiteral("alac");
    case etLAME:
        return QStringLiteral("id3v2");
    case etOgg:
    case etOpus:
        return QStringLiteral("ogg");
    case etFLAC:
    case etFLACCL:
        return QStringLiteral("flac");
    case etMPC:
    case etAPE:
    case etTAK:
    case etTTA:
    case etWavPack:
        return QStringLiteral("apev2");
    case etWMA:
        return QStringLiteral("wma");
    default:
        // Every encoder not listed gets an empty string, which the header describes as a target
        // without ReplayGain tags.
        return {};
    }
}

QByteArray AlbumListText(const AlbumGainList& list)
{
    QByteArray t = list.IsAlbum ? "album\n" : "single\n";
    for (const AlbumGainMember& m : list.Members)
        t += QByteArray::number(m.EntryIndex) + '\t' + m.TagType.toUtf8() + '\t' + m.FinalPath.toUtf8()
            + '\n';
    return t;
}

AlbumGainList ParseAlbumList(const QByteArray& bytes)
{
    AlbumGainList list;
    const QList<QByteArray> lines = bytes.split('\n');
    // Only an exact first line "album" makes an album; empty input or anything else is read as
    // single.
    list.IsAlbum = !lines.isEmpty() && lines[0] == "album";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype tab1 = line.indexOf('\t');
        const qsizetype tab2 = tab1 < 0 ? -1 : line.indexOf('\t', tab1 + 1);
        // Lines with fewer than two tabs, such as the trailing empty line, are skipped. In
        // "3\tflac\t/m/a\tb.flac" the path is "/m/a\tb.flac".
        if (tab2 < 0)
            continue;
        bool ok = false;
        const int index = line.left(tab1).toInt(&ok);
        const QString type = QString::fromUtf8(line.mid(tab1 + 1, tab2 - tab1 - 1));
        const QString path = QString::fromUtf8(line.mid(tab2 + 1));
        if (!ok || index < 0 || type.isEmpty() || path.isEmpty())
            continue;
        list.Members << AlbumGainMember { index, type, path };
    }
    return list;
}

QList<QList<int>> AlbumGroups(const QList<std::pair<QString, QString>>& albumAndArtist)
{
    QList<QList<int>> groups;
    QHash<std::pair<QString, QString>, qsizetype> byAlbum;
    for (int i = 0; i < albumAndArtist.size(); ++i) {
        const auto& key = albumAndArtist[i];
        // The key is compared as written. [("A","x"), ("","x"), ("A","x"), ("A","y")] gives
        // [[0,2], [1], [3]].
        if (key.first.isEmpty()) {
            groups << QList<int> { i };
            continue;
        }
        const auto it = byAlbum.constFind(key);
        if (it == byAlbum.cend()) {
            // byAlbum maps each key to the position of its group in groups, so later entries with
            // that key join it.
            byAlbum.insert(key, groups.size());
            groups << QList<int> { i };
        } else {
            groups[*it] << i;
        }
    }
    return groups;
}
