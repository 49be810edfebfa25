// The AccurateRip lookup against a database server the test runs on 127.0.0.1: a recorded answer
// that verifies, one that does not, a disc the database does not know, and servers that are down,
// busy, slow or answer garbage or far too much. None of them may hang or fail a rip.
#include "core/accuraterip.h"
#include "engine/accurateripinfo.h"
#include "httpresponder.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtEndian>
#include <gtest/gtest.h>

// Prints a QString in quotes when a comparison fails.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using testutil::HttpResponder;

namespace {

// The disc of the image tests: two tracks of 3 s and 2 s, CDDB id 07000502.
TCdToc twoTrackDisc()
{
    TCdToc toc;
    // The lead-out at sector 375 directly follows track 2, which ends at sector 374.
    toc.Tracks = { { 1, 0, 224, true }, { 2, 225, 374, true } };
    toc.LeadOut = 375;
    return toc;
}

// Its file: id1 = 0 + 225 + 375, id2 = 1 × 1 + 225 × 2 + 375 × 3.
constexpr const char* kPath = "/accuraterip/8/5/2/dBAR-002-00000258-00000628-07000502.bin";

// The recorded file matches track 1 by its V1 value and track 2 by its V2 value.
const TArChecksums kTrack1 { 0x11111111, 0x22222222, true };
const TArChecksums kTrack2 { 0x33333333, 0x44444444, true };

// Builds one database record: a track-count byte, then three little-endian 32-bit ids (0x258, the
// given id2, the CDDB id), then 9 bytes per track: a confidence byte and a checksum at offset 1,
// with the rest left zero. Two tracks give 13 + 2 × 9 = 31 bytes.
QByteArray record(quint32 id2, const QList<QPair<int, quint32>>& tracks)
{
    QByteArray b(13 + 9 * tracks.size(), '\0');
    b[0] = char(tracks.size());
    qToLittleEndian<quint32>(0x258, b.data() + 1);
    qToLittleEndian<quint32>(id2, b.data() + 5);
    qToLittleEndian<quint32>(0x07000502, b.data() + 9);
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        b[13 + 9 * i] = char(tracks[i].first);
        qToLittleEndian<quint32>(tracks[i].second, b.data() + 13 + 9 * i + 1);
    }
    return b;
}

HttpResponder::Response answer(int status, const QByteArray& body)
{
    HttpResponder::Response r;
    r.Status = status;
    r.Reason = status == 200 ? "OK" : "Error";
    r.ContentType = "application/octet-stream";
    r.Body = body;
    return r;
}

struct Lookup {
    TAccurateRipInfo::Outcome outcome;
    QList<TArTrackResult> results;
    QString summary;
};

// Three checksum sets are verified for a two-track disc. The third set is empty, so its result is
// never a match.
Lookup lookUp(const QString& server, int timeoutMs = 20000)
{
    TAccurateRipInfo info;
    info.Server = server;
    info.TimeoutMs = timeoutMs;
    QSignalSpy finished(&info, &TAccurateRipInfo::finished);
    EXPECT_TRUE(info.Lookup(twoTrackDisc()));
    EXPECT_FALSE(info.Lookup(twoTrackDisc())) << "one lookup at a time";
    EXPECT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.size(), 1);
    return { info.Result(), info.Verify({ kTrack1, kTrack2, TArChecksums {} }), info.Summary() };
}

QList<ArVerdict> verdicts(const QList<TArTrackResult>& results)
{
    QList<ArVerdict> v;
    for (const TArTrackResult& r : results)
        v << r.Verdict;
    return v;
}

} // namespace

// The record with id2 0x629 belongs to another disc, so its confidences of 99 must not count.
// Track 1 gets 5 from the first record, and track 2 gets 4 through its V2 checksum in the third
// record.
TEST(AccurateRipLookup, RecordedAnswerVerifiesTheTracks)
{
    // Two pressings: a v1 record and a v2 record, and a record of another disc in between.
    const QByteArray file = record(0x628, { { 5, kTrack1.V1 }, { 2, 0x0badf00d } })
        + record(0x629, { { 99, kTrack1.V1 }, { 99, kTrack2.V1 } })
        + record(0x628, { { 3, 0x0badcafe }, { 4, kTrack2.V2 } });
    HttpResponder server([&](const HttpResponder::Request& r) {
        return r.Url.path() == kPath ? answer(200, file) : answer(404, "");
    });
    const Lookup l = lookUp(server.base());
    EXPECT_EQ(l.outcome, TAccurateRipInfo::Outcome::Found);
    ASSERT_EQ(l.results.size(), 3);
    EXPECT_EQ(AccurateRipResultText(l.results[0]), "Accurately ripped (confidence 5)");
    EXPECT_EQ(AccurateRipResultText(l.results[1]), "Accurately ripped (confidence 4)");
    EXPECT_TRUE(l.results[1].V2);
    EXPECT_EQ(AccurateRipResultText(l.results[2]), "Not verified");
    EXPECT_EQ(l.summary,
        "AccurateRip (dBAR-002-00000258-00000628-07000502.bin): the database holds 2 record(s) of the disc");
    // The whole lookup makes exactly one request.
    ASSERT_EQ(server.requests().size(), 1);
}

TEST(AccurateRipLookup, OtherSamplesMismatch)
{
    HttpResponder server([](const HttpResponder::Request&) {
        // Track 1's checksum differs (Mismatch). Track 2's entry has confidence 0 and is reported
        // as NotInDatabase.
        return answer(200, record(0x628, { { 7, 0x01010101 }, { 0, 0 } }));
    });
    const Lookup l = lookUp(server.base());
    EXPECT_EQ(verdicts(l.results),
        (QList<ArVerdict> { ArVerdict::Mismatch, ArVerdict::NotInDatabase, ArVerdict::NotVerified }));
    EXPECT_EQ(AccurateRipResultText(l.results[0]), "Mismatch");
}

TEST(AccurateRipLookup, ServersThatGiveNoVerdict)
{
    // A port nobody listens on.
    QTcpServer probe;
    // Port 0 lets the system pick a free port; closing the probe leaves nobody listening on it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString down = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();

    const QList<ArVerdict> none { ArVerdict::NotVerified, ArVerdict::NotVerified, ArVerdict::NotVerified };
    const QList<ArVerdict> unknown { ArVerdict::NotInDatabase, ArVerdict::NotInDatabase,
        ArVerdict::NotVerified };
    HttpResponder::Response hang;
    // A hanging response never completes, so that row ends only through the 2000 ms timeout passed
    // below.
    hang.Hang = true;
    const struct {
        const char* name;
        HttpResponder::Response response;
        TAccurateRipInfo::Outcome outcome;
        QList<ArVerdict> verdicts;
        const char* says;
    } rows[] = {
        { "not filed", answer(404, "<html>Not Found</html>"), TAccurateRipInfo::Outcome::NotInDatabase,
            unknown, "the disc is not in the database" },
        { "busy", answer(503, "Slow down"), TAccurateRipInfo::Outcome::Failed, none, "busy (503)" },
        { "garbage", answer(200, "<html><body>Welcome</body></html>"), TAccurateRipInfo::Outcome::Failed,
            none, "not a database file" },
        { "10 MB", answer(200, QByteArray(10 << 20, '\x02')), TAccurateRipInfo::Outcome::Failed, none,
            "larger than" },
        { "slow", hang, TAccurateRipInfo::Outcome::Failed, none, "No complete answer" },
        { "server error", answer(500, "oops"), TAccurateRipInfo::Outcome::Failed, none, "HTTP 500" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpResponder server([&](const HttpResponder::Request&) { return row.response; });
        const Lookup l = lookUp(server.base(), 2000);
        EXPECT_EQ(l.outcome, row.outcome);
        EXPECT_EQ(verdicts(l.results), row.verdicts);
        EXPECT_TRUE(l.summary.contains(QString::fromLatin1(row.says))) << l.summary.toStdString();
        // Every failed lookup says that the tracks are not verified.
        if (row.outcome == TAccurateRipInfo::Outcome::Failed) {
            EXPECT_TRUE(l.summary.endsWith("; the tracks are not verified")) << l.summary.toStdString();
        }
    }
    const Lookup l = lookUp(down, 5000);
    EXPECT_EQ(l.outcome, TAccurateRipInfo::Outcome::Failed);
    EXPECT_EQ(verdicts(l.results), none);
    // A server setting that is not a web address never leaves the machine.
    const Lookup bad = lookUp("file:///etc/passwd");
    EXPECT_EQ(bad.outcome, TAccurateRipInfo::Outcome::Failed);
    EXPECT_TRUE(bad.summary.contains("not an http or https address")) << bad.summary.toStdString();
}
