// The encoding chain of ripped tracks: names, the existing-output rule, lossyWAV, encoder, tags,
// ReplayGain and rename; and the job planner that hands the tracks to the slots.
#include "core/commandline.h"
#include "core/encodercommands.h"
#include "core/pipelinecommands.h"
#include "core/replaygain.h"
#include "core/ripcommands.h"
#include "core/taginfofile.h"
#include "engine/logs.h"
#include "engine/ripplanner.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using enum TEncoderType;

// Lets gtest print a failing QString comparison as quoted text instead of the object's raw bytes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Pattern for a generated temporary name: a braced 36-character GUID followed by the extension,
// escaped so the dot in ".flac" matches only a literal dot.
QString guidName(const QString& ext)
{
    return QStringLiteral(R"(\{[0-9A-F-]{36}\})") + QRegularExpression::escape(ext);
}

// Each test gets a fresh temporary root holding rip/ and temp/job, a context whose backends
// resolve against a program folder and an empty PATH, and ten selected tracks whose WAV files
// exist on disk.
class RipCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below lives under m_root, so the test stops here if the temporary directory
        // could not be made.
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath("rip");
        QDir(m_root.path()).mkpath("temp/job");
        SetLogFolder(m_root.filePath("data"));
        // With /opt/ondrel and an empty PATH most backends resolve as missing; the tagger is then
        // set by hand with the flag true, which gives the Writing Tags step that runs
        // /opt/ondrel/tagger in FlacWithTaggerChain.
        m_context.Backends = BackendPaths::resolve("/opt/ondrel", "");
        m_context.Backends.setPath(Backend::tagger, "/opt/ondrel/tagger", true);
        // The out folder is not created here; only ExistingOutputRules makes it, to plant a file
        // that collides with a planned name.
        m_context.Settings.DirectoryEdit = out();
        m_context.Settings.SelectedEncoder = etFLAC;
        // Tag, rename, lossyWAV and gain files are written into temp/job, and the expectations
        // read them back from there, for example temp()/6tag.txt.
        m_context.TempFolder = temp();
        // Ten tracks of 3:20; the WAVs exist as rips leave them.
        for (int t = 1; t <= 10; ++t) {
            TTrackInfo track;
            // Title C, artist A, album B, track number t, album artist AA, year 1999 and genre
            // Rock, as the expected names like "07 - A - B - C" and the album caption "B (AA)"
            // show.
            track.TagInfo = TTrackTagInfo { "C", "A", "B", QString::number(t), "AA", "1999", "Rock", "", "",
                "", "", "" };
            // 200 s per track: three planned rows total 600 s in the job, and the rename step's
            // ParserArgument carries "200".
            track.DurationSeconds = 200;
            track.WavPath = m_root.filePath("rip/" + QString::number(t) + ".wav");
            track.Selected = true;
            // DiscTrack is the number used when TrackNo is not numeric, as the "seven" row of
            // FinalNames shows.
            track.DiscTrack = t;
            // The WAV only has to exist; its four bytes are not playable audio.
            testutil::writeFile(track.WavPath, "RIFF");
            m_tracks << track;
        }
    }

    QString out() const { return m_root.filePath("out"); }
    QString temp() const { return m_root.filePath("temp/job"); }
    QString wav(int row) const { return m_tracks[row].WavPath; }

    // Plans one row; entry defaults to the row and becomes each command's FileIndex. m_planned
    // lives across calls in a test, so names planned earlier count as taken until a test clears
    // it.
    RipTrackPlan plan(int row, int entry = -1)
    {
        return BuildRipCommands(m_tracks, row, entry < 0 ? row : entry, m_context, m_planned);
    }
    // Collects each command's StatusText in order, which is how the tests check the shape of a
    // chain.
    static QStringList statuses(const CommandQueue& commands)
    {
        QStringList s;
        for (const TBackendCommand& c : commands)
            s << c.StatusText;
        return s;
    }
    static QStringList statuses(const RipTrackPlan& p) { return statuses(p.Commands); }

    QTemporaryDir m_root;
    RipPlanContext m_context;
    QList<TTrackInfo> m_tracks;
    TPlannedNames m_planned;
};

} // namespace

TEST_F(RipCommandsTest, FlacWithTaggerChain)
{
    m_tracks[6].TagInfo.CoverPath = m_root.filePath("rip/cdcover.jpg");
    // Row 6 planned as job entry 2: the tag file is named from the row (6tag.txt), the rename file
    // from the row plus one (rename7.txt), and FileIndex from the entry, so the three numbers stay
    // apart.
    const RipTrackPlan p = plan(6, 2);
    ASSERT_TRUE(p.Planned);
    EXPECT_EQ(p.FinalPath, out() + "/07 - A - B - C.flac");
    // The encoder writes to a GUID-named file in the output folder, and the rename step later
    // moves it to FinalPath.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(out() + "/") + guidName(".flac") + "$")
                    .match(p.OutPath)
                    .hasMatch())
        << p.OutPath.toStdString();
    EXPECT_EQ(p.DurationSeconds, 200);
    EXPECT_EQ(statuses(p), (QStringList { "Encoding", "Writing Tags", "Renaming" }));

    const TBackendCommand& enc = p.Commands[0];
    // FLAC gets its tags from the tagger step, so the encoder command's tag part is a single
    // space.
    EXPECT_EQ(enc.CommandLine,
        EncoderCommandLine(etFLAC, m_context.Settings, EncoderCommandParts { wav(6), p.OutPath, " " }));
    EXPECT_EQ(enc.EncoderType, etFLAC);
    // Nothing is deleted after encoding, since the input is the ripped WAV; PartialOutput names
    // the GUID output.
    EXPECT_EQ(enc.DeleteAfter, "");
    EXPECT_EQ(enc.PartialOutput, p.OutPath);
    const QString tagFile = temp() + "/6tag.txt";
    // The tagger line starts with a quoted space as its first argument, then the quoted tag file
    // and the quoted GUID output.
    EXPECT_EQ(p.Commands[1].CommandLine, "\" \" \"" + tagFile + "\" \"" + p.OutPath + "\"");
    EXPECT_EQ(p.Commands[1].ProgramPath, "/opt/ondrel/tagger");
    // The tagger and rename steps carry etMarlet and etQuillon rather than the codec's own type.
    EXPECT_EQ(p.Commands[1].EncoderType, etMarlet);
    const QString renameFile = temp() + "/rename7.txt";
    EXPECT_EQ(p.Commands[2].CommandLine, "\" \" \"" + renameFile + "\"");
    EXPECT_EQ(p.Commands[2].EncoderType, etQuillon);
    EXPECT_EQ(p.Commands[2].ParserArgument, "200");
    for (const TBackendCommand& c : p.Commands) {
        EXPECT_EQ(c.SourcePath, wav(6));
        EXPECT_EQ(c.FileIndex, "2"); // the job entry
        EXPECT_EQ(c.Caption, "07 - A - B - C");
    }
    // The rename file holds a first line, then the GUID path and the final path, each ending in a
    // newline; the first line is "1" here and "3" under "Overwrite it" in ExistingOutputRules.
    EXPECT_EQ(testutil::readFile(renameFile), ("1\n" + p.OutPath + "\n" + p.FinalPath + "\n").toUtf8());

    const QString text = QString::fromUtf8(testutil::readFile(tagFile));
    // Tag-file lines end in CRLF; TrackTotal is 10 because every row counts, selected or not.
    EXPECT_TRUE(text.contains("type=flac\r\n"));
    EXPECT_TRUE(text.contains("Title=C\r\n"));
    EXPECT_TRUE(text.contains("TrackNo=7\r\n"));
    EXPECT_TRUE(text.contains("TrackTotal=10\r\n"));
    EXPECT_TRUE(text.contains("Cover=" + m_root.filePath("rip/cdcover.jpg") + "\r\n"));
}

TEST_F(RipCommandsTest, FinalNames)
{
    struct Row {
        const char* trackNo;
        const char* artist;
        const char* title;
        const char* name;
        const char* caption;
    };
    // "AC\\DC" loses everything up to the backslash, track number and artist included, giving "DC
    // - B - C.mp3", while the caption keeps the text as typed; ?, : and quotes are dropped without
    // a replacement, and so is a slash.
    const Row rows[] = {
        { "7", "A", "C", "07 - A - B - C.mp3", "07 - A - B - C" },
        { "12", "A", "C", "12 - A - B - C.mp3", "12 - A - B - C" },
        { "7", "AC\\DC", "C", "DC - B - C.mp3", "07 - AC\\DC - B - C" },
        { "7", "A", "Why? Now: \"this\"", "07 - A - B - Why Now this.mp3",
            "07 - A - B - Why? Now: \"this\"" },
        { "seven", "A", "C", "04 - A - B - C.mp3", "04 - A - B - C" }, // falls back to the disc track
        { "7", "A/", "C/D", "07 - A - B - CD.mp3", "07 - A/ - B - C/D" },
    };
    m_context.Settings.SelectedEncoder = etLAME;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TTrackInfo& t = m_tracks[3];
        t.TagInfo.TrackNo = r.trackNo;
        t.TagInfo.Artist = QString::fromUtf8(r.artist);
        t.TagInfo.Title = QString::fromUtf8(r.title);
        EXPECT_EQ(RipFileName(t, ".mp3"), QString::fromUtf8(r.name));
        EXPECT_EQ(RipCommandCaption(t), QString::fromUtf8(r.caption));
        // A fresh name set per row keeps an earlier row's name from adding a "_1" index to this
        // one.
        TPlannedNames fresh;
        const RipTrackPlan p = BuildRipCommands(m_tracks, 3, 3, m_context, fresh);
        EXPECT_EQ(p.FinalPath, out() + "/" + QString::fromUtf8(r.name));
    }
    // A name never grows past what a file system takes.
    m_tracks[0].TagInfo.Title = QString(400, QChar(0x00E9));
    EXPECT_LE(RipFileName(m_tracks[0], ".flac").toUtf8().size(), 255);
}

TEST_F(RipCommandsTest, ExistingOutputRules)
{
    QDir().mkpath(out());
    // Row 2 plans "03 - A - B - C.flac", so this file collides with it.
    testutil::writeFile(out() + "/03 - A - B - C.flac", "old");

    m_context.Settings.Program.OverWriteList = 1; // "Skip it"
    RipTrackPlan p = plan(2);
    // A skipped track has no commands, adds no duration to the job and writes no rename file; only
    // the log line remains.
    EXPECT_FALSE(p.Planned);
    EXPECT_TRUE(p.Skipped);
    EXPECT_TRUE(p.Commands.isEmpty());
    EXPECT_EQ(p.DurationSeconds, 0);
    EXPECT_EQ(p.LogLines, QStringList { out() + "/03 - A - B - C.flac already exists, so it is skipped." });
    EXPECT_FALSE(QFile::exists(temp() + "/rename3.txt"));

    m_context.Settings.Program.OverWriteList = 2; // "Overwrite it"
    p = plan(2);
    EXPECT_EQ(p.FinalPath, out() + "/03 - A - B - C.flac");
    EXPECT_EQ(p.LogLines, QStringList { out() + "/03 - A - B - C.flac already exists, overwriting." });
    EXPECT_EQ(testutil::readFile(temp() + "/rename3.txt").left(2), "3\n");

    m_context.Settings.Program.OverWriteList = 0; // "Add index to new files"
    // Names from the earlier plans are cleared so the index comes only from the file on disk,
    // giving _1.
    m_planned.clear();
    EXPECT_EQ(plan(2).FinalPath, out() + "/03 - A - B - C_1.flac");
    // A name planned earlier in the job counts as taken.
    m_tracks[3].TagInfo.TrackNo = "3";
    EXPECT_EQ(plan(3).FinalPath, out() + "/03 - A - B - C_1_2.flac");
}

TEST_F(RipCommandsTest, LameSwitchesPictureAndReplayGain)
{
    m_context.Settings.SelectedEncoder = etLAME;
    // With LameUseMarletBtn off, the tags travel as LAME switches instead of a tag file, and the
    // picture switch comes from PictureSwitch.
    m_context.Settings.Codec.LameUseMarletBtn = false;
    m_context.Settings.Program.ReplayGainBtn = true;
    m_context.Settings.Program.ReplayGainBar = 905;
    const QString cover = m_root.filePath("rip/cdcover.jpg");
    testutil::writeFile(cover, "\xFF\xD8\xFF");
    m_tracks[0].TagInfo.CoverPath = cover;
    m_context.PictureSwitch = [](const QString& c) { return QStringLiteral(" --ti \"%1\"").arg(c); };

    const RipTrackPlan p = plan(0);
    EXPECT_EQ(statuses(p), (QStringList { "Encoding", "ReplayGain", "Renaming" }));
    // The expected switches in order, ending with the picture switch that the lambda builds from
    // the cover path.
    const QString tags
        = " --id3v2-ucs2 --ta \"A\" --tt \"C\" --tg \"Rock\" --tl \"B\" --ty \"1999\" --tn \"1\" --tc \"\""
          " --ti \""
        + cover + "\"";
    EXPECT_EQ(p.Commands[0].CommandLine,
        EncoderCommandLine(etLAME, m_context.Settings, EncoderCommandParts { wav(0), p.OutPath, tags }));
    EXPECT_TRUE(p.Commands[0].CommandLine.contains(tags));
    // The double space is part of the expected text, so any change in how the arguments are joined
    // shows up here.
    EXPECT_EQ(p.Commands[1].CommandLine, " -r -t -p -k  /d 1.5 \"" + p.OutPath + "\"");
    EXPECT_EQ(p.Commands[1].EncoderType, etMP3Gain);
    EXPECT_FALSE(QFile::exists(temp() + "/0tag.txt")); // the switch route stores no file
}

TEST_F(RipCommandsTest, OpusSwitchesCarryTheArtistAsComposer)
{
    m_context.Settings.SelectedEncoder = etOpus;
    const RipTrackPlan p = plan(1);
    ASSERT_FALSE(p.Commands.isEmpty());
    const QString line = p.Commands[0].CommandLine;
    EXPECT_TRUE(
        line.contains(" --artist \"A\" --title \"C\" --comment \"genre=Rock\" --comment \"composer=A\""))
        << line.toStdString();
    // No Writing Tags step: the Opus tags are in the encoder line, and without ReplayGainBtn set
    // no gain step appears.
    EXPECT_EQ(statuses(p), (QStringList { "Encoding", "Renaming" }));
}

TEST_F(RipCommandsTest, TargetsWithoutOrWithDifferentStages)
{
    m_context.Settings.Program.ReplayGainBtn = true;

    m_context.Settings.SelectedEncoder = etWavPack; // no ReplayGain stage for a ripped track
    EXPECT_EQ(statuses(plan(0)), (QStringList { "Encoding", "Writing Tags", "Renaming" }));

    m_context.Settings.SelectedEncoder = etFLAC; // metaflac always: a ripped WAV is never lossless
    RipTrackPlan p = plan(1);
    EXPECT_EQ(statuses(p), (QStringList { "Encoding", "Writing Tags", "ReplayGain", "Renaming" }));
    // The gain step comes third, after tagging, and works on the GUID output before the rename.
    EXPECT_EQ(p.Commands[2].CommandLine, " --add-replay-gain \"" + p.OutPath + "\"");

    // lossyWAV reads the ripped WAV; the encoder reads its output, which goes after encoding; the
    // ripped WAV is never deleted by the chain.
    m_context.Settings.Program.ReplayGainBtn = false;
    // Quality 3 turns lossyWAV on; setting it back to 0 below turns it off for the later targets.
    m_context.Settings.Codec.LossyWAVQualityList = 3;
    p = plan(2);
    EXPECT_EQ(statuses(p), (QStringList { "lossyWAV", "Encoding", "Writing Tags", "Renaming" }));
    EXPECT_EQ(p.Commands[0].CommandLine, LossyWavCommandLine(3, wav(2), temp()));
    // lossyWAV writes its output into the temp folder, 3.lossy.wav for row 2, and the encoder
    // reads that file.
    const QString lossy = temp() + "/3.lossy.wav";
    EXPECT_EQ(p.Commands[1].CommandLine,
        EncoderCommandLine(etFLAC, m_context.Settings, EncoderCommandParts { lossy, p.OutPath, " " }));
    // DeleteAfter is a list ended by '|'; the intermediate file goes once the encoder has read it.
    EXPECT_EQ(p.Commands[1].DeleteAfter, lossy + "|");
    for (const TBackendCommand& c : p.Commands)
        EXPECT_FALSE(c.DeleteAfter.contains(wav(2)));
    m_context.Settings.Codec.LossyWAVQualityList = 0;

    // The WAV target copies the ripped WAV into the output folder and tags it there.
    m_context.Settings.SelectedEncoder = etWAV;
    p = plan(3);
    EXPECT_EQ(p.FinalPath, out() + "/04 - A - B - C.wav");
    EXPECT_EQ(statuses(p), (QStringList { "Encoding", "Writing Tags", "Renaming" }));
    // The WAV output is made by an ffmpeg step that still reports Encoding and reads the ripped
    // WAV directly.
    EXPECT_EQ(p.Commands[0].EncoderType, etFFMpeg);
    EXPECT_TRUE(p.Commands[0].CommandLine.startsWith(" -y -i \"" + wav(3) + "\""));
    EXPECT_TRUE(p.Commands[0].CommandLine.endsWith("\"" + p.OutPath + "\""));

    // AC3 takes no tags at all.
    m_context.Settings.SelectedEncoder = etFFMpegAC3;
    EXPECT_EQ(statuses(plan(4)), (QStringList { "Encoding", "Renaming" }));
}

TEST_F(RipCommandsTest, TagInfoCountsEveryRowAndUncheckedRowsGetNothing)
{
    m_context.Settings.SelectedEncoder = etFFMpegAAC;
    for (TTrackInfo& t : m_tracks)
        t.Selected = false;
    // Only rows 2 and 3 are selected.
    m_tracks[2].Selected = m_tracks[3].Selected = true;

    const RipTrackPlan p = plan(3);
    ASSERT_TRUE(p.Planned);
    const QString text = QString::fromUtf8(testutil::readFile(temp() + "/3tag.txt"));
    EXPECT_TRUE(text.contains("type=mp4\r\n"));
    // TrackTotal stays 10 with two rows selected: the total counts every row.
    EXPECT_TRUE(text.contains("TrackTotal=10\r\n"));

    // Row 5 is unselected: its plan is not made and leaves neither 5tag.txt nor rename6.txt
    // behind.
    const RipTrackPlan none = plan(5);
    EXPECT_FALSE(none.Planned);
    EXPECT_TRUE(none.Commands.isEmpty());
    EXPECT_FALSE(QFile::exists(temp() + "/5tag.txt"));
    EXPECT_FALSE(QFile::exists(temp() + "/rename6.txt"));
}

// The MusicBrainz release a disc was found as reaches both tag routes of a ripped track.
TEST_F(RipCommandsTest, MusicBrainzReleaseIdReachesTheTags)
{
    const QString id = "0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
    m_tracks[1].TagInfo.MusicBrainzAlbumId = id;
    m_context.Settings.SelectedEncoder = etFFMpegAAC;
    ASSERT_TRUE(plan(1).Planned);
    EXPECT_TRUE(
        testutil::readFile(temp() + "/1tag.txt").contains(("MusicBrainzAlbumId=" + id + "\r\n").toUtf8()));
    m_context.Settings.SelectedEncoder = etOpus;
    const RipTrackPlan p = plan(1);
    ASSERT_FALSE(p.Commands.isEmpty());
    // Opus takes the switch route, so the same id travels as a comment in the encoder line.
    EXPECT_TRUE(p.Commands[0].CommandLine.contains(" --comment \"MUSICBRAINZ_ALBUMID=" + id + "\""))
        << p.Commands[0].CommandLine.toStdString();
    // A track without one gets no such key.
    m_context.Settings.SelectedEncoder = etFFMpegAAC;
    ASSERT_TRUE(plan(2).Planned);
    EXPECT_FALSE(testutil::readFile(temp() + "/2tag.txt").contains("MusicBrainzAlbumId"));
}

TEST_F(RipCommandsTest, PlannerFillsTheJobState)
{
    RipEncodeRequest request;
    request.Tracks = m_tracks;
    request.Rows = { 2, 3, 8 };
    request.Settings = m_context.Settings;
    request.Backends = m_context.Backends;
    // Entries is called once per job entry with the slot's queue, the slot number and the shared
    // JobState; it appends that entry's chain to the queue and records the entry's outputs in the
    // job.
    const EntryPlanner planner = MakeRipPlanners(request).Entries;

    JobState job;
    job.JobTempFolder = temp();
    CommandQueue slot1;
    CommandQueue slot2;
    // Entries 0 and 2 go to slot 1 and entry 1 to slot 2: slot 1 ends with two chains of three
    // commands (6), slot 2 with one (3).
    planner(0, slot1, 1, job);
    planner(1, slot2, 2, job);
    planner(2, slot1, 1, job);
    EXPECT_EQ(slot1.size(), 6);
    EXPECT_EQ(slot2.size(), 3);
    // FileIndex is the entry (1), while the source is the WAV of row 3.
    EXPECT_EQ(slot2.first().FileIndex, "1");
    EXPECT_EQ(slot2.first().SourcePath, wav(3));
    EXPECT_EQ(job.ExpectedOutputs,
        (QStringList { out() + "/03 - A - B - C.flac", out() + "/04 - A - B - C.flac",
            out() + "/09 - A - B - C.flac" }));
    EXPECT_EQ(job.ExpectedOutputEntries, (QList<int> { 0, 1, 2 }));
    // Three tracks of 200 s make 600.
    EXPECT_EQ(job.TotalDurationSeconds, 600);
    EXPECT_EQ(job.CompressionPairs.size(), 3);
    EXPECT_EQ(job.CompressionPairs[2].SourceFile, wav(8));
    EXPECT_EQ(job.PlannedNames.size(), 3);
    // A track whose name is taken in the job gets an index.
    request.Rows = { 2, 2 };
    JobState again;
    again.JobTempFolder = temp();
    const EntryPlanner twice = MakeRipPlanners(request).Entries;
    twice(0, slot1, 1, again);
    twice(1, slot1, 1, again);
    EXPECT_EQ(again.ExpectedOutputs.value(1), out() + "/03 - A - B - C_1.flac");
    // Without the built-in scanner there is no album pass.
    EXPECT_FALSE(MakeRipPlanners(request).AlbumGain);
}

// With the scanner off a rip runs the codec's own gain program, exactly as it always has; with it
// on, the scanner's measuring step takes that program's place right before the rename.
TEST_F(RipCommandsTest, GainStageWithAndWithoutTheBuiltInScanner)
{
    m_context.Settings.Program.ReplayGainBtn = true;
    m_context.Settings.Program.ReplayGainBar = 905;
    struct Row {
        TEncoderType codec;
        std::optional<Backend> program; ///< the codec's gain program of a rip, if any
        TEncoderType type;
        const char* line; ///< %1: OUT
    };
    // Targets with a gain program list its backend, its encoder type and its argument pattern; the
    // others expect no ReplayGain step at all.
    const Row rows[] = {
        { etLAME, Backend::mp3gain, etMP3Gain, " -r -t -p -k  /d 1.5 \"%1\"" },
        { etFFMpegAAC, Backend::aacgain, etAACGain, " -r -t -p -k  /d 1.5 \"%1\"" },
        { etMPC, Backend::mpcgain, etMPCGain, " \"%1\"" },
        { etOgg, Backend::vorbisgain, etVorbisGain, " -s  -a \"%1\"" },
        { etFLAC, Backend::metaflac, etMetaFlac, " --add-replay-gain \"%1\"" },
        { etFLACCL, Backend::metaflac, etMetaFlac, " --add-replay-gain \"%1\"" },
        { etWavPack, std::nullopt, etWavPack, "" },
        { etOpus, std::nullopt, etOpus, "" },
        { etWMA, std::nullopt, etWMA, "" },
        { etAPE, std::nullopt, etAPE, "" },
        { etWAV, std::nullopt, etWAV, "" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(encoderTypeName(r.codec).toStdString());
        m_context.Settings.SelectedEncoder = r.codec;
        // Without a measuring step the codec's own gain program, if it has one, is planned.
        m_context.GainMeasureStep = nullptr;
        // FLAC and FLACCL plan the same name, so the names are cleared to keep every plan of row 0
        // unindexed.
        m_planned.clear();
        RipTrackPlan p = plan(0);
        ASSERT_TRUE(p.Planned);
        EXPECT_FALSE(p.Measured);
        const auto gain = std::find_if(p.Commands.cbegin(), p.Commands.cend(),
            [](const TBackendCommand& c) { return c.StatusText == "ReplayGain"; });
        if (!r.program) {
            EXPECT_EQ(gain, p.Commands.cend());
        } else {
            ASSERT_NE(gain, p.Commands.cend());
            EXPECT_EQ(gain->ProgramPath, m_context.Backends.path(*r.program));
            EXPECT_EQ(gain->CommandLine, QString::fromLatin1(r.line).arg(p.OutPath));
            EXPECT_EQ(gain->EncoderType, r.type);
            EXPECT_EQ(gain->PartialOutput, p.OutPath);
            EXPECT_EQ(gain + 1, p.Commands.cend() - 1); // right before the rename
        }

        // The scanner on: the measuring step in that place, for every target with gain tags.
        m_context.GainMeasureStep = [](const EntryCommandFields& f, const QString& out) {
            return std::optional<TBackendCommand>(
                EntryCommand(f, "/bin/measure", out, etFFMpeg, "1", "ReplayGain"));
        };
        m_planned.clear();
        p = plan(0);
        EXPECT_TRUE(p.Measured);
        ASSERT_GE(p.Commands.size(), 2);
        // Once the measuring step is present, no command may still run the codec's gain program.
        for (const TBackendCommand& c : p.Commands)
            EXPECT_FALSE(r.program && c.ProgramPath == m_context.Backends.path(*r.program))
                << c.StatusText.toStdString();
        // Second to last: the measuring step sits right before the rename.
        const TBackendCommand& m = p.Commands[p.Commands.size() - 2];
        EXPECT_EQ(m.ProgramPath, "/bin/measure");
        EXPECT_EQ(m.CommandLine, p.OutPath);
        // FileIndex is the entry number 0 of plan(0), taken from the entry fields.
        EXPECT_EQ(m.FileIndex, "0");
        EXPECT_EQ(m.Caption, "01 - A - B - C");
    }
    // A step function that returns no command leaves the plan unmeasured.
    m_context.GainMeasureStep
        = [](const EntryCommandFields&, const QString&) { return std::optional<TBackendCommand>(); };
    m_planned.clear();
    EXPECT_FALSE(plan(0).Measured);
}

// The planners of a rip with the scanner: each track's output is measured in its slot, and the
// album pass makes one album of the disc's measured tracks (whatever their album fields say), its
// values going into the final files.
TEST_F(RipCommandsTest, ScannerMeasuresEveryTrackAndPassesTheDiscAsOneAlbum)
{
    m_context.Settings.Program.ReplayGainBtn = true;
    m_context.Settings.Program.RGScanBtn = true;
    m_context.Settings.SelectedEncoder = etOpus;
    // ffmpeg is set as present, because the measuring command runs it.
    m_context.Backends.setPath(Backend::ffmpeg, "/opt/ondrel/ffmpeg", true);
    m_tracks[8].TagInfo.Album = "Bonus"; // an edited row stays on the disc's album
    m_tracks[3].Selected = false; // not ripped: planned with nothing
    RipEncodeRequest request;
    request.Tracks = m_tracks;
    request.Rows = { 2, 3, 8 };
    request.Settings = m_context.Settings;
    request.Backends = m_context.Backends;
    const RipPlanners planners = MakeRipPlanners(request);
    ASSERT_TRUE(planners.Entries);
    ASSERT_TRUE(planners.AlbumGain);

    JobState job;
    // The temp folder is given with a trailing slash, while the expected gain-file paths have a
    // single slash, so the planner must not double it.
    job.JobTempFolder = temp() + "/";
    QList<CommandQueue> queues(3);
    for (int i = 0; i < 3; ++i)
        planners.Entries(i, queues[i], i + 1, job);
    // Row 3 is unselected, so its entry adds nothing to its queue.
    EXPECT_TRUE(queues[1].isEmpty());
    for (const int i : { 0, 2 }) {
        SCOPED_TRACE(i);
        const CommandQueue& q = queues[i];
        EXPECT_EQ(statuses(q), (QStringList { "Encoding", "ReplayGain", "Renaming" }));
        const TBackendCommand& m = q[1];
        EXPECT_EQ(m.ProgramPath, "/opt/ondrel/ffmpeg");
        EXPECT_EQ(m.EncoderType, etFFMpeg);
        EXPECT_TRUE(m.InProcess);
        EXPECT_TRUE(m.Quiet);
        const QStringList args = CommandLineArguments(m.CommandLine);
        // The first argument is the gain file named by the entry index: 0gain.txt or 2gain.txt.
        EXPECT_EQ(args.value(0), temp() + "/" + QString::number(i) + "gain.txt");
        EXPECT_TRUE(args.contains("ebur128=peak=true:framelog=info"));
        // ffmpeg reads the GUID output, the same file the rename step will move.
        EXPECT_EQ(args.value(args.indexOf("-i") + 1), q.constLast().PartialOutput); // OUT
    }

    CommandQueue pass;
    // The album pass runs after the entries, reading the shared job state, and adds a single
    // in-process command.
    planners.AlbumGain(pass, job);
    ASSERT_EQ(pass.size(), 1);
    EXPECT_EQ(pass[0].Caption, "Album ReplayGain: B (AA)");
    EXPECT_EQ(pass[0].StatusText, "ReplayGain");
    EXPECT_EQ(pass[0].FileIndex, "0");
    EXPECT_TRUE(pass[0].InProcess);
    // The member list goes to albumgain0.txt; entry 1 is left out because it was not ripped, and
    // entry 2 keeps "Bonus" in its file name while still joining the album.
    const AlbumGainList album = ParseAlbumList(testutil::readFile(temp() + "/albumgain0.txt"));
    EXPECT_TRUE(album.IsAlbum);
    EXPECT_EQ(album.Members,
        (QList<AlbumGainMember> { { 0, "ogg", out() + "/03 - A - B - C.opus" },
            { 2, "ogg", out() + "/09 - A - Bonus - C.opus" } }));

    // A target whose tags hold no gain values is measured by nobody, and says so.
    request.Settings.SelectedEncoder = etWAV;
    QStringList lines;
    const RipPlanners logged = MakeRipPlanners(request, [&lines](const QString& l) { lines << l; });
    JobState wavJob;
    wavJob.JobTempFolder = temp();
    CommandQueue q;
    logged.Entries(0, q, 1, wavJob);
    EXPECT_EQ(statuses(q), (QStringList { "Encoding", "Writing Tags", "Renaming" }));
    pass.clear();
    logged.AlbumGain(pass, wavJob);
    EXPECT_TRUE(pass.isEmpty());
    EXPECT_TRUE(lines.join('\n').contains("hold no ReplayGain values")) << lines.join('\n').toStdString();
}
