/*
 * Holds the fixed rules for taking files into the list: the extension sets and dialog filter, the
 * extension tests, small text clean-ups for probe and tag values, the text of an audio track line,
 * the final pass over a tag record, and the captions, cell texts and sort order of the list's
 * columns. The functions keep no state beyond function-local static tables, each built on its
 * first call.
 */
#include "core/intakerules.h"

#include "core/commontypes.h"
#include "core/naming.h"

#include <QFileInfo>

namespace {

// Prefixes each name with a dot so the sets compare directly with what LowerExtension returns.
QStringList withDots(std::initializer_list<const char*> names)
{
    QStringList list;
    list.reserve(qsizetype(names.size()));
    for (const char* n : names)
        list << QLatin1Char('.') + QString::fromLatin1(n);
    return list;
}

} // namespace

const QStringList& AddFolderExtensions()
{
    static const QStringList set = withDots({ "mp4", "mov", "m4v", "mkv", "mpeg", "mpg", "flv", "avi", "vob",
        "avs", "divx", "wmv", "rmvb", "mp3", "wav", "m4a", "flac", "ogg", "tta", "mpc", "aac", "ac3", "spx",
        "opus", "shn", "wv", "ape", "wma", "3gp", "3ga", "m2ts", "thd", "amr", "m4b", "tak", "dts", "mts",
        "aif", "aiff", "dtsma", "mpa", "mp2", "mka", "cue", "3gpp" });
    return set;
}

const QStringList& DropExtensions()
{
    static const QStringList set = AddFolderExtensions() + QStringList { QStringLiteral(".ts") };
    return set;
}

const QStringList& FolderTreeExtensions()
{
    static const QStringList set = withDots({ "avi", "mpeg", "mpg", "mp4", "mov", "wmv", "mkv", "flv", "dat",
        "vob", "m4v", "m2v", "webm", "m2ts", "divx", "rmvb", "mp3", "wav", "m4a", "flac", "ogg", "tta", "mpc",
        "aac", "ac3", "spx", "opus", "shn", "wv", "ape", "wma", "3gp", "3ga", "thd", "amr", "m4b", "tak",
        "dts", "mts", "dtsma", "mpa", "mp2", "mka", "cue", "3gpp" });
    return set;
}

QString OpenDialogFilter()
{
    // Caption and pattern list alternate, separated by "|"; adjacent literals join into one text,
    // so the breaks inside "Video Files" and "*.wma" add no characters.
    return QStringLiteral(
        "Supported|*.rmvb;*.mp4;*.mkv;*.avi;*.mov;*.m4v;*.mpeg;*.mpg;*.flv;*.vob;*.divx;*.wmv;*.mp3;*.wav;"
        "*.m4a;*.mpa;*.mp2;*.mka;*.flac;*.ogg;*.tta;*.mpc;*.aac;*.ac3;*.spx;*.opus;*.shn;*.wv;*.mpc;*.ape;*."
        "wma;"
        "*.3gp;*.3ga;*.m2ts;*.thd;*.amr;*.m4b;*.aac;*.tak;*.dts;*.mts;*.m2ts;*.aiff;*.aif;*.dtsma;*.cue"
        "|Video "
        "Files|*.rmvb;*.mp4;*.mkv;*.avi;*.mov;*.m4v;*.mpeg;*.mpg;*.flv;*.vob;*.divx;*.wmv;*.3gp;*.m2ts;"
        "*.mts"
        "|Audio "
        "Files|*.mp3;*.wav;*.m4a;*.flac;*.ogg;*.tta;*.mpc;*.aac;*.ac3;*.spx;*.opus;*.shn;*.wv;*.mpc;*.ape;"
        "*.wma;*.3ga;*.thd;*.amr;*.aac;*.m4b;*.tak;*.dts;*.aiff;*.aif;*.dtsma;*.mpa;*.mp2;*.mka"
        "|Cue Sheets|*.cue|All Files|*.*");
}

QString LowerExtension(const QString& path)
{
    // The extension starts at the last "." of the file name (not of a folder name).
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Only "/" counts as a folder separator. For "/music/a.b/track" the last dot (8) lies before
    // the last slash (10), so the result is empty; "Song.FLAC" gives ".flac".
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot).toLower();
}

bool HasExtensionIn(const QString& path, const QStringList& extensions)
{
    const QString ext = LowerExtension(path);
    return !ext.isEmpty() && extensions.contains(ext);
}

bool PassesTypeFilter(const QString& path, const QString& filter)
{
    if (filter.isEmpty())
        return true;
    // mid(1) drops the dot. A file without an extension gives "", which matches an empty piece, so
    // "mp3;" also stops extensionless files. Example: "Track.MP3" with "wav;mp3" gives "mp3",
    // equal to the second piece, so false.
    const QString ext = LowerExtension(path).mid(1).trimmed();
    for (const QString& piece : filter.split(QLatin1Char(';')))
        if (piece == ext)
            return false;
    return true;
}

bool IsLosslessExtension(const QString& path)
{
    static const QStringList set = withDots({ "flac", "ape", "tak", "tta", "wv", "shn" });
    return HasExtensionIn(path, set);
}

bool IsAlacContainerExtension(const QString& path)
{
    static const QStringList set = withDots({ "m4a", "m4b", "aac", "mp4" });
    return HasExtensionIn(path, set);
}

QString StripQuotes(const QString& text)
{
    QString out = text;
    out.remove(QLatin1Char('"'));
    // Only a text made of quotes alone survives unchanged; a quoted name loses its quotes.
    return out.isEmpty() ? text : out;
}

QString DigitsOnly(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
    // "1/12" becomes "112" while "A" stays "A", so non-empty input never yields an empty result.
    return out.isEmpty() ? text : out;
}

QString NormaliseCoverKind(const QString& kind)
{
    // The comparison is case-sensitive, so ".JPG" gives "fff".
    QString k = kind.startsWith(QLatin1Char('.')) ? kind.mid(1) : kind;
    if (k == QLatin1String("jpg") || k == QLatin1String("png") || k == QLatin1String("gif")
        || k == QLatin1String("bmp"))
        return k;
    return QStringLiteral("fff");
}

QString FormatRowTime(qint64 ms)
{
    // Example: 61234 ms gives FormatHMS(61) followed by ".234"; 5 ms gives ".005" after the
    // padding.
    if (ms < 0)
        ms = 0;
    return FormatHMS(ms / 1000) + QLatin1Char('.')
        + QString::number(ms % 1000).rightJustified(3, QLatin1Char('0'));
}

TAudioStreamValues TAudioStreamValues::FromRaw(const QString& bitrate, const QString& codec,
    const QString& channels, const QString& samplingRate, const QString& language, const QString& bitDepth)
{
    TAudioStreamValues v;
    if (!bitrate.isEmpty())
        v.Bitrate = bitrate;
    if (!codec.isEmpty())
        v.Codec = codec;
    if (!channels.isEmpty())
        v.Channels = channels;
    if (!samplingRate.isEmpty())
        v.SamplingRate = samplingRate;
    if (!language.isEmpty())
        v.Language = language;
    // Only the bit depth is trimmed, so blanks alone fall back to "unk" there, while other fields
    // keep the blanks they arrive with.
    const QString depth = bitDepth.trimmed();
    if (!depth.isEmpty())
        v.BitDepth = depth;
    return v;
}

QString TrackDescription(
    const QString& id, const TAudioStreamValues& v, qint64 durationMs, const QString& fileSize)
{
    const QString sep = QStringLiteral(", ");
    // The fields always appear in this order with ", " between them, and " bit, " follows the bit
    // depth. For id "1" at 125400 ms, the duration part is FormatHMS(125).
    return id + sep + v.Codec + sep + v.Bitrate + sep + v.Channels + sep + v.SamplingRate + sep + v.Language
        + sep + FormatHMS(durationMs / 1000) + sep + v.BitDepth + QStringLiteral(" bit, ") + fileSize;
}

QString TrackIdFor(const QString& probeIndex, int index)
{
    // A short probe index such as "2" is kept as its digits; a longer one gives way to the
    // position, so index 0 becomes "1". A probe text with no digits comes back unchanged.
    return probeIndex.size() < 3 ? DigitsOnly(probeIndex) : DigitsOnly(QString::number(index + 1));
}

void CompleteEntryTags(TTagInfo& t, bool losslessSource)
{
    // The first non-empty of AlbumArtist, Performer and Composer fills an empty Artist; the
    // album-artist fields below can then take that Artist, and take AlbumComposer only when Artist
    // is still empty.
    if (t.Artist.isEmpty()) {
        for (const QString* candidate : { &t.AlbumArtist, &t.Performer, &t.Composer })
            if (!candidate->isEmpty()) {
                t.Artist = *candidate;
                break;
            }
    }
    if (t.AlbumArtist.isEmpty())
        t.AlbumArtist = !t.Artist.isEmpty() ? t.Artist : t.AlbumComposer;
    if (t.AlbumArtistSort.isEmpty())
        t.AlbumArtistSort = !t.Artist.isEmpty() ? t.Artist : t.AlbumComposer;

    // Quotes are removed after the fallbacks, so values copied into Artist or AlbumArtist are
    // cleaned too; AlbumComposer itself is left as read.
    for (QString* field :
        { &t.Title, &t.Artist, &t.Genre, &t.Performer, &t.Date, &t.Composer, &t.Album, &t.Comment,
            &t.ArtistSort, &t.AlbumSort, &t.ComposerSort, &t.AlbumArtistSort, &t.TitleSort, &t.AlbumArtist })
        *field = StripQuotes(*field);
    t.TrackNo = PadTwoDigits(StripQuotes(t.TrackNo));
    t.TrackTotal = PadTwoDigits(StripQuotes(t.TrackTotal));
    t.DiscNo = PadTwoDigits(t.DiscNo);
    t.DiscTotal = PadTwoDigits(t.DiscTotal);

    t.LosslessSource = losslessSource;
    // Taken after quote removal, so the file-name copies start from the cleaned title, artist and
    // album.
    t.FileTitle = StripFileNameChars(t.Title);
    t.FileArtist = StripFileNameChars(t.Artist);
    t.FileAlbum = StripFileNameChars(t.Album);
    t.EntryKind = QStringLiteral("audio");
}

const QList<TMediaInfoTagField>& MediaInfoTagFields()
{
    // Each member appears once; "Album/Performer" feeds both Performer and AlbumArtist.
    static const QList<TMediaInfoTagField> table = {
        { &TTagInfo::Artist, "Performer" },
        { &TTagInfo::Genre, "Genre" },
        { &TTagInfo::Performer, "Album/Performer" },
        { &TTagInfo::Album, "Album" },
        { &TTagInfo::Date, "Recorded_Date" },
        { &TTagInfo::Title, "Title" },
        { &TTagInfo::TrackNo, "Track/Position" },
        { &TTagInfo::TrackTotal, "Track/Position_Total" },
        { &TTagInfo::Composer, "Composer" },
        { &TTagInfo::AlbumComposer, "Album/Composer" },
        { &TTagInfo::Comment, "Comment" },
        { &TTagInfo::ArtistSort, "ARTISTSORT" },
        { &TTagInfo::AlbumSort, "ALBUMSORT" },
        { &TTagInfo::ComposerSort, "COMPOSERSORT" },
        { &TTagInfo::AlbumArtistSort, "ALBUMARTISTSORT" },
        { &TTagInfo::TitleSort, "NAMESORT" },
        { &TTagInfo::AlbumArtist, "Album/Performer" },
        { &TTagInfo::DiscNo, "Part/Position" },
        { &TTagInfo::DiscTotal, "Part/Total" },
    };
    return table;
}

QString FileColumnCaption(int column)
{
    static const char* const captions[kFileColumnCount] = { "File Name", "Start", "End", "Bitrate",
        "Sample Rate", "Channels", "Bit depth", "Title", "Album", "Artist", "Genre" };
    // A number outside 0..kFileColumnCount-1 never indexes the array and gives an empty text.
    return column >= 0 && column < kFileColumnCount ? QString::fromLatin1(captions[column]) : QString();
}

QString FileColumnText(const TFileRow& row, const TTagInfo& tags, int column)
{
    // A number outside the enum matches no case and reaches the empty return; the first seven
    // columns come from the row, the last four from the tag record.
    switch (static_cast<TFileColumn>(column)) {
    case TFileColumn::FileName:
        return row.Caption;
    case TFileColumn::Start:
        return row.Start;
    case TFileColumn::End:
        return row.End;
    case TFileColumn::Bitrate:
        return row.Bitrate;
    case TFileColumn::SampleRate:
        return row.SampleRate;
    case TFileColumn::Channels:
        return row.Channels;
    case TFileColumn::BitDepth:
        return row.BitDepth;
    case TFileColumn::Title:
        return tags.Title;
    case TFileColumn::Album:
        return tags.Album;
    case TFileColumn::Artist:
        return tags.Artist;
    case TFileColumn::Genre:
        return tags.Genre;
    }
    return {};
}

int CompareRowTexts(const QString& a, const QString& b)
{
    auto fold = [](char16_t c) -> char16_t { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = fold(a[i].unicode());
        const char16_t y = fold(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    // On a shared prefix the shorter text sorts first, "ab" before "abc". Folding goes to upper
    // case, so "a_" vs "ab" compares "_" (0x5F) with "B" (0x42) and returns 1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
