// CDDB texts: disc id, query data, request address, answer decoding, query answers and xmcd.
#include "core/cddb.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

// Lets gtest print a QString as quoted text in failure output rather than as raw bytes; it is
// declared at global scope, where QString lives, so gtest finds it by argument-dependent lookup.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A table of contents from track starts (sectors without the lead-in) and the lead-out.
TCdToc tocOf(const QList<int>& starts, int leadOut)
{
    TCdToc toc;
    // Each track ends one sector before the next one starts, and the last one before the lead-out;
    // starts {0, 15000} with lead-out 30000 give tracks 1 (0–14999) and 2 (15000–29999).
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const int next = i + 1 < starts.size() ? starts[i + 1] : leadOut;
        toc.Tracks << TCdTrack { int(i) + 1, starts[i], next - 1, true };
    }
    toc.LeadOut = leadOut;
    return toc;
}

} // namespace

TEST(CddbDiscId, KnownTablesOfContents)
{
    // The frames of a published 22-track disc (with the 150-frame lead-in), whose id the standard
    // algorithm gives as 370fce16.
    const QList<int> frames = { 150, 9700, 25887, 39297, 53795, 63735, 77517, 94877, 107270, 123552, 135522,
        148422, 161197, 174790, 192022, 205545, 218010, 228700, 239590, 255470, 266932, 288750 };
    // The published frames count the 150-frame lead-in, but tocOf takes sectors without it, so
    // each frame has 150 taken off.
    QList<int> starts;
    for (int f : frames)
        starts << f - 150;
    // The lead-out loses the same 150, so CddbDiscId has to add the lead-in back to reproduce the
    // published id.
    EXPECT_EQ(CddbDiscId(tocOf(starts, 303602 - 150)), "370fce16");

    // Seconds 2, 202, 402 and 602: digit sums 2 + 4 + 6, length 600, three tracks.
    EXPECT_EQ(CddbDiscId(tocOf({ 0, 15000, 30000 }, 45000)), "0c025803");
    // A table of contents with no tracks gives the fixed text "ffffffff".
    EXPECT_EQ(CddbDiscId(TCdToc {}), "ffffffff");
}

TEST(CddbQueryData, OffsetsCarryTheLeadIn)
{
    // The text is the track count, then each offset with the 150-frame lead-in added, then the
    // disc length in seconds: (30000 + 150) / 75 = 402.
    EXPECT_EQ(CddbQueryData(tocOf({ 0, 15000 }, 30000)), "2 150 15150 402");
    // With no tracks the query data is empty, not "0".
    EXPECT_EQ(CddbQueryData(TCdToc {}), "");
}

TEST(CddbUrl, ScriptAddressFromTheServerSetting)
{
    struct Row {
        const char* server;
        const char* script; // nullptr: refused
    };
    // From the rows: an address given without a script path gets "/~cddb/cddb.cgi" added (a
    // trailing slash is not doubled), an address without a scheme becomes https, and an address
    // with a path is kept; other schemes, a query part and an empty setting are refused.
    const Row rows[] = {
        { "http://example.org", "http://example.org/~cddb/cddb.cgi" },
        { "https://gnudb.gnudb.org/~cddb/cddb.cgi", "https://gnudb.gnudb.org/~cddb/cddb.cgi" },
        { "gnudb.example.org/", "https://gnudb.example.org/~cddb/cddb.cgi" },
        { "http://127.0.0.1:8080/x/cddb.cgi", "http://127.0.0.1:8080/x/cddb.cgi" },
        { "ftp://example.org", nullptr },
        { "file:///etc/passwd", nullptr },
        { "http://example.org/?cmd=x", nullptr },
        { "", nullptr },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.server);
        // value_or puts in a marker, so a refused address shows as "<refused>" in the failure
        // output instead of failing with no text.
        const auto script = CddbScriptUrl(QString::fromLatin1(r.server));
        if (r.script)
            EXPECT_EQ(script.value_or("<refused>"), QString::fromLatin1(r.script));
        else
            EXPECT_FALSE(script.has_value());
    }
}

TEST(CddbUrl, HelloAndCommandWords)
{
    CddbClientInfo client;
    client.Server = "http://cddb.example";
    client.Email = "me@example.org";
    EXPECT_EQ(BuildCddbUrl(client, "query", "0c025803 3 150 15150 30150 602"),
        "http://cddb.example/~cddb/cddb.cgi?cmd=cddb+query+0c025803+3+150+15150+30150+602"
        "&hello=me+example.org+Pellam+1.0.0&proto=5");

    // An e-mail without '@' is used whole as the user, with "localhost" as the host, and the blank
    // in the application name becomes '+'.
    client.Email = "nobody";
    client.ApplicationName = "My Ripper";
    EXPECT_EQ(BuildCddbUrl(client, "read", "rock 940aac0d"),
        "http://cddb.example/~cddb/"
        "cddb.cgi?cmd=cddb+read+rock+940aac0d&hello=nobody+localhost+My+Ripper+1.0.0"
        "&proto=5");

    // Nothing in a value can add or change a parameter.
    client.Email = "a&proto=1@h#x";
    // The e-mail holds '&', '=' and '#', and the argument holds "&cmd=x"; all of them must be
    // percent-encoded, so the parsed query keeps one cmd, proto 5 and no fragment.
    const QUrl url(BuildCddbUrl(client, "read", "rock&cmd=x 940aac0d"));
    const QUrlQuery q(url);
    EXPECT_EQ(q.queryItemValue("proto"), "5");
    EXPECT_EQ(q.allQueryItemValues("cmd").size(), 1);
    EXPECT_TRUE(url.fragment().isEmpty());
    // Once decoded, the hello value shows the characters unchanged, with the split at '@' giving
    // user "a&proto=1" and host "h#x".
    EXPECT_EQ(q.queryItemValue("hello", QUrl::FullyDecoded), "a&proto=1+h#x+My+Ripper+1.0.0");

    client.Server = "ftp://cddb.example";
    // An address that the script rule refuses leaves the whole request empty, so callers have to
    // check for "".
    EXPECT_EQ(BuildCddbUrl(client, "query", "x"), "");
}

TEST(CddbDecoding, CharsetOfTheAnswer)
{
    const QByteArray utf8 = "Bj\xC3\xB6rk / Hom\xC3\xB3genic";
    const QByteArray latin1 = "Bj\xF6rk / Hom\xF3genic";
    const QString expected = QString::fromUtf8(utf8);
    // The charset parameter is returned with its quotes removed and any later parameters ignored,
    // and the result is "" when there is no charset.
    EXPECT_EQ(CharsetOfContentType("text/plain; charset=UTF-8"), "UTF-8");
    EXPECT_EQ(CharsetOfContentType("text/plain;charset=\"iso-8859-1\"; x=y"), "iso-8859-1");
    EXPECT_EQ(CharsetOfContentType("text/plain"), "");

    EXPECT_EQ(DecodeCddbBody(utf8, "text/plain; charset=UTF-8"), expected);
    EXPECT_EQ(DecodeCddbBody(utf8, "text/plain"), expected); // valid UTF-8 without a name
    // The bytes are valid UTF-8, so they are read as UTF-8 even though the answer names
    // ISO-8859-1.
    EXPECT_EQ(DecodeCddbBody(utf8, "text/plain; charset=ISO-8859-1"), expected);
    EXPECT_EQ(DecodeCddbBody(latin1, "text/plain; charset=iso-8859-1"), expected);
    EXPECT_EQ(DecodeCddbBody(latin1, "text/plain"), expected); // Windows-1252 fallback
    // Windows-1252 reads 0x80 as the euro sign; the US-ASCII label gives the same result, so bytes
    // above 0x7F under that label are read as Windows-1252 as well.
    EXPECT_EQ(
        DecodeCddbBody("\x80 5", "text/plain; charset=windows-1252"), QString::fromUtf8("\xE2\x82\xAC 5"));
    EXPECT_EQ(DecodeCddbBody("\x80 5", "text/plain; charset=US-ASCII"), QString::fromUtf8("\xE2\x82\xAC 5"));
    // Declared UTF-8 but broken: decoded as UTF-8, the broken byte replaced.
    EXPECT_EQ(DecodeCddbBody("a\xFF"
                             "b",
                  "text/plain; charset=utf-8"),
        QString::fromUtf8("a\xEF\xBF\xBD"
                          "b"));
    // A leading UTF-8 byte order mark is dropped, even with no content type at all.
    EXPECT_EQ(DecodeCddbBody("\xEF\xBB\xBFok", ""), "ok");
}

TEST(CddbQuery, MatchesAndCodes)
{
    QStringList m;
    // Code 200 is one exact match: the rest of the status line becomes the only entry, and m is
    // filled again on each call.
    EXPECT_EQ(ParseQueryResponse("200 rock 940aac0d Artist / Album\r\n", m), 200);
    EXPECT_EQ(m, QStringList { "rock 940aac0d Artist / Album" });
    // The match splits into the category and the disc id that a later read command needs.
    const auto ref = ParseCddbMatch(m.first());
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->Category, "rock");
    EXPECT_EQ(ref->DiscId, "940aac0d");

    // Codes 211 and 210 open a list closed by a "." line; entries may end in \n or in a lone \r,
    // and text after the "." (the 200 line here) is ignored.
    EXPECT_EQ(ParseQueryResponse("211 close matches found\n"
                                 "rock 940aac0d A / B\nmisc 940aac0e C / D\rjazz 940aac0f E / F\n.\n"
                                 "200 blues 12345678 not / read\n",
                  m),
        211);
    EXPECT_EQ(m, (QStringList { "rock 940aac0d A / B", "misc 940aac0e C / D", "jazz 940aac0f E / F" }));

    // The list ends with the answer when its "." is missing.
    EXPECT_EQ(ParseQueryResponse("210 found\nrock 940aac0d A / B", m), 210);
    EXPECT_EQ(m.size(), 1);

    // A 202 answer clears the matches left by the call before, and the trailing empty lines are
    // not read as entries.
    EXPECT_EQ(ParseQueryResponse("202 No match for disc ID 0c025803.\r\n\r\n\r\n", m), 202);
    EXPECT_TRUE(m.isEmpty());
    // A body that does not start with a code gives 500, and an empty body or one of line breaks
    // only gives -2; a 403 is returned as it stands, with no list.
    EXPECT_EQ(ParseQueryResponse("<html>Service unavailable</html>", m), 500);
    EXPECT_EQ(ParseQueryResponse("", m), -2);
    EXPECT_EQ(ParseQueryResponse("\r\n\n", m), -2);
    EXPECT_EQ(ParseQueryResponse("403 Database entry is corrupt.", m), 403);
}

TEST(CddbQuery, MatchReferencesAreChecked)
{
    // Refused here: '&' or '=' anywhere, a disc id that is not eight hexadecimal digits, a missing
    // id, and a category with '/' in it, since each of these would change the read request built
    // from the match.
    for (const char* bad : { "rock&cmd=x 940aac0d A / B", "rock 940aac0d&x=y", "rock 940aac0", "rock", "",
             "rock zz0aac0d A", "r/../x 940aac0d" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseCddbMatch(QString::fromLatin1(bad)).has_value());
    }
    // Upper-case hexadecimal in the disc id is accepted.
    EXPECT_TRUE(ParseCddbMatch("newage 0C025803").has_value());
}

TEST(Xmcd, WholeRecord)
{
    // The record still carries the server's 210 status line and the closing "."; the "#" comment
    // lines provide the disc length and the generator.
    const QString record = "210 rock 0c025803 CD database entry follows (until terminating `.')\r\n"
                           "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\r\n"
                           "# Disc length: 602 seconds\r\n#\r\n# Generated: Ondrel test\r\n"
                           "DISCID=0c025803\r\n"
                           "DTITLE=The Band / The Album\r\n"
                           "DYEAR=1999\r\nDGENRE=Rock\r\n"
                           "TTITLE0=First Song\r\n"
                           "TTITLE1=Guest / Second Song\r\n"
                           "TTITLE2=AC/DC / Back in Black\r\n"
                           "EXTD=Line one\\nLine two\r\nEXTD= and more\r\n"
                           "EXTT0=about one\r\nEXTT1=\r\nEXTT2=\r\nEXTT3=beyond the tracks\r\n"
                           "PLAYORDER=\r\n.\r\n";
    const TCDDBAlbum a = ParseXmcd(record);
    EXPECT_EQ(a.DiscArtist, "The Band");
    EXPECT_EQ(a.DiscTitle, "The Album");
    EXPECT_EQ(a.Year, "1999");
    EXPECT_EQ(a.Genre, "Rock");
    EXPECT_EQ(a.DiscLength, "602 seconds");
    EXPECT_EQ(a.Generated, "Ondrel test");
    // EXTD lines are joined, and the escaped "\n" becomes a real line break.
    EXPECT_EQ(a.DiscExtra, "Line one\nLine two and more");
    // The track count follows the TTITLE keys; EXTT3 lies beyond them and is dropped, because
    // TrackExtras is sized to the track count.
    EXPECT_EQ(a.TrackCount, 3);
    EXPECT_EQ(a.TrackTitles, (QStringList { "First Song", "Second Song", "Back in Black" }));
    // Only " / " with blanks around it splits artist from title, so "AC/DC" stays whole, and a
    // title without it takes the disc artist.
    EXPECT_EQ(a.TrackArtists, (QStringList { "The Band", "Guest", "AC/DC" }));
    EXPECT_EQ(a.TrackExtras, (QStringList { "about one", "", "" }));
    // EXTD text goes to DiscExtra, never to Comment.
    EXPECT_TRUE(a.Comment.isEmpty());
}

TEST(Xmcd, KeysIndexesAndContinuations)
{
    struct Row {
        const char* name;
        const char* record;
        int tracks;
        QStringList titles;
        QStringList artists;
        const char* discArtist;
        const char* discTitle;
    };
    // From the rows: a DTITLE without " / " is all title with an empty artist; TTITLE indexes come
    // from the key, and gaps are filled with empty titles; a repeated key appends to its value,
    // keeping the trailing blank of "Long "; "\\t" becomes a tab and "\\\\" a single backslash;
    // negative indexes and indexes from kXmcdMaxTracks up are dropped; a lone \r ends a line.
    const Row rows[] = {
        { "album only", "DTITLE=Album only\nTTITLE0=Either/Or\n", 1, { "Either/Or" }, { "" }, "",
            "Album only" },
        { "index from the key", "DTITLE=A / B\nTTITLE2=Three\nTTITLE0=One\n", 3, { "One", "", "Three" },
            { "A", "A", "A" }, "A", "B" },
        { "continued values", "DTITLE=Some / Long \nDTITLE=Title\nTTITLE0=Part one \nTTITLE0=and two\n", 1,
            { "Part one and two" }, { "Some" }, "Some", "Long Title" },
        { "escapes", "TTITLE0=tab\\there \\\\n stays\n", 1, { "tab\there \\n stays" }, { "" }, "", "" },
        { "no tracks", "DTITLE=X / Y\n", 0, {}, {}, "X", "Y" },
        { "index beyond a disc", "TTITLE0=a\nTTITLE99=b\nTTITLE123456=c\nTTITLE-1=d\n", 1, { "a" }, { "" },
            "", "" },
        { "CR line ends", "DTITLE=P / Q\rTTITLE0=x / y\r", 1, { "y" }, { "x" }, "P", "Q" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TCDDBAlbum a = ParseXmcd(QString::fromUtf8(r.record));
        EXPECT_EQ(a.TrackCount, r.tracks);
        EXPECT_EQ(a.TrackTitles, r.titles);
        EXPECT_EQ(a.TrackArtists, r.artists);
        // TrackExtras has one entry per track even when no EXTT line exists.
        EXPECT_EQ(a.TrackExtras.size(), r.tracks);
        EXPECT_EQ(a.DiscArtist, QString::fromUtf8(r.discArtist));
        EXPECT_EQ(a.DiscTitle, QString::fromUtf8(r.discTitle));
    }
}

TEST(Xmcd, HostileRecordsStayBounded)
{
    // A value continued without end is cut; a flood of indexes cannot grow the arrays past a disc.
    QString record;
    // 2000 continuations of 100 characters would build a 200000-character value, which must be cut
    // at kXmcdMaxValueLength.
    for (int i = 0; i < 2000; ++i)
        record += "TTITLE0=" + QString(100, QLatin1Char('x')) + "\n";
    // Indexes run from 0 to 4999, yet the arrays stop at kXmcdMaxTracks entries.
    for (int i = 0; i < 5000; ++i)
        record += QStringLiteral("TTITLE%1=t\nEXTT%1=e\n").arg(i);
    const TCDDBAlbum a = ParseXmcd(record);
    EXPECT_EQ(a.TrackCount, kXmcdMaxTracks);
    EXPECT_EQ(a.TrackTitles.first().size(), kXmcdMaxValueLength);
    EXPECT_EQ(a.TrackExtras.size(), kXmcdMaxTracks);
}
