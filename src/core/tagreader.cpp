/*
 * Reads a source file's tags into a TTagInfo. readByFormat opens the file once and offers that
 * source to each tag class in turn; the first class that loads it hands its tag to a per-format
 * reader that maps the format's field names onto the record. Each reader sets CoverKind only when
 * it finds a picture, so otherwise the "fff" that ReadTags sets first stays. After reading,
 * ReadTags cuts TrackNo and TrackTotal at their slash, which lets readers store a whole
 * "number/total" text in both. KindOfMime turns a picture's MIME type into the record's cover
 * kind.
 */
#include "core/tagreader.h"

#include "tags/ape/apev2tag.h"
#include "tags/asf/wmatag.h"
#include "tags/flac/flactag.h"
#include "tags/id3v1/id3v1tag.h"
#include "tags/id3v2/id3v2tag.h"
#include "tags/mp4/mp4tag.h"
#include "tags/ogg/opustag.h"
#include "tags/riff/wavtag.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/genres.h"

#include <QFile>

#include <string>

using namespace ondrel::tags;

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

/// The first text that is not empty.
QString firstOf(std::initializer_list<std::string> texts)
{
    // The list elements are all evaluated before the call, so every lookup runs even when the
    // first one already has text.
    for (const auto& t : texts) {
        if (!t.empty())
            return text(t);
    }
    return {};
}

// Trimmed and lower-cased so that " Image/JPEG " matches KindOfMime's exact types.
QString lowerTrimmed(const std::string& mime) { return text(mime).toLower().trimmed(); }

// The Vorbis comment keys; the ID3v2, APEv2, Vorbis comment and WAV readers all look ReplayGain up
// under these same names.
const char* const kGainNames[4]
    = { "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK" };

/// The four ReplayGain values in record order, from a lookup by name.
template <typename Lookup> void readGains(TRGInfo& rg, Lookup get)
{
    rg.AlbumGain = text(get(kGainNames[0]));
    rg.AlbumPeak = text(get(kGainNames[1]));
    rg.TrackGain = text(get(kGainNames[2]));
    rg.TrackPeak = text(get(kGainNames[3]));
}

/// "a/b" split at its first "/": the part before it, and the part after it (empty without one).
void splitNumber(const QString& value, QString& number, QString& total)
{
    // Example: "2/3" gives "2" and "3", "2" gives "2" and an empty total, and "/3" gives an empty
    // number and "3".
    const qsizetype slash = value.indexOf('/');
    number = slash < 0 ? value : value.left(slash);
    total = slash < 0 ? QString() : value.mid(slash + 1);
}

/// The genre name of a numeric reference, or an empty text.
QString genreName(QStringView number)
{
    bool ok = false;
    const int index = number.toInt(&ok);
    // The digit check rejects texts that toInt accepts, such as "-1" or "+5", so only plain digit
    // strings count as list numbers.
    if (!ok || number.isEmpty() || !number.front().isDigit())
        return {};
    return text(std::string(id3v1GenreName(index)));
}

/// TCON as a genre name: version 2.4 stores list numbers as plain digits ("13"), version 2.3 as
/// references in parentheses ("(13)", "(9)(138)", with "RX" for Remix and "CR" for Cover), optionally
/// followed by a refinement ("(3)Dance"); "((" starts a text that begins with "(". Several strings
/// stay joined by CR LF.
QString resolveGenre(const QString& tcon)
{
    QStringList out;
    // Each CR LF part is resolved on its own, and the parts are joined back the same way at the
    // end.
    for (const QString& value : tcon.split(QStringLiteral("\r\n"))) {
        QStringList names;
        // add drops empty names and repeats within one part, so "(13)(13)" yields a single name.
        auto add = [&](const QString& name) {
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        };
        // A part that is a whole number, as version 2.4 writes it, is a single genre and needs no
        // parenthesis parsing.
        if (const QString name = genreName(value); !name.isEmpty()) {
            out << name;
            continue;
        }
        qsizetype pos = 0;
        // Trace: "(9)(138)" reads two references and leaves no rest, and "(3)Dance" reads one and
        // leaves "Dance". An unclosed "(" or a non-numeric "(abc)" stops the loop and keeps the
        // parenthesis in the rest.
        while (pos < value.size() && value[pos] == '(' && !value.mid(pos).startsWith(QStringLiteral("(("))) {
            const qsizetype close = value.indexOf(')', pos);
            if (close < 0)
                break;
            const QStringView ref = QStringView(value).mid(pos + 1, close - pos - 1);
            if (ref == QStringLiteral("RX"))
                add(QStringLiteral("Remix"));
            else if (ref == QStringLiteral("CR"))
                add(QStringLiteral("Cover"));
            else if (const QString name = genreName(ref); !name.isEmpty())
                add(name);
            else
                break; // not a reference: the parenthesis belongs to the text
            pos = close + 1;
        }
        QString rest = value.mid(pos);
        // One parenthesis of a leading "((" is dropped, so "((live)" becomes "(live)".
        if (rest.startsWith(QStringLiteral("((")))
            rest.remove(0, 1);
        add(rest);
        // The names of one part are joined with " / "; a part with no names still adds an empty
        // entry.
        out << names.join(QStringLiteral(" / "));
    }
    return out.join(QStringLiteral("\r\n"));
}

void readId3v2(const TID3v2Tag& tag, TTagInfo& t)
{
    auto get = [&](std::string_view id) { return tag.GetUnicodeText(id); };
    t.Title = text(get("TIT2"));
    t.Artist = text(get("TPE1"));
    t.Genre = resolveGenre(text(get("TCON")));
    t.TrackNo = text(get("TRCK"));
    t.Performer = text(get("ARTIST"));
    // Version 2.4 keeps the date in TDRC.
    t.Date = firstOf({ get("TYER"), get("TDRC") });
    t.Composer = text(get("TCOM"));
    t.Album = text(get("TALB"));
    t.Comment = text(get("COMM"));
    t.ArtistSort = text(get("TSOP"));
    t.AlbumSort = text(get("TSOA"));
    t.ComposerSort = text(get("TSOC"));
    t.AlbumArtistSort = text(get("TSO2"));
    t.TitleSort = text(get("TSOT"));
    // TRCK is "number/total" or the number alone: without a "/" there is no total.
    t.TrackTotal = t.TrackNo.contains('/') ? t.TrackNo : QString();
    t.AlbumArtist = text(get("TPE2"));
    // When TOTALDISCS is set both disc fields take its text; otherwise TPOS is split at its slash.
    // TrackTotal above keeps the whole "n/t" text, which ReadTags cuts after the slash.
    t.DiscNo = text(get("TOTALDISCS"));
    t.DiscTotal = t.DiscNo;
    if (t.DiscNo.isEmpty())
        splitNumber(text(get("TPOS")), t.DiscNo, t.DiscTotal);
    t.AlbumComposer = text(get("COMPOSER"));
    t.MusicBrainzAlbumId = text(tag.GetUserText("MusicBrainz Album Id"));
    // ReplayGain lives in user text frames named like the Vorbis comments.
    readGains(t.ReplayGain, [&](const char* name) { return tag.GetUserText(name); });

    // Only the first APIC frame is examined; a picture with no data or no MIME type leaves
    // CoverKind as it was.
    const int apic = tag.FrameIndex("APIC");
    std::string mime;
    std::string description;
    int pictureType = 0;
    Bytes picture;
    if (apic >= 0 && tag.GetPictureFrame(apic, mime, pictureType, description, picture) && !picture.empty()
        && !lowerTrimmed(mime).isEmpty())
        t.CoverKind = TTagReader::KindOfMime(lowerTrimmed(mime));
}

void readMp4(const TMP4Tag& tag, TTagInfo& t)
{
    auto get = [&](std::string_view id) { return text(tag.GetTextAtom(id)); };
    // Numbers are stored as text through QString::number, so a zero becomes "0" rather than an
    // empty field.
    std::uint16_t number = 0;
    std::uint16_t total = 0;
    t.Title = get("\u00A9nam");
    t.Artist = get("\u00A9ART");
    t.Genre = text(tag.GetGenre()); // ©gen, else the list name of gnre
    tag.GetTrack(number, total);
    t.TrackNo = QString::number(number);
    t.TrackTotal = QString::number(total);
    t.Date = get("\u00A9day");
    t.Composer = get("\u00A9wrt");
    t.Album = get("\u00A9alb");
    t.Comment = get("\u00A9cmt");
    t.ArtistSort = get("soar");
    t.AlbumSort = get("soal");
    t.ComposerSort = get("soco");
    t.AlbumArtistSort = get("soaa");
    t.TitleSort = get("sonm");
    t.AlbumArtist = get("aART");
    tag.GetDisc(number, total);
    t.DiscNo = QString::number(number);
    t.DiscTotal = QString::number(total);
    t.MusicBrainzAlbumId = text(tag.GetFreeformText("com.apple.iTunes", "MusicBrainz Album Id"));

    // Only the first data item of covr is checked; its first two bytes choose the kind, and any
    // other start leaves CoverKind unchanged.
    if (const TMP4Atom* covr = tag.FindAtom(MP4ID("covr")); covr && !covr->Datas.empty()) {
        const Bytes& d = covr->Datas.front().Data;
        if (d.size() >= 2) {
            if (d[0] == 0xFF && d[1] == 0xD8)
                t.CoverKind = "jpg";
            else if (d[0] == 0x89 && d[1] == 0x50)
                t.CoverKind = "png";
            else if (d[0] == 0x42 && d[1] == 0x4D)
                t.CoverKind = "bmp";
            else if (d[0] == 0x47 && d[1] == 0x49)
                t.CoverKind = "gif";
        }
    }
}

void readApev2(const TAPEv2Tag& tag, TTagInfo& t)
{
    auto get = [&](std::string_view key) { return text(tag.GetText(key)); };
    t.Title = get("Title");
    t.Artist = get("Artist");
    t.Genre = get("Genre");
    t.TrackNo = get("Track");
    t.Performer = get("Performer");
    t.Date = get("Year");
    t.Composer = get("Composer");
    t.Album = get("Album");
    t.Comment = get("Comment");
    t.ArtistSort = get("ArtistSort");
    t.AlbumSort = get("AlbumSort");
    t.ComposerSort = get("ComposerSort");
    t.AlbumArtistSort = get("AlbumArtistSort");
    t.TitleSort = get("NameSort");
    t.TrackTotal = get("TrackTotal");
    t.AlbumArtist = get("AlbumArtist");
    t.DiscNo = get("DISCNUMBER");
    t.DiscTotal = get("DiscTotal");
    t.AlbumComposer = get("AlbumComposer");
    t.MusicBrainzAlbumId = get("MUSICBRAINZ_ALBUMID");
    readGains(t.ReplayGain, [&](const char* name) { return tag.GetText(name); });

    // Only items whose Kind is 2 are picture candidates. The first whose picture reads sets
    // CoverKind and ends the loop; one that fails to read lets the search go on.
    for (int i = 0; i < tag.Count(); ++i) {
        if (tag.Items()[std::size_t(i)].Kind != 2)
            continue;
        std::string description;
        TAPEv2PictureFormat format = TAPEv2PictureFormat::Unknown;
        Bytes picture;
        if (!tag.GetPictureItem(i, description, format, picture))
            continue;
        switch (format) {
        case TAPEv2PictureFormat::JPEG:
            t.CoverKind = "jpg";
            break;
        case TAPEv2PictureFormat::PNG:
            t.CoverKind = "png";
            break;
        case TAPEv2PictureFormat::BMP:
            t.CoverKind = "bmp";
            break;
        case TAPEv2PictureFormat::GIF:
            t.CoverKind = "gif";
            break;
        case TAPEv2PictureFormat::Unknown:
            // An unrecognised format maps to "fff", the same value as no cover.
            t.CoverKind = "fff";
            break;
        }
        break;
    }
}

/// The fields FLAC and Ogg share; they differ in the names of the track total and the disc number.
template <typename Tag> void readVorbisComments(const Tag& tag, TTagInfo& t)
{
    // Tag only needs a GetText(name) whose result text() accepts, so TFlacTag and TOpusTag share
    // this body.
    auto get = [&](std::string_view name) { return tag.GetText(name); };
    t.Title = text(get("TITLE"));
    t.Artist = text(get("ARTIST"));
    t.Genre = text(get("GENRE"));
    t.TrackNo = text(get("TRACKNUMBER"));
    t.Performer = text(get("PERFORMER"));
    t.Date = text(get("DATE"));
    t.Composer = text(get("COMPOSER"));
    t.Album = text(get("ALBUM"));
    t.Comment = text(get("COMMENT"));
    t.ArtistSort = text(get("ARTISTSORT"));
    t.AlbumSort = text(get("ALBUMSORT"));
    t.ComposerSort = text(get("COMPOSERSORT"));
    t.AlbumArtistSort = text(get("ALBUMARTISTSORT"));
    t.TitleSort = text(get("TITLESORT"));
    // ALBUMARTIST is the common name; ALBUMARTIS is what earlier versions wrote.
    t.AlbumArtist = firstOf({ get("ALBUMARTIST"), get("ALBUMARTIS") });
    // DiscTotal is read here; DiscNo and TrackTotal are left to readFlac and readOgg.
    t.DiscTotal = text(get("DISCTOTAL"));
    t.AlbumComposer = text(get("ALBUMCOMPOSER"));
    t.MusicBrainzAlbumId = text(get("MUSICBRAINZ_ALBUMID"));
    readGains(t.ReplayGain, [&](const char* name) { return get(name); });
}

void readFlac(const TFlacTag& tag, TTagInfo& t)
{
    readVorbisComments(tag, t);
    // FLAC tries TOTALTRACKS and DISCNUMBER first; readOgg tries the other names first.
    t.TrackTotal = firstOf({ tag.GetText("TOTALTRACKS"), tag.GetText("TRACKTOTAL") });
    t.DiscNo = firstOf({ tag.GetText("DISCNUMBER"), tag.GetText("Part") });

    TFlacTagCoverArtInfo info;
    Bytes picture;
    // Only the picture at index 0 is read, and it counts only with data and a MIME type.
    if (tag.GetPictureInfo(0, info, &picture) && !picture.empty() && !lowerTrimmed(info.MimeType).isEmpty())
        t.CoverKind = TTagReader::KindOfMime(lowerTrimmed(info.MimeType));
}

void readOgg(const TOpusTag& tag, TTagInfo& t)
{
    readVorbisComments(tag, t);
    t.TrackTotal = firstOf({ tag.GetText("TRACKTOTAL"), tag.GetText("TOTALTRACKS") });
    t.DiscNo = firstOf({ tag.GetText("DISC"), tag.GetText("DISCNUMBER") });

    // Only the first field named kPictureField is read, and CoverKind follows its MIME type as
    // stored.
    const int index = tag.FieldIndex(TOpusTag::kPictureField);
    TOpusVorbisCoverArtInfo info;
    if (index >= 0 && tag.GetPictureComment(index, nullptr, info))
        t.CoverKind = TTagReader::KindOfMime(text(info.MimeType));
}

void readWma(const TWMATag& tag, TTagInfo& t)
{
    auto get = [&](std::string_view name) { return tag.GetText(name); };
    t.Title = text(get("Title"));
    t.Artist = text(get("Author"));
    t.Genre = text(get("WM/Genre"));
    t.TrackNo = text(tag.GetTrackNumber()); // WM/TrackNumber, else WM/Track + 1
    t.Date = text(get("WM/Year"));
    // The tag writer stores the composer as WM/Composer.
    t.Composer = firstOf({ get("WM/Writer"), get("WM/Composer") });
    t.Album = text(get("WM/AlbumTitle"));
    t.Comment = text(get("Description"));
    t.ArtistSort = text(get("WM/ArtistSortOrder"));
    t.AlbumSort = text(get("WM/AlbumSortOrder"));
    t.AlbumArtistSort = text(get("WM/AlbumArtistSortOrder"));
    t.TitleSort = text(get("WM/TitleSortOrder"));
    t.AlbumArtist = text(get("WM/AlbumArtist"));
    // AlbumComposer also reads WM/Writer, so a file with that attribute gets the same text in
    // Composer and AlbumComposer.
    t.AlbumComposer = text(get("WM/Writer"));
    t.MusicBrainzAlbumId = text(get("MusicBrainz/Album Id"));

    // The first WM/Picture attribute ends the search, whether or not its picture reads.
    for (std::size_t i = 0; i < tag.Count(); ++i) {
        if (tag.Attribute(i)->Name != "WM/Picture")
            continue;
        Bytes image;
        std::string mime;
        std::string description;
        std::uint8_t pictureType = 0;
        if (tag.GetPictureAttribute(i, image, mime, description, pictureType))
            t.CoverKind = TTagReader::KindOfMime(text(mime));
        break;
    }
}

void readWav(const TWAVTag& tag, TTagInfo& t)
{
    // The RIFF INFO ids cover only the basic fields; ReplayGain is looked up under the Vorbis
    // names.
    auto get = [&](std::string_view id) { return text(tag.GetText(id)); };
    t.Title = get("INAM");
    t.Artist = get("IART");
    t.Genre = get("IGNR");
    t.TrackNo = get("ITRK");
    t.Date = get("ICRD");
    t.Composer = get("ICOM");
    t.Album = get("IPRD");
    t.Comment = get("ICMT");
    readGains(t.ReplayGain, [&](const char* name) { return tag.GetText(name); });
}

void readId3v1(const TID3v1Tag& tag, TTagInfo& t)
{
    t.Title = text(tag.Title());
    t.Artist = text(tag.Artist());
    t.Genre = text(tag.GenreName());
    // The track is stored through QString::number, so a track of 0 reads as "0".
    t.TrackNo = QString::number(tag.Track());
    t.Date = text(tag.Year());
    t.Album = text(tag.Album());
    t.Comment = text(tag.Comment());
}

/// Tries the classes in order; the first that loads the file reads it. The file is opened once
/// and every class reads it through the same handle.
void readByFormat(const std::string& path, TTagInfo& t)
{
    TagFile file;
    if (file.open(path) != IoError::None)
        return; // no class could open it either
    const FileSource src(file);
    {
        TID3v2Tag tag;
        // A return of 0 means the class recognised the file. The function then returns even when
        // the tag is empty, so later classes are not tried; a non-zero return moves on to the next
        // class.
        if (tag.LoadFromSource(src) == 0) {
            if (tag.FrameCount() > 0)
                readId3v2(tag, t);
            return;
        }
    }
    {
        TMP4Tag tag;
        if (tag.LoadFromSource(src) == 0) {
            if (tag.Loaded())
                readMp4(tag, t);
            return;
        }
    }
    {
        TAPEv2Tag tag;
        if (tag.LoadFromSource(src) == 0) {
            if (tag.Loaded())
                readApev2(tag, t);
            return;
        }
    }
    {
        TFlacTag tag;
        if (tag.LoadFromStream(src) == 0) {
            // A FLAC file counts as tagged when it has comments or picture blocks; otherwise the
            // record is left alone.
            if (!tag.Comments.empty() || !tag.PictureBlocks.empty())
                readFlac(tag, t);
            return;
        }
    }
    {
        TOpusTag tag;
        if (tag.LoadFromStream(src) == 0) {
            // The Ogg reader runs without an emptiness check.
            readOgg(tag, t);
            return;
        }
    }
    {
        TWMATag tag;
        if (tag.LoadFromSource(src) == 0) {
            if (tag.Loaded())
                readWma(tag, t);
            return;
        }
    }
    {
        TWAVTag tag;
        if (tag.LoadFromSource(src) == 0) {
            if (tag.Loaded())
                readWav(tag, t);
            return;
        }
    }
    {
        TID3v1Tag tag;
        // ID3v1 comes last, so it is read only when every other class rejected the file.
        if (tag.LoadFromSource(src) == 0 && tag.Loaded())
            readId3v1(tag, t);
    }
}

} // namespace

void TTagReader::ReadTags(const QString& path, TTagInfo& tags) const
{
    // Set before reading so that files without a usable picture, and formats whose reader reads no
    // pictures, report "fff".
    tags.CoverKind = "fff";
    // encodeName gives the local 8-bit form of the file name as the path the tag library opens.
    readByFormat(QFile::encodeName(path).toStdString(), tags);
    // Example: "3/12" leaves TrackNo "3" and, when TrackTotal held the same text, TrackTotal "12";
    // a TrackTotal without a slash stays as read.
    if (tags.TrackNo.contains('/'))
        tags.TrackNo = tags.TrackNo.section('/', 0, 0);
    if (tags.TrackTotal.contains('/'))
        tags.TrackTotal = tags.TrackTotal.section('/', 1);
}

QString TTagReader::KindOfMime(const QString& mime)
{
    if (mime == QLatin1String("image/jpeg") || mime == QLatin1String("image/jpg"))
        return QStringLiteral("jpg");
    if (mime == QLatin1String("image/png"))
        return QStringLiteral("png");
    if (mime == QLatin1String("image/bmp"))
        return QStringLiteral("bmp");
    if (mime == QLatin1String("image/gif"))
        return QStringLiteral("gif");
    return {};
}
