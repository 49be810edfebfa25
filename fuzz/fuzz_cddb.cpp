// CDDB answers from anywhere: decoding, the query answer and the xmcd record must never crash,
// stay within their bounds, and no match may put anything but its category and id into a request.
#include "core/cddb.h"

#include <QUrl>
#include <QUrlQuery>
#include <cstddef>
#include <cstdint>

// Decodes the input as a CDDB body, then checks the query answer, each match's read request and
// the xmcd record against their caps.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The content type is picked from the input size. For example, size 10 gives index 2,
    // ISO-8859-1. The last entry names an unknown charset.
    static const char* const types[] = { "text/plain", "text/plain; charset=UTF-8",
        "text/plain; charset=ISO-8859-1", "text/plain; charset=x" };
    const QString text = DecodeCddbBody(bytes, QString::fromLatin1(types[size % 4]));

    QStringList matches;
    const int code = ParseQueryResponse(text, matches);
    // The only negative code allowed is -2. Codes above 999 are out of range.
    if (matches.size() > kCddbMaxMatches || (code < 0 && code != -2) || code > 999)
        __builtin_trap();
    for (const QString& m : matches) {
        const auto ref = ParseCddbMatch(m);
        if (!ref)
            continue;
        CddbClientInfo client;
        // Any fixed server works here, because only the query that BuildCddbUrl adds is checked.
        client.Server = QStringLiteral("http://cddb.example");
        const QUrl url(
            BuildCddbUrl(client, QStringLiteral("read"), ref->Category + QLatin1Char(' ') + ref->DiscId));
        const QUrlQuery q(url);
        // Exactly three query items, proto equal to 5 and no fragment. A category or disc id
        // carrying "&", "=" or "#" would show up here as an extra item or a fragment.
        if (q.queryItems().size() != 3 || q.queryItemValue(QStringLiteral("proto")) != QLatin1String("5")
            || url.hasFragment())
            __builtin_trap();
    }

    const TCDDBAlbum a = ParseXmcd(text);
    // Each per-track list must hold exactly TrackCount entries, so indexing them below stays in
    // range.
    if (a.TrackCount < 0 || a.TrackCount > kXmcdMaxTracks || a.TrackTitles.size() != a.TrackCount
        || a.TrackArtists.size() != a.TrackCount || a.TrackExtras.size() != a.TrackCount)
        __builtin_trap();
    for (const QString& v :
        { a.DiscTitle, a.DiscArtist, a.Year, a.Genre, a.DiscExtra, a.Generated, a.DiscLength })
        if (v.size() > kXmcdMaxValueLength)
            __builtin_trap();
    for (qsizetype i = 0; i < a.TrackCount; ++i)
        if (a.TrackTitles[i].size() > kXmcdMaxValueLength || a.TrackArtists[i].size() > kXmcdMaxValueLength)
            __builtin_trap();
    return 0;
}
