/*
 * Decides how an entry's tags reach its converted file. TagRouteFor picks encoder switches or a
 * tag-info file from the codec and its "Use Marlet" box. PlanTags then either builds the switch
 * text with TagSwitches or writes the tag-info file through FillTagInfoForFile. TagValuesFor lays
 * the custom tag window's values over the entry's on both routes except FLAC's switches. The
 * artwork callback is called at most once per plan, only after the route is known and only where
 * that route can carry a picture.
 */
#include "core/tagplan.h"

#include "core/commandline.h"
#include "core/taginfofile.h"

using enum TEncoderType;

namespace {

// A custom value replaces the entry's when the window is in use and the value is not empty.
QString custom(const CustomTags& form, const QString& value, const QString& own)
{
    // The window's values win only when its button is set; an empty edit falls back to the entry's
    // value, so a field cannot be blanked this way.
    return form.UseValuesBtn && !value.isEmpty() ? value : own;
}

// Joins the pieces of a switch text: each piece is a literal followed by a value, quoted.
struct SwitchText {
    QString text;
    // Each literal closes the previous value's quote and opens the next, so add(" --ta \"",
    // a).add("\" --tt \"", b).end("\"") yields --ta "a" --tt "b", with QuoteArg's output between
    // the quotes.
    SwitchText& add(const char* literal, const QString& value)
    {
        text += QLatin1String(literal) + QuoteArg(value);
        return *this;
    }
    SwitchText& end(const char* literal)
    {
        text += QLatin1String(literal);
        return *this;
    }
};

// The encoders whose own picture switch carries the cover on the switch route.
bool takesPictureSwitch(TEncoderType codec)
{
    // Ogg and MPC are not listed, so on the switch route they never ask for artwork.
    return codec == etLAME || codec == etFLAC || codec == etFLACCL || codec == etOpus;
}

QString flacSwitches(const TTagInfo& t, const ConversionSettings& s)
{
    SwitchText w;
    w.add(" --tag=artist=\"", t.Artist)
        .add("\" --tag=title=\"", t.Title)
        .add("\" --tag=genre=\"", t.Genre)
        .add("\" --tag=composer=\"", t.Composer)
        .add("\" --tag=album=\"", t.Album)
        .add("\" --tag=date=\"", t.Date)
        .add("\" --tag=TRACKNUMBER=\"", t.TrackNo)
        .add("\" --tag=comment=\"", t.Comment)
        .end("\" ");
    // These four are added only when set; the first three also need at least two characters, so a
    // one-character value is left out.
    if (t.AlbumArtist.size() >= 2)
        w.add(" --tag=ALBUMARTIST=\"", t.AlbumArtist).end("\"");
    if (t.ArtistSort.size() >= 2)
        w.add(" --tag=ARTISTSORT=\"", t.ArtistSort).end("\"");
    if (t.ComposerSort.size() >= 2)
        w.add(" --tag=COMPOSERSORT=\"", t.ComposerSort).end("\"");
    if (!t.MusicBrainzAlbumId.isEmpty())
        w.add(" --tag=MUSICBRAINZ_ALBUMID=\"", t.MusicBrainzAlbumId).end("\"");
    // ReplayGain is copied only from a lossless source and only while the RGLToLBtn setting is on.
    if (t.LosslessSource && s.Program.RGLToLBtn)
        w.add(" --tag=REPLAYGAIN_ALBUM_GAIN=\"", t.ReplayGain.AlbumGain)
            .add("\" --tag=REPLAYGAIN_ALBUM_PEAK=\"", t.ReplayGain.AlbumPeak)
            .add("\" --tag=REPLAYGAIN_TRACK_GAIN=\"", t.ReplayGain.TrackGain)
            .add("\" --tag=REPLAYGAIN_TRACK_PEAK=\"", t.ReplayGain.TrackPeak)
            .end("\" ");
    return w.text;
}

// What the opusenc and oggenc switches have no switch of their own for: without the album artist
// and the disc number, two discs' track 1 cannot be told apart in a player; the MusicBrainz release
// names the album for taggers. Each only when set.
QString discSwitches(const char* comment, const TTagInfo& v)
{
    // The table holds pointers into v. Each present field adds one prefixed, quoted switch: with
    // the Opus prefix, a disc number 2 gives --comment "DISCNUMBER=, then QuoteArg("2"), then a
    // closing quote.
    const std::pair<const char*, const QString*> fields[]
        = { { "ALBUMARTIST=", &v.AlbumArtist }, { "DISCNUMBER=", &v.DiscNo }, { "DISCTOTAL=", &v.DiscTotal },
              { "TRACKTOTAL=", &v.TrackTotal }, { "MUSICBRAINZ_ALBUMID=", &v.MusicBrainzAlbumId } };
    QString text;
    for (const auto& [key, value] : fields)
        if (!value->isEmpty())
            text += QLatin1String(comment) + QLatin1String(key) + QuoteArg(*value) + QLatin1Char('"');
    return text;
}

} // namespace

TagRoute TagRouteFor(TEncoderType codec, const CodecSettings& c)
{
    // Any codec not listed gets TagRoute::None, so PlanTags leaves its plan at the defaults.
    switch (codec) {
    case etFDKAAC:
    case etFFMpegAAC:
    case etFHGAAC:
    case etNeroAAC:
    case etQAAC:
    case etWMA:
    case etFFmpegALAC:
    case etAPE:
    case etTAK:
    case etTTA:
    case etWavPack:
    case etWAV:
        return TagRoute::TagInfoFile;
    case etLAME:
        // For LAME, Ogg, Opus, FLAC and FLACCL a checked box sends tags through the tag-info file;
        // MPC has no such box and always uses switches.
        return c.LameUseMarletBtn ? TagRoute::TagInfoFile : TagRoute::Switches;
    case etMPC:
        return TagRoute::Switches;
    case etOgg:
        return c.OggUseMarletBtn ? TagRoute::TagInfoFile : TagRoute::Switches;
    case etOpus:
        return c.OpusUseMarletBtn ? TagRoute::TagInfoFile : TagRoute::Switches;
    case etFLAC:
        return c.FLACUseMarletBtn ? TagRoute::TagInfoFile : TagRoute::Switches;
    case etFLACCL:
        return c.FLACCLUseMarletBtn ? TagRoute::TagInfoFile : TagRoute::Switches;
    default:
        return TagRoute::None;
    }
}

TEncoderType TagInfoKindFor(TEncoderType codec)
{
    // Opus maps to Ogg and FLACCL to FLAC; any other value passes through unchanged.
    return codec == etOpus ? etOgg : codec == etFLACCL ? etFLAC : codec;
}

TTagInfo TagValuesFor(const TTagInfo& tags, const CustomTags& form)
{
    // Only artist, genre, album and date are replaced; every other field, title included, is
    // copied from the entry.
    TTagInfo v = tags;
    v.Artist = custom(form, form.ArtistEdit, tags.Artist);
    v.Genre = custom(form, form.GenreEdit, tags.Genre);
    v.Album = custom(form, form.AlbumEdit, tags.Album);
    v.Date = custom(form, form.DateEdit, tags.Date);
    return v;
}

QString TagSwitches(TEncoderType codec, const TTagInfo& tags, const ConversionSettings& s)
{
    // The custom values are laid over once here; the FLAC branch below ignores them and passes the
    // raw entry on.
    const TTagInfo v = TagValuesFor(tags, s.TagForm);
    SwitchText w;
    switch (codec) {
    case etLAME:
        w.add(" --id3v2-ucs2 --ta \"", v.Artist)
            .add("\" --tt \"", v.Title)
            .add("\" --tg \"", v.Genre)
            .add("\" --tl \"", v.Album)
            .add("\" --ty \"", v.Date)
            .add("\" --tn \"", v.TrackNo)
            .add("\" --tc \"", v.Comment)
            .end("\"");
        // The release id goes into a TXXX user frame under the same description the tag reader
        // looks up.
        if (!v.MusicBrainzAlbumId.isEmpty())
            w.add(" --tv \"TXXX=MusicBrainz Album Id=", v.MusicBrainzAlbumId).end("\"");
        return w.text;
    case etMPC:
        w.add(" --ape2 --artist \"", v.Artist)
            .add("\" --title \"", v.Title)
            .add("\" --album \"", v.Album)
            .add("\" --year \"", v.Date)
            .add("\" --track \"", v.TrackNo)
            .add("\" --genre \"", v.Genre)
            .add("\" --comment \"", v.Comment)
            .end("\"");
        if (!v.MusicBrainzAlbumId.isEmpty())
            w.add(" --tag \"MUSICBRAINZ_ALBUMID=", v.MusicBrainzAlbumId).end("\"");
        return w.text;
    case etOgg:
        w.add(" -a \"", v.Artist)
            .add("\" -t \"", v.Title)
            .add("\" -l \"", v.Album)
            .add("\" --genre \"", v.Genre)
            .add("\" -d \"", v.Date)
            .add("\" -N \"", v.TrackNo)
            .add("\" -c \"comment=", v.Comment)
            .end("\"");
        // Album artist, disc, total and release fields follow the fixed switches as extra -c
        // comments.
        return w.text + discSwitches(" -c \"", v);
    case etOpus:
        w.add(" --artist \"", v.Artist)
            .add("\" --title \"", v.Title)
            .add("\" --comment \"genre=", v.Genre)
            .add("\" --comment \"composer=", v.Composer)
            .add("\" --comment \"album=", v.Album)
            .add("\" --comment \"date=", v.Date)
            .add("\" --comment \"TRACKNUMBER=", v.TrackNo)
            .add("\" --comment \"comment=", v.Comment)
            .end("\"");
        return w.text + discSwitches(" --comment \"", v);
    case etFLAC:
    case etFLACCL:
        // flac keeps the entry's own artist, genre, album and date.
        return flacSwitches(tags, s);
    default:
        return {};
    }
}

TagPlan PlanTags(const TTagInfo& entryTags, int entryIndex, const ConversionSettings& s,
    const QString& tempFolder, const std::function<QString()>& prepareArtwork, TTagInfoFile* inMemory)
{
    const TEncoderType codec = s.SelectedEncoder;
    // Embedding needs a non-empty callback as well as the artwork box and an ArtworkList value of
    // 1.
    const bool embed = s.Program.ArtworkBtn && s.Program.ArtworkList == 1 && prepareArtwork;
    TagPlan plan;
    plan.Route = TagRouteFor(codec, s.Codec);
    // Tags keeps its default " " on the None and tag-info routes, so the encoder command always
    // has text to embed.
    switch (plan.Route) {
    case TagRoute::None:
        break;
    case TagRoute::Switches:
        plan.Tags = TagSwitches(codec, entryTags, s);
        // The picture switch is appended after the tag switches, only for encoders that accept
        // one.
        if (embed && takesPictureSwitch(codec))
            plan.Tags += prepareArtwork();
        break;
    case TagRoute::TagInfoFile: {
        const TEncoderType kind = TagInfoKindFor(codec);
        plan.TagInfoPath = TagInfoFileName(tempFolder, entryIndex);
        TTagInfoFile file(plan.TagInfoPath);
        // The type comes from the writer kind, not the codec, so Opus and FLACCL files carry the
        // Ogg and FLAC types.
        file.WriteString(QStringLiteral("taginfo"), QStringLiteral("type"), TagInfoType(kind));
        const TagInfoSettings ts = s.tagInfoSettings();
        // Without embedding the cover is empty and prepareArtwork is not called.
        const QString cover = embed ? prepareArtwork() : QString();
        FillTagInfoForFile(file, kind, TagValuesFor(entryTags, s.TagForm), cover, ts);
        // A preview gets a copy of the built file and nothing goes to disk. Otherwise a failed
        // write keeps UpdateFile's message, or gets one naming the path when UpdateFile gave none.
        if (inMemory)
            *inMemory = file;
        else if (!file.UpdateFile(&plan.Error) && plan.Error.isEmpty())
            plan.Error = QStringLiteral("Cannot write ") + plan.TagInfoPath;
        break;
    }
    }
    return plan;
}
