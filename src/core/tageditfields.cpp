/*
 * Maps the tag editor's rows onto the tag record through one static table of caption, member
 * pointer and digits-only flag. The captions, the values read out, the values written back and the
 * information window's rows all follow that table's order. ApplyTagEditorValues therefore expects
 * a list in the order TagEditorValues produces. AcceptsDigitsEdit and SingleLineDisplay work on
 * text alone.
 */
#include "core/tageditfields.h"

#include "core/naming.h"

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

const std::array<TagEditorField, 18>& tagEditorFields()
{
    using T = TTagInfo;
    // Built once, on first call; moving an entry changes which value lands in which field for
    // every caller passing a value list.
    static const std::array<TagEditorField, 18> fields { {
        { "Title", &T::Title, false },
        { "Artist", &T::Artist, false },
        { "Album", &T::Album, false },
        { "Genre", &T::Genre, false },
        { "Date", &T::Date, true },
        { "Comment", &T::Comment, false },
        { "Performer", &T::Performer, false },
        { "Composer", &T::Composer, false },
        { "Track", &T::TrackNo, true },
        { "Total Track", &T::TrackTotal, true },
        { "Disc", &T::DiscNo, true },
        { "Total Disc", &T::DiscTotal, true },
        { "Album Artist", &T::AlbumArtist, false },
        { "TitleSort", &T::TitleSort, false },
        { "AlbumSort", &T::AlbumSort, false },
        { "AlbumArtistSort", &T::AlbumArtistSort, false },
        { "ComposerSort", &T::ComposerSort, false },
        { "AlbumComposer", &T::AlbumComposer, false },
    } };
    return fields;
}

QStringList TagEditorCaptions()
{
    QStringList out;
    for (const TagEditorField& f : tagEditorFields())
        out << QString::fromLatin1(f.Caption);
    return out;
}

QStringList TagEditorValues(const TTagInfo& tags)
{
    QStringList out;
    for (const TagEditorField& f : tagEditorFields())
        out << tags.*f.Field;
    return out;
}

bool IsDigitsOnlyCaption(const QString& caption)
{
    for (const TagEditorField& f : tagEditorFields())
        if (f.DigitsOnly && caption == QLatin1String(f.Caption))
            return true;
    return false;
}

TTagInfo ApplyTagEditorValues(TTagInfo tags, const QStringList& values)
{
    const auto& fields = tagEditorFields();
    if (values.size() != qsizetype(fields.size()))
        return tags;
    for (std::size_t i = 0; i < fields.size(); ++i)
        tags.*fields[i].Field = values[qsizetype(i)];
    // The file-name forms are derived after the loop, so they follow the edited Title, Album and
    // Artist rather than the old ones.
    tags.FileTitle = StripFileNameChars(tags.Title);
    tags.FileAlbum = StripFileNameChars(tags.Album);
    tags.FileArtist = StripFileNameChars(tags.Artist);
    return tags;
}

QList<std::pair<QString, QString>> TagInfoRows(const TTagInfo& tags)
{
    QList<std::pair<QString, QString>> rows;
    for (const TagEditorField& f : tagEditorFields())
        rows.append({ QString::fromLatin1(f.Caption), tags.*f.Field });
    rows.append({ QStringLiteral("Artwork type"), tags.CoverKind });
    return rows;
}

bool AcceptsDigitsEdit(const QString& original, const QString& edited)
{
    // The characters other than digits of the edited text must be a subsequence of those of the
    // original: they can only have been kept or removed.
    qsizetype o = 0;
    for (const QChar c : edited) {
        if (isDigit(c))
            continue;
        // Skips digits and non-matching characters of the original. With original "2014-05" and
        // edited "2014/05", the '/' finds no match before the end, so the edit is rejected.
        // "201405" has no character other than a digit to match and passes.
        while (o < original.size() && (isDigit(original[o]) || original[o] != c))
            ++o;
        if (o == original.size())
            return false;
        // Moves past the matched character so one character of the original cannot match two in
        // the edit: "5-" edited to "5--" fails.
        ++o;
    }
    return true;
}

QString SingleLineDisplay(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Codes 0 to 31 map to the Control Pictures block at U+2400 plus their code (LF, 10,
        // becomes U+240A). DEL gets U+2421, and the Unicode line and paragraph separators and NEL
        // get U+2424.
        if (u < 32)
            c = QChar(char16_t(0x2400 + u));
        else if (u == 127)
            c = QChar(char16_t(0x2421));
        else if (u == 0x2028 || u == 0x2029 || u == 0x85)
            c = QChar(char16_t(0x2424));
    }
    return out;
}
