#include "core/accuraterip.h"

#include "core/musicbrainz.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

// The ids, the file address and both checksums follow "AccurateRip CRC Calculation", the developer
// notes of the database's maintainer (forum.dbpoweramp.com, thread 20641):
// - the checksum multiplies each 32-bit sample word by its position in the track, counted from 1,
//   and sums the products modulo 2^32 (v1); v2 sums the low and the high 32 bits of every 64-bit
//   product;
// - a word counts when its position p is at least 5 × 2352 / 4 = 2940 on the disc's first track
//   (so its first 2939 samples are left out) and at most (samples − 2940) on its last track;
// - the file is "/accuraterip/%c/%c/%c/dBAR-%03d-%08x-%08x-%08x.bin" with the last, second-last
//   and third-last hexadecimal digit of id1, the track count and the three ids.
// How data tracks count (left out of the sums and the track count, while the lead-out stays the
// disc's own) was measured against the database with enhanced and mixed-mode discs
// (github.com/arcctgx/ARver, doc/data_track.md).

namespace {

constexpr qint64 kSkippedSamples = 5 * kCdSectorBytes / 4; // 2940
constexpr int kHeadBytes = 13;
constexpr int kEntryBytes = 9;

} // namespace

TArDiscIds AccurateRipDiscIds(const TCdToc& toc)
{
    TArDiscIds ids;
    int place = 0;
    for (const TCdTrack& t : toc.Tracks) {
        if (!t.Audio)
            continue;
        ++place;
        const quint32 start = quint32(std::max(t.Start, 0));
        ids.Id1 += start;
        ids.Id2 += std::max<quint32>(start, 1) * quint32(place);
    }
    if (place == 0)
        return {};
    const quint32 leadOut = quint32(std::max(toc.LeadOut, 0));
    ids.TrackCount = place;
    ids.Id1 += leadOut;
    ids.Id2 += leadOut * quint32(place + 1);
    ids.CddbId = CddbDiscId(toc).toUInt(nullptr, 16);
    return ids;
}

QString AccurateRipFileName(const TArDiscIds& ids)
{
    const auto hex = [](quint32 v) { return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0')); };
    return QStringLiteral("dBAR-%1-").arg(ids.TrackCount, 3, 10, QLatin1Char('0')) + hex(ids.Id1) + u'-'
        + hex(ids.Id2) + u'-' + hex(ids.CddbId) + QStringLiteral(".bin");
}

std::optional<QUrl> AccurateRipUrl(const QString& server, const TArDiscIds& ids)
{
    std::optional<QUrl> url = MusicBrainzBaseUrl(server);
    if (!url || ids.TrackCount <= 0)
        return std::nullopt;
    const QString digits = QStringLiteral("%1").arg(ids.Id1, 8, 16, QLatin1Char('0'));
    url->setPath(url->path() + QStringLiteral("/accuraterip/") + digits[7] + u'/' + digits[6] + u'/'
        + digits[5] + u'/' + AccurateRipFileName(ids));
    return url;
}

std::optional<int> ParseReadOffset(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int value = t.toInt(&ok);
    if (!ok || value < -kArMaxReadOffset || value > kArMaxReadOffset)
        return std::nullopt;
    return value;
}

TAccurateRipSummer::TAccurateRipSummer(qint64 totalSamples, bool firstTrack, bool lastTrack)
    : m_total(std::max<qint64>(totalSamples, 0))
    , m_from(firstTrack ? kSkippedSamples : 1)
    , m_to(lastTrack ? m_total - kSkippedSamples : m_total)
{
}

void TAccurateRipSummer::Add(const char* data, qint64 bytes)
{
    const auto take = [this](quint32 word) {
        const qint64 position = ++m_position;
        if (position < m_from || position > m_to)
            return;
        const quint64 product = quint64(word) * quint64(position);
        m_low += quint32(product);
        m_high += quint32(product >> 32);
    };
    while (bytes > 0 && m_position < m_total) {
        if (m_carried > 0 || bytes < 4) {
            const int n = int(std::min<qint64>(4 - m_carried, bytes));
            std::memcpy(m_carry + m_carried, data, size_t(n));
            m_carried += n;
            data += n;
            bytes -= n;
            if (m_carried == 4) {
                m_carried = 0;
                take(qFromLittleEndian<quint32>(m_carry));
            }
            continue;
        }
        const qint64 words = std::min(bytes / 4, m_total - m_position);
        for (qint64 i = 0; i < words; ++i)
            take(qFromLittleEndian<quint32>(data + 4 * i));
        data += 4 * words;
        bytes -= 4 * words;
    }
}

TArChecksums TAccurateRipSummer::Result() const
{
    TArChecksums c;
    c.V1 = m_low;
    c.V2 = m_low + m_high;
    c.Valid = m_position == m_total && m_carried == 0;
    return c;
}

TArChecksums AccurateRipChecksums(const QByteArray& pcm, bool firstTrack, bool lastTrack)
{
    TAccurateRipSummer summer(pcm.size() / 4, firstTrack, lastTrack);
    summer.Add(pcm.constData(), pcm.size() / 4 * 4);
    return summer.Result();
}

bool ParseAccurateRipAnswer(const QByteArray& answer, QList<TArPressing>& pressings, QString* error)
{
    pressings.clear();
    const auto fail = [&](const QString& why) {
        pressings.clear();
        if (error)
            *error = why;
        return false;
    };
    if (answer.isEmpty())
        return fail(QStringLiteral("the answer is empty"));
    const auto* bytes = reinterpret_cast<const uchar*>(answer.constData());
    const qsizetype size = answer.size();
    qsizetype at = 0;
    while (at < size) {
        if (pressings.size() >= kArMaxPressings)
            return fail(QStringLiteral("the answer holds more than %1 records").arg(kArMaxPressings));
        if (size - at < kHeadBytes)
            return fail(QStringLiteral("the answer ends inside a record"));
        TArPressing p;
        const int count = bytes[at];
        if (count == 0)
            return fail(QStringLiteral("the answer holds a record without tracks"));
        p.Disc.TrackCount = count;
        p.Disc.Id1 = qFromLittleEndian<quint32>(bytes + at + 1);
        p.Disc.Id2 = qFromLittleEndian<quint32>(bytes + at + 5);
        p.Disc.CddbId = qFromLittleEndian<quint32>(bytes + at + 9);
        at += kHeadBytes;
        if (size - at < qsizetype(count) * kEntryBytes)
            return fail(QStringLiteral("the answer ends inside a record"));
        p.Tracks.reserve(count);
        for (int i = 0; i < count; ++i, at += kEntryBytes) {
            TArTrackEntry e;
            e.Confidence = bytes[at];
            e.Crc = qFromLittleEndian<quint32>(bytes + at + 1);
            e.FrameCrc = qFromLittleEndian<quint32>(bytes + at + 5);
            p.Tracks << e;
        }
        pressings << p;
    }
    return true;
}

QList<TArTrackResult> MatchAccurateRip(
    const TArDiscIds& disc, const QList<TArPressing>& pressings, const QList<TArChecksums>& checksums)
{
    QList<TArTrackResult> results;
    for (qsizetype i = 0; i < checksums.size(); ++i) {
        const TArChecksums& sums = checksums[i];
        TArTrackResult r;
        if (!sums.Valid) {
            results << r;
            continue;
        }
        bool known = false;
        int v1 = 0;
        int v2 = 0;
        bool v1Match = false;
        bool v2Match = false;
        for (const TArPressing& p : pressings) {
            if (p.Disc != disc || i >= p.Tracks.size())
                continue;
            const TArTrackEntry& e = p.Tracks[i];
            if (e.Crc == 0 && e.Confidence == 0)
                continue;
            known = true;
            if (e.Crc == sums.V1) {
                v1Match = true;
                v1 += e.Confidence;
            }
            // A track whose two checksums agree (silence, or too short to differ) counts once.
            if (e.Crc == sums.V2 && sums.V2 != sums.V1) {
                v2Match = true;
                v2 += e.Confidence;
            }
        }
        if (v1Match || v2Match) {
            r.Verdict = ArVerdict::Accurate;
            r.V2 = v2Match && (!v1Match || v2 > v1);
            r.Confidence = r.V2 ? v2 : v1;
        } else {
            r.Verdict = known ? ArVerdict::Mismatch : ArVerdict::NotInDatabase;
        }
        results << r;
    }
    return results;
}

QString AccurateRipResultText(const TArTrackResult& result)
{
    switch (result.Verdict) {
    case ArVerdict::Accurate:
        return QStringLiteral("Accurately ripped (confidence %1)").arg(result.Confidence);
    case ArVerdict::NotInDatabase:
        return QStringLiteral("Not in database");
    case ArVerdict::Mismatch:
        return QStringLiteral("Mismatch");
    case ArVerdict::NotVerified:
        break;
    }
    return QStringLiteral("Not verified");
}
