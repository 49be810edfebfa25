// The encoding command line of every target codec, exactly, under the first-start settings and
// under the settings that change its text.
#include "core/codeclist.h"
#include "core/commandline.h"
#include "core/encodercommands.h"

#include <gtest/gtest.h>

using enum TEncoderType;

namespace {

// The input path of every expectation; its quoted form appears literally in each expected line.
const QString kIn = "/t/in.wav";

// A default ConversionSettings serves as the first-start settings, and only the target codec is
// set.
ConversionSettings settingsFor(TEncoderType codec)
{
    ConversionSettings s;
    s.SelectedEncoder = codec;
    return s;
}

// Tags default to a single blank, the TAGS text the kMainSettings lines were written for.
QString line(TEncoderType codec, const ConversionSettings& s, const QString& out, const QString& tags = " ")
{
    return EncoderCommandLine(codec, s, EncoderCommandParts { kIn, out, tags });
}

// One expectation per target codec. expected is compared character for character, so each doubled
// or trailing blank in it must be reproduced; they come from options that are empty under these
// settings.
struct Row {
    TEncoderType codec;
    const char* out;
    const char* expected;
    const char* parserArgument; // "D" for the duration
};

// First-start settings, TAGS a single blank, no custom options.
const Row kMainSettings[] = {
    { etFDKAAC, "/o/x.m4a",
        "  -m 0 -b 128 -p 2 -G 0 --moov-before-mdat --ignorelength   \"/t/in.wav\" -o \"/o/x.m4a\"", "1" },
    { etFFMpegAAC, "/o/x.m4a", "  -y -i \"/t/in.wav\"  -b:a 128000  \"/o/x.m4a\"", "D" },
    { etFHGAAC, "/o/x.m4a", "  --cbr 128 --profile auto  \"/t/in.wav\" \"/o/x.m4a\"", "1" },
    { etNeroAAC, "/o/x.m4a", "  -q 0.5  -if \"/t/in.wav\" -of \"/o/x.m4a\"", "D" },
    { etQAAC, "/o/x.m4a", " --abr 128   --ignorelength --rate keep \"/t/in.wav\" -o \"/o/x.m4a\"", "1" },
    { etFFMpegAC3, "/o/x.ac3", " -y -i \"/t/in.wav\"  -q:a 240  -acodec ac3 \"/o/x.ac3\"", "D" },
    { etLAME, "/o/x.mp3", " -V 2  --nohist  -q 3   \"/t/in.wav\" -o \"/o/x.mp3\"", "1" },
    { etMPC, "/o/x.mpc", " --quality 5 --unicode    \"/t/in.wav\" \"/o/x.mpc\"", "1" },
    { etOgg, "/o/x.ogg", " -q 6    \"/t/in.wav\" -o \"/o/x.ogg\"", "1" },
    { etOpus, "/o/x.opus", " --vbr  --comp 8 --bitrate 128   \"/t/in.wav\" \"/o/x.opus\"", "D" },
    { etWMA, "/o/x.wma", " --bitrate 128 --codec std    \"/t/in.wav\" \"/o/x.wma\"", "1" },
    { etFFmpegALAC, "/o/x.m4a", " -y -i \"/t/in.wav\" -c:a alac -vn    \"/o/x.m4a\"", "D" },
    { etFLAC, "/o/x.flac", " -5    \"/t/in.wav\" -o \"/o/x.flac\"", "1" },
    { etFLACCL, "/o/x.flac", " -7 \"/t/in.wav\" -o \"/o/x.flac\" ", "D" },
    { etAPE, "/o/x.ape", "  \"/t/in.wav\" \"/o/x.ape\"  -c2000 ", "1" },
    { etTAK, "/o/x.tak", "\" \" -e -p4   \"/t/in.wav\" \"/o/x.tak\" ", "1" },
    { etTTA, "/o/x.tta", "  -e \"/t/in.wav\" -o \"/o/x.tta\"  ", "1" },
    { etWavPack, "/o/x.wv", "  -h  -x    \"/t/in.wav\" -o \"/o/x.wv\"", "1" },
    { etAIFF, "/o/x.aiff", " -y -i \"/t/in.wav\" -f aiff    \"/o/x.aiff\"", "D" },
    { etDCA, "/o/x.dts", " -i \"/t/in.wav\" -o \"/o/x.dts\" -b 1504 ", "D" },
};

} // namespace

TEST(EncoderCommands, EveryTargetUnderItsMainSettings)
{
    // Backend programs are resolved from the base folder /opt/ondrel with an empty second
    // argument, and ProgramPath is checked against the same lookup.
    BackendPaths backends = BackendPaths::resolve("/opt/ondrel", "");
    for (const Row& r : kMainSettings) {
        SCOPED_TRACE(encoderTypeName(r.codec).toStdString());
        const ConversionSettings s = settingsFor(r.codec);
        EXPECT_EQ(line(r.codec, s, r.out), QString::fromUtf8(r.expected));

        // BuildEncoderCommand must wrap the very same text. It copies the source path, index,
        // caption and DeleteAfter list from its arguments and uses the output path as
        // PartialOutput.
        const auto c = BuildEncoderCommand(r.codec, s, EncoderCommandParts { kIn, r.out, " " }, backends,
            EntryCommandFields { "/m/src.flac", "3", "src.flac", "166" }, "/t/a.wav|/t/b.wav|");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->CommandLine, QString::fromUtf8(r.expected));
        EXPECT_EQ(c->EncoderType, r.codec);
        EXPECT_EQ(c->StatusText, "Encoding");
        // For a D row the parser argument is the duration field, 166, and for the others it is 1;
        // for example, FLAC gets 1 and Opus gets 166.
        EXPECT_EQ(c->ParserArgument, QString(r.parserArgument) == "D" ? "166" : "1");
        EXPECT_EQ(c->SourcePath, "/m/src.flac");
        EXPECT_EQ(c->FileIndex, "3");
        EXPECT_EQ(c->Caption, "src.flac");
        EXPECT_EQ(c->DeleteAfter, "/t/a.wav|/t/b.wav|");
        EXPECT_EQ(c->PartialOutput, r.out);
        EXPECT_EQ(c->ProgramPath, backends.path(*BackendPaths::programForType(r.codec)));
        // The paths come out of the split as single arguments.
        const QStringList argv = CommandLineArguments(c->CommandLine);
        EXPECT_TRUE(argv.contains(kIn));
        EXPECT_TRUE(argv.contains(r.out));
    }
    // The WAV target has no encoder: the decoder writes its output.
    EXPECT_EQ(line(etWAV, settingsFor(etWAV), "/o/x.wav"), "");
    EXPECT_FALSE(BuildEncoderCommand(etWAV, settingsFor(etWAV), {}, backends, {}, {}));
}

TEST(EncoderCommands, EdgeCasesOfTheSwitches)
{
    {
        ConversionSettings s = settingsFor(etFDKAAC);
        // Profile list 2 turns the profile switch into -p 29. With method 1 and VBR bar 4, the
        // pair -m 0 -b 128 becomes -m 4.
        s.Codec.FDKProfileList = 2;
        EXPECT_EQ(EncoderOptions(etFDKAAC, s), " -m 0 -b 128 -p 29 -G 0 --moov-before-mdat --ignorelength  ");
        s.Codec.FDKMethodList = 1;
        s.Codec.FDKVBRBar = 4;
        EXPECT_EQ(EncoderSwitches(etFDKAAC, s), " -m 4 -p 29 -G 0 --moov-before-mdat --ignorelength ");
    }
    {
        ConversionSettings s = settingsFor(etNeroAAC);
        // The quality bar is written divided by 100 with trailing zeros dropped: 35 gives 0.35,
        // 100 gives 1 and 0 gives 0. Method 2 switches to a bitrate, with 128 written as 128000.
        s.Codec.NeroQualityBar = 35;
        EXPECT_EQ(EncoderSwitches(etNeroAAC, s), " -q 0.35");
        s.Codec.NeroQualityBar = 100;
        EXPECT_EQ(EncoderSwitches(etNeroAAC, s), " -q 1");
        s.Codec.NeroQualityBar = 0;
        EXPECT_EQ(EncoderSwitches(etNeroAAC, s), " -q 0");
        s.Codec.NeroMethodList = 2;
        s.Codec.NeroProfileList = 3;
        EXPECT_EQ(EncoderSwitches(etNeroAAC, s), " -cbr 128000 -hev2");
    }
    {
        ConversionSettings s = settingsFor(etLAME);
        // A comma in the VBR edit becomes a decimal point, so 2,5 gives 2.5. With encode list 0
        // the line switches to --cbr -b 128, and the tags text then stands where a blank stood.
        s.Codec.LameVBREdit = "2,5";
        EXPECT_EQ(line(etLAME, s, "/o/x.mp3"), " -V 2.5  --nohist  -q 3   \"/t/in.wav\" -o \"/o/x.mp3\"");
        s.Codec.LameEncodeList = 0;
        s.Codec.LameTagList = 2;
        s.Codec.LameChannelList = 2;
        EXPECT_EQ(line(etLAME, s, "/o/x.mp3", " --tt \"T\""),
            " --cbr -b 128 --tt \"T\" --nohist  -q 3 --id3v2-only  -m j    \"/t/in.wav\" -o \"/o/x.mp3\"");
    }
    {
        ConversionSettings s = settingsFor(etMPC);
        // The MPC bar counts hundredths, so 725 gives --quality 7.25.
        s.Codec.MPCQualityBar = 725;
        EXPECT_EQ(EncoderSwitches(etMPC, s), " --quality 7.25 --unicode ");
    }
    {
        ConversionSettings s = settingsFor(etOgg);
        // Ogg list 1 gives a bitrate with -m 112 -M 160, and the managed button replaces those
        // with --managed.
        s.Codec.OggencodeList = 1;
        EXPECT_EQ(EncoderSwitches(etOgg, s), " -b 128 -m 112 -M 160");
        s.Codec.OggManagedBitrateBtn = true;
        EXPECT_EQ(EncoderSwitches(etOgg, s), " -b 128 --managed ");
    }
    {
        ConversionSettings s = settingsFor(etWMA);
        s.Codec.WMAMethodList = 0;
        s.Codec.WMACodecList = 2;
        EXPECT_EQ(EncoderSwitches(etWMA, s), " --quality 75 --codec lsl ");
    }
    {
        ConversionSettings s = settingsFor(etTAK);
        // Preset 2 with level 1 becomes -p2e. The leading quoted blank yields no argument in the
        // split, as the list below shows.
        s.Codec.TAKPresetList = 2;
        s.Codec.TAKLevelList = 1;
        s.Codec.TAKMd5Btn = true;
        s.Codec.TAKVerifyBtn = true;
        EXPECT_EQ(EncoderSwitches(etTAK, s), "\" \" -e -p2e  -md5  -v ");
        EXPECT_EQ(CommandLineArguments(line(etTAK, s, "/o/x.tak")),
            QStringList({ "-e", "-p2e", "-md5", "-v", "/t/in.wav", "/o/x.tak" }));
    }
    {
        ConversionSettings s = settingsFor(etWavPack);
        s.Codec.WavPackMethodList = 1;
        EXPECT_EQ(EncoderSwitches(etWavPack, s), " -b256 -c  -h  -x ");
    }
    {
        // An empty bitrate edit is passed on as it is.
        ConversionSettings s = settingsFor(etFFMpegAAC);
        // The first-start line writes 128 as 128000, so an empty edit leaves just 000.
        s.Codec.FAACBitrateEdit = "";
        EXPECT_EQ(EncoderSwitches(etFFMpegAAC, s), " -b:a 000");
    }
}

TEST(EncoderCommands, OverwriteSwitchesOnlyWhereTheEncoderHasOne)
{
    for (const Row& r : kMainSettings) {
        ConversionSettings s = settingsFor(r.codec);
        // Only OverWriteList 2 is tried against 0. MPC, FLAC, TAK and WavPack gain their own
        // overwrite switch, and the line of each other codec stays unchanged.
        s.Program.OverWriteList = 2;
        const QString withOverwrite = line(r.codec, s, r.out);
        s.Program.OverWriteList = 0;
        const QString without = line(r.codec, s, r.out);
        SCOPED_TRACE(encoderTypeName(r.codec).toStdString());
        switch (r.codec) {
        case etMPC:
            EXPECT_EQ(withOverwrite, " --quality 5 --unicode  --overwrite    \"/t/in.wav\" \"/o/x.mpc\"");
            break;
        case etFLAC:
            EXPECT_EQ(withOverwrite, " -5 -f    \"/t/in.wav\" -o \"/o/x.flac\"");
            break;
        case etTAK:
            EXPECT_EQ(withOverwrite, "\" \" -e -p4 -overwrite   \"/t/in.wav\" \"/o/x.tak\" ");
            break;
        case etWavPack:
            EXPECT_EQ(withOverwrite, "  -h  -x  -y    \"/t/in.wav\" -o \"/o/x.wv\"");
            break;
        default:
            EXPECT_EQ(withOverwrite, without);
        }
    }
}

TEST(EncoderCommands, LossyWavEncoderOptions)
{
    ConversionSettings s;
    // LossyWAV quality 3 with the encoder-options button adds a block size of 512 to FLAC, TAK and
    // WavPack. With the button off, FLAC's switches are just -5, without the trailing blank.
    s.Codec.LossyWAVQualityList = 3;
    s.Codec.LossyWAVEncoderOptBtn = true;
    EXPECT_EQ(EncoderSwitches(etFLAC, s), " -5 -b 512 --keep-foreign-metadata ");
    EXPECT_EQ(EncoderSwitches(etTAK, s), "\" \" -e -p4 -fsl512 ");
    EXPECT_EQ(EncoderSwitches(etWavPack, s), "  -h  -x  --blocksize=512 --merge-blocks ");
    s.Codec.WavPackMethodList = 1; // hybrid: the switch stays although lossyWAV does not run
    EXPECT_EQ(EncoderSwitches(etWavPack, s), " -b256 -c  -h  -x  --blocksize=512 --merge-blocks ");
    s.Codec.LossyWAVEncoderOptBtn = false;
    EXPECT_EQ(EncoderSwitches(etFLAC, s), " -5");
}

TEST(EncoderCommands, CustomOptionsFollowOneBlank)
{
    // One text per codec list item: the item index, not the encoder's ordinal.
    ConversionSettings s;
    // Item numbers come from codecListItems, so FLAC's text is --x13 and LAME's is --x6. Where the
    // text lands differs per codec: among the switches for FLAC and LAME, before the output for
    // ALAC and AIFF, and at the very end for DCA, FLACCL, TTA and APE.
    for (const CodecListItem& item : codecListItems())
        s.Custom.Items[std::size_t(item.Item)] = QString("--x%1").arg(item.Item);

    EXPECT_EQ(line(etFLAC, s, "/o/x.flac"), " -5 --x13   \"/t/in.wav\" -o \"/o/x.flac\"");
    EXPECT_EQ(line(etFFmpegALAC, s, "/o/x.m4a"), " -y -i \"/t/in.wav\" -c:a alac -vn   --x12 \"/o/x.m4a\"");
    EXPECT_EQ(line(etAIFF, s, "/o/x.aiff"), " -y -i \"/t/in.wav\" -f aiff   --x19 \"/o/x.aiff\"");
    EXPECT_EQ(line(etDCA, s, "/o/x.dts"), " -i \"/t/in.wav\" -o \"/o/x.dts\" -b 1504 --x11");
    EXPECT_EQ(line(etFLACCL, s, "/o/x.flac"), " -7 \"/t/in.wav\" -o \"/o/x.flac\" --x14");
    EXPECT_EQ(line(etTTA, s, "/o/x.tta"), "  -e \"/t/in.wav\" -o \"/o/x.tta\"  --x17");
    EXPECT_EQ(line(etLAME, s, "/o/x.mp3"), " -V 2  --nohist  -q 3 --x6  \"/t/in.wav\" -o \"/o/x.mp3\"");
    EXPECT_EQ(line(etAPE, s, "/o/x.ape"), "  \"/t/in.wav\" \"/o/x.ape\"  -c2000 --x15");
    // Free text stays free: several switches become several arguments.
    s.Custom.Items[13] = "-8 --no-padding";
    EXPECT_EQ(CommandLineArguments(line(etFLAC, s, "/o/x.flac")),
        QStringList({ "-5", "-8", "--no-padding", "/t/in.wav", "-o", "/o/x.flac" }));
}

TEST(EncoderCommands, AnyFileNameArrivesAsOneArgument)
{
    // Names with quotes, a dollar, backticks, shell separators, a trailing backslash, a newline, a
    // leading dash and a tab.
    const QStringList names = { "/t/a \"quoted\" name.wav", "/t/$HOME `x` ;|&.wav", "/t/back\\slash\\",
        "/t/line\nbreak.wav", "/t/-leading dash.wav", "/t/tab\there.wav" };
    for (const Row& r : kMainSettings) {
        const ConversionSettings s = settingsFor(r.codec);
        for (const QString& in : names) {
            // Each output path is the input with .out appended, so both carry the same awkward
            // characters, and for each codec row both must come back from the split intact.
            const QString out = in + ".out";
            const QStringList argv
                = CommandLineArguments(EncoderCommandLine(r.codec, s, EncoderCommandParts { in, out, " " }));
            EXPECT_TRUE(argv.contains(in))
                << encoderTypeName(r.codec).toStdString() << " " << in.toStdString();
            EXPECT_TRUE(argv.contains(out)) << encoderTypeName(r.codec).toStdString();
        }
    }
}
