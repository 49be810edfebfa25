#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The CDDB protocol as texts: the disc id and query data of a table of contents, the request
// address, the decoding of an answer, the query answer's matches and the xmcd record. Everything
// here is pure; the HTTP side lives in the engine (TCDDBInfo). Answers are outside input: every
// count and length is bounded, and nothing in an answer can reach the next request unchecked.

/// One track of a disc's table of contents. Sector addresses are logical sector numbers as the
/// drive reports them (the first track usually starts at 0), without the 150-sector lead-in.
struct TCdTrack {
    int Number = 0; ///< the track number on the disc (the first one is read, not assumed)
    int Start = 0; ///< first sector
    int Last = -1; ///< last sector that belongs to the track
    bool Audio = true; ///< false for a data track

    [[nodiscard]] int Sectors() const { return Last >= Start ? Last - Start + 1 : 0; }
    bool operator==(const TCdTrack&) const = default;
};

/// A disc's table of contents.
struct TCdToc {
    QList<TCdTrack> Tracks;
    int LeadOut = 0; ///< first sector of the lead-out

    [[nodiscard]] bool IsEmpty() const { return Tracks.isEmpty(); }
    bool operator==(const TCdToc&) const = default;
};

/// Sectors (frames) per second of CD audio, and the lead-in before sector 0.
inline constexpr int kCdFramesPerSecond = 75;
inline constexpr int kCdLeadInFrames = 150;
/// Bytes of one sector of CD audio (588 stereo 16-bit samples).
inline constexpr int kCdSectorBytes = 2352;

/// The CDDB disc id as eight lower-case hexadecimal digits, or "ffffffff" for an empty table.
[[nodiscard]] QString CddbDiscId(const TCdToc& toc);
/// The query arguments after the disc id: the track count, each track's offset in frames with
/// the lead-in, and the playing length in seconds ((lead-out + 150) div 75), separated by blanks.
/// Empty for an empty table.
[[nodiscard]] QString CddbQueryData(const TCdToc& toc);

/// Who asks: the server and the hello fields.
struct CddbClientInfo {
    QString Server; ///< the CDDB web server, with or without the "/~cddb/cddb.cgi" script path
    QString Email; ///< sent as user and host of the hello; never logged
    QString ApplicationName = QStringLiteral("Pellam");
    QString ApplicationVersion = QStringLiteral("1.0.0");
};

/// The script address of a server setting: "https://" is added when no scheme is given, a
/// trailing "/" is dropped and "/~cddb/cddb.cgi" appended unless the text already names the
/// script. nullopt for an empty setting or a scheme other than http and https.
[[nodiscard]] std::optional<QString> CddbScriptUrl(const QString& server);

/// The request address of command ("query" or "read") with its data (blank-separated words):
/// "<script>?cmd=cddb+<command>+<data>&hello=<user>+<host>+<name>+<version>&proto=5". Every
/// word is percent-encoded, so no value can add a parameter. Empty when the server is unusable.
[[nodiscard]] QString BuildCddbUrl(const CddbClientInfo& client, const QString& command, const QString& data);

/// The charset named by a Content-Type value ("text/plain; charset=UTF-8" gives "UTF-8"); the
/// last "charset=" part wins; empty when none is named.
[[nodiscard]] QString CharsetOfContentType(const QString& contentType);
/// Decodes an answer body: UTF-8 when the answer says so or when the body is valid UTF-8;
/// otherwise ISO-8859-1 when that is named, else Windows-1252. A UTF-8 byte order mark is dropped.
[[nodiscard]] QString DecodeCddbBody(const QByteArray& body, const QString& contentType);

/// Lines of an answer: they end at CR LF, LF or CR.
[[nodiscard]] QStringList SplitCddbLines(const QString& text);

/// The most matches a query answer gives (only the first is read).
inline constexpr int kCddbMaxMatches = 256;

/// Parses a query answer into matches ("category discid artist / title"). Returns the code of
/// the last non-empty line examined: 200 adds that line's match and goes on; 210 and 211 add the
/// following lines up to a line beginning with "." and stop; other codes go on; a line whose
/// first three characters are not digits counts as 500. -2 for an answer without any line.
[[nodiscard]] int ParseQueryResponse(const QString& answer, QStringList& matches);

/// True for the query codes after which a match is read: 200, 210 and 211.
[[nodiscard]] bool IsCddbMatchCode(int code);

/// The category and disc id of a match, as the read command sends them.
struct CddbMatchRef {
    QString Category;
    QString DiscId;
};
/// Splits a match at its first two blanks. nullopt unless the category is a word of 1 to 32
/// letters, digits, "_" or "-" and the disc id is eight hexadecimal digits.
[[nodiscard]] std::optional<CddbMatchRef> ParseCddbMatch(const QString& match);

/// The album of an xmcd record.
struct TCDDBAlbum {
    QStringList TrackArtists;
    QStringList TrackTitles;
    QStringList TrackExtras;
    QString DiscExtra;
    QString DiscTitle;
    QString DiscArtist;
    QString Year;
    QString Genre;
    QString Comment; ///< never filled
    QString Generated; ///< the "# Generated" comment
    QString DiscLength; ///< the "# Disc length" comment ("3023 seconds")
    int TrackCount = 0;
    /// The disc's place in a set of discs (never given by an xmcd record; a MusicBrainz release
    /// gives it), 0 when unknown.
    int DiscNumber = 0;
    int DiscTotal = 0;
    /// The MusicBrainz release the values come from (never given by an xmcd record).
    QString MusicBrainzAlbumId;

    bool operator==(const TCDDBAlbum&) const = default;
};

/// The most tracks an xmcd record may describe (a CD holds 99), and the longest value kept.
inline constexpr int kXmcdMaxTracks = 99;
inline constexpr int kXmcdMaxValueLength = 4096;

/// Artist and title of "artist / title": split at the first " / "; without it, no artist and
/// the whole value is the title ("AC/DC" and "Either/Or" stay whole).
[[nodiscard]] std::pair<QString, QString> SplitArtistTitle(const QString& value);

/// Undoes the escapes of xmcd values: "\n" a line break, "\t" a tab, "\\" a backslash.
[[nodiscard]] QString UnescapeXmcd(const QString& value);

/// Parses an xmcd record. Keys are read up to their "="; the index of TTITLEn and EXTTn comes
/// from the key (n from 0 to 98); a key given again continues its value (long titles span
/// lines); TrackCount is the largest TTITLE index + 1 and sizes the three arrays; a track title
/// without " / " takes the disc artist. Values are trimmed, unescaped and cut to
/// kXmcdMaxValueLength characters.
[[nodiscard]] TCDDBAlbum ParseXmcd(const QString& text);
