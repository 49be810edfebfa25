// The merge slot's commands: the output's name, the concat command, the encoder and the tag
// command, exactly.
#include "core/commandline.h"
#include "core/mergecommands.h"
#include "core/taginfofile.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using enum TEncoderType;

namespace {

class MergeCommandsTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder with a "job" work folder inside it, because the
    // expected command lines embed m_temp and BuildMergeCommands writes the tag file there (read
    // back in the tag test).
    void SetUp() override
    {
        m_backends = BackendPaths::resolve("/opt/ondrel", "");
        m_backends.setPath(Backend::tagger, "/opt/ondrel/tagger", true);
        m_temp = m_dir.filePath("job");
        QDir().mkpath(m_temp);
    }

    // PlanMergeOutput must run before BuildMergeCommands, since the build fills in the commands of
    // the plan that names the final path. The 180 comes back as the ParserArgument of the concat
    // and of the encoders that run through ffmpeg.
    MergePlan plan(TEncoderType codec, const QString& chosen, const MergeTags& tags = {})
    {
        m_settings.SelectedEncoder = codec;
        MergePlan p = PlanMergeOutput(chosen, m_settings);
        BuildMergeCommands(p, chosen, m_settings, tags, m_backends, m_temp, 180);
        return p;
    }

    QTemporaryDir m_dir;
    QString m_temp;
    BackendPaths m_backends;
    // m_settings is a member, so a value set in one plan() call stays for the next call in the
    // same test; ExistingOutputRuleAndTheTagCommand resets OverWriteList for that reason.
    ConversionSettings m_settings;
};

TEST_F(MergeCommandsTest, ConcatThenEncoderIntoTheChosenNameWithTheCodecsExtension)
{
    // The chosen name's extension is replaced by the codec's: album.mp3 with Opus becomes
    // album.opus.
    const QString chosen = m_dir.filePath("album.mp3");
    const MergePlan p = plan(etOpus, chosen);
    const QString final = m_dir.filePath("album.opus");
    EXPECT_EQ(p.FinalPath, final);
    ASSERT_EQ(p.Commands.size(), 2);

    const TBackendCommand& concat = p.Commands[0];
    EXPECT_EQ(concat.CommandLine,
        " -y -f concat -safe 0 -i \"" + m_temp + "/mergelist.txt\" -threads 0 -c copy -loglevel panic \""
            + m_temp + "/merge.wav\"");
    EXPECT_EQ(concat.ProgramPath, m_backends.path(Backend::ffmpeg));
    EXPECT_EQ(concat.ParserArgument, "180");
    EXPECT_EQ(concat.StatusText, "Merging to wav, this may take a while please wait");
    EXPECT_EQ(concat.Caption, "Merging to wav");
    EXPECT_EQ(concat.FileIndex, "-1");
    // The concat reports the chosen name as its source, not the final one.
    EXPECT_EQ(concat.SourcePath, chosen);

    const TBackendCommand& encode = p.Commands[1];
    EXPECT_EQ(encode.CommandLine.toStdString(),
        (" --vbr  --comp 8 --bitrate 128  \"" + m_temp + "/merge.wav\" \"" + final + "\"").toStdString());
    EXPECT_EQ(encode.EncoderType, etOpus);
    EXPECT_EQ(encode.ParserArgument, "180");
    EXPECT_EQ(encode.StatusText, "Encoding");
    EXPECT_EQ(encode.Caption, "Merging");
    // The encoder writes straight to the final path, so that path is also its partial output.
    EXPECT_EQ(encode.PartialOutput, final);
}

// The encoders that run through ffmpeg (ALAC, AIFF) get ParserArgument "180" like the concat,
// while LAME, FLAC and fdkaac get "1".
TEST_F(MergeCommandsTest, EncoderLinesOfTheMergeSlot)
{
    // The chosen name has no extension, so the FINAL value is p.FinalPath, with whatever extension
    // each codec adds.
    const QString chosen = m_dir.filePath("m");
    const QString mw = m_temp + "/merge.wav";
    const struct {
        TEncoderType codec;
        QString expected; // with MW and FINAL in place of the paths
        const char* parserArgument;
    } cases[] = {
        { etLAME, " -V 2 --nohist  -q 3   \"MW\" -o \"FINAL\"", "1" },
        { etFLAC, " -5   \"MW\" -o \"FINAL\"", "1" },
        { etFFmpegALAC, " -y -i \"MW\" -c:a alac -vn   \"FINAL\"", "180" },
        { etAIFF, " -y -i \"MW\" -f aiff   \"FINAL\"", "180" },
        // The merged WAV has a true length: fdkaac does not ignore it.
        { etFDKAAC, " -m 0 -b 128 -p 2 -G 0 --moov-before-mdat   \"MW\" -o \"FINAL\"", "1" },
    };
    for (const auto& c : cases) {
        const MergePlan p = plan(c.codec, chosen);
        ASSERT_EQ(p.Commands.size(), 2) << encoderTypeName(c.codec).toStdString();
        QString expected = c.expected;
        expected.replace("MW", mw).replace("FINAL", p.FinalPath);
        EXPECT_EQ(p.Commands[1].CommandLine.toStdString(), expected.toStdString());
        EXPECT_EQ(p.Commands[1].ParserArgument, c.parserArgument) << encoderTypeName(c.codec).toStdString();
    }
}

// With a WAV target the concat's copy is already the output, so it is the only command. The chosen
// .flac is renamed to .wav, and the concat writes to the final path instead of merge.wav.
TEST_F(MergeCommandsTest, TheWavTargetIsWrittenByTheConcatItself)
{
    const MergePlan p = plan(etWAV, m_dir.filePath("joined.flac"));
    EXPECT_EQ(p.FinalPath, m_dir.filePath("joined.wav"));
    ASSERT_EQ(p.Commands.size(), 1);
    EXPECT_TRUE(p.Commands[0].CommandLine.endsWith("-c copy -loglevel panic \"" + p.FinalPath + "\""));
    EXPECT_EQ(p.Commands[0].PartialOutput, p.FinalPath);
}

TEST_F(MergeCommandsTest, ExistingOutputRuleAndTheTagCommand)
{
    // name.flac exists, so with FLAC the planned output collides with it.
    ASSERT_TRUE(testutil::writeFile(m_dir.filePath("name.flac"), "x"));
    // Add index.
    EXPECT_EQ(plan(etFLAC, m_dir.filePath("name.flac")).FinalPath, m_dir.filePath("name_1.flac"));
    // Skip it: nothing at all.
    m_settings.Program.OverWriteList = 1;
    // The chosen name is name.wav, but FLAC turns it into name.flac, which exists. In skip mode
    // the log names the path after the extension change.
    const MergePlan skipped = plan(etFLAC, m_dir.filePath("name.wav"));
    EXPECT_TRUE(skipped.Skip);
    EXPECT_TRUE(skipped.Commands.isEmpty());
    EXPECT_EQ(
        skipped.LogLines, QStringList { m_dir.filePath("name.flac") + " already exists, so it is skipped." });
    // Back to the indexing rule, so the later plans are not skipped.
    m_settings.Program.OverWriteList = 0;

    // The tag command only when the merge tag window asks for it (and tags are on).
    MergeTags tags;
    tags.TitleEdit = "Joined";
    tags.ArtistEdit = "Someone";
    // No tags are passed here, so there is no third command.
    EXPECT_EQ(plan(etFLAC, m_dir.filePath("t")).Commands.size(), 2);
    tags.UseValuesBtn = true;
    const MergePlan tagged = plan(etFLAC, m_dir.filePath("t"), tags);
    // The tag command comes after the encoder, because it works on the file the encoder has
    // written.
    ASSERT_EQ(tagged.Commands.size(), 3);
    const TBackendCommand& tag = tagged.Commands[2];
    // The tag command line is a quoted blank, the tag file in the job folder, then the final path.
    EXPECT_EQ(tag.CommandLine, "\" \" \"" + m_temp + "/mergetag.txt\" \"" + tagged.FinalPath + "\"");
    EXPECT_EQ(tag.EncoderType, etMarlet);
    EXPECT_EQ(tag.StatusText, "Writing Tags");
    // The tag file is read right after planning, so BuildMergeCommands writes it while it plans,
    // before any command runs.
    const QString info = QString::fromUtf8(testutil::readFile(m_temp + "/mergetag.txt"));
    EXPECT_TRUE(info.contains("Joined")) << info.toStdString();
    EXPECT_TRUE(info.contains("Someone"));
    // With TagsBtn off there is no tag command, even though UseValuesBtn is still set.
    m_settings.Program.TagsBtn = false;
    EXPECT_EQ(plan(etFLAC, m_dir.filePath("t"), tags).Commands.size(), 2);
}

// MergeListText passes each entry through unchanged, including the already escaped quote. It ends
// every line with CRLF, the last one too.
TEST(MergeList, QuotesNamesTheConcatReadersWay)
{
    EXPECT_EQ(MergeListText({ "file '/t/a.wav'", "file '/t/it'\\''s.wav'" }),
        QByteArray("file '/t/a.wav'\r\nfile '/t/it'\\''s.wav'\r\n"));
}

} // namespace
