// Which tags and pictures of a source a job's target and tag route leave behind.
#include "core/tagplan.h"
#include "engine/tagloss.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// Lets googletest print QString values as quoted text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using enum TEncoderType;

namespace {

// A source that holds every field the list knows, a cover and ReplayGain values.
TFileEntry fullEntry()
{
    TFileEntry e;
    e.SourcePath = "/music/a.flac";
    TTagInfo& t = e.Tags;
    t.Title = "Song";
    t.Artist = "Band";
    t.Album = "Record";
    t.Genre = "Rock";
    t.Date = "1999";
    t.Comment = "Nice";
    t.Performer = "Singer";
    t.Composer = "Writer";
    t.TrackNo = "03";
    t.TrackTotal = "12";
    t.DiscNo = "01";
    t.DiscTotal = "02";
    t.AlbumArtist = "Various";
    t.TitleSort = "Song, The";
    t.AlbumSort = "Record, The";
    t.AlbumArtistSort = "Various, The";
    t.ComposerSort = "Writer, The";
    t.AlbumComposer = "Writers";
    t.ArtistSort = "Band, The";
    t.ReplayGain = { "-1.0 dB", "0.9", "-2.0 dB", "0.8" };
    t.LosslessSource = true;
    // A cover kind other than "fff" means the source has a picture that can be lost.
    t.CoverKind = "jpg";
    t.EntryKind = "audio";
    return e;
}

ConversionSettings settingsFor(TEncoderType codec)
{
    // Artwork is on and embedded, so routes that can embed a picture keep it.
    ConversionSettings s;
    s.SelectedEncoder = codec;
    s.Program.ArtworkBtn = true;
    s.Program.ArtworkList = 1; // embed
    return s;
}

// Splits at ", " and drops empty parts, so an empty string gives an empty list.
QStringList split(const char* list) { return QString::fromLatin1(list).split(", ", Qt::SkipEmptyParts); }

} // namespace

// Every target under the settings a user picks: each row is what the planned commands and
// tagger's writer for that tag kind leave out of a source that holds everything.
TEST(TagLoss, TargetsAndRoutes)
{
    struct Row {
        const char* name;
        TEncoderType codec;
        std::function<void(ConversionSettings&)> tweak;
        // The lost fields as LostTagFields returns them, which is the order of the everything
        // list.
        const char* lost;
    };
    const auto none = [](ConversionSettings&) {};
    // Never written by any route: the performer, the album composer and the composer sort name.
    const char* const everything
        = "Title, Artist, Album, Genre, Date, Comment, Performer, Composer, Track, "
          "Total Track, Disc, Total Disc, Album Artist, TitleSort, AlbumSort, "
          "AlbumArtistSort, ComposerSort, AlbumComposer, ArtistSort, ReplayGain, Picture";
    // The UseMarletBtn switches choose between the tagger and the encoder's own switches: LAME and
    // FLAC use the tagger by default, Opus its own switches. ArtworkList 0 on WAV takes Picture
    // out of the loss, and artwork off adds it. A target that takes no tags, or TagsBtn off, loses
    // every field.
    const Row rows[] = {
        { "mp3 through tagger", etLAME, none,
            "Performer, TitleSort, ComposerSort, AlbumComposer, ArtistSort, ReplayGain" },
        { "mp3 from lame's switches", etLAME, [](ConversionSettings& s) { s.Codec.LameUseMarletBtn = false; },
            "Performer, Composer, Total Track, Disc, Total Disc, Album Artist, TitleSort, AlbumSort, "
            "AlbumArtistSort, ComposerSort, AlbumComposer, ArtistSort, ReplayGain" },
        { "aac", etFDKAAC, none, "Performer, ComposerSort, AlbumComposer, ReplayGain" },
        { "alac", etFFmpegALAC, none, "Performer, ComposerSort, AlbumComposer" },
        { "flac through tagger", etFLAC, none, "Performer, Total Disc, ComposerSort, AlbumComposer" },
        { "flac from its switches", etFLAC, [](ConversionSettings& s) { s.Codec.FLACUseMarletBtn = false; },
            "Performer, Total Track, Disc, Total Disc, TitleSort, AlbumSort, AlbumArtistSort, "
            "AlbumComposer" },
        { "opus from opusenc's switches", etOpus, none,
            "Performer, TitleSort, AlbumSort, AlbumArtistSort, ComposerSort, AlbumComposer, ArtistSort, "
            "ReplayGain" },
        { "opus through tagger", etOpus, [](ConversionSettings& s) { s.Codec.OpusUseMarletBtn = true; },
            "Performer, Composer, Album Artist, TitleSort, AlbumSort, AlbumArtistSort, ComposerSort, "
            "AlbumComposer, ArtistSort, ReplayGain" },
        { "vorbis from oggenc's switches", etOgg, none,
            "Performer, Composer, TitleSort, AlbumSort, AlbumArtistSort, ComposerSort, AlbumComposer, "
            "ArtistSort, ReplayGain, Picture" },
        { "musepack", etMPC, none,
            "Performer, Composer, Total Track, Disc, Total Disc, Album Artist, TitleSort, AlbumSort, "
            "AlbumArtistSort, ComposerSort, AlbumComposer, ArtistSort, ReplayGain, Picture" },
        { "wma", etWMA, none,
            "Performer, Total Track, Disc, Total Disc, Album Artist, TitleSort, AlbumSort, AlbumArtistSort, "
            "ComposerSort, AlbumComposer, ArtistSort, ReplayGain" },
        { "wavpack", etWavPack, none, "Performer, ComposerSort, AlbumComposer" },
        { "wav", etWAV, none,
            "Performer, Composer, Total Track, Disc, Total Disc, Album Artist, TitleSort, AlbumSort, "
            "AlbumArtistSort, ComposerSort, AlbumComposer, ArtistSort, ReplayGain, Picture" },
        { "ac3 takes no tags", etFFMpegAC3, none, everything },
        { "aiff takes no tags", etAIFF, none, everything },
        { "tags not copied: the tag stage does not run", etFDKAAC,
            [](ConversionSettings& s) { s.Program.TagsBtn = false; }, everything },
        { "artwork off", etFLAC, [](ConversionSettings& s) { s.Program.ArtworkBtn = false; },
            "Performer, Total Disc, ComposerSort, AlbumComposer, Picture" },
        { "picture extracted beside the output", etWAV,
            [](ConversionSettings& s) { s.Program.ArtworkList = 0; },
            "Performer, Composer, Total Track, Disc, Total Disc, Album Artist, TitleSort, AlbumSort, "
            "AlbumArtistSort, ComposerSort, AlbumComposer, ArtistSort, ReplayGain" },
        { "lossless ReplayGain not copied", etFLAC,
            [](ConversionSettings& s) { s.Program.RGLToLBtn = false; },
            "Performer, Total Disc, ComposerSort, AlbumComposer, ReplayGain" },
        { "custom values are the user's own", etWAV,
            [](ConversionSettings& s) {
                // These values replace the source's, yet the list matches the plain WAV row.
                s.TagForm.UseValuesBtn = true;
                s.TagForm.ArtistEdit = "Someone";
                s.TagForm.AlbumEdit = "Other";
            },
            "Performer, Composer, Total Track, Disc, Total Disc, Album Artist, TitleSort, AlbumSort, "
            "AlbumArtistSort, ComposerSort, AlbumComposer, ArtistSort, ReplayGain, Picture" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from fresh settings, so tweaks do not carry over, and SCOPED_TRACE names
        // the row in failures.
        ConversionSettings s = settingsFor(r.codec);
        r.tweak(s);
        EXPECT_EQ(LostTagFields(fullEntry(), s), split(r.lost));
    }
}

// What the planning decides on the values themselves shows in the preview.
TEST(TagLoss, DependsOnTheEntry)
{
    // Vorbis comments carry a disc number only as "n/total".
    TFileEntry e = fullEntry();
    // Without a total, the Ogg tagger route cannot write the disc number.
    e.Tags.DiscTotal.clear();
    ConversionSettings ogg = settingsFor(etOgg);
    ogg.Codec.OggUseMarletBtn = true;
    EXPECT_TRUE(LostTagFields(e, ogg).contains("Disc"));
    EXPECT_FALSE(LostTagFields(fullEntry(), ogg).contains("Disc"));

    // A lossy source's ReplayGain is not copied; a ReplayGain stage measures the output again.
    e = fullEntry();
    e.Tags.LosslessSource = false;
    ConversionSettings mp3 = settingsFor(etLAME);
    EXPECT_TRUE(LostTagFields(e, mp3).contains("ReplayGain"));
    // Turning the stage on takes ReplayGain off the list.
    mp3.Program.ReplayGainBtn = true;
    EXPECT_FALSE(LostTagFields(e, mp3).contains("ReplayGain"));

    // The album artist the list filled in from the artist is no loss while the artist is carried.
    e = TFileEntry {};
    // The album artist and its sort name equal the artist. WMA carries the artist, so neither
    // counts even though the WMA row loses them; AIFF carries nothing, so both show along with
    // Title and Artist.
    e.Tags.Artist = e.Tags.AlbumArtist = e.Tags.AlbumArtistSort = "Band";
    e.Tags.Title = "Song";
    EXPECT_EQ(LostTagFields(e, settingsFor(etWMA)), QStringList {});
    EXPECT_EQ(LostTagFields(e, settingsFor(etAIFF)), split("Title, Artist, Album Artist, AlbumArtistSort"));

    // Empty fields and "fff" (no picture) lose nothing; copy and merge jobs are not previewed.
    EXPECT_EQ(LostTagFields(TFileEntry {}, settingsFor(etAIFF)), QStringList {});
    ConversionSettings copy = settingsFor(etAIFF);
    // The method is stored as a list index, hence the int cast.
    copy.AudioMethodList = int(AudioMethod::Copy);
    EXPECT_EQ(LostTagFields(fullEntry(), copy), QStringList {});
}

// The preview never writes a file: the tag-info file is only built in memory.
TEST(TagLoss, WritesNothing)
{
    QTemporaryDir temp;
    ConversionSettings s = settingsFor(etFDKAAC);
    // The temp setting points at an empty folder, so any file written there would show.
    s.Program.TempEdit = temp.path();
    (void)LostTagFields(fullEntry(), s);
    EXPECT_TRUE(QDir(temp.path()).isEmpty());
    // A tag-info file for index 0 must not appear in the working folder either.
    EXPECT_FALSE(QFileInfo::exists("0tag.txt"));
}

TEST(TagLoss, ListAndSummary)
{
    TFileEntry keeps;
    keeps.Tags.Title = "Song";
    TFileEntry loses = fullEntry();
    // WavPack carries the first entry's title, so only the two full entries report a loss.
    const QList<TFileEntry> entries = { keeps, loses, loses };
    const ConversionSettings s = settingsFor(etWavPack);
    const QList<TagLoss> losses = TagLossFor(entries, s);
    ASSERT_EQ(losses.size(), 2);
    // EntryIndex is the position in the list given.
    EXPECT_EQ(losses[0].EntryIndex, 1);
    EXPECT_EQ(losses[0].SourcePath, "/music/a.flac");
    EXPECT_EQ(losses[0].Fields, split("Performer, ComposerSort, AlbumComposer"));
    // With the index list { 1 }, only that entry is checked.
    EXPECT_EQ(TagLossFor(entries, s, { 1 }).size(), 1);
    // The summary counts files and uses the singular for one; an empty list gives an empty string.
    EXPECT_EQ(TagLossSummary(losses),
        "Tags not carried: 2 files lose Performer, ComposerSort, AlbumComposer; see ondrel-cli plan");
    EXPECT_EQ(TagLossSummary(TagLossFor({ loses }, s)),
        "Tags not carried: 1 file loses Performer, ComposerSort, AlbumComposer; see ondrel-cli plan");
    EXPECT_EQ(TagLossSummary({}), QString());
}
