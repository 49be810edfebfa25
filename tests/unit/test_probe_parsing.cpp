/*
 * Checks how probe output becomes values. Raw bytes are split into lines, the ini form is grouped
 * into sections, and only sections named streams.stream.<number> feed the audio stream indexes and
 * the duration, so tag and format sections cannot change them. ReplayGain values come from a line
 * scan of the JSON form, the image type from the first output line, and codec names from MediaInfo
 * format and profile strings. The last test pins the exact command texts and argument lists that
 * the extractor classes build for a file path, including paths with quotes, shell characters and
 * newlines.
 */
#include "core/commandline.h"
#include "core/mediainfocodec.h"
#include "core/probeparsers.h"
#include "engine/audiodurationextractor.h"
#include "engine/corvid.h"
#include "engine/ffprobeinformer.h"
#include "engine/fileinfo.h"
#include "engine/imagetypeextractor.h"
#include "engine/rginfoextractor.h"

#include <gtest/gtest.h>

namespace {

// Routes test text through SplitProbeOutput, so each parser sees lines just as real output would
// give them.
QStringList lines(const char* text) { return SplitProbeOutput(QByteArray(text)); }

// ffprobe 5.1 on a Matroska file with one video and two audio streams (-print_format ini
// -show_streams -show_format -pretty), cut to the keys that matter, banner included.
const char* kVideoWithTwoAudio
    = R"(ffprobe version 5.1.9-0+deb12u1 Copyright (c) 2007-2026 the FFmpeg developers
Input #0, matroska,webm, from 'video.mkv':
  Stream #0:1: Audio: aac (LC), 44100 Hz, mono, fltp (default)
# ffprobe output

[streams.stream.0]
index=0
codec_name=mpeg4
codec_type=video
codec_tag_string=[0][0][0][0]
time_base=1/1000
duration_ts=N/A

[streams.stream.0.disposition]
default=0

[streams.stream.0.tags]
ENCODER=Lavc59.37.100 mpeg4
DURATION=00\:00\:02.023000000

[streams.stream.1]
index=1
codec_name=aac
codec_type=audio
time_base=1/1000
duration_ts=N/A

[streams.stream.1.tags]
ENCODER=Lavc59.37.100 aac

[streams.stream.2]
index=2
codec_name=ac3
codec_type=audio
time_base=1/1000
duration_ts=N/A

[format]
filename=video.mkv
nb_streams=3

[format.tags]
ENCODER=Lavf59.27.100
)";

TEST(ProbeParsing, AudioStreamIndexesInStreamOrder)
{
    // Streams 1 and 2 are audio and come out in stream order. The banner before the first section,
    // including its Audio line, is ignored.
    EXPECT_EQ(ParseAudioStreamIndexes(lines(kVideoWithTwoAudio)), QStringList({ "1", "2" }));
    EXPECT_TRUE(ParseAudioStreamIndexes({}).isEmpty());
    // A stream section without "index" counts as 0; letter case of keys does not matter.
    EXPECT_EQ(ParseAudioStreamIndexes(lines("[streams.stream.0]\nCODEC_TYPE=audio\n")), QStringList({ "0" }));
    // "Audio" is not "audio".
    EXPECT_TRUE(ParseAudioStreamIndexes(lines("[streams.stream.0]\ncodec_type=Audio\nindex=0\n")).isEmpty());
}

// The only real stream section here is a video stream with no time base and no duration. Any audio
// index or duration found would have to come from a look-alike section: tags, disposition, format,
// a non-number suffix or another letter case.
TEST(ProbeParsing, OnlyStreamSectionsCount)
{
    // Tags named like stream keys, in the tag, disposition and format sections, forge nothing.
    const char* forged = R"([streams.stream.0]
index=0
codec_type=video
[streams.stream.0.tags]
codec_type=audio
index=7
duration_ts=999
time_base=1/1
[streams.stream.0.disposition]
codec_type=audio
[format]
codec_type=audio
index=8
[format.tags]
codec_type=audio
index=9
[streams.stream.x]
codec_type=audio
index=10
[Streams.Stream.3]
codec_type=audio
index=11
)";
    EXPECT_TRUE(ParseAudioStreamIndexes(lines(forged)).isEmpty());
    EXPECT_EQ(ParseDurationMs(lines(forged)), 0.0);
    // A stream section name is streams.stream. followed by digits only, so an empty suffix, a
    // longer name or a minus sign fails.
    EXPECT_TRUE(IsProbeStreamSection("streams.stream.12"));
    for (const char* name : { "streams.stream.", "streams.stream.1.tags", "streams.stream.-1", "format", "" })
        EXPECT_FALSE(IsProbeStreamSection(name)) << name;
}

TEST(ProbeParsing, IniReader)
{
    // Lines before the first section are dropped and names and values are trimmed. Lines starting
    // with ; or lacking a key or an equals sign are skipped, and a value keeps any further = after
    // the first one.
    const auto sections = ReadProbeIni(lines("key=before any section\n"
                                             "  [a]  \n"
                                             "x = 1 \n"
                                             "X=2\n"
                                             "; comment=3\n"
                                             "no equals sign\n"
                                             "=no key\n"
                                             "[b]\n"
                                             "y=a=b\n"
                                             "[A]\n"
                                             "z=4\n"));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].Name, "a");
    EXPECT_EQ(sections[0].value("x"), "1"); // the first key of a name wins
    EXPECT_EQ(sections[0].value("Z"), "4"); // a repeated section joins the first one
    EXPECT_EQ(sections[0].value("comment", "none"), "none");
    EXPECT_EQ(sections[1].value("y"), "a=b");
}

TEST(ProbeParsing, Duration)
{
    struct Case {
        const char* text;
        double expected;
    };
    // For a time base 1/N the duration in ms is duration_ts * 1000 / N, taken from the first
    // stream with a usable pair. So 16000 at 1/8000 gives 2000, 72000 at 1/48000 gives 1500, and 1
    // at 1/3 gives 333.33...
    const Case cases[] = {
        { "[streams.stream.0]\ntime_base=1/8000\nduration_ts=16000\n", 2000 },
        // The first stream says N/A, the second decides.
        { "[streams.stream.0]\ntime_base=1/1000\nduration_ts=N/A\n"
          "[streams.stream.1]\ntime_base=1/44100\nduration_ts=88200\n",
            2000 },
        // A time base of another form than 1/N is skipped.
        { "[streams.stream.0]\ntime_base=1001/30000\nduration_ts=60\n"
          "[streams.stream.1]\ntime_base=1/1000\nduration_ts=5000\n",
            5000 },
        { "[streams.stream.0]\ntime_base=11/44100\nduration_ts=60\n", 0 },
        // 1/0 decides with 0: the scan stops there.
        { "[streams.stream.0]\ntime_base=1/0\nduration_ts=500\n"
          "[streams.stream.1]\ntime_base=1/1000\nduration_ts=5000\n",
            0 },
        // Too large for 64 bits, negative, fractional or missing: skipped.
        { "[streams.stream.0]\ntime_base=1/1000\nduration_ts=99999999999999999999\n"
          "[streams.stream.1]\ntime_base=1/1000\nduration_ts=-5\n"
          "[streams.stream.2]\ntime_base=1/1000\nduration_ts=5.5\n"
          "[streams.stream.3]\nduration_ts=5\n"
          "[streams.stream.4]\ntime_base=1/48000\nduration_ts=72000\n",
            1500 },
        { "[streams.stream.0]\ntime_base=1/3\nduration_ts=1\n", 1000.0 / 3.0 },
        { "", 0 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseDurationMs(lines(c.text)), c.expected) << c.text;
    // Every stream here has duration_ts N/A, and the DURATION tag sits in a tags section, so the
    // result is 0.
    EXPECT_EQ(ParseDurationMs(lines(kVideoWithTwoAudio)), 0.0);
}

TEST(ProbeParsing, ReplayGain)
{
    // ffprobe 5.1 JSON of a FLAC file tagged by metaflac: the stream and then the format print tags.
    const char* json = R"({
    "streams": [
        {
            "index": 0,
            "tags": {
                "REPLAYGAIN_TRACK_GAIN": "+1.00 dB",
                "replaygain_album_gain": "+9.00 dB"
            }
        }
    ],
    "format": {
        "tags": {
            "REPLAYGAIN_REFERENCE_LOUDNESS": "89.0 dB",
            "REPLAYGAIN_TRACK_GAIN": "-7.25 dB",
            "REPLAYGAIN_TRACK_PEAK": "0.977417",
            "REPLAYGAIN_ALBUM_GAIN": "-6.48 dB",
            "REPLAYGAIN_ALBUM_PEAK": "0.99996948"
        }
    }
})";
    // ParseRGInfo scans lines for the quoted upper-case tag names and drops the dB unit. Each
    // match overwrites the last, so the format's -7.25 replaces the stream's +1.00, and the
    // stream's lower-case album gain of +9.00 is never read.
    const TRGInfo rg = ParseRGInfo(lines(json));
    EXPECT_EQ(rg.TrackGain, "-7.25"); // the later line wins
    EXPECT_EQ(rg.TrackPeak, "0.977417");
    EXPECT_EQ(rg.AlbumGain, "-6.48"); // the lower-case tag is not read
    EXPECT_EQ(rg.AlbumPeak, "0.99996948");

    // A single line is enough. Lower-case names, and names that only start with a tag name, leave
    // every field empty.
    EXPECT_EQ(ParseRGInfo({ "\"REPLAYGAIN_TRACK_GAIN\": \"-7.25 dB\"," }).TrackGain, "-7.25");
    EXPECT_EQ(ParseRGInfo({ "\"replaygain_track_gain\": \"-7.25 dB\"," }), TRGInfo {});
    EXPECT_EQ(ParseRGInfo({ "\"REPLAYGAIN_TRACK_GAINX\": \"1\"" }), TRGInfo {});
    EXPECT_EQ(ParseRGInfo({}), TRGInfo {});
}

TEST(ProbeParsing, ImageType)
{
    // An empty list gives fff. Otherwise the first line is returned as it is, even when empty,
    // which is why the text of one newline and the empty text differ.
    EXPECT_EQ(ParseImageType({}), "fff");
    EXPECT_EQ(ParseImageType({ "jpg", "x" }), "jpg");
    EXPECT_EQ(ParseImageType({ "" }), "");
    EXPECT_EQ(ParseImageType(lines("\n")), "");
    EXPECT_EQ(ParseImageType(lines("")), "fff");
}

TEST(ProbeParsing, OutputLines)
{
    // Lines are split at \n, and a \r is dropped only right before it. A final newline adds no
    // empty line, and an empty input gives no lines.
    EXPECT_EQ(lines("a\r\nb\n\nc"), QStringList({ "a", "b", "", "c" }));
    EXPECT_EQ(lines("a\rb\n"), QStringList({ "a\rb" }));
    EXPECT_EQ(lines("\n"), QStringList({ "" }));
    EXPECT_TRUE(lines("").isEmpty());
    // UTF-8 when valid, else Windows-1252.
    EXPECT_EQ(lines("caf\xC3\xA9\ncaf\xE9 \x80\n"),
        QStringList({ QString::fromUtf8("café"), QString::fromUtf8("café €") }));
}

TEST(ProbeParsing, CodecFromMediaInfoFormat)
{
    struct Case {
        const char* format;
        const char* profile;
        const char* codec;
    };
    // MPEG Audio takes its layer from the profile and otherwise falls back to the lower-cased
    // format. AAC and AC-3 variants fold together, MLP FBA becomes truehd, PCM becomes wav and
    // WavPack ignores its profile. An empty format gives an empty name whatever the profile.
    const Case cases[] = {
        { "MPEG Audio", "Layer 3", "mp3" },
        { "MPEG Audio", "Layer 2", "mp2" },
        { "MPEG Audio", "Layer 1", "mp1" },
        { "MPEG Audio", "", "mpeg audio" },
        { "AAC", "", "aac" },
        { "AAC LC", "", "aac" },
        { "AC-3", "", "ac3" },
        { "E-AC-3", "", "ac3" },
        { "MLP FBA", "", "truehd" },
        { "MLP", "", "mlp" },
        { "DTS", "", "dts" },
        { "FLAC", "", "flac" },
        { "PCM", "", "wav" },
        { "Vorbis", "", "vorbis" },
        { "Opus", "", "opus" },
        { "WavPack", "4.16", "wavpack" },
        { "Monkey's Audio", "", "monkey's audio" },
        { "AMR", "Narrow band", "amr" },
        { "ALAC", "", "alac" },
        { "WMA", "", "wma" },
        { "", "Layer 3", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodecFromMediaInfo(c.format, c.profile), c.codec) << c.format;
}

TEST(ProbeCommandLines, ExactTextsAndArguments)
{
    const QString file = "/music/a b/song.mkv";
    // CommandLineFor builds one text with the path in double quotes, while Arguments gives a list
    // in which the path is its own unquoted element. The FFProbe informer shares the JSON command
    // of the ReplayGain extractor.
    EXPECT_EQ(TFileInfo::CommandLineFor(file),
        "  -print_format ini -show_streams -show_format -pretty -i \"/music/a b/song.mkv\"");
    EXPECT_EQ(TAudioDurationExtractor::CommandLineFor(file),
        "  -print_format ini -show_streams -pretty -i \"/music/a b/song.mkv\"");
    EXPECT_EQ(TRGInfoExtractor::CommandLineFor(file),
        "  -print_format json -show_streams -show_format -pretty -i \"/music/a b/song.mkv\"");
    EXPECT_EQ(TFFProbeInformer::CommandLineFor(file), TRGInfoExtractor::CommandLineFor(file));
    EXPECT_EQ(TImageTypeExtractor::CommandLineFor(file), " \" \" \" \" \"/music/a b/song.mkv\"");
    EXPECT_EQ(TCorvid::CommandLineFor(file, "/tmp/x/3"), " \" \" \" \" \"/music/a b/song.mkv\" \"/tmp/x/3\"");

    TFileInfo info(file, "/tmp", "/usr/bin/ffprobe");
    EXPECT_EQ(info.Arguments(),
        QStringList({ "-print_format", "ini", "-show_streams", "-show_format", "-pretty", "-i", file }));
    TImageTypeExtractor kind(file, "/bin/corvid");
    EXPECT_EQ(kind.Arguments(), QStringList({ " ", file }));
    TCorvid corvid(file, "/bin/corvid", "/tmp/x/3");
    EXPECT_EQ(corvid.Arguments(), QStringList({ " ", file, "/tmp/x/3" }));

    // Whatever a path holds, it reaches the program as one argument.
    const QStringList hostile = { "/m/quote\"d.flac", "/m/trailing\\", "/m/-dash $(x) `y`;|&.flac",
        "/m/new\nline.flac", "/m/\xD0\x94.flac" };
    // Quotes, a trailing backslash, shell characters, a newline and non-ASCII text all come back
    // unchanged as a single element, so nothing is quoted, escaped or split.
    for (const QString& h : hostile) {
        EXPECT_EQ(TRGInfoExtractor(h, "/x").Arguments().last(), h) << h.toStdString();
        EXPECT_EQ(TImageTypeExtractor(h, "/x").Arguments(), QStringList({ " ", h })) << h.toStdString();
        EXPECT_EQ(TCorvid(h, "/x", h + "out").Arguments(), QStringList({ " ", h, h + "out" }))
            << h.toStdString();
    }
}

} // namespace
