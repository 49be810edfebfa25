// AccurateRip: the disc ids and file address, the v1 and v2 checksums of generated tracks against a
// direct computation (tests/support), the reading of the database file and the verdict per track.
#include "core/accuraterip.h"
#include "directarsum.h"

#include <QtEndian>
#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A table of contents from LSN track starts and the lead-out; dataFrom: the first data track's index.
TCdToc toc(const QList<int>& starts, int leadOut, int dataAt = -1)
{
    TCdToc t;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const int next = i + 1 < starts.size() ? starts[i + 1] : leadOut;
        t.Tracks << TCdTrack { int(i) + 1, starts[i], next - 1, i != dataAt };
    }
    t.LeadOut = leadOut;
    return t;
}

// Stereo 16-bit samples made up by a fixed generator, as a disc holds them.
struct Track {
    std::vector<qint16> Left;
    std::vector<qint16> Right;
    QByteArray bytes() const
    {
        QByteArray b(qsizetype(Left.size()) * 4, '\0');
        for (size_t i = 0; i < Left.size(); ++i) {
            qToLittleEndian<qint16>(Left[i], b.data() + 4 * i);
            qToLittleEndian<qint16>(Right[i], b.data() + 4 * i + 2);
        }
        return b;
    }
};

Track generate(int samples, quint32 seed)
{
    Track t;
    quint32 x = seed;
    for (int i = 0; i < samples; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        t.Left.push_back(qint16(x & 0xffff));
        t.Right.push_back(qint16(x >> 16));
    }
    return t;
}

QByteArray record(const TArDiscIds& ids, const QList<TArTrackEntry>& tracks)
{
    QByteArray b(13 + 9 * tracks.size(), '\0');
    b[0] = char(ids.TrackCount);
    qToLittleEndian<quint32>(ids.Id1, b.data() + 1);
    qToLittleEndian<quint32>(ids.Id2, b.data() + 5);
    qToLittleEndian<quint32>(ids.CddbId, b.data() + 9);
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        b[13 + 9 * i] = char(tracks[i].Confidence);
        qToLittleEndian<quint32>(tracks[i].Crc, b.data() + 13 + 9 * i + 1);
        qToLittleEndian<quint32>(tracks[i].FrameCrc, b.data() + 13 + 9 * i + 5);
    }
    return b;
}

} // namespace

TEST(AccurateRip, DiscIdsOfPublishedTables)
{
    // A four-track disc whose ids are published as "004-0002189a-00087f33-1f02e004".
    const TArDiscIds plain = AccurateRipDiscIds(toc({ 0, 11413, 25024, 45713 }, 55220));
    EXPECT_EQ(AccurateRipFileName(plain), "dBAR-004-0002189a-00087f33-1f02e004.bin");
    // An enhanced CD (ten audio tracks and a data track after them) is filed with the ten audio
    // tracks, the real lead-out and the CDDB id of all eleven: "010-00164419-00b9f6e2-9e11600b".
    const TArDiscIds enhanced = AccurateRipDiscIds(
        toc({ 0, 12617, 40337, 63075, 93260, 117965, 151715, 184190, 215110, 247305, 281585 }, 333651, 10));
    EXPECT_EQ(AccurateRipFileName(enhanced), "dBAR-010-00164419-00b9f6e2-9e11600b.bin");
    // Nothing to look up without an audio track.
    EXPECT_EQ(AccurateRipDiscIds(toc({ 0 }, 1000, 0)).TrackCount, 0);
    EXPECT_EQ(AccurateRipDiscIds(TCdToc {}).TrackCount, 0);
}

TEST(AccurateRip, FileAddress)
{
    const TArDiscIds ids = AccurateRipDiscIds(toc({ 0, 11413, 25024, 45713 }, 55220));
    const auto url = AccurateRipUrl("http://127.0.0.1:8080/", ids);
    ASSERT_TRUE(url);
    EXPECT_EQ(
        url->toString(), "http://127.0.0.1:8080/accuraterip/a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin");
    EXPECT_EQ(AccurateRipUrl("www.example.org", ids)->toString(),
        "https://www.example.org/accuraterip/a/9/8/dBAR-004-0002189a-00087f33-1f02e004.bin");
    for (const char* bad : { "", "ftp://example.org", "http://example.org/?x=1", "file:///etc" })
        EXPECT_FALSE(AccurateRipUrl(bad, ids)) << bad;
    EXPECT_FALSE(AccurateRipUrl("http://example.org", TArDiscIds {}));
}

TEST(AccurateRip, ReadOffsetSetting)
{
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = { { "", 0 }, { "0", 0 }, { " 6 ", 6 }, { "-1164", -1164 }, { "+48", 48 }, { "2940", 2940 },
        { "-2940", -2940 }, { "2941", std::nullopt }, { "-3000", std::nullopt }, { "6.5", std::nullopt },
        { "six", std::nullopt } };
    for (const auto& c : cases)
        EXPECT_EQ(ParseReadOffset(c.text), c.value) << c.text;
}

TEST(AccurateRip, ChecksumsOfAGeneratedDiscMatchTheDirectSum)
{
    // Three tracks of known lengths, then a one-track disc (first and last at once) and a last
    // track shorter than the part it leaves out.
    const struct {
        int samples;
        bool first;
        bool last;
    } cases[] = { { 12 * 588, true, false }, { 7 * 588, false, false }, { 9 * 588, false, true },
        { 11 * 588, true, true }, { 3 * 588, false, true }, { 588, true, false } };
    quint32 seed = 0x9e3779b9;
    for (const auto& c : cases) {
        const Track t = generate(c.samples, seed += 0x1234567);
        const QByteArray pcm = t.bytes();
        const TArChecksums want = testutil::directArSums(pcm, c.first, c.last);
        EXPECT_EQ(AccurateRipChecksums(pcm, c.first, c.last), want) << c.samples;
        // Fed in pieces that cut samples apart, as the ripper's reads may.
        TAccurateRipSummer summer(c.samples, c.first, c.last);
        qsizetype at = 0;
        for (const qsizetype piece : { 1, 3, 2, 4001, 7 }) {
            summer.Add(pcm.constData() + at, std::min(piece, pcm.size() - at));
            at = std::min(at + piece, pcm.size());
        }
        summer.Add(pcm.constData() + at, pcm.size() - at);
        EXPECT_EQ(summer.Result(), want) << c.samples;
        // A track no longer than the part it leaves out sums to nothing; otherwise the generated
        // samples make the high halves count.
        if (c.samples <= 2940) {
            EXPECT_EQ(want, (TArChecksums { 0, 0, true })) << c.samples;
        } else {
            EXPECT_NE(want.V1, want.V2) << c.samples;
        }
    }
    // A track cut short is not summed in full.
    const QByteArray pcm = generate(2000, 7).bytes();
    TAccurateRipSummer shortTrack(2001, false, false);
    shortTrack.Add(pcm.constData(), pcm.size());
    EXPECT_FALSE(shortTrack.Result().Valid);
    // Silence sums to nothing.
    EXPECT_EQ(
        AccurateRipChecksums(QByteArray(588 * 4 * 20, '\0'), true, true), (TArChecksums { 0, 0, true }));
}

TEST(AccurateRip, ReadsTheDatabaseFile)
{
    const TArDiscIds ids { 2, 0x11, 0x22, 0x07000502 };
    const QByteArray one = record(ids, { { 5, 0xdeadbeef, 0x1 }, { 2, 0x01020304, 0x2 } });
    const QByteArray two = record(ids, { { 9, 0xcafef00d, 0x3 }, { 0, 0, 0 } });
    QList<TArPressing> pressings;
    QString error;
    ASSERT_TRUE(ParseAccurateRipAnswer(one + two, pressings, &error)) << error.toStdString();
    ASSERT_EQ(pressings.size(), 2);
    EXPECT_EQ(pressings[0].Disc, ids);
    EXPECT_EQ(pressings[0].Tracks[1], (TArTrackEntry { 2, 0x01020304, 0x2 }));
    EXPECT_EQ(pressings[1].Tracks[0], (TArTrackEntry { 9, 0xcafef00d, 0x3 }));

    const struct {
        const char* name;
        QByteArray bytes;
    } bad[] = { { "empty", QByteArray() }, { "head cut short", one.left(12) },
        { "entries cut short", one.left(one.size() - 1) }, { "trailing bytes", one + QByteArray(5, 'x') },
        { "no tracks", record(TArDiscIds { 0, 1, 2, 3 }, {}) }, { "html", "<html>Not found</html>" } };
    for (const auto& b : bad) {
        pressings = { TArPressing {} };
        error.clear();
        EXPECT_FALSE(ParseAccurateRipAnswer(b.bytes, pressings, &error)) << b.name;
        EXPECT_TRUE(pressings.isEmpty()) << b.name;
        EXPECT_FALSE(error.isEmpty()) << b.name;
    }
}

TEST(AccurateRip, VerdictPerTrack)
{
    const TArDiscIds disc { 3, 0x11, 0x22, 0x33 };
    TArDiscIds other = disc;
    other.Id2 = 0x23;
    const TArChecksums t1 { 0x1001, 0x2001, true };
    const TArChecksums t2 { 0x1002, 0x2002, true };
    const TArChecksums t3 { 0x1003, 0x2003, true };
    // Two pressings of the disc (a v1 record and a v2 record) and a record of another disc.
    const QList<TArPressing> pressings = {
        { disc, { { 4, 0x1001, 0 }, { 4, 0x9999, 0 }, { 0, 0, 0 } } },
        { disc, { { 3, 0x2001, 0 }, { 6, 0x2002, 0 }, { 0, 0, 0 } } },
        { other, { { 50, 0x1003, 0 }, { 50, 0x1003, 0 }, { 50, 0x1003, 0 } } },
    };
    const QList<TArTrackResult> r = MatchAccurateRip(disc, pressings, { t1, t2, t3, TArChecksums {} });
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0], (TArTrackResult { ArVerdict::Accurate, 4, false }));
    EXPECT_EQ(r[1], (TArTrackResult { ArVerdict::Accurate, 6, true }));
    EXPECT_EQ(r[2].Verdict, ArVerdict::NotInDatabase);
    EXPECT_EQ(r[3].Verdict, ArVerdict::NotVerified);
    EXPECT_EQ(AccurateRipResultText(r[0]), "Accurately ripped (confidence 4)");
    EXPECT_EQ(AccurateRipResultText(r[2]), "Not in database");
    EXPECT_EQ(AccurateRipResultText(r[3]), "Not verified");

    // Other samples: the database knows tracks 1 and 2 but not with these checksums.
    const QList<TArTrackResult> bad
        = MatchAccurateRip(disc, pressings, { TArChecksums { 7, 8, true }, TArChecksums { 7, 8, true }, t3 });
    EXPECT_EQ(bad[0].Verdict, ArVerdict::Mismatch);
    EXPECT_EQ(AccurateRipResultText(bad[1]), "Mismatch");
    EXPECT_EQ(bad[2].Verdict, ArVerdict::NotInDatabase);
    // Agreeing rips of several pressings add up.
    const QList<TArTrackResult> sum = MatchAccurateRip(disc, { pressings[0], pressings[0] }, { t1, t2, t3 });
    EXPECT_EQ(sum[0].Confidence, 8);
    // Without records every ripped track is not in the database.
    for (const TArTrackResult& x : MatchAccurateRip(disc, {}, { t1, t2 }))
        EXPECT_EQ(x.Verdict, ArVerdict::NotInDatabase);
}
