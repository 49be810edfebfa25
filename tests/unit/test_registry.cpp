/*
 * Checks how backend programs are found and reported, the encoder-type ordinal, name and text
 * helpers, and when a file entry counts as trimmed. The registry test builds a program folder and
 * a PATH folder in temporary directories, so what is found depends only on the files it creates.
 */
#include "core/backendregistry.h"
#include "core/commontypes.h"
#include "core/fileentry.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes a stub shell script at path, creating missing parent folders, and adds the owner-execute
// bit; the flac file below lacks that bit and must count as absent.
void makeExecutable(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    testutil::writeFile(path, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
}

TEST(BackendRegistry, ProgramFolderFirstThenPathAndMissingOnesMarked)
{
    QTemporaryDir prog, bin;
    makeExecutable(prog.filePath("tools/ffmpeg/ffmpeg"));
    makeExecutable(prog.filePath("quillon"));
    makeExecutable(prog.filePath("tagger"));
    makeExecutable(bin.filePath("ffmpeg")); // the program folder's copy wins
    makeExecutable(bin.filePath("oggenc")); // serves for oggenc2
    makeExecutable(bin.filePath("lame"));
    testutil::writeFile(bin.filePath("flac"), "not executable");

    // The search path joins the bin folder and a folder that does not exist with ':', so a missing
    // PATH entry must be passed over.
    const auto r = BackendPaths::resolve(prog.path(), bin.path() + ":/nonexistent");
    EXPECT_EQ(r.path(Backend::ffmpeg), prog.filePath("tools/ffmpeg/ffmpeg"));
    EXPECT_EQ(r.path(Backend::oggenc2), bin.filePath("oggenc"));
    EXPECT_EQ(r.path(Backend::lame), bin.filePath("lame"));
    EXPECT_TRUE(r.exists(Backend::lame));
    EXPECT_FALSE(r.exists(Backend::flac));
    EXPECT_EQ(r.path(Backend::flac), prog.filePath("tools/flac")); // missing keeps its own path
    EXPECT_FALSE(r.exists(Backend::neroaacenc));

    // Only the required programs stop the start, in table order.
    EXPECT_EQ(r.startupMessages(),
        (QStringList { "Can't find ffprobe. Please re-install.", "Can't find corvid. Please re-install." }));

    // Missing encoders make their codecs unavailable with a message naming the program.
    EXPECT_TRUE(r.codecAvailable(TEncoderType::etLAME));
    EXPECT_TRUE(r.codecAvailable(TEncoderType::etFFMpegAAC));
    EXPECT_TRUE(r.codecAvailable(TEncoderType::etWAV));
    EXPECT_TRUE(r.codecUnavailableMessage(TEncoderType::etFLAC).contains("flac"));
    EXPECT_EQ(r.codecUnavailableMessage(TEncoderType::etNeroAAC),
        "Cannot find neroaacenc. Please download it and place it in program folder.");
}

TEST(CommonTypes, OrdinalsNamesAndTextHelpers)
{
    // These ordinals fix the enum order: etWAV and etDCA are neighbours at 19 and 20, and
    // etQuillon at 33 is last, so 34 is out of range.
    EXPECT_EQ(ordinal(TEncoderType::etFDKAAC), 0);
    EXPECT_EQ(ordinal(TEncoderType::etWAV), 19);
    EXPECT_EQ(ordinal(TEncoderType::etDCA), 20);
    EXPECT_EQ(ordinal(TEncoderType::etQuillon), 33);
    for (int i = 0; i < kEncoderTypeCount; ++i) {
        const auto t = *encoderTypeFromOrdinal(i);
        EXPECT_EQ(encoderTypeFromName(encoderTypeName(t)), t);
    }
    EXPECT_FALSE(encoderTypeFromOrdinal(34));
    EXPECT_FALSE(encoderTypeFromOrdinal(-1));
    // The WAV target has no program: its output is written by the decode command.
    EXPECT_FALSE(BackendPaths::programForType(TEncoderType::etWAV));

    // Hours are not capped: 100*3600+59 seconds gives 100 hours, 0 minutes and 59 seconds, with
    // three hour digits.
    EXPECT_EQ(FormatHMS(0), "00:00:00");
    EXPECT_EQ(FormatHMS(3725), "01:02:05");
    EXPECT_EQ(FormatHMS(100 * 3600 + 59), "100:00:59");
    EXPECT_EQ(TwoDigits(3), "03");
    EXPECT_EQ(TwoDigits(12), "12");
    // A braced GUID in upper-case hex: 36 characters inside the braces plus the two braces make
    // 38.
    const QString g = NewTempName();
    EXPECT_EQ(g.size(), 38);
    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(g).hasMatch()) << g.toStdString();
    EXPECT_NE(NewTempName(), g);
}

TEST(FileEntry, TrimmedExactlyWhenTheRangeDiffersFromTheDuration)
{
    TFileEntry e;
    e.StartMs = "0";
    e.EndMs = "5000";
    e.DurationMs = "5000";
    // 0..5000 against 5000 ms is untrimmed; after the start moves to 1000, the span 1000..6000 is
    // again 5000 ms, so it is untrimmed too.
    EXPECT_FALSE(e.isTrimmed());
    e.EndMs = "6000"; // longer also counts as trimmed
    EXPECT_TRUE(e.isTrimmed());
    e.StartMs = "1000";
    EXPECT_FALSE(e.isTrimmed());
    // The seconds text truncates: 5999 ms gives 5, not 6.
    e.DurationMs = "5999";
    EXPECT_EQ(e.durationSecondsText(), "5");
}

} // namespace
