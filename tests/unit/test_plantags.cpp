// How tags reach an output: the encoder's own switches or the tag-info file for tagger.
#include "core/commandline.h"
#include "core/encodercommands.h"
#include "core/taginfofile.h"
#include "core/tagplan.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using enum TEncoderType;

namespace {

// Builds one entry with every field the tests compare against filled in; it returns a new value on
// each call, so a test can change fields without affecting the next call.
TTagInfo sampleTags()
{
    TTagInfo t;
    t.Title = "Song";
    t.Artist = "Band";
    t.Album = "Record";
    t.Genre = "Rock";
    t.Date = "1999";
    t.TrackNo = "03";
    t.TrackTotal = "12";
    t.Comment = "Nice";
    t.Composer = "Writer";
    t.AlbumArtist = "Various";
    t.DiscNo = "1";
    t.DiscTotal = "2";
    t.EntryKind = "audio";
    return t;
}

// Default settings with only the encoder chosen, so every other choice, such as whether LAME or
// FLAC go through tagger, comes from the defaults.
ConversionSettings settingsFor(TEncoderType codec)
{
    ConversionSettings s;
    s.SelectedEncoder = codec;
    return s;
}

// Returns an empty string when the file cannot be opened, so a missing tag-info file makes the
// later contains() checks fail instead of stopping the test.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each test gets its own temporary directory, removed with the fixture, so tag-info files written
// in one test never show up in another.
class PlanTagsTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // Expected tag-info path for an entry index; comparing plan.TagInfoPath with it ties the file
    // name to the index passed to PlanTags.
    QString tagFile(int index) const { return TagInfoFileName(temp.path(), index); }
};

} // namespace

TEST_F(PlanTagsTest, RouteAndTypeOfEveryTarget)
{
    struct Row {
        TEncoderType codec;
        // A row with a type expects the tag-info route and that type line in the file.
        const char* type; // nullptr: no tag-info file
    };
    // First-start settings: lame and flac use tagger, ogg and opus their own switches.
    const Row rows[] = { { etFDKAAC, "mp4" }, { etFFMpegAAC, "mp4" }, { etFHGAAC, "mp4" },
        { etNeroAAC, "mp4" }, { etQAAC, "mp4" }, { etFFMpegAC3, nullptr }, { etLAME, "id3v2" },
        { etMPC, nullptr }, { etOgg, nullptr }, { etOpus, nullptr }, { etWMA, "wma" },
        { etFFmpegALAC, "alac" }, { etFLAC, "flac" }, { etFLACCL, "flac" }, { etAPE, "apev2" },
        { etTAK, "apev2" }, { etTTA, "apev2" }, { etWavPack, "apev2" }, { etAIFF, nullptr }, { etWAV, "wav" },
        { etDCA, nullptr } };
    // The index goes up with each row, so every encoder writes under its own file name, and a
    // nullptr row checks its own name, not a file left by an earlier row.
    int index = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(encoderTypeName(r.codec).toStdString());
        const TagPlan plan = PlanTags(sampleTags(), index, settingsFor(r.codec), temp.path());
        if (r.type) {
            EXPECT_EQ(plan.Route, TagRoute::TagInfoFile);
            // On the tag-info route the switch text is a single blank, so no tag switches reach
            // the command line and the tags travel only in the file.
            EXPECT_EQ(plan.Tags, " ");
            EXPECT_EQ(plan.TagInfoPath, tagFile(index));
            EXPECT_TRUE(plan.Error.isEmpty());
            TTagInfoFile f(tagFile(index));
            const QString text = readText(tagFile(index));
            // Lines end in CRLF, and the type line names the tag kind, e.g. "type=mp4" for every
            // AAC encoder in the table.
            EXPECT_TRUE(text.contains(QString("type=%1\r\n").arg(r.type))) << text.toStdString();
            EXPECT_TRUE(text.contains("Artist=Band\r\n"));
        } else {
            EXPECT_FALSE(QFileInfo::exists(tagFile(index)));
            EXPECT_TRUE(plan.TagInfoPath.isEmpty());
        }
        ++index;
    }
    // No tags at all for AC3, AIFF and dcaenc.
    for (TEncoderType c : { etFFMpegAC3, etAIFF, etDCA })
        EXPECT_EQ(PlanTags(sampleTags(), 50, settingsFor(c), temp.path()).Tags, " ");
}

// Musepack ignores the tagger options and keeps its own switches, led by --ape2, with seven fields
// and no composer, album artist or disc values.
TEST_F(PlanTagsTest, MusepackAlwaysTakesItsSwitches)
{
    ConversionSettings s = settingsFor(etMPC);
    // Turns on the tagger option of all four encoders that have one, to show that none of them
    // moves Musepack to the tag-info route.
    s.Codec.LameUseMarletBtn = s.Codec.OggUseMarletBtn = s.Codec.OpusUseMarletBtn = s.Codec.FLACUseMarletBtn
        = true;
    const TagPlan plan = PlanTags(sampleTags(), 0, s, temp.path());
    EXPECT_EQ(plan.Route, TagRoute::Switches);
    EXPECT_EQ(plan.Tags,
        " --ape2 --artist \"Band\" --title \"Song\" --album \"Record\" --year \"1999\" --track \"03\" "
        "--genre \"Rock\" "
        "--comment \"Nice\"");
    EXPECT_FALSE(QFileInfo::exists(tagFile(0)));
}

TEST_F(PlanTagsTest, SwitchTextsOfTheFiveEncoders)
{
    ConversionSettings s;
    // Turns off tagger for LAME and FLAC, the two that use it in first-start settings.
    s.Codec.LameUseMarletBtn = false;
    s.Codec.FLACUseMarletBtn = false;
    const TTagInfo t = sampleTags();
    // LAME begins with --id3v2-ucs2, and its expected text has no composer, album artist, disc or
    // track-total switch.
    EXPECT_EQ(TagSwitches(etLAME, t, s),
        " --id3v2-ucs2 --ta \"Band\" --tt \"Song\" --tg \"Rock\" --tl \"Record\" --ty \"1999\" --tn \"03\" "
        "--tc \"Nice\"");
    // Ogg uses its own switches for the standard fields; album artist, disc number, disc total and
    // track total follow in that order as -c NAME=value comments.
    EXPECT_EQ(TagSwitches(etOgg, t, s),
        " -a \"Band\" -t \"Song\" -l \"Record\" --genre \"Rock\" -d \"1999\" -N \"03\" -c \"comment=Nice\" "
        "-c \"ALBUMARTIST=Various\" -c \"DISCNUMBER=1\" -c \"DISCTOTAL=2\" -c \"TRACKTOTAL=12\"");
    // Opus has its own switches only for artist and title; every other field, genre and composer
    // included, goes in a --comment name=value.
    EXPECT_EQ(TagSwitches(etOpus, t, s),
        " --artist \"Band\" --title \"Song\" --comment \"genre=Rock\" --comment \"composer=Writer\" "
        "--comment "
        "\"album=Record\" --comment \"date=1999\" --comment \"TRACKNUMBER=03\" --comment \"comment=Nice\" "
        "--comment \"ALBUMARTIST=Various\" --comment \"DISCNUMBER=1\" --comment \"DISCTOTAL=2\" "
        "--comment \"TRACKTOTAL=12\"");
    // Each only when it has a value; a value is quoted like every other.
    TTagInfo some = t;
    // Empties three of the extra fields, so only ALBUMARTIST stays at the end; its inner quotes
    // come out backslash-escaped, e.g. Say "Hi" becomes "ALBUMARTIST=Say \"Hi\"".
    some.DiscNo = some.DiscTotal = some.TrackTotal = "";
    some.AlbumArtist = "Say \"Hi\"";
    EXPECT_TRUE(
        TagSwitches(etOgg, some, s).endsWith("-c \"comment=Nice\" -c \"ALBUMARTIST=Say \\\"Hi\\\"\""));
    EXPECT_TRUE(TagSwitches(etOpus, some, s)
                    .endsWith("--comment \"comment=Nice\" --comment \"ALBUMARTIST=Say \\\"Hi\\\"\""));
    // FLAC quotes only the value after --tag=name=; the expected text keeps the double blank
    // before ALBUMARTIST and has no disc or track totals.
    EXPECT_EQ(TagSwitches(etFLAC, t, s),
        " --tag=artist=\"Band\" --tag=title=\"Song\" --tag=genre=\"Rock\" --tag=composer=\"Writer\" "
        "--tag=album=\"Record\" --tag=date=\"1999\" --tag=TRACKNUMBER=\"03\" --tag=comment=\"Nice\" "
        " --tag=ALBUMARTIST=\"Various\"");
    EXPECT_EQ(TagSwitches(etFLACCL, t, s), TagSwitches(etFLAC, t, s));
    // WMA gives an empty string here, not the single blank of the tag-info route.
    EXPECT_EQ(TagSwitches(etWMA, t, s), "");
}

// A MusicBrainz release id rides at the end of every switch route under the name its tag kind
// uses; without one the switches stay as they are.
TEST_F(PlanTagsTest, MusicBrainzAlbumIdOnTheSwitchRoutes)
{
    ConversionSettings s;
    s.Codec.LameUseMarletBtn = false;
    s.Codec.FLACUseMarletBtn = false;
    const TTagInfo plain = sampleTags();
    TTagInfo t = plain;
    t.MusicBrainzAlbumId = "0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
    const struct {
        TEncoderType codec;
        const char* tail;
    } rows[] = {
        { etLAME, " --tv \"TXXX=MusicBrainz Album Id=0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f\"" },
        { etMPC, " --tag \"MUSICBRAINZ_ALBUMID=0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f\"" },
        { etOgg, " -c \"MUSICBRAINZ_ALBUMID=0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f\"" },
        { etOpus, " --comment \"MUSICBRAINZ_ALBUMID=0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f\"" },
        { etFLAC, " --tag=MUSICBRAINZ_ALBUMID=\"0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f\"" },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(encoderTypeName(r.codec).toStdString());
        // Each expected text is the plain switch text with exactly the tail added, so the id
        // changes nothing earlier in the text; each encoder puts it under its own name, e.g. a
        // TXXX frame for LAME.
        EXPECT_EQ(TagSwitches(r.codec, t, s), TagSwitches(r.codec, plain, s) + r.tail);
    }
    // A value is quoted like every other: it cannot add a switch of its own.
    t.MusicBrainzAlbumId = "x\" --tag=EVIL=\"1";
    // The inner quotes come out as \", so the text that looks like a second switch stays inside
    // the MUSICBRAINZ_ALBUMID value.
    EXPECT_TRUE(TagSwitches(etFLAC, t, s).endsWith(" --tag=MUSICBRAINZ_ALBUMID=\"x\\\" --tag=EVIL=\\\"1\""))
        << TagSwitches(etFLAC, t, s).toStdString();
}

TEST_F(PlanTagsTest, FlacExtensionsAndReplayGain)
{
    ConversionSettings s = settingsFor(etFLAC);
    s.Codec.FLACUseMarletBtn = false;
    TTagInfo t = sampleTags();
    t.AlbumArtist = "V"; // a single letter gives no switch
    t.ArtistSort = "Band, The";
    // Like the one-letter album artist, this one-letter composer sort gives no switch; a longer
    // value is set further down.
    t.ComposerSort = "W";
    // Album gain, album peak, track gain and track peak, the order in which the expected
    // REPLAYGAIN switches appear.
    t.ReplayGain = { "-3.1 dB", "0.9", "-2.5 dB", "0.8" };
    // The base ends with a blank and each added switch starts with one, which gives the double
    // blanks in the expected texts.
    const QString base
        = " --tag=artist=\"Band\" --tag=title=\"Song\" --tag=genre=\"Rock\" --tag=composer=\"Writer\" "
          "--tag=album=\"Record\" --tag=date=\"1999\" --tag=TRACKNUMBER=\"03\" --tag=comment=\"Nice\" ";
    // A lossy source: no ReplayGain values.
    EXPECT_EQ(PlanTags(t, 0, s, temp.path()).Tags, base + " --tag=ARTISTSORT=\"Band, The\"");
    // A lossless source with "Copy to lossless output from lossless source".
    t.LosslessSource = true;
    // With LosslessSource set and RGLToLBtn at its default, the four ReplayGain tags follow
    // ARTISTSORT, and the text ends with a blank.
    EXPECT_EQ(PlanTags(t, 0, s, temp.path()).Tags,
        base
            + " --tag=ARTISTSORT=\"Band, The\" --tag=REPLAYGAIN_ALBUM_GAIN=\"-3.1 dB\" "
              "--tag=REPLAYGAIN_ALBUM_PEAK=\"0.9\" --tag=REPLAYGAIN_TRACK_GAIN=\"-2.5 dB\" "
              "--tag=REPLAYGAIN_TRACK_PEAK=\"0.8\" ");
    // Clearing RGLToLBtn drops the ReplayGain tags even from a lossless source.
    s.Program.RGLToLBtn = false;
    EXPECT_EQ(PlanTags(t, 0, s, temp.path()).Tags, base + " --tag=ARTISTSORT=\"Band, The\"");
    t.ComposerSort = "Writer, A";
    EXPECT_TRUE(PlanTags(t, 0, s, temp.path()).Tags.endsWith(" --tag=COMPOSERSORT=\"Writer, A\""));
}

TEST_F(PlanTagsTest, CustomValuesReachEveryRouteButTheFlacSwitches)
{
    ConversionSettings s;
    s.TagForm.UseValuesBtn = true;
    s.TagForm.ArtistEdit = "Custom";
    s.TagForm.AlbumEdit = ""; // empty: the entry's own album stays
    s.TagForm.GenreEdit = " "; // one blank counts as a value
    s.TagForm.DateEdit = "2020";
    const TTagInfo t = sampleTags();
    for (TEncoderType c : { etLAME, etMPC, etOgg, etOpus }) {
        // Splits the switches into single arguments, so each check matches a whole value, and
        // "Band" being absent shows the custom artist took its place.
        const QStringList argv = CommandLineArguments(" " + TagSwitches(c, t, s));
        EXPECT_TRUE(argv.contains("Custom")) << encoderTypeName(c).toStdString();
        EXPECT_FALSE(argv.contains("Band"));
        // The album shows up bare where the encoder has an album switch, or as album=Record for
        // Opus, which carries it in a --comment.
        EXPECT_TRUE(argv.contains("Record") || argv.contains("album=Record"));
    }
    // The FLAC switches ignore the custom values: the entry's own artist and date stay.
    EXPECT_TRUE(TagSwitches(etFLAC, t, s).contains("--tag=artist=\"Band\""));
    EXPECT_TRUE(TagSwitches(etFLAC, t, s).contains("--tag=date=\"1999\""));

    // The tag-info route for entry 7 does take the custom values, while the empty album edit
    // leaves Record in place.
    s.SelectedEncoder = etFDKAAC;
    const TagPlan plan = PlanTags(t, 7, s, temp.path());
    const QString text = readText(plan.TagInfoPath);
    EXPECT_TRUE(text.contains("Artist=Custom\r\n"));
    EXPECT_TRUE(text.contains("Album=Record\r\n"));
    // A one-blank genre may be written quoted or bare; either passes.
    EXPECT_TRUE(text.contains("Genre=\" \"\r\n") || text.contains("Genre= \r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Date=2020\r\n"));
    EXPECT_TRUE(text.contains("Title=Song\r\n"));
}

TEST_F(PlanTagsTest, PictureSwitchOnlyWhereTheEncoderHasOne)
{
    ConversionSettings s;
    s.Program.ArtworkBtn = true;
    // 1 asks for embedding the artwork; 0, set further down, asks for extracting it.
    s.Program.ArtworkList = 1;
    s.Codec.LameUseMarletBtn = false;
    s.Codec.FLACUseMarletBtn = false;
    // Counts the callback's calls, so the test can see whether PlanTags asked for the picture at
    // all.
    int asked = 0;
    const auto picture = [&] {
        ++asked;
        return QString(" --ti \"/t/0.jpg\"");
    };
    s.SelectedEncoder = etLAME;
    const TagPlan lame = PlanTags(sampleTags(), 0, s, temp.path(), picture);
    EXPECT_TRUE(lame.Tags.startsWith(" --id3v2-ucs2 --ta \"Band\""));
    // LAME adds the callback's text unchanged after its last tag switch.
    EXPECT_TRUE(lame.Tags.endsWith("--tc \"Nice\" --ti \"/t/0.jpg\""));
    EXPECT_EQ(asked, 1);

    // oggenc2 on its switches gets no picture at all; the cover is not even looked for.
    s.SelectedEncoder = etOgg;
    EXPECT_FALSE(PlanTags(sampleTags(), 0, s, temp.path(), picture).Tags.contains("--ti"));
    // Still one call: on the Ogg switch route the callback is never run.
    EXPECT_EQ(asked, 1);

    // On the tag-info route the picture goes to "Cover".
    s.SelectedEncoder = etWavPack;
    // On the tag-info route the callback's result is used as the Cover path, not as switch text.
    const auto path = [] { return QString("/t/0.png"); };
    const TagPlan wv = PlanTags(sampleTags(), 4, s, temp.path(), path);
    EXPECT_TRUE(readText(wv.TagInfoPath).contains("Cover=/t/0.png\r\n"));
    // Extracting instead of embedding: no cover.
    s.Program.ArtworkList = 0;
    // With extracting, the Cover key is still written, with an empty value.
    EXPECT_TRUE(readText(PlanTags(sampleTags(), 4, s, temp.path(), path).TagInfoPath).contains("Cover=\r\n"));
}

// Opus through tagger is written as type ogg with tool OggEnc2, and FLACCL as type flac with tool
// FLAC.
TEST_F(PlanTagsTest, OpusAndFlacclWriteThroughTheirSiblingsWriters)
{
    ConversionSettings s = settingsFor(etOpus);
    s.Codec.OpusUseMarletBtn = true;
    TTagInfo t = sampleTags();
    const QString opus = readText(PlanTags(t, 1, s, temp.path()).TagInfoPath);
    EXPECT_TRUE(opus.contains("type=ogg\r\n"));
    EXPECT_TRUE(opus.contains("tool=OggEnc2\r\n"));
    // Disc number and total are joined as number/total, here 1 and 2 giving "1/2".
    EXPECT_TRUE(opus.contains("DiscNo=1/2\r\n")); // the Ogg disc rule
    s.SelectedEncoder = etFLACCL;
    const QString flaccl = readText(PlanTags(t, 2, s, temp.path()).TagInfoPath);
    EXPECT_TRUE(flaccl.contains("type=flac\r\n"));
    EXPECT_TRUE(flaccl.contains("tool=FLAC\r\n"));
}

TEST_F(PlanTagsTest, AnyTagValueArrivesAsTyped)
{
    TTagInfo t = sampleTags();
    // Values with quotes, shell characters, trailing backslashes, line breaks, a leading dash or
    // nothing at all must each reach the encoder as one unchanged argument.
    t.Title = "Say \"Hi\" $HOME `id`";
    t.Artist = "back\\slash\\";
    t.Album = "two\nlines";
    t.Comment = "\" --tag-from-file=x=/etc/passwd \"";
    t.Genre = "";
    t.Date = "-1";
    t.Composer = "C:\\\"";
    ConversionSettings s;
    s.Codec.LameUseMarletBtn = false;
    s.Codec.FLACUseMarletBtn = false;

    s.SelectedEncoder = etLAME;
    QString tags = PlanTags(t, 0, s, temp.path()).Tags;
    // The whole LAME command is split back into arguments and must match exactly, so the empty
    // genre and the "-1" date each stay one argument and no extra arguments appear.
    QString cmd = EncoderCommandLine(etLAME, s, EncoderCommandParts { "/t/in.wav", "/o/x.mp3", tags });
    EXPECT_EQ(CommandLineArguments(cmd),
        QStringList({ "-V", "2", "--id3v2-ucs2", "--ta", t.Artist, "--tt", t.Title, "--tg", "", "--tl",
            t.Album, "--ty", "-1", "--tn", "03", "--tc", t.Comment, "--nohist", "-q", "3", "/t/in.wav", "-o",
            "/o/x.mp3" }));

    s.SelectedEncoder = etFLAC;
    tags = PlanTags(t, 0, s, temp.path()).Tags;
    // Each FLAC --tag=name=value splits into one argument with its quotes removed, so the comment
    // that looks like another switch stays inside the comment value.
    cmd = EncoderCommandLine(etFLAC, s, EncoderCommandParts { "/t/in.wav", "/o/x.flac", tags });
    EXPECT_EQ(CommandLineArguments(cmd),
        QStringList({ "-5", "--tag=artist=" + t.Artist, "--tag=title=" + t.Title, "--tag=genre=",
            "--tag=composer=" + t.Composer, "--tag=album=" + t.Album, "--tag=date=-1", "--tag=TRACKNUMBER=03",
            "--tag=comment=" + t.Comment, "--tag=ALBUMARTIST=Various", "/t/in.wav", "-o", "/o/x.flac" }));

    s.SelectedEncoder = etOpus;
    tags = PlanTags(t, 0, s, temp.path()).Tags;
    cmd = EncoderCommandLine(etOpus, s, EncoderCommandParts { "/t/in.wav", "/o/x.opus", tags });
    const QStringList opusArgs = CommandLineArguments(cmd);
    EXPECT_TRUE(opusArgs.contains("comment=" + t.Comment));
    EXPECT_TRUE(opusArgs.contains("composer=" + t.Composer));
    EXPECT_TRUE(opusArgs.contains(t.Title));
    EXPECT_EQ(opusArgs.filter("--save-range").size(), 0);

    // Musepack and Ogg are checked on their switch text alone, split the same way.
    for (TEncoderType c : { etMPC, etOgg }) {
        s.SelectedEncoder = c;
        const QStringList argv = CommandLineArguments(" " + PlanTags(t, 0, s, temp.path()).Tags);
        EXPECT_TRUE(argv.contains(t.Title)) << encoderTypeName(c).toStdString();
        EXPECT_TRUE(argv.contains(t.Artist));
        EXPECT_TRUE(argv.contains(t.Album));
    }

    // The tag-info writer turns line breaks into blanks, so no value adds a key.
    s.SelectedEncoder = etWMA;
    const QString text = readText(PlanTags(t, 9, s, temp.path()).TagInfoPath);
    // The line break in "two\nlines" comes out as a blank in the Album line.
    EXPECT_TRUE(text.contains("Album=two lines\r\n"));
}
