/*
 * Turns a CD table of contents into the MusicBrainz disc id and toc text, builds the service's
 * lookup, search and cover addresses on a checked base URL, and reads its JSON answers into
 * TMbRelease values. MusicBrainzLayout is the one place that decides which tracks and which
 * lead-out count, so the id and the toc text always agree. The parsers build on readReleaseList,
 * readReleaseValues and readTracks, and every string they take goes through bounded, which blanks
 * control characters and caps lengths. AlbumOfRelease and TagsOfRelease then carry a parsed
 * release into the rip list or into an entry's tags.
 */
#include "core/musicbrainz.h"

#include "core/naming.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>
#include <functional>

namespace {

/// Frames the service puts between the last audio track and the data track of an enhanced CD.
constexpr int kDataTrackGap = 11400;

// Converts the value to text (a non-string gives an empty text), turns characters 0–31 and 127
// into blanks, trims, and cuts to kMbMaxValueLength.
QString bounded(const QJsonValue& v)
{
    QString s = v.toString();
    for (QChar& c : s)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char(' ');
    s = s.trimmed();
    if (s.size() > kMbMaxValueLength)
        s.truncate(kMbMaxValueLength);
    return s;
}

/// An artist credit: each name followed by its join phrase ("A", " feat. ", "B").
QString creditText(const QJsonValue& credit)
{
    QString text;
    const QJsonArray parts = credit.toArray();
    // Reads at most 32 credit parts and also stops once the text passes the length cap; bounded
    // then cuts any excess. Parts "A" + " feat. " and "B" + "" give "A feat. B".
    int taken = 0;
    for (const QJsonValue& part : parts) {
        if (++taken > 32)
            break;
        const QJsonObject o = part.toObject();
        QString name = o.value(QLatin1String("name")).toString();
        // A part without its own name falls back to its nested artist's name.
        if (name.isEmpty())
            name = o.value(QLatin1String("artist")).toObject().value(QLatin1String("name")).toString();
        text += name + o.value(QLatin1String("joinphrase")).toString();
        if (text.size() > kMbMaxValueLength)
            break;
    }
    return bounded(QJsonValue(text));
}

// True when any disc id listed on the medium equals discId exactly, case included.
bool mediumHoldsDisc(const QJsonObject& medium, const QString& discId)
{
    const QJsonArray discs = medium.value(QLatin1String("discs")).toArray();
    for (const QJsonValue& d : discs)
        if (d.toObject().value(QLatin1String("id")).toString() == discId)
            return true;
    return false;
}

// Prefers the numeric track-count, else counts the listed tracks, so a medium with neither gives
// 0.
int trackCountOf(const QJsonObject& medium)
{
    const QJsonValue count = medium.value(QLatin1String("track-count"));
    if (count.isDouble())
        return count.toInt();
    return int(medium.value(QLatin1String("tracks")).toArray().size());
}

// True, with a fixed reason in error when one is asked for, for unparsable JSON or a top level
// that is not an object; callers stop on true.
bool notAnObject(const QJsonDocument& doc, const QJsonParseError& parseError, QString* error)
{
    if (parseError.error == QJsonParseError::NoError && doc.isObject())
        return false;
    if (error)
        *error = QStringLiteral("The MusicBrainz answer is not a JSON object");
    return true;
}

/// The values of a release object that every answer gives alike.
void readReleaseValues(const QJsonObject& r, TMbRelease& release)
{
    release.Title = bounded(r.value(QLatin1String("title")));
    release.Artist = creditText(r.value(QLatin1String("artist-credit")));
    release.Date = bounded(r.value(QLatin1String("date")));
    release.Country = bounded(r.value(QLatin1String("country")));
    release.Disambiguation = bounded(r.value(QLatin1String("disambiguation")));
}

/// The tracks of a medium, each with the release's artist where it names none.
QList<TMbTrack> readTracks(const QJsonObject& medium, const QString& releaseArtist)
{
    QList<TMbTrack> rows;
    const QJsonArray tracks = medium.value(QLatin1String("tracks")).toArray();
    for (const QJsonValue& t : tracks) {
        // Tracks past kMbMaxTracks are dropped.
        if (rows.size() >= kMbMaxTracks)
            break;
        const QJsonObject track = t.toObject();
        TMbTrack row;
        row.Title = bounded(track.value(QLatin1String("title")));
        // A track without a title of its own takes its recording's title.
        if (row.Title.isEmpty())
            row.Title
                = bounded(track.value(QLatin1String("recording")).toObject().value(QLatin1String("title")));
        row.Artist = creditText(track.value(QLatin1String("artist-credit")));
        if (row.Artist.isEmpty())
            row.Artist = releaseArtist;
        rows << row;
    }
    return rows;
}

/// A medium's position: as given when it is a sensible number, else its place in the list.
int positionOf(const QJsonObject& medium, int place)
{
    const QJsonValue given = medium.value(QLatin1String("position"));
    // A missing position, a string such as "2", or a number outside 1–999 all fall back to place.
    return given.isDouble() && given.toInt() >= 1 && given.toInt() <= 999 ? given.toInt() : place;
}

/// A phrase of the search syntax: in quotes, with quotes and backslashes escaped.
QString searchPhrase(const QString& value)
{
    QString escaped;
    // simplified() first trims and collapses inner whitespace runs; the value Say "Hi" then
    // becomes "Say \"Hi\"".
    for (const QChar c : value.simplified()) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

TMbDiscLayout MusicBrainzLayout(const TCdToc& toc)
{
    TMbDiscLayout layout;
    // end counts the table entries that go into the id; it drops by one for an enhanced CD.
    qsizetype end = toc.Tracks.size();
    int leadOut = toc.LeadOut + kCdLeadInFrames;
    // An enhanced CD: the data session after the audio is not part of the id.
    if (end > 1 && !toc.Tracks[end - 1].Audio && toc.Tracks[end - 2].Audio) {
        // With a data track starting at 200000, the lead-out is 200000 + 150 − 11400 = 188750.
        leadOut = toc.Tracks[end - 1].Start + kCdLeadInFrames - kDataTrackGap;
        --end;
    }
    // Also catches an empty table, so the front() below is never read on an empty list.
    if (std::none_of(toc.Tracks.begin(), toc.Tracks.begin() + end, [](const TCdTrack& t) { return t.Audio; }))
        return layout;
    const int first = toc.Tracks.front().Number;
    const int last = toc.Tracks[end - 1].Number;
    // Numbers must lie in 1–99 and run without gaps: tracks 1 to 12 need exactly 12 counted
    // entries, else the layout stays empty.
    if (first < 1 || last > 99 || last < first || last - first + 1 != end)
        return layout;
    layout.First = first;
    layout.Last = last;
    layout.LeadOut = leadOut;
    for (qsizetype i = 0; i < end; ++i)
        layout.Offsets << toc.Tracks[i].Start + kCdLeadInFrames;
    return layout;
}

QString MusicBrainzDiscId(const TCdToc& toc)
{
    const TMbDiscLayout layout = MusicBrainzLayout(toc);
    // First 0 marks the empty layout.
    if (layout.First == 0)
        return {};
    // First 1 and Last 12 give "010c", which becomes "010C" after the upper-casing below.
    QByteArray text = QByteArray::number(layout.First, 16).rightJustified(2, '0')
        + QByteArray::number(layout.Last, 16).rightJustified(2, '0');
    // Each frame count is written as eight hexadecimal digits, left-padded with zeros.
    const auto frames = [](int v) { return QByteArray::number(uint(v), 16).rightJustified(8, '0'); };
    text += frames(layout.LeadOut);
    // Always 99 slots after the lead-out: slot n holds track n's offset when n lies between First
    // and Last, else 0, so a 12-track disc from track 1 fills slots 1–12 and zeros 13–99.
    for (int n = 1; n <= 99; ++n) {
        const int i = n - layout.First;
        text += frames(i >= 0 && i < layout.Offsets.size() ? layout.Offsets[i] : 0);
    }
    const QByteArray digest = QCryptographicHash::hash(text.toUpper(), QCryptographicHash::Sha1);
    QByteArray id = digest.toBase64();
    // A 20-byte SHA-1 gives 28 Base64 characters ending in one '=', which becomes '-', the form
    // IsMusicBrainzDiscId accepts.
    id.replace('+', '.').replace('/', '_').replace('=', '-');
    return QString::fromLatin1(id);
}

QString MusicBrainzTocText(const TCdToc& toc)
{
    const TMbDiscLayout layout = MusicBrainzLayout(toc);
    if (layout.First == 0)
        return {};
    // Tracks 1 to 3 give "1 3 <lead-out> <offset 1> <offset 2> <offset 3>", all in decimal.
    QStringList words { QString::number(layout.First), QString::number(layout.Last),
        QString::number(layout.LeadOut) };
    for (int offset : layout.Offsets)
        words << QString::number(offset);
    return words.join(QLatin1Char(' '));
}

bool IsMusicBrainzDiscId(const QString& id)
{
    // Either 27 characters of the alphabet followed by '-' or 28 without it.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9._]{27}-$|^[A-Za-z0-9._]{28}$"));
    return form.match(id).hasMatch();
}

bool IsMusicBrainzId(const QString& id)
{
    // Only lower-case hexadecimal matches; an upper-case UUID is refused.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return form.match(id).hasMatch();
}

std::optional<QUrl> MusicBrainzBaseUrl(const QString& server)
{
    QString text = server.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    // Dropping trailing slashes keeps the appended "/ws/2/..." paths from starting with a double
    // slash.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

std::optional<QUrl> MusicBrainzDiscIdUrl(const QString& server, const TCdToc& toc)
{
    std::optional<QUrl> url = MusicBrainzBaseUrl(server);
    const QString id = MusicBrainzDiscId(toc);
    // The id is checked by form, so the empty id of a table without audio gives nullopt.
    if (!url || !IsMusicBrainzDiscId(id))
        return std::nullopt;
    url->setPath(url->path() + QStringLiteral("/ws/2/discid/") + id);
    QUrlQuery query;
    query.addQueryItem(
        QStringLiteral("toc"), QString(MusicBrainzTocText(toc)).replace(QLatin1Char(' '), QLatin1Char('+')));
    query.addQueryItem(QStringLiteral("inc"), QStringLiteral("artist-credits+recordings"));
    query.addQueryItem(QStringLiteral("fmt"), QStringLiteral("json"));
    url->setQuery(query);
    return url;
}

std::optional<QUrl> MusicBrainzReleaseUrl(const QString& server, const QString& releaseId)
{
    std::optional<QUrl> url = MusicBrainzBaseUrl(server);
    if (!url || !IsMusicBrainzId(releaseId))
        return std::nullopt;
    url->setPath(url->path() + QStringLiteral("/ws/2/release/") + releaseId);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("inc"), QStringLiteral("artist-credits+recordings"));
    query.addQueryItem(QStringLiteral("fmt"), QStringLiteral("json"));
    url->setQuery(query);
    return url;
}

std::optional<QUrl> MusicBrainzReleaseSearchUrl(
    const QString& server, const QString& album, const QString& artist)
{
    std::optional<QUrl> url = MusicBrainzBaseUrl(server);
    if (!url || album.trimmed().isEmpty())
        return std::nullopt;
    url->setPath(url->path() + QStringLiteral("/ws/2/release"));
    // Each value is cut to kMbMaxValueLength before it is quoted.
    QString text = QStringLiteral("release:") + searchPhrase(album.left(kMbMaxValueLength));
    if (!artist.trimmed().isEmpty())
        text += QStringLiteral(" AND artist:") + searchPhrase(artist.left(kMbMaxValueLength));
    QUrlQuery query;
    // Encoded in full: "+", "&" and "=" of a value stay part of the value.
    query.addQueryItem(QStringLiteral("query"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("10"));
    query.addQueryItem(QStringLiteral("fmt"), QStringLiteral("json"));
    url->setQuery(query);
    return url;
}

std::optional<QUrl> CoverArtArchiveUrl(const QString& server, const QString& releaseId)
{
    std::optional<QUrl> url = MusicBrainzBaseUrl(server);
    if (!url || !IsMusicBrainzId(releaseId))
        return std::nullopt;
    url->setPath(url->path() + QStringLiteral("/release/") + releaseId + QStringLiteral("/front-500"));
    return url;
}

QString MusicBrainzUserAgent(const QString& name, const QString& version, const QString& contact)
{
    // Only printable ASCII goes into a header line.
    const auto clean = [](QString s) {
        for (QChar& c : s)
            if (c.unicode() < 32 || c.unicode() > 126)
                c = QLatin1Char('_');
        return s.trimmed();
    };
    // Name "My App", version "1.0" and an empty contact give "My-App/1.0".
    QString agent
        = clean(name).replace(QLatin1Char(' '), QLatin1Char('-')) + QLatin1Char('/') + clean(version);
    // The contact is added only when something is left after cleaning.
    if (!clean(contact).isEmpty())
        agent += QStringLiteral(" ( ") + clean(contact) + QStringLiteral(" )");
    return agent;
}

namespace {

/// Reads the "releases" list of a discid lookup or a search: each release with a valid id, at most
/// kMbMaxReleases of them, is filled by read, which says whether it is kept.
bool readReleaseList(const QByteArray& json, QList<TMbRelease>& releases, QString* error,
    const std::function<bool(const QJsonObject&, TMbRelease&)>& read)
{
    // Cleared first, so a failed parse leaves the list empty.
    releases.clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (notAnObject(doc, parseError, error))
        return false;
    const QJsonArray list = doc.object().value(QLatin1String("releases")).toArray();
    for (const QJsonValue& value : list) {
        if (releases.size() >= kMbMaxReleases)
            break;
        const QJsonObject r = value.toObject();
        TMbRelease release;
        release.Id = r.value(QLatin1String("id")).toString();
        // A release without a valid id is dropped before read runs; read returning false drops it
        // too.
        if (IsMusicBrainzId(release.Id) && read(r, release))
            releases << release;
    }
    return true;
}

} // namespace

bool ParseMusicBrainzReleases(const QByteArray& json, const QString& discId, int trackCount,
    QList<TMbRelease>& releases, QString* error)
{
    return readReleaseList(json, releases, error, [&](const QJsonObject& r, TMbRelease& release) {
        const QJsonArray media = r.value(QLatin1String("media")).toArray();
        QJsonObject chosen;
        int position = 0;
        // Pass 0 looks for the medium that lists discId; only when none does, pass 1 takes the
        // first medium with trackCount tracks. position is the chosen medium's 1-based place.
        for (qsizetype pass = 0; pass < 2 && chosen.isEmpty(); ++pass) {
            for (qsizetype m = 0; m < media.size(); ++m) {
                const QJsonObject medium = media[m].toObject();
                const bool fits
                    = pass == 0 ? mediumHoldsDisc(medium, discId) : trackCountOf(medium) == trackCount;
                if (fits) {
                    chosen = medium;
                    position = int(m) + 1;
                    break;
                }
            }
        }
        // A release with no fitting medium is left out.
        if (chosen.isEmpty())
            return false;
        readReleaseValues(r, release);
        release.Format = bounded(chosen.value(QLatin1String("format")));
        release.DiscNumber = positionOf(chosen, position);
        // Counts every medium of the release, capped at 999.
        release.DiscTotal = int(std::min<qsizetype>(media.size(), 999));
        release.Tracks = readTracks(chosen, release.Artist);
        return true;
    });
}

bool ParseMusicBrainzRelease(const QByteArray& json, QList<TMbRelease>& media, QString* error)
{
    // Cleared first, so every false return leaves no media.
    media.clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (notAnObject(doc, parseError, error))
        return false;
    const QJsonObject r = doc.object();
    TMbRelease release;
    release.Id = r.value(QLatin1String("id")).toString();
    if (!IsMusicBrainzId(release.Id)) {
        if (error)
            *error = QStringLiteral("The MusicBrainz answer names no release");
        return false;
    }
    readReleaseValues(r, release);
    const QJsonArray list = r.value(QLatin1String("media")).toArray();
    release.DiscTotal = int(std::min<qsizetype>(list.size(), 999));
    // At most kMbMaxReleases media are read; DiscTotal was already taken from the whole list.
    for (qsizetype m = 0; m < list.size() && m < kMbMaxReleases; ++m) {
        const QJsonObject medium = list[m].toObject();
        // Each disc starts as a copy of the release's shared values.
        TMbRelease disc = release;
        disc.Format = bounded(medium.value(QLatin1String("format")));
        disc.DiscNumber = positionOf(medium, int(m) + 1);
        disc.Tracks = readTracks(medium, release.Artist);
        media << disc;
    }
    return true;
}

bool ParseMusicBrainzSearch(const QByteArray& json, QList<TMbRelease>& releases, QString* error)
{
    return readReleaseList(json, releases, error, [](const QJsonObject& r, TMbRelease& release) {
        readReleaseValues(r, release);
        const QJsonArray media = r.value(QLatin1String("media")).toArray();
        release.DiscTotal = int(std::min<qsizetype>(media.size(), 999));
        // A release without media keeps an empty Format.
        if (!media.isEmpty())
            release.Format = bounded(media.first().toObject().value(QLatin1String("format")));
        return true;
    });
}

QString MusicBrainzReleaseCaption(const TMbRelease& release)
{
    QStringList details;
    // Only the year part of the date is shown.
    if (!release.Date.isEmpty())
        details << release.Date.left(4);
    if (!release.Country.isEmpty())
        details << release.Country;
    // Disc 1 of 2 on "CD" gives "CD 1/2", without a format "disc 1/2"; a single disc shows only
    // its format, if any. A full caption reads "A - T (2001, GB, CD 1/2)".
    const QString format = release.Format.isEmpty() ? QStringLiteral("disc") : release.Format;
    if (release.DiscTotal > 1)
        details << QStringLiteral("%1 %2/%3").arg(format).arg(release.DiscNumber).arg(release.DiscTotal);
    else if (!release.Format.isEmpty())
        details << release.Format;
    if (!release.Disambiguation.isEmpty())
        details << release.Disambiguation;
    QString caption = release.Artist + QStringLiteral(" - ") + release.Title;
    if (!details.isEmpty())
        caption += QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
    return caption;
}

TCDDBAlbum AlbumOfRelease(const TMbRelease& release)
{
    TCDDBAlbum album;
    album.DiscTitle = release.Title;
    album.DiscArtist = release.Artist;
    album.Year = release.Date.left(4);
    album.DiscNumber = release.DiscNumber;
    album.DiscTotal = release.DiscTotal;
    album.MusicBrainzAlbumId = release.Id;
    for (const TMbTrack& t : release.Tracks) {
        album.TrackTitles << t.Title;
        album.TrackArtists << t.Artist;
        // An empty extra per track keeps the three lists the same length.
        album.TrackExtras << QString();
    }
    album.TrackCount = int(release.Tracks.size());
    return album;
}

TTagInfo TagsOfRelease(const TTagInfo& tags, const QList<TMbRelease>& media)
{
    TTagInfo t = tags;
    // Without media the tags come back unchanged.
    if (media.isEmpty())
        return t;
    const auto keep = [](QString& field, const QString& value) {
        if (!value.isEmpty())
            field = value;
    };
    const TMbRelease& release = media.first();
    keep(t.Album, release.Title);
    keep(t.AlbumArtist, release.Artist);
    keep(t.Date, release.Date.left(4));
    // Unlike the fields above, the id is always taken, since the parser has checked it.
    t.MusicBrainzAlbumId = release.Id;

    // A lone medium is used by default; among several, only one whose number matches the entry's
    // disc number is chosen, the last such one if numbers repeat.
    const TMbRelease* medium = media.size() == 1 ? &media.first() : nullptr;
    bool ok = false;
    // A disc number such as "2/3" gives 2; text that is not a number leaves ok false, so no medium
    // matches.
    const int disc = tags.DiscNo.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
    for (const TMbRelease& m : media)
        if (ok && m.DiscNumber == disc)
            medium = &m;
    if (medium) {
        t.DiscNo = PadTwoDigits(QString::number(medium->DiscNumber));
        t.DiscTotal = PadTwoDigits(QString::number(medium->DiscTotal));
        // A track number such as "05/12" gives 5, which reads Tracks[4]; a number out of range
        // leaves the title and track total alone.
        const int track = tags.TrackNo.section(QLatin1Char('/'), 0, 0).trimmed().toInt(&ok);
        if (ok && track >= 1 && track <= medium->Tracks.size()) {
            keep(t.Title, medium->Tracks[track - 1].Title);
            t.TrackTotal = PadTwoDigits(QString::number(medium->Tracks.size()));
        }
    }
    // The file-name forms are made after the updates, so they follow the new title and album.
    t.FileTitle = StripFileNameChars(t.Title);
    t.FileAlbum = StripFileNameChars(t.Album);
    return t;
}
