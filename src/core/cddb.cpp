/*
 * Speaks the CDDB protocol over HTTP. CddbDiscId and CddbQueryData turn a table of contents into
 * the id and data a query sends, and BuildCddbUrl wraps a command in a cddb.cgi request.
 * DecodeCddbBody turns reply bytes into text, ParseQueryResponse collects match lines, and
 * ParseCddbMatch splits each match into category and id. ParseXmcd reads a disc record into a
 * TCDDBAlbum, capping value length and track count.
 */
#include "core/cddb.h"

#include "tags/toolkit/text.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Converts a sector address to whole seconds after adding the lead-in frames, truncating any
// remainder.
int secondsOf(int sector) { return (sector + kCdLeadInFrames) / kCdFramesPerSecond; }

// Sums the decimal digits, e.g. 1234 gives 10; a negative value is summed as its magnitude.
int digitSum(int n)
{
    int sum = 0;
    for (n = n < 0 ? -n : n; n > 0; n /= 10)
        sum += n % 10;
    return sum;
}

QString encodeWord(const QString& word) { return QString::fromLatin1(QUrl::toPercentEncoding(word)); }

// Blank-separated words, each percent-encoded, joined by "+".
QString encodeWords(const QString& text)
{
    QStringList words;
    for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        words << encodeWord(w);
    return words.join(QLatin1Char('+'));
}

bool isCharsetUtf8(const QString& name)
{
    const QString n = name.toLower();
    return n == QLatin1String("utf-8") || n == QLatin1String("utf8");
}

bool isCharsetLatin1(const QString& name)
{
    static const QStringList names
        = { "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1", "l1", "iso-ir-100", "cp819" };
    return names.contains(name.toLower());
}

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Anything without three leading ASCII digits counts as 500, so garbage never passes as a success
// code. isDigit alone would also accept non-ASCII digits.
int codeOfLine(const QString& line)
{
    if (line.size() < 3)
        return 500;
    for (int i = 0; i < 3; ++i)
        if (!line[i].isDigit() || line[i].unicode() > 127)
            return 500;
    return line.left(3).toInt();
}

// "TTITLE12" -> ("TTITLE", 12); keys without a number give -1.
std::pair<QString, int> splitIndexedKey(const QString& key)
{
    int i = int(key.size());
    while (i > 0 && key[i - 1].isDigit() && key[i - 1].unicode() < 128)
        --i;
    // Up to three trailing ASCII digits form the index. "TTITLE1234" has four, so it stays whole
    // with -1, as does a key with no digits.
    if (i == key.size() || key.size() - i > 3)
        return { key, -1 };
    return { key.left(i), key.mid(i).toInt() };
}

void appendCapped(QString& target, const QString& piece)
{
    // Once a value reaches the cap, further pieces of a repeated key are dropped; otherwise only
    // the part that fits is added.
    if (target.size() >= kXmcdMaxValueLength)
        return;
    target += piece.left(kXmcdMaxValueLength - target.size());
}

// The value of a comment line "# Key: value" after the key and one more character, trimmed.
QString commentValue(const QString& line, qsizetype keyLength)
{
    // E.g. "# Disc length: 2345 seconds" with the key's length skips the colon and gives "2345
    // seconds".
    return line.mid(keyLength + 1).trimmed().left(kXmcdMaxValueLength);
}

} // namespace

QString CddbDiscId(const TCdToc& toc)
{
    if (toc.Tracks.isEmpty())
        return QStringLiteral("ffffffff");
    int sum = 0;
    for (const TCdTrack& t : toc.Tracks)
        sum += digitSum(secondsOf(t.Start));
    const quint32 length = quint32(secondsOf(toc.LeadOut) - secondsOf(toc.Tracks.first().Start));
    // The top byte is the digit sum mod 255, the middle two bytes the playing seconds, and the low
    // byte the track count. E.g. sum 300, 3000 seconds and 12 tracks give 45 << 24 | 3000 << 8 |
    // 12 = 0x2D0BB80C, printed as "2d0bb80c".
    const quint32 id = (quint32(sum % 255) << 24) | (length << 8) | quint32(toc.Tracks.size() & 0xff);
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0'));
}

QString CddbQueryData(const TCdToc& toc)
{
    if (toc.Tracks.isEmpty())
        return {};
    // Holds the track count, then each start in frames with the lead-in added, then the lead-out
    // in seconds.
    QStringList parts { QString::number(toc.Tracks.size()) };
    for (const TCdTrack& t : toc.Tracks)
        parts << QString::number(t.Start + kCdLeadInFrames);
    parts << QString::number(secondsOf(toc.LeadOut));
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> CddbScriptUrl(const QString& server)
{
    QString s = server.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // A bare host gets https. Anything with a scheme must be http or https, with a host and no
    // query or fragment.
    if (!s.contains(QLatin1String("://")))
        s = QStringLiteral("https://") + s;
    const QUrl url(s, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // Trailing slashes are removed first, so a server ending in a slash or already naming cddb.cgi
    // does not get the script path appended.
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    if (!s.endsWith(QLatin1String("cddb.cgi"), Qt::CaseInsensitive))
        s += QStringLiteral("/~cddb/cddb.cgi");
    return s;
}

QString BuildCddbUrl(const CddbClientInfo& client, const QString& command, const QString& data)
{
    const auto script = CddbScriptUrl(client.Server);
    if (!script)
        return {};
    // The hello names the user and the host: the two halves of the e-mail address.
    const QString email = client.Email.trimmed();
    // Splits at the first '@'. With none, the whole text is the user and the host is localhost; an
    // empty half falls back to "user" or "localhost" below.
    const int at = int(email.indexOf(QLatin1Char('@')));
    const QString user = at >= 0 ? email.left(at) : email;
    const QString host = at >= 0 ? email.mid(at + 1) : QStringLiteral("localhost");
    // The command and version are encoded as single words, while data and the application name
    // become '+'-joined encoded words.
    return *script + QStringLiteral("?cmd=cddb+") + encodeWord(command) + QLatin1Char('+') + encodeWords(data)
        + QStringLiteral("&hello=") + encodeWord(user.isEmpty() ? QStringLiteral("user") : user)
        + QLatin1Char('+') + encodeWord(host.isEmpty() ? QStringLiteral("localhost") : host)
        + QLatin1Char('+') + encodeWords(client.ApplicationName) + QLatin1Char('+')
        + encodeWord(client.ApplicationVersion) + QStringLiteral("&proto=5");
}

QString CharsetOfContentType(const QString& contentType)
{
    QString name;
    // A later charset= part overrides an earlier one, and surrounding double quotes are stripped,
    // e.g. charset="ISO-8859-1" gives ISO-8859-1.
    for (const QString& rawPart : contentType.split(QLatin1Char(';'))) {
        const QString part = rawPart.trimmed();
        if (!part.contains(QLatin1String("charset="), Qt::CaseInsensitive))
            continue;
        name = part.mid(part.indexOf(QLatin1Char('=')) + 1).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
    }
    return name;
}

QString DecodeCddbBody(const QByteArray& body, const QString& contentType)
{
    QByteArray bytes = body;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString charset = CharsetOfContentType(contentType);
    const auto span = ondrel::tags::ByteSpan(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    // Declared UTF-8, or bytes that are valid UTF-8, win even over a declared Latin-1. Any other
    // charset on bytes that are not UTF-8 is read as Windows-1252.
    if (isCharsetUtf8(charset) || ondrel::tags::isValidUtf8(span))
        return fromStd(ondrel::tags::sanitizeUtf8(span));
    if (isCharsetLatin1(charset))
        return fromStd(ondrel::tags::latin1ToUtf8(span));
    return fromStd(ondrel::tags::cp1252ToUtf8(span));
}

QStringList SplitCddbLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << text.mid(start, i - start);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

int ParseQueryResponse(const QString& answer, QStringList& matches)
{
    matches.clear();
    const QStringList lines = SplitCddbLines(answer);
    // -2 is returned when the answer has no non-blank line; otherwise the result is the code of
    // the last status line read.
    int result = -2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        result = codeOfLine(line);
        if (result == 200) {
            if (matches.size() < kCddbMaxMatches)
                matches << line.mid(4).trimmed();
            continue;
        }
        if (result == 210 || result == 211) {
            // 210 and 211 list matches on the following lines until a line starting with '.',
            // capped at kCddbMaxMatches. Anything after the list is ignored.
            for (++i; i < lines.size() && !lines[i].startsWith(QLatin1Char('.')); ++i)
                if (!lines[i].trimmed().isEmpty() && matches.size() < kCddbMaxMatches)
                    matches << lines[i].trimmed();
            break;
        }
    }
    return result;
}

bool IsCddbMatchCode(int code) { return code == 200 || code == 210 || code == 211; }

std::optional<CddbMatchRef> ParseCddbMatch(const QString& match)
{
    static const QRegularExpression category(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    static const QRegularExpression discId(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    const QStringList parts = match.trimmed().split(QLatin1Char(' '));
    // The text is split at single blanks. The category must be 1 to 32 letters, digits, '_' or
    // '-', and the id exactly eight hex digits; any title after them is ignored.
    if (parts.size() < 2 || !category.match(parts[0]).hasMatch() || !discId.match(parts[1]).hasMatch())
        return std::nullopt;
    return CddbMatchRef { parts[0], parts[1] };
}

std::pair<QString, QString> SplitArtistTitle(const QString& value)
{
    // Splits at the first " / ", so "A / B" gives ("A", "B"). Without one, the artist is empty and
    // the whole value is the title.
    const qsizetype slash = value.indexOf(QLatin1String(" / "));
    if (slash < 0)
        return { QString(), value };
    return { value.left(slash).trimmed(), value.mid(slash + 3).trimmed() };
}

QString UnescapeXmcd(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value[i + 1];
            if (n == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (n == QLatin1Char('t')) {
                out += QLatin1Char('\t');
                ++i;
                continue;
            }
            if (n == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

TCDDBAlbum ParseXmcd(const QString& text)
{
    TCDDBAlbum album;
    // Raw values, continued over repeated keys; the indexed ones by index.
    QString dtitle;
    QString dyear;
    QString dgenre;
    QString extd;
    QHash<int, QString> ttitle;
    QHash<int, QString> extt;
    int trackCount = 0;

    for (const QString& line : SplitCddbLines(text)) {
        if (line.startsWith(QLatin1String("#"))) {
            static const QString generated = QStringLiteral("# Generated");
            static const QString discLength = QStringLiteral("# Disc length");
            if (line.startsWith(generated))
                album.Generated = commentValue(line, generated.size());
            else if (line.startsWith(discLength))
                album.DiscLength = commentValue(line, discLength.size());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line needs a non-empty key of at most 16 characters before '='; other lines are
        // ignored.
        if (eq <= 0 || eq > 16)
            continue;
        const auto [key, index] = splitIndexedKey(line.left(eq).trimmed().toUpper());
        const QString value = line.mid(eq + 1);
        if (index < 0) {
            if (key == QLatin1String("DTITLE"))
                appendCapped(dtitle, value);
            else if (key == QLatin1String("DYEAR"))
                appendCapped(dyear, value);
            else if (key == QLatin1String("DGENRE"))
                appendCapped(dgenre, value);
            else if (key == QLatin1String("EXTD"))
                appendCapped(extd, value);
            continue;
        }
        if (index >= kXmcdMaxTracks)
            continue;
        if (key == QLatin1String("TTITLE")) {
            appendCapped(ttitle[index], value);
            // The track count comes from the highest TTITLE index, so a gap leaves an empty title
            // for the skipped track. EXTT lines never extend the count.
            trackCount = std::max(trackCount, index + 1);
        } else if (key == QLatin1String("EXTT")) {
            appendCapped(extt[index], value);
        }
    }

    // Unescaping happens after all pieces of a repeated key are joined, so an escape split across
    // two lines still decodes.
    const auto finish = [](const QString& raw) { return UnescapeXmcd(raw.trimmed()); };
    const auto [discArtist, discTitle] = SplitArtistTitle(finish(dtitle));
    album.DiscArtist = discArtist;
    album.DiscTitle = discTitle;
    album.Year = finish(dyear);
    album.Genre = finish(dgenre);
    album.DiscExtra = finish(extd);
    album.TrackCount = trackCount;
    for (int k = 0; k < trackCount; ++k) {
        const QString value = finish(ttitle.value(k));
        const auto [artist, title] = SplitArtistTitle(value);
        // A track with no " / " takes the disc artist instead of the empty artist that
        // SplitArtistTitle gives.
        const bool hasArtist = value.contains(QLatin1String(" / "));
        album.TrackArtists << (hasArtist ? artist : album.DiscArtist);
        album.TrackTitles << title;
        album.TrackExtras << finish(extt.value(k));
    }
    return album;
}
