// The command chain of one entry: decode, effects, lossyWAV, encoder, tag stage, ReplayGain,
// rename; copy mode; the decode stage of a merge and its list line.
#include "core/commandline.h"
#include "core/encodercommands.h"
#include "core/pipelinecommands.h"
#include "core/replaygain.h"
#include "core/taginfofile.h"
#include "core/tagplan.h"
#include "engine/job.h"
#include "engine/logs.h"
#include "engine/mediainfo.h"
#include "engine/pipeline.h"
#include "engine/requiredprograms.h"
#include "engine/scheduler.h"
#include "engine/settingsviews.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using enum TEncoderType;

namespace {

// Matches a path that ends, directly below some folder, in a WAV file named by 36 upper-case hex
// digits or hyphens inside braces. Tests use it to tell a temporary decode file from the final
// output.
const QRegularExpression kGuidWav(R"(^.*/\{[0-9A-F-]{36}\}\.wav$)");

// Each test gets a fresh temporary root with music, temp/job and out folders, backend paths
// resolved under a fixed prefix, and settings that write into out. plan and planInto replace the
// source probe, the artwork step and the log with local hooks, so a plan depends only on
// m_settings, m_backends, m_facts, m_defaultFacts and the files the test writes.
class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every later path is built from the temporary root, so the test stops here if the root
        // could not be made.
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath("music");
        QDir(m_root.path()).mkpath("temp/job");
        QDir(m_root.path()).mkpath("out");
        // Logs go inside the temporary root, so a test writes no log outside it.
        SetLogFolder(m_root.filePath("data"));
        m_backends = BackendPaths::resolve("/opt/ondrel", "");
        // The tagger is marked present (true), so a tag-writing stage is planned by default. Tests
        // that need it absent call setPath again with false.
        m_backends.setPath(Backend::tagger, "/opt/ondrel/tagger", true);
        m_settings.DirectoryEdit = out();
        // With the folder structure off, outputs land directly in out/ rather than below a copy of
        // the source tree, which keeps the expected paths short.
        m_settings.Program.FolderStructBtn = false;
        // The program's temp setting points at temp/; the job's own folder, temp/job, is set
        // separately in plan.
        m_settings.Program.TempEdit = m_root.filePath("temp");
    }

    QString music(const QString& name) const { return m_root.filePath("music/" + name); }
    QString out() const { return m_root.filePath("out"); }
    QString temp() const { return m_root.filePath("temp/job"); }

    // An existing source file (its content does not matter: the facts are given).
    TFileEntry entry(const QString& name, qint64 durationMs = 166500)
    {
        // The file holds only one byte because FactsReader supplies the facts. Only its existence
        // matters, since Exists is read from disk.
        testutil::writeFile(music(name), "x");
        TFileEntry e;
        e.SourcePath = music(name);
        // Durations are kept as text in milliseconds. The default 166500 ms shows up as 166 whole
        // seconds in ParserArgument and TotalDurationSeconds, with the fraction dropped.
        e.DurationMs = QString::number(durationMs);
        // EndMs equals the duration, so by default the entry spans its full length and no cut is
        // planned.
        e.EndMs = e.DurationMs;
        e.AudioTrackLines = "0, flac, 0, 2, 44100, unk, 00:02:46, 16, 1";
        e.Tags.EntryKind = "audio";
        e.Tags.Title = "Song";
        e.Tags.FileTitle = "Song";
        e.Tags.CoverKind = "fff";
        return e;
    }

    QVector<TBackendCommand> plan(const QList<TFileEntry>& entries, int index = 0)
    {
        // The job state is reset on every call, so ExpectedOutputs, PlannedNames and
        // CompressionPairs hold only this plan's entries. Tests that plan several entries into one
        // job reset it themselves and call planInto.
        m_job = JobState();
        m_job.JobTempFolder = temp();
        return planInto(entries, index);
    }
    QVector<TBackendCommand> planInto(const QList<TFileEntry>& entries, int index)
    {
        // A new pipeline is built on each call from the current settings and backends, so changes
        // to m_settings between two plan calls take effect.
        m_pipeline = std::make_unique<TPipeline>(m_settings, m_backends, entries);
        m_pipeline->FactsReader = [this](const TFileEntry& e) {
            // Facts come from m_facts by source path, falling back to m_defaultFacts, but Exists
            // is always overwritten from disk. Removing the file therefore makes the source
            // missing whatever facts were set.
            SourceFacts f = m_facts.value(e.SourcePath, m_defaultFacts);
            f.Exists = QFileInfo(e.SourcePath).isFile();
            return f;
        };
        // The artwork step returns an empty path, so no artwork work is planned.
        m_pipeline->ArtworkPreparer = [](const TFileEntry&, int, const QString&) { return QString(); };
        // Log lines are kept so tests can check exact messages.
        m_pipeline->LogSink = [this](const QString& l) { m_log << l; };
        CommandQueue slot;
        // An index of -1 plans every entry into the one queue; any other index plans only that
        // entry. For example, index 0 runs i from 0 up to 1, so one entry; index -1 with three
        // entries runs 0, 1, 2.
        for (int i = index; i < (index < 0 ? entries.size() : index + 1); ++i)
            m_pipeline->Planner()(i, slot, 1, m_job);
        return slot;
    }

    // Returns the StatusText of each command in queue order, so a test can compare the whole stage
    // sequence at once.
    static QStringList statuses(const QVector<TBackendCommand>& cmds)
    {
        QStringList s;
        for (const auto& c : cmds)
            s << c.StatusText;
        return s;
    }

    QTemporaryDir m_root;
    BackendPaths m_backends;
    ConversionSettings m_settings;
    // An existing source without video: "16" bit depth, 2 channels, 44100 Hz, format "FLAC", in
    // the order SourceFacts takes them.
    SourceFacts m_defaultFacts { true, false, "16", 2, "44100", "FLAC" };
    // Per-source overrides of the default facts, keyed by full source path.
    QHash<QString, SourceFacts> m_facts;
    JobState m_job;
    QStringList m_log;
    // Kept alive after planning so MergeList, MergeDurationSeconds and AlbumGainPlanner can be
    // queried on the same pipeline.
    std::unique_ptr<TPipeline> m_pipeline;
};

} // namespace

TEST_F(PipelineTest, EncodeChainOfAnMp3FromAFlacFile)
{
    m_settings.SelectedEncoder = etLAME;
    // A 24-bit, 6-channel, 48 kHz source. The decode keeps pcm_s24le and adds -ac 2, since lame
    // gets at most two channels (ChannelSwitch gives " -ac 2" for 6).
    m_facts[music("song.flac")] = SourceFacts { true, false, "24", 6, "48000", "FLAC" };
    const auto cmds = plan({ entry("song.flac") });
    ASSERT_EQ(statuses(cmds), QStringList({ "Decoding", "Encoding", "Writing Tags", "Renaming" }));

    // DeleteAfter is a list of paths, each ended by '|'. Dropping the last character leaves the
    // single temporary WAV that is deleted after the encode stage.
    const QString wav = cmds[1].DeleteAfter.chopped(1);
    EXPECT_TRUE(kGuidWav.match(wav).hasMatch()) << wav.toStdString();
    EXPECT_TRUE(wav.startsWith(temp() + "/"));
    EXPECT_EQ(cmds[1].DeleteAfter, wav + "|");

    // Decode: the source's own depth, more than two channels mixed down for lame.
    EXPECT_EQ(cmds[0].CommandLine,
        " -y -i \"" + music("song.flac") + "\" -threads 1 -vn -acodec pcm_s24le -f wav   -ac 2 \"" + wav
            + "\"");
    // The decode runs ffmpeg with the FFMpegTime reader. Its ParserArgument is the duration in
    // whole seconds, against which the reader turns the time into a percentage.
    EXPECT_EQ(cmds[0].ProgramPath, m_backends.path(Backend::ffmpeg));
    EXPECT_EQ(cmds[0].EncoderType, etFFMpeg);
    EXPECT_EQ(cmds[0].ParserArgument, "166");
    EXPECT_EQ(cmds[0].Caption, "song.flac");
    EXPECT_EQ(cmds[0].FileIndex, "0");
    // The decode deletes nothing; its WAV is only removed once the encoder that reads it has run.
    EXPECT_TRUE(cmds[0].DeleteAfter.isEmpty());

    // The encoder first writes a brace-named partial file in the output folder. The final name,
    // made from the source's base name and the target extension, appears only after the rename
    // stage.
    const QString finalPath = out() + "/song.mp3";
    const QString encoded = cmds[1].PartialOutput;
    EXPECT_TRUE(encoded.startsWith(out() + "/{") && encoded.endsWith("}.mp3")) << encoded.toStdString();
    EXPECT_EQ(cmds[1].CommandLine, EncoderCommandLine(etLAME, m_settings, { wav, encoded, " " }));

    // The tagger reads the tag file 0tag.txt and the encoded file; the 0 in the name matches the
    // entry index. etMarlet has no progress reader, so this stage shows no percentage.
    EXPECT_EQ(cmds[2].CommandLine, "\" \" \"" + temp() + "/0tag.txt\" \"" + encoded + "\"");
    EXPECT_EQ(cmds[2].EncoderType, etMarlet);
    EXPECT_EQ(cmds[2].ProgramPath, "/opt/ondrel/tagger");
    EXPECT_EQ(cmds[2].PartialOutput, encoded);
    // The tag file is written while planning, before any command runs.
    EXPECT_TRUE(QFileInfo::exists(temp() + "/0tag.txt"));

    // The rename stage keeps the duration argument, like the decode stage.
    EXPECT_EQ(cmds[3].CommandLine, "\" \" \"" + temp() + "/rename0.txt\"");
    EXPECT_EQ(cmds[3].EncoderType, etQuillon);
    EXPECT_EQ(cmds[3].ParserArgument, "166");
    EXPECT_EQ(cmds[3].PartialOutput, encoded);
    // The rename list holds a count line, then the partial output, then the final path, each ended
    // by a newline.
    EXPECT_EQ(
        testutil::readFile(temp() + "/rename0.txt"), ("1\n" + encoded + "\n" + finalPath + "\n").toUtf8());

    EXPECT_EQ(m_job.ExpectedOutputs, QStringList { finalPath });
    EXPECT_EQ(m_job.ExpectedOutputEntries, QList<int> { 0 });
    EXPECT_EQ(m_job.TotalDurationSeconds, 166);
    ASSERT_EQ(m_job.CompressionPairs.size(), 1);
    // A compression pair links the source to the final name; a video source gets none (see the
    // next test).
    EXPECT_EQ(m_job.CompressionPairs[0], (TCompressionFileNamesPair { music("song.flac"), finalPath }));
    EXPECT_TRUE(m_job.PlannedNames.contains(finalPath));
    // The output folder is created during planning.
    EXPECT_TRUE(QFileInfo(out()).isDir());
}

TEST_F(PipelineTest, DecodeSwitchesFromTheSettings)
{
    m_settings.SelectedEncoder = etFLAC;
    // Bit depth list 1 forces pcm_s16le on a 24-bit source, channel list 3 gives -ac 6, and sample
    // list 2 gives -ar 44100 through the soxr resampler.
    m_settings.Codec.BitDepthList = 1;
    m_settings.Codec.ChannelList = 3;
    m_settings.Codec.SampleList = 2;
    m_facts[music("movie.mkv")] = SourceFacts { true, true, "24", 2, "48000", "AC-3" };
    TFileEntry e = entry("movie.mkv");
    e.AudioTrackId = "2";
    e.StartMs = "1500";
    // The cut starts at 1500 ms and runs for 61000 - 1500 = 59500 ms, printed as -ss 00:00:01.5 -t
    // 00:00:59.5. The track id "2" shows up as -map 0:2.
    e.EndMs = "61000";
    const auto cmds = plan({ e });
    // The decode line ends with its quoted output, so the second-to-last '"'-separated section is
    // the output path.
    const QString wav = cmds[0].CommandLine.section('"', -2, -2);
    EXPECT_EQ(cmds[0].CommandLine,
        " -y -i \"" + music("movie.mkv")
            + "\" -threads 1 -vn -acodec pcm_s16le -f wav -map 0:2  -ac 6 -af aresample=resampler=soxr -ar "
              "44100 "
              "-ss 00:00:01.5 -t 00:00:59.5 \""
            + wav + "\"");
    // A video source gives no compression pair.
    EXPECT_TRUE(m_job.CompressionPairs.isEmpty());

    // "Do not trim" leaves the cut out of an ordinary entry.
    m_settings.Program.DontTrimBtn = true;
    // "Do not trim" drops the cut even though start and end differ from the full length.
    EXPECT_FALSE(plan({ e })[0].CommandLine.contains("-ss"));
}

TEST_F(PipelineTest, TrimmedToItsFullLengthIsNotCut)
{
    m_settings.SelectedEncoder = etOgg;
    TFileEntry e = entry("a.flac", 60000);
    e.StartMs = "0";
    e.EndMs = "60000";
    // Start 0 and end equal to the 60000 ms duration count as the whole file, so no cut.
    EXPECT_FALSE(plan({ e })[0].CommandLine.contains("-ss"));
    e.EndMs = "30000";
    // Whole seconds are printed without a fraction: 0 ms and 30000 ms become 00:00:00 and
    // 00:00:30.
    EXPECT_TRUE(plan({ e })[0].CommandLine.contains(" -ss 00:00:00 -t 00:00:30 \""));
    // TimeText adds a fraction only when there is one and drops trailing zeros: 500 ms gives .5,
    // 3723250 ms gives 01:02:03.25, and 1001 ms keeps three digits, .001.
    EXPECT_EQ(TimeText(500), "00:00:00.5");
    EXPECT_EQ(TimeText(3723250), "01:02:03.25");
    EXPECT_EQ(TimeText(1001), "00:00:01.001");
}

TEST_F(PipelineTest, WavTargetIsWrittenByTheDecoderOrByTheEffects)
{
    m_settings.SelectedEncoder = etWAV;
    // The custom text at index 20 is added to the decode switches; a WAV target has no encoder to
    // receive it.
    m_settings.Custom.Items[20] = "-ar 22050";
    auto cmds = plan({ entry("a.flac") });
    // A WAV target has no encoding stage: the decoder itself writes the brace-named partial
    // output.
    ASSERT_EQ(statuses(cmds), QStringList({ "Decoding", "Writing Tags", "Renaming" }));
    const QString encoded = cmds[0].PartialOutput;
    EXPECT_TRUE(encoded.startsWith(out() + "/{") && encoded.endsWith("}.wav"));
    EXPECT_EQ(cmds[0].CommandLine,
        " -y -i \"" + music("a.flac") + "\" -threads 1 -vn -acodec pcm_s16le -f wav   -ar 22050 \"" + encoded
            + "\"");
    EXPECT_TRUE(QFileInfo::exists(temp() + "/0tag.txt"));

    // With effects the decoder writes a temporary file and sox writes the output.
    m_settings.Effects.EnableBtn = true;
    // A speed of 150 percent becomes the sox argument "speed 1.5".
    m_settings.Effects.SpeedEdit = "150";
    cmds = plan({ entry("a.flac") });
    ASSERT_EQ(statuses(cmds), QStringList({ "Decoding", "Applying effects", "Writing Tags", "Renaming" }));
    const QString wav = cmds[0].CommandLine.section('"', -2, -2);
    EXPECT_TRUE(kGuidWav.match(wav).hasMatch());
    const QString soxOut = cmds[1].PartialOutput;
    EXPECT_TRUE(soxOut.startsWith(out() + "/{"));
    // Guard is on by default, so -G comes first. Sox reads the temporary WAV and writes the
    // partial output, then deletes the WAV.
    EXPECT_EQ(cmds[1].CommandLine, " -G  \"" + wav + "\" -V6 --show-progress \"" + soxOut + "\" speed 1.5");
    EXPECT_EQ(cmds[1].DeleteAfter, wav + "|");
    // The tag stage then works on the file sox wrote.
    EXPECT_EQ(cmds[2].CommandLine.section('"', -2, -2), soxOut);
}

TEST_F(PipelineTest, EffectsStage)
{
    m_settings.SelectedEncoder = etLAME;
    m_settings.Effects.EnableBtn = true;
    // With guard off the sox line loses -G; the check at 736 relies on this.
    m_settings.Effects.GuardBtn = false;
    // Effects enabled but none set: no effects stage is planned.
    EXPECT_EQ(statuses(plan({ entry("a.mp3") })),
        QStringList({ "Decoding", "Encoding", "Writing Tags", "Renaming" }));

    m_settings.Effects.SpeedEdit = "150";
    auto cmds = plan({ entry("a.mp3") });
    ASSERT_EQ(cmds[1].StatusText, "Applying effects");
    const QString wav = cmds[0].CommandLine.section('"', -2, -2);
    // Because an encoder follows, sox writes to the job temp folder under a name carrying the
    // entry index, not to a brace-named file in out.
    const QString sox = temp() + "/sox_0.wav";
    EXPECT_EQ(cmds[1].CommandLine, " \"" + wav + "\" -V6 --show-progress \"" + sox + "\" speed 1.5");
    EXPECT_EQ(cmds[1].EncoderType, etSox);
    // The Sox reader takes the percentage straight from the line, so its argument is only "1" and
    // not a duration.
    EXPECT_EQ(cmds[1].ParserArgument, "1");
    // The encoder deletes both temporary files, the decode WAV and the sox output, in that order.
    EXPECT_EQ(cmds[2].DeleteAfter, wav + "|" + sox + "|");
    // CommandLineArguments splits on blanks outside quotes and drops the quotes and the leading
    // blank.
    EXPECT_EQ(CommandLineArguments(cmds[1].CommandLine),
        QStringList({ wav, "-V6", "--show-progress", sox, "speed", "1.5" }));

    m_settings.Effects = EffectsSettings {};
    m_settings.Effects.EnableBtn = true;
    m_settings.Effects.NormBtn = m_settings.Effects.VolumeBtn = m_settings.Effects.ThreadBtn = true;
    // A volume of 100 percent is passed as the factor -v 1.0. Guard is back to its default, so -G
    // appears, and the empty speed becomes speed 1.
    m_settings.Effects.VolumeEdit = "100";
    cmds = plan({ entry("a.mp3") });
    EXPECT_TRUE(cmds[1].CommandLine.startsWith(" --norm  -v 1.0 --multi-threaded  -G  \""));
    EXPECT_TRUE(cmds[1].CommandLine.endsWith(" speed 1"));
    // A comma counts as the decimal mark: 12,5 percent gives 0.125, and text that is not a number
    // gives 1.
    EXPECT_EQ(SpeedFactor("12,5"), "0.125");
    EXPECT_EQ(SpeedFactor("fast"), "1");
}

TEST_F(PipelineTest, LossyWavBeforeTheLosslessEncoders)
{
    // Quality list 3 shows up as -q H in the lossyWAV line.
    m_settings.Codec.LossyWAVQualityList = 3;
    for (TEncoderType codec : { etTAK, etTTA, etFLAC }) {
        SCOPED_TRACE(encoderTypeName(codec).toStdString());
        m_settings.SelectedEncoder = codec;
        const auto cmds = plan({ entry("a.wav") });
        ASSERT_GE(cmds.size(), 3);
        ASSERT_EQ(cmds[1].StatusText, "lossyWAV");
        const QString wav = cmds[0].CommandLine.section('"', -2, -2);
        // lossyWAV takes a quoted blank, the decode WAV and -q H, and writes into the job temp
        // folder with -o.
        EXPECT_EQ(cmds[1].CommandLine, "\" \" \"" + wav + "\"  -q H -o \"" + temp() + "\"");
        EXPECT_EQ(cmds[1].EncoderType, etLossyWAV);
        EXPECT_EQ(cmds[1].ProgramPath, m_backends.path(Backend::lossywav));
        // Its output replaces ".wav" (4 characters) with ".lossy.wav"; the encoder reads that file
        // and later deletes both WAVs.
        const QString lossy = wav.chopped(4) + ".lossy.wav";
        EXPECT_EQ(cmds[2].StatusText, "Encoding");
        EXPECT_TRUE(CommandLineArguments(cmds[2].CommandLine).contains(lossy));
        EXPECT_EQ(cmds[2].DeleteAfter, wav + "|" + lossy + "|");
    }
    // Not for a lossy target, nor hybrid WavPack.
    m_settings.SelectedEncoder = etOpus;
    EXPECT_NE(plan({ entry("a.wav") })[1].StatusText, "lossyWAV");
    m_settings.SelectedEncoder = etWavPack;
    // WavPack method list 1 is the hybrid mode, which gets no lossyWAV stage.
    m_settings.Codec.WavPackMethodList = 1;
    EXPECT_NE(plan({ entry("a.wav") })[1].StatusText, "lossyWAV");
}

TEST_F(PipelineTest, ReplayGainStageBySourceKind)
{
    m_settings.Program.ReplayGainBtn = true;
    struct Row {
        TEncoderType codec;
        const char* source;
        bool entryLossless;
        bool rgLtoL;
        // A null line means the row expects no ReplayGain command; otherwise %1 is replaced by the
        // command's partial output.
        const char* line; // nullptr: no ReplayGain command; %1 stands for OUT
        TEncoderType type;
    };
    // The rows pin which combinations plan a gain stage: FLAC skips it only for a lossless source
    // with "lossless to lossless" on, FLACCL always gets metaflac, WavPack only for a lossy source
    // with the switch off, and Opus and APE never get one here.
    const Row rows[] = {
        { etFLAC, "a.flac", true, true, nullptr, etMetaFlac },
        { etFLAC, "a.mp3", false, true, " --add-replay-gain \"%1\"", etMetaFlac },
        { etFLAC, "a.flac", true, false, " --add-replay-gain \"%1\"", etMetaFlac },
        { etFLACCL, "a.flac", true, true, " --add-replay-gain \"%1\"", etMetaFlac },
        { etWavPack, "a.mp3", false, true, nullptr, etWVGain },
        { etWavPack, "a.mp3", false, false, "  -a \"%1\"", etWVGain },
        { etWavPack, "a.flac", true, false, nullptr, etWVGain },
        { etLAME, "a.flac", true, true, " -r -t -p -k  -d 0 \"%1\"", etMP3Gain },
        { etFDKAAC, "a.flac", true, true, " -r -t -p -k  /d 0 \"%1\"", etAACGain },
        { etOgg, "a.flac", true, true, " -s  -a \"%1\"", etVorbisGain },
        { etMPC, "a.flac", true, true, " \"%1\"", etMPCGain },
        { etOpus, "a.flac", true, true, nullptr, etVorbisGain },
        { etAPE, "a.flac", true, true, nullptr, etVorbisGain },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(encoderTypeName(r.codec).toStdString() + " " + r.source);
        m_settings.SelectedEncoder = r.codec;
        m_settings.Program.RGLToLBtn = r.rgLtoL;
        TFileEntry e = entry(r.source);
        // Lossless-ness is read from the entry's tags here, not from the file name.
        e.Tags.LosslessSource = r.entryLossless;
        const auto cmds = plan({ e });
        const auto it = std::find_if(
            cmds.begin(), cmds.end(), [](const TBackendCommand& c) { return c.StatusText == "ReplayGain"; });
        if (!r.line) {
            EXPECT_EQ(it, cmds.end());
            continue;
        }
        ASSERT_NE(it, cmds.end());
        // The gain program runs on the brace-named partial output, before the rename.
        EXPECT_EQ(it->CommandLine, QString(r.line).arg(it->PartialOutput));
        EXPECT_EQ(it->EncoderType, r.type);
        // The gain stage is always second to last, right before the rename.
        EXPECT_EQ(it + 1, cmds.end() - 1); // right before the rename
    }
    // The mode switch and the gain of the settings.
    m_settings.SelectedEncoder = etLAME;
    // With auto-lower off, "/c" takes the place of "-k". A gain bar of 885 shows up as "-d -0.5".
    m_settings.Program.RGAutoLowerBtn = false;
    m_settings.Program.ReplayGainBar = 885;
    const auto cmds = plan({ entry("a.flac") });
    EXPECT_TRUE(cmds[cmds.size() - 2].CommandLine.startsWith(" -r -t -p /c  -d -0.5 \""));
    // An ALAC file in an MP4 container counts as lossless.
    EXPECT_TRUE(IsLosslessSource("/m/a.M4A", "ALAC"));
    EXPECT_FALSE(IsLosslessSource("/m/a.m4a", "AAC"));
    EXPECT_TRUE(IsLosslessSource("/m/a.Shn", ""));
}

TEST_F(PipelineTest, BuiltInScannerMeasuresBeforeTheRenameAndPlansOnePassPerAlbum)
{
    m_settings.Program.ReplayGainBtn = true;
    m_settings.Program.RGScanBtn = true;
    for (const TEncoderType codec : { etLAME, etOpus, etFFMpegAAC, etMPC, etWMA, etWAV, etAIFF }) {
        SCOPED_TRACE(encoderTypeName(codec).toStdString());
        m_settings.SelectedEncoder = codec;
        const auto cmds = plan({ entry("a.flac") });
        ASSERT_GE(cmds.size(), 2);
        // No codec gain program (mp3gain would change the audio); the measurement takes its place.
        for (const auto& c : cmds)
            EXPECT_NE(c.EncoderType, etMP3Gain);
        const TBackendCommand& m = cmds[cmds.size() - 2];
        // Codecs without a gain tag type get no measurement at all.
        if (GainTagType(codec).isEmpty()) {
            EXPECT_NE(m.StatusText, "ReplayGain");
            continue;
        }
        EXPECT_EQ(m.StatusText, "ReplayGain");
        EXPECT_EQ(m.EncoderType, etFFMpeg);
        // The measurement runs in-process through ffmpeg's ebur128 filter and writes its result to
        // 0gain.txt in the job temp folder.
        EXPECT_TRUE(m.InProcess);
        const QStringList args = CommandLineArguments(m.CommandLine);
        EXPECT_EQ(args.value(0), temp() + "/0gain.txt");
        EXPECT_TRUE(args.contains("ebur128=peak=true:framelog=info"));
        EXPECT_EQ(
            args.value(args.indexOf("-i") + 1), cmds.constLast().PartialOutput); // OUT, before the rename
    }
    m_settings.SelectedEncoder = etLAME;
    // With the built-in scan, lame with ReplayGain needs no extra program.
    EXPECT_TRUE(ExtraProgramsFor(m_settings).isEmpty());

    // Three files, two of one album: two passes, the album's listing both finals.
    QList<TFileEntry> entries { entry("a.flac"), entry("b.flac"), entry("c.flac") };
    // Entries 0 and 2 share an album; entry 1 has none.
    entries[0].Tags.Album = entries[2].Tags.Album = "Album";
    m_job = JobState();
    m_job.JobTempFolder = temp();
    // Planning every entry with index -1 records what the album pass needs in m_job. The album
    // planner then yields one pass per album and one for the lone file.
    planInto(entries, -1);
    CommandQueue pass;
    m_pipeline->AlbumGainPlanner()(pass, m_job);
    ASSERT_EQ(pass.size(), 2);
    EXPECT_EQ(pass[0].Caption, "Album ReplayGain: Album");
    EXPECT_TRUE(pass[0].InProcess);
    const AlbumGainList album = ParseAlbumList(testutil::readFile(temp() + "/albumgain0.txt"));
    EXPECT_TRUE(album.IsAlbum);
    ASSERT_EQ(album.Members.size(), 2);
    // A member is its entry index, its gain tag type and its final path: entry 2 becomes
    // out/c.mp3, tagged id3v2.
    EXPECT_EQ(album.Members[1], (AlbumGainMember { 2, "id3v2", out() + "/c.mp3" }));
    // The second list holds the file outside the album, so it is not an album.
    EXPECT_FALSE(ParseAlbumList(testutil::readFile(temp() + "/albumgain1.txt")).IsAlbum);
    // Off: no measurement, no pass.
    m_settings.Program.RGScanBtn = false;
    // m_job is not reset here; with the scan off, the album planner returns no pass.
    planInto(entries, -1);
    pass.clear();
    m_pipeline->AlbumGainPlanner()(pass, m_job);
    EXPECT_TRUE(pass.isEmpty());
}

TEST_F(PipelineTest, FlacclTagsByTaggerOrByAFlacPass)
{
    m_settings.SelectedEncoder = etFLACCL;
    auto cmds = plan({ entry("a.wav") });
    ASSERT_EQ(statuses(cmds), QStringList({ "Decoding", "Encoding", "Writing Tags", "Renaming" }));
    EXPECT_EQ(cmds[1].EncoderType, etFLACCL);
    EXPECT_FALSE(cmds[1].CommandLine.contains("--tag"));
    EXPECT_EQ(cmds[2].EncoderType, etMarlet);
    // The tag file tells the tagger the output type.
    EXPECT_TRUE(testutil::readFile(temp() + "/0tag.txt").contains("type=flac"));

    // Without its box: flac re-encodes the output onto itself with the tag switches, whether or
    // not tagger is there.
    m_settings.Codec.FLACCLUseMarletBtn = false;
    m_backends.setPath(Backend::tagger, "/opt/ondrel/tagger", false);
    // The old tag file is removed, so the check at 914 proves this plan did not write one.
    QFile::remove(temp() + "/0tag.txt");
    cmds = plan({ entry("a.wav") });
    // This stage's status is "Writing tags", with a lower-case t, unlike the tagger stage's
    // "Writing Tags"; the comparison is case-sensitive.
    ASSERT_EQ(statuses(cmds), QStringList({ "Decoding", "Encoding", "Writing tags", "Renaming" }));
    const QString encoded = cmds[1].PartialOutput;
    EXPECT_EQ(cmds[2].EncoderType, etFLAC);
    EXPECT_EQ(cmds[2].ProgramPath, m_backends.path(Backend::flac));
    EXPECT_TRUE(cmds[2].CommandLine.startsWith(" --tag=artist=\"\" --tag=title=\"Song\""));
    EXPECT_EQ(cmds[2].CommandLine,
        TagSwitches(etFLACCL, entry("a.wav").Tags, m_settings) + "  \"" + encoded + "\" -f -o \"" + encoded
            + "\"");
    // The re-encode deletes the same temporary files as the encode stage.
    EXPECT_EQ(cmds[2].DeleteAfter, cmds[1].DeleteAfter);
    EXPECT_FALSE(QFileInfo::exists(temp() + "/0tag.txt"));
}

TEST_F(PipelineTest, TagStageFollowsTheTaggerCondition)
{
    m_settings.SelectedEncoder = etFDKAAC;
    m_settings.Program.TagsBtn = false;
    // Tags off: no tag stage.
    EXPECT_EQ(statuses(plan({ entry("a.wav") })), QStringList({ "Decoding", "Encoding", "Renaming" }));
    m_settings.Program.TagsBtn = true;
    m_backends.setPath(Backend::tagger, "/opt/ondrel/tagger", false);
    // Tags on but the tagger missing: still no tag stage.
    EXPECT_EQ(statuses(plan({ entry("a.wav") })), QStringList({ "Decoding", "Encoding", "Renaming" }));
    m_backends.setPath(Backend::tagger, "/opt/ondrel/tagger", true);
    m_settings.SelectedEncoder = etOgg; // its own switches at first start
    EXPECT_EQ(statuses(plan({ entry("a.wav") })), QStringList({ "Decoding", "Encoding", "Renaming" }));
    // These targets also plan no tag stage here, even with the tagger present.
    for (TEncoderType codec : { etFFMpegAC3, etMPC, etAIFF, etDCA }) {
        m_settings.SelectedEncoder = codec;
        EXPECT_EQ(statuses(plan({ entry("a.wav") })), QStringList({ "Decoding", "Encoding", "Renaming" }));
    }
}

TEST_F(PipelineTest, MissingSourceIsLoggedAndPlanned)
{
    m_settings.SelectedEncoder = etLAME;
    TFileEntry e = entry("gone.flac");
    // The file is removed after entry() wrote it, so FactsReader reports the source as missing.
    QFile::remove(e.SourcePath);
    const auto cmds = plan({ e });
    // A missing source is logged but still planned, and every command gets an empty caption.
    EXPECT_TRUE(m_log.contains(e.SourcePath + " doesn't exist, ignored."));
    ASSERT_FALSE(cmds.isEmpty());
    for (const auto& c : cmds)
        EXPECT_EQ(c.Caption, "");
}

TEST_F(PipelineTest, CueCaptionAndCut)
{
    m_settings.SelectedEncoder = etFLAC;
    TFileEntry e = entry("disc.flac", 200000);
    e.Tags.EntryKind = "cue";
    e.Tags.TrackNo = "02";
    e.Tags.FileArtist = "Band";
    e.Tags.FileAlbum = "Record";
    e.Tags.FileTitle = "Song";
    e.StartMs = "100000";
    e.EndMs = "300000";
    const auto cmds = plan({ e });
    // A CUE track's caption is track number, artist, album and title joined by " - ".
    EXPECT_EQ(cmds[0].Caption, "02 - Band - Record - Song");
    // The cut starts at 100000 ms (00:01:40) and lasts 300000 - 100000 = 200000 ms (00:03:20),
    // even though EndMs is past the 200000 ms duration.
    EXPECT_TRUE(cmds[0].CommandLine.contains(" -ss 00:01:40 -t 00:03:20 \""));
}

TEST_F(PipelineTest, SameAsSourceNeverOverwritesTheSource)
{
    m_settings.SelectedEncoder = etFLAC;
    m_settings.SameAsSourceBtn = true;
    // Even with overwrite list 2 the source itself is not overwritten.
    m_settings.Program.OverWriteList = 2; // even "Overwrite it"
    TFileEntry e = entry("song.flac");
    // An empty file title makes the output name come from the source's base name, which collides
    // with the source.
    e.Tags.FileTitle = "";
    plan({ e });
    ASSERT_EQ(m_job.ExpectedOutputs.size(), 1);
    // The collision is resolved with an _1 suffix, and the log says so.
    EXPECT_EQ(m_job.ExpectedOutputs[0], music("song_1.flac"));
    EXPECT_TRUE(m_log.contains(music("song.flac") + " is the source file itself, so the output is written to "
        + music("song_1.flac") + " instead."));
}

TEST_F(PipelineTest, SkipItPlansNothingForAnExistingOutput)
{
    m_settings.SelectedEncoder = etLAME;
    // Overwrite list 1 skips an existing output: no commands and no expected output.
    m_settings.Program.OverWriteList = 1;
    testutil::writeFile(out() + "/a.mp3", "old");
    EXPECT_TRUE(plan({ entry("a.flac") }).isEmpty());
    EXPECT_TRUE(m_job.ExpectedOutputs.isEmpty());
    EXPECT_TRUE(m_log.contains(out() + "/a.mp3 already exists, so it is skipped."));
}

TEST_F(PipelineTest, TwoEntriesNeverShareAName)
{
    m_settings.SelectedEncoder = etLAME;
    m_job = JobState();
    m_job.JobTempFolder = temp();
    // Both entries are planned into one job, so the second song gets _1 even though out/song.mp3
    // does not yet exist on disk.
    planInto({ entry("song.flac"), entry("song.wav") }, -1);
    EXPECT_EQ(m_job.ExpectedOutputs, QStringList({ out() + "/song.mp3", out() + "/song_1.mp3" }));
}

TEST_F(PipelineTest, CopyModeExtractsTheStream)
{
    // Audio method 1 copies the stream instead of encoding it.
    m_settings.AudioMethodList = 1;
    struct Row {
        const char* codec;
        const char* ext;
        const char* middle; // between "-map 0:0" and the output
    };
    // The codec name picks the extension. flac adds -f flac, and wav re-encodes to pcm_s24le from
    // the 24-bit facts; the others copy with nothing added.
    const Row rows[] = { { "mp3", ".mp3", "  \"" }, { "flac", ".flac", " -f flac  \"" },
        { "wav", ".wav", " -acodec pcm_s24le \"" }, { "aac", ".m4a", "  \"" }, { "vorbis", ".ogg", "  \"" },
        { "opus", ".opus", "  \"" }, { "ac3", ".ac3", "  \"" }, { "truehd", ".thd", "  \"" },
        { "wavpack", ".wv", "  \"" } };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.codec);
        TFileEntry e = entry("a.src");
        e.AudioCodec = r.codec;
        m_facts[e.SourcePath] = SourceFacts { true, false, "24", 2, "44100", "" };
        const auto cmds = plan({ e });
        // Copy mode plans no tag stage, only extraction and rename.
        ASSERT_EQ(statuses(cmds), QStringList({ "Extracting", "Renaming" }));
        const QString encoded = cmds[0].PartialOutput;
        EXPECT_TRUE(encoded.endsWith(QString("}") + r.ext));
        EXPECT_EQ(cmds[0].CommandLine,
            " -y -i \"" + e.SourcePath + "\" -vn -acodec copy -map 0:0" + r.middle + encoded + "\"");
        EXPECT_EQ(m_job.ExpectedOutputs, QStringList { out() + "/a" + r.ext });
        EXPECT_EQ(m_job.TotalDurationSeconds, 166);
    }
    // A CUE track is cut even when its range is its whole duration.
    TFileEntry cue = entry("disc.flac", 60000);
    cue.Tags.EntryKind = "cue";
    cue.AudioCodec = "flac";
    // A CUE track is cut even across its whole range, unlike an ordinary entry (compare 688).
    EXPECT_TRUE(plan({ cue })[0].CommandLine.contains(" -ss 00:00:00 -t 00:01:00 \""));
    // Copy mode records no compression pair.
    EXPECT_TRUE(m_job.CompressionPairs.isEmpty());
}

TEST_F(PipelineTest, MergePiecesAndTheirList)
{
    // Audio method 2 merges all entries into one output.
    m_settings.AudioMethodList = 2;
    m_settings.SelectedEncoder = etFLAC;
    TFileEntry a = entry("one.flac", 60000);
    TFileEntry b = entry("it's two.mp3", 90000);
    TFileEntry c = entry("three.flac", 30000);
    TFileEntry video = entry("clip.mkv", 10000);
    TFileEntry gone = entry("gone.flac", 10000);
    // The missing file and the video are both left out of the merge: three pieces, and 60 + 90 +
    // 30 = 180 seconds.
    QFile::remove(gone.SourcePath);
    m_facts[a.SourcePath] = SourceFacts { true, false, "24", 2, "48000", "FLAC" };
    m_facts[b.SourcePath] = SourceFacts { true, false, "", 1, "44100", "MPEG Audio" };
    m_facts[c.SourcePath] = SourceFacts { true, false, "24", 2, "48000", "FLAC" };
    m_facts[video.SourcePath] = SourceFacts { true, true, "16", 2, "48000", "AAC" };
    m_job = JobState();
    m_job.JobTempFolder = temp();
    const auto cmds = planInto({ a, b, video, gone, c }, -1);
    ASSERT_EQ(statuses(cmds), QStringList({ "Decoding", "Decoding", "Decoding" }));
    EXPECT_EQ(m_pipeline->MergeDurationSeconds(), 180);
    EXPECT_EQ(m_job.TotalDurationSeconds, 180);
    // A merge records no per-entry outputs.
    EXPECT_TRUE(m_job.ExpectedOutputs.isEmpty());

    const QStringList list = m_pipeline->MergeList();
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString wav = cmds[i].CommandLine.section('"', -2, -2);
        EXPECT_TRUE(kGuidWav.match(wav).hasMatch());
        EXPECT_EQ(list[i], "file '" + wav + "'");
        // Pieces delete nothing, since the merge reads them later.
        EXPECT_TRUE(cmds[i].DeleteAfter.isEmpty());
    }
    EXPECT_EQ(cmds[1].Caption, "it's two.mp3");
    // The second piece is brought to the first one's format.
    EXPECT_TRUE(cmds[0].CommandLine.contains("-vn -acodec pcm_s24le -f wav   \""));
    // The mono piece with no known depth is brought to the first piece's 24 bits, 2 channels and
    // 48000 Hz. The third piece already matches and gets no extra switches.
    EXPECT_TRUE(cmds[1].CommandLine.contains(
        "-vn -acodec pcm_s24le -f wav   -ac 2 -af aresample=resampler=soxr -ar 48000 \""));
    EXPECT_TRUE(cmds[2].CommandLine.contains("-vn -acodec pcm_s24le -f wav   \""));
    // A single quote inside the path is written as '\'' (close, escaped quote, reopen) to keep the
    // quoted list line valid.
    EXPECT_EQ(MergeListLine("/t/it's.wav"), "file '/t/it'\\''s.wav'");
}

TEST_F(PipelineTest, MergeWavTargetDecodesToTemporaryFiles)
{
    m_settings.AudioMethodList = 2;
    m_settings.SelectedEncoder = etWAV;
    m_settings.Effects.EnableBtn = true;
    m_settings.Effects.SpeedEdit = "200";
    const auto cmds = plan({ entry("one.flac") });
    // A merged WAV target with effects stops after sox: no tag or rename stage.
    ASSERT_EQ(statuses(cmds), QStringList({ "Decoding", "Applying effects" }));
    EXPECT_TRUE(kGuidWav.match(cmds[0].CommandLine.section('"', -2, -2)).hasMatch());
    // The merge list names the sox output, not the decoded file.
    EXPECT_EQ(m_pipeline->MergeList(), QStringList { "file '" + temp() + "/sox_0.wav'" });
}

TEST_F(PipelineTest, DryRunCreatesNoOutputFolder)
{
    m_settings.SelectedEncoder = etLAME;
    // The folder structure is on, so a real run would create folders below out.
    m_settings.Program.FolderStructBtn = true; // full source tree below the output folder
    QDir(out()).removeRecursively();
    // The fixture's pipeline is released before a separate one is built by hand.
    m_pipeline.reset();
    m_job = JobState();
    m_job.JobTempFolder = temp();
    TPipeline p(m_settings, m_backends, { entry("a.flac") });
    p.DryRun = true;
    p.FactsReader = [](const TFileEntry&) { return SourceFacts { true, false, "16", 2, "44100", "" }; };
    CommandQueue slot;
    // BuildFileCommands is called directly instead of through Planner.
    p.BuildFileCommands(0, slot, 1, m_job);
    EXPECT_EQ(slot.size(), 4);
    EXPECT_FALSE(QFileInfo::exists(out()));
    // A dry run still writes the rename list into the job temp folder; only the output folder is
    // left uncreated.
    EXPECT_TRUE(QFileInfo::exists(temp() + "/rename0.txt"));
}

TEST(PipelinePieces, TrackPositionAndDownmix)
{
    TFileEntry e;
    // Track lines are separated by '|', and the first field of each is the track id.
    e.AudioTrackLines = "1, aac, 128, 2, 48000|2, ac3, 384, 6, 48000";
    e.AudioTrackId = "2";
    // TrackPosition is the index of the line whose id matches: id 2 is at 1. An id not listed
    // gives 0.
    EXPECT_EQ(TrackPosition(e), 1);
    e.AudioTrackId = "1";
    EXPECT_EQ(TrackPosition(e), 0);
    e.AudioTrackId = "7";
    EXPECT_EQ(TrackPosition(e), 0);

    CodecSettings c;
    // lame gets -ac 2 for more than two channels; 0 channels count as two, so no switch.
    EXPECT_EQ(ChannelSwitch(etLAME, c, 6), " -ac 2");
    EXPECT_EQ(ChannelSwitch(etLAME, c, 2), "");
    EXPECT_EQ(ChannelSwitch(etLAME, c, 0), ""); // unknown counts as two
    c.ChannelList = 1;
    EXPECT_EQ(ChannelSwitch(etLAME, c, 2), ""); // lame ignores the channel list
    // Opus follows the channel list: list 1 mixes six channels down to one.
    EXPECT_EQ(ChannelSwitch(etOpus, c, 6), " -ac 1");
    c.ChannelList = 0;
    EXPECT_EQ(ChannelSwitch(etFDKAAC, c, 6), "");
    c.FDKProfileList = 2;
    // FDK AAC downmixes only with profile list 2; Nero with profile list 3 and FHG with profile
    // list 3 also give -ac 2.
    EXPECT_EQ(ChannelSwitch(etFDKAAC, c, 6), " -ac 2");
    c.NeroProfileList = 3;
    EXPECT_EQ(ChannelSwitch(etNeroAAC, c, 8), " -ac 2");
    c.FHGProfileList = 3;
    EXPECT_EQ(ChannelSwitch(etFHGAAC, c, 3), " -ac 2");
}

TEST(PipelinePieces, ExtraProgramsOfAJob)
{
    ConversionSettings s;
    s.SelectedEncoder = etLAME;
    EXPECT_TRUE(ExtraProgramsFor(s).isEmpty());
    s.Program.ReplayGainBtn = true;
    // ReplayGain for lame needs mp3gain.
    EXPECT_EQ(ExtraProgramsFor(s), QList<Backend> { Backend::mp3gain });
    s.SelectedEncoder = etWavPack; // "lossless to lossless" on: wvgain never runs
    EXPECT_TRUE(ExtraProgramsFor(s).isEmpty());
    s.Program.RGLToLBtn = false;
    EXPECT_EQ(ExtraProgramsFor(s), QList<Backend> { Backend::wvgain });
    s.SelectedEncoder = etFLAC;
    s.Codec.LossyWAVQualityList = 2;
    s.Effects.EnableBtn = true;
    // Effects, lossyWAV and ReplayGain on FLAC add sox, lossywav and metaflac, in that order.
    EXPECT_EQ(ExtraProgramsFor(s), QList<Backend>({ Backend::sox, Backend::lossywav, Backend::metaflac }));
    s.SelectedEncoder = etFLACCL;
    s.Codec.FLACCLUseMarletBtn = false;
    // FLACCL without the tagger box adds flac for the tag pass, before metaflac.
    EXPECT_EQ(ExtraProgramsFor(s),
        QList<Backend>({ Backend::sox, Backend::lossywav, Backend::flac, Backend::metaflac }));
    s.AudioMethodList = 2; // merge: no ReplayGain, no tag pass
    EXPECT_EQ(ExtraProgramsFor(s), QList<Backend>({ Backend::sox, Backend::lossywav }));
    s.AudioMethodList = 1; // copy: nothing but ffmpeg
    EXPECT_TRUE(ExtraProgramsFor(s).isEmpty());
}

// What a job cannot start without, and what the window and the command line refuse it for.
TEST(PipelinePieces, RequiredProgramsOfAJob)
{
    ConversionSettings s;
    s.SelectedEncoder = etFDKAAC;
    s.Program.TagsBtn = false;
    // Without tags a job needs its encoder and the renamer.
    EXPECT_EQ(RequiredJobPrograms(s), QList<Backend>({ Backend::fdkaac, Backend::quillon }));
    s.Program.TagsBtn = true; // the tag-info route: the tag writer too
    EXPECT_EQ(RequiredJobPrograms(s), QList<Backend>({ Backend::fdkaac, Backend::quillon, Backend::tagger }));
    s.SelectedEncoder = etOgg; // tags through the encoder's own switches
    EXPECT_EQ(RequiredJobPrograms(s), QList<Backend>({ Backend::oggenc2, Backend::quillon }));
    s.AudioMethodList = 2; // merge: one output under its chosen name, no renamer
    EXPECT_EQ(RequiredJobPrograms(s), QList<Backend> { Backend::oggenc2 });
    s.AudioMethodList = 1; // copy: ffmpeg, then the renamer
    EXPECT_EQ(RequiredJobPrograms(s), QList<Backend>({ Backend::ffmpeg, Backend::quillon }));

    BackendPaths backends;
    for (const Backend b : { Backend::ffmpeg, Backend::quillon, Backend::lame })
        backends.setPath(b, "/opt/ondrel/" + BackendPaths::displayName(b), true);
    // In copy mode only ffmpeg and quillon are required, and both are set present.
    EXPECT_TRUE(MissingJobPrograms(s, backends).isEmpty());
    backends.setPath(Backend::quillon, "/opt/ondrel/quillon", false);
    s.AudioMethodList = 0;
    s.SelectedEncoder = etLAME;
    s.Program.TagsBtn = false;
    const QList<Backend> missing = MissingJobPrograms(s, backends);
    EXPECT_EQ(missing, QList<Backend> { Backend::quillon });
    // The message names the missing program by its display name.
    EXPECT_TRUE(MissingJobProgramsMessage(missing, backends).startsWith("Cannot find quillon."));

    // With the built-in scanner the codec's gain program is not needed, neither by a conversion
    // nor by a rip (which plans its own commands); without it a rip asks for what it runs.
    s.Program.ReplayGainBtn = true;
    s.Program.RGScanBtn = true;
    EXPECT_FALSE(RequiredJobPrograms(s).contains(Backend::mp3gain));
    JobRequest conversion;
    // A request without a Planner is a conversion; with the scan on, mp3gain is not among its
    // extras.
    EXPECT_FALSE(JobSettingsFor(conversion, s).extraPrograms.contains(Backend::mp3gain));
    JobRequest rip;
    rip.Planner = [](int, CommandQueue&, int, JobState&) {};
    // A request with its own Planner is a rip; with the scan on it needs no extra program.
    EXPECT_TRUE(JobSettingsFor(rip, s).extraPrograms.isEmpty());
    s.Program.RGScanBtn = false;
    EXPECT_EQ(JobSettingsFor(rip, s).extraPrograms, QList<Backend> { Backend::mp3gain });
    s.SelectedEncoder = etWavPack; // a rip runs no gain program for WavPack
    EXPECT_TRUE(JobSettingsFor(rip, s).extraPrograms.isEmpty());
    s.SelectedEncoder = etFLACCL;
    s.Codec.FLACCLUseMarletBtn = false;
    EXPECT_EQ(JobSettingsFor(rip, s).extraPrograms, QList<Backend>({ Backend::flac, Backend::metaflac }));
}

TEST(PipelinePieces, SourceFactsOfTheChosenTrack)
{
    // Needs the real ffmpeg and MediaInfo, and skips rather than fails without them.
    if (!testutil::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    if (!LoadMediaInfo())
        GTEST_SKIP() << "MediaInfo missing";
    QTemporaryDir dir;
    const QString movie = dir.filePath("movie.mkv");
    // Builds a one-second movie with a video stream and two audio tracks: stereo 16-bit, and
    // 6-channel 24-bit at 48000 Hz.
    const auto r = testutil::run("ffmpeg",
        { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:duration=1:rate=5", "-f", "lavfi",
            "-i", "sine=duration=1", "-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-map", "0:v",
            "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-c:a:0", "pcm_s16le", "-ac:a:0", "2", "-c:a:1",
            "pcm_s24le", "-ac:a:1", "6", movie });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    TFileEntry e;
    e.SourcePath = movie;
    e.AudioTrackLines = "1, wav, 0, 2, 44100|2, wav, 0, 6, 48000";
    e.AudioTrackId = "2";
    SourceFacts f = ReadSourceFacts(e);
    EXPECT_TRUE(f.Exists);
    EXPECT_TRUE(f.HasVideo);
    // Channels and sampling rate follow the chosen track, id 2.
    EXPECT_EQ(f.TrackChannels, 6);
    EXPECT_EQ(f.TrackSamplingRate, "48000");
    EXPECT_EQ(f.BitDepth, "16"); // always the first audio stream's depth
    e.AudioTrackId = "1";
    f = ReadSourceFacts(e);
    EXPECT_EQ(f.TrackChannels, 2);
    EXPECT_EQ(f.TrackSamplingRate, "44100");
    e.SourcePath = dir.filePath("none.flac");
    // A path with no file gives Exists false.
    EXPECT_FALSE(ReadSourceFacts(e).Exists);
}
