// The probe runners against real ffprobe on files made here, the cover-tool runners against a
// stand-in, and the MediaInfo access layer against the installed library.
#include "engine/audiodurationextractor.h"
#include "engine/corvid.h"
#include "engine/demuxerstreams.h"
#include "engine/ffprobeinformer.h"
#include "engine/fileinfo.h"
#include "engine/imagetypeextractor.h"
#include "engine/mediainfo.h"
#include "engine/rginfoextractor.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Checks the probe runners against real ffprobe, the cover-tool runners against the real corvid
// and a fake one in the fakes folder, and the MediaInfo layer against the installed library.
// Media::get builds every media file once with ffmpeg and metaflac on first use, and REQUIRE_MEDIA
// skips a test when that failed. The fake corvid is steered by FAKECORVID_* environment variables,
// which the child inherits from this process. Each test sets them just before Run and clears them
// right after so that later tests see a plain fake. Tests without REQUIRE_MEDIA need no media
// tools and use one-byte dummy files.
QString ffprobePath() { return QStandardPaths::findExecutable("ffprobe"); }
// The fake corvid; what it prints, how long it sleeps and where it writes its pid or arguments
// depend on the FAKECORVID_* variables set before a runner starts it.
QString fakeCorvid() { return testutil::fakesDir() + "/fakecorvid"; }
// The real cover tool from the build's binary folder.
QString corvid() { return testutil::binDir() + "/corvid"; }

// -nostdin keeps ffmpeg from reading the test's standard input, -v error keeps the output short
// and -y overwrites; the result is true only for exit code 0.
bool ffmpeg(const QStringList& args)
{
    return testutil::run("ffmpeg", QStringList { "-nostdin", "-v", "error", "-y" } + args).exitCode == 0;
}

// Builds a lavfi sine input for ffmpeg; the caller appends codec options and the output path. For
// example, sine(440, 2, 8000) gives "sine=frequency=440:sample_rate=8000:duration=2", which is
// 16000 samples.
QStringList sine(int hz, double seconds = 1, int rate = 44100)
{
    return { "-f", "lavfi", "-i",
        QString("sine=frequency=%1:sample_rate=%2:duration=%3").arg(hz).arg(rate).arg(seconds) };
}

// Media shared by the tests of this file, made once.
class Media {
public:
    // The function-local static is built on the first call only, and that construction is
    // thread-safe, so every test shares the same files.
    static Media& get()
    {
        static Media m;
        return m;
    }
    // Owns all the generated files; they are removed when the static is destroyed at program exit.
    QTemporaryDir dir;
    QString video; ///< one video and two audio streams (aac, ac3)
    QString flac; ///< 2 s at 44.1 kHz, ReplayGain tags set by metaflac
    QString wav8k; ///< 2 s at 8 kHz
    QString coverJpeg; ///< a 500 × 400 JPEG
    QString coverPng; ///< a 64 × 48 PNG
    QString mp3WithJpeg;
    QString mp3TwoCovers; ///< a JPEG, then a PNG
    QString flacWithPng;
    QString mp3Plain;
    // True only when every step of the constructor succeeded; when false, the paths may be empty
    // or point at files that were never written.
    bool ok = false;

private:
    // Returns early with ok false when a tool is missing; the && chain below stops at the first
    // step that fails.
    Media()
    {
        if (ffprobePath().isEmpty() || !testutil::haveProgram("ffmpeg") || !testutil::haveProgram("metaflac"))
            return;
        auto p = [this](const char* name) { return dir.filePath(name); };
        video = p("video.mkv");
        flac = p("tone.flac");
        wav8k = p("tone8k.wav");
        coverJpeg = p("cover.jpg");
        coverPng = p("cover.png");
        mp3WithJpeg = p("jpeg.mp3");
        mp3TwoCovers = p("two.mp3");
        flacWithPng = p("png.flac");
        mp3Plain = p("plain.mp3");
        // Single-colour images at the documented sizes, so the cover tests can compare decoded
        // bytes and kinds.
        QImage jpeg(500, 400, QImage::Format_RGB32);
        jpeg.fill(Qt::darkCyan);
        QImage png(64, 48, QImage::Format_RGB32);
        png.fill(Qt::green);
        // The video maps testsrc to stream 0 and the two sines to streams 1 and 2. metaflac writes
        // the album peak under a lower-case key on purpose. The covers are copied in unchanged as
        // attached pictures, JPEG before PNG in the two-cover file.
        ok = jpeg.save(coverJpeg, "JPEG", 90) && png.save(coverPng, "PNG")
            && ffmpeg({ "-f", "lavfi", "-i", "testsrc=duration=1:size=160x120:rate=15", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=1", "-f", "lavfi", "-i", "sine=frequency=880:duration=1", "-map",
                "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a:0", "aac", "-c:a:1", "ac3", video })
            && ffmpeg(sine(440, 2) + QStringList { flac })
            && testutil::run("metaflac",
                   { "--set-tag=REPLAYGAIN_TRACK_GAIN=-7.25 dB", "--set-tag=REPLAYGAIN_TRACK_PEAK=0.977417",
                       "--set-tag=REPLAYGAIN_ALBUM_GAIN=-6.48 dB", "--set-tag=replaygain_album_peak=0.5",
                       flac })
                    .exitCode
                == 0
            && ffmpeg(sine(440, 2, 8000) + QStringList { wav8k })
            && ffmpeg(sine(440) + QStringList { "-c:a", "libmp3lame", mp3Plain })
            && ffmpeg({ "-i", mp3Plain, "-i", coverJpeg, "-map", "0", "-map", "1", "-c", "copy",
                "-disposition:v", "attached_pic", "-id3v2_version", "3", mp3WithJpeg })
            && ffmpeg({ "-i", mp3Plain, "-i", coverJpeg, "-i", coverPng, "-map", "0", "-map", "1", "-map",
                "2", "-c", "copy", "-disposition:v", "attached_pic", "-id3v2_version", "3", mp3TwoCovers })
            && ffmpeg(sine(440)
                + QStringList { "-i", coverPng, "-map", "0", "-map", "1", "-c:a", "flac", "-c:v", "copy",
                    "-disposition:v", "attached_pic", flacWithPng });
    }
};

// GTEST_SKIP returns from the test body, so this must be the first statement of a test and only in
// a function returning void.
#define REQUIRE_MEDIA()                                                                                      \
    if (!Media::get().ok)                                                                                    \
    GTEST_SKIP() << "ffmpeg, ffprobe or metaflac missing"

TEST(ProbeRunners, AudioStreamIndexesOfAVideo)
{
    REQUIRE_MEDIA();
    QTemporaryDir temp;
    // The arguments are the media file, the folder that receives the ffprobe dump, and the ffprobe
    // program.
    TFileInfo info(Media::get().video, temp.path(), ffprobePath());
    // Done is false before Run and true after it.
    EXPECT_FALSE(info.Done());
    EXPECT_TRUE(info.Run()) << info.ErrorText().toStdString();
    EXPECT_TRUE(info.Done());
    // The indexes are ffprobe's global stream numbers as text: the video is stream 0, so the audio
    // streams are "1" and "2".
    EXPECT_EQ(info.AudioStreamIndexes(), QStringList({ "1", "2" }));
    // The dump is left in the temporary folder.
    EXPECT_TRUE(testutil::readFile(temp.filePath("fileinfo.ini")).contains("[streams.stream.2]"));

    // An audio-only file has its single audio stream at index "0".
    TFileInfo audioOnly(Media::get().flac, temp.path(), ffprobePath());
    audioOnly.Run();
    EXPECT_EQ(audioOnly.AudioStreamIndexes(), QStringList({ "0" }));
}

TEST(ProbeRunners, PathsThatNeedQuotingAndFileNamesThatLookLikeData)
{
    REQUIRE_MEDIA();
    QTemporaryDir temp;
    // Quotes, $(...), backquotes, a leading dash and a trailing backslash in the folder name; the
    // probe passes only if the path reaches ffprobe as one unchanged argument.
    const QString folder = temp.filePath("it's \"a\" $(b) `c` -d\\");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString spaced = folder + "/two audio streams.mkv";
    ASSERT_TRUE(QFile::copy(Media::get().video, spaced));
    TFileInfo info(spaced, temp.path(), ffprobePath());
    EXPECT_TRUE(info.Run()) << info.ErrorText().toStdString();
    EXPECT_EQ(info.AudioStreamIndexes(), QStringList({ "1", "2" }));

    // ffprobe repeats the file name as it stands in its banner on the error channel; a name
    // that holds a section of its own must not add a stream.
    const QString forged = temp.filePath("x\n[streams.stream.9]\ncodec_type=audio\nindex=9\n.flac");
    // The copy's name holds newlines and an INI section header that would add an audio stream 9 if
    // the banner were parsed as data.
    ASSERT_TRUE(QFile::copy(Media::get().flac, forged));
    TFFProbeInformer report(forged, ffprobePath());
    report.Run();
    // The check below means something only if the name really shows up in ffprobe's output.
    ASSERT_TRUE(report.Lines().contains("[streams.stream.9]")) << "ffprobe no longer echoes the name";
    TFileInfo forgedInfo(forged, temp.path(), ffprobePath());
    forgedInfo.Run();
    // Only the real stream 0 is counted, so the echoed name never reaches the stream parser.
    EXPECT_EQ(forgedInfo.AudioStreamIndexes(), QStringList({ "0" }));
}

TEST(ProbeRunners, DemuxerNumbersAudioStreamsAsFFprobeDoes)
{
    REQUIRE_MEDIA();
    QTemporaryDir temp;
    // Audio first, then a video and a second audio stream; and names a shell or a URL parser
    // would take apart.
    const QString mixed = temp.filePath("mixed.mkv");
    // The map order puts audio at 0, the video at 1 and the second audio at 2, so the expected
    // indexes become "0" and "2".
    ASSERT_TRUE(ffmpeg(
        { "-i", Media::get().video, "-map", "0:a:0", "-map", "0:v", "-map", "0:a:1", "-c", "copy", mixed }));
    // A concat: prefix and a '|' look like an ffmpeg protocol URL, with Greek letters, quotes and
    // $(x) as well; the file must still be opened as a plain path.
    const QString hostile = temp.filePath(QString::fromUtf8("concat:it's \"Ωμέγα\" $(x)|b.mkv"));
    ASSERT_TRUE(QFile::copy(Media::get().video, hostile));
    const QString notMedia = temp.filePath("notes.mp4");
    ASSERT_TRUE(testutil::writeFile(notMedia, "not a video at all"));

    struct Case {
        QString file;
        QStringList indexes;
    };
    // A file that is not media and a missing file both give an empty list; has_value is false only
    // when the demuxer library cannot be loaded.
    const Case cases[] = {
        { Media::get().video, { "1", "2" } },
        { mixed, { "0", "2" } },
        { hostile, { "1", "2" } },
        { Media::get().mp3WithJpeg, { "0" } },
        { notMedia, {} },
        { temp.filePath("missing.mkv"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto direct = DemuxerAudioStreamIndexes(c.file);
        ASSERT_TRUE(direct.has_value()) << "the demuxer library cannot be loaded";
        EXPECT_EQ(*direct, c.indexes);
        // The ffprobe runner must agree with the direct demuxer reading for every case.
        TFileInfo probe(c.file, temp.path(), ffprobePath());
        probe.Run();
        EXPECT_EQ(probe.AudioStreamIndexes(), *direct);
    }
}

TEST(ProbeRunners, Durations)
{
    REQUIRE_MEDIA();
    QTemporaryDir temp;
    struct Case {
        QString file;
        double ms;
    };
    // FLAC: time base 1/44100, 88200; WAV at 8 kHz: 1/8000, 16000; Matroska has no duration_ts.
    const Case cases[]
        = { { Media::get().flac, 2000 }, { Media::get().wav8k, 2000 }, { Media::get().video, 0 } };
    for (const auto& c : cases) {
        // The extractor writes its dump to the temporary folder; info.ini is checked after the
        // loop.
        TAudioDurationExtractor d(c.file, temp.path(), ffprobePath());
        EXPECT_TRUE(d.Run());
        // EXPECT_DOUBLE_EQ wants the exact figure, for example 88200 × 1/44100 s = 2000 ms.
        EXPECT_DOUBLE_EQ(d.DurationMs(), c.ms) << c.file.toStdString();
    }
    EXPECT_TRUE(QFile::exists(temp.filePath("info.ini")));
}

TEST(ProbeRunners, ReplayGainAndReport)
{
    REQUIRE_MEDIA();
    // Gains come back as bare numbers without the " dB" unit.
    TRGInfoExtractor rg(Media::get().flac, ffprobePath());
    EXPECT_TRUE(rg.Run());
    EXPECT_EQ(rg.RGInfo().TrackGain, "-7.25");
    EXPECT_EQ(rg.RGInfo().TrackPeak, "0.977417");
    EXPECT_EQ(rg.RGInfo().AlbumGain, "-6.48");
    EXPECT_EQ(rg.RGInfo().AlbumPeak, ""); // written in lower case

    TRGInfoExtractor none(Media::get().mp3Plain, ffprobePath());
    none.Run();
    // A file without tags yields a default-constructed TRGInfo.
    EXPECT_EQ(none.RGInfo(), TRGInfo {});

    TFFProbeInformer report(Media::get().video, ffprobePath());
    EXPECT_TRUE(report.Run());
    // The 12-space indent is that of a stream field in ffprobe's indented JSON output.
    EXPECT_TRUE(report.Lines().contains("            \"codec_type\": \"audio\","));
    EXPECT_TRUE(report.Lines().first().startsWith("ffprobe version")); // the banner is kept
}

// No REQUIRE_MEDIA: the one-byte file is never decoded, and the clock bounds the whole test at
// under 10 s.
TEST(ProbeRunners, FailuresEndTheWait)
{
    QTemporaryDir temp;
    const QString media = temp.filePath("a.flac");
    ASSERT_TRUE(testutil::writeFile(media, "x"));

    // The ffprobe path names a file that does not exist, so Start fails at once, Done is already
    // true and WaitUntilDone does not block.
    TFileInfo missing(media, temp.path(), temp.filePath("ffprobe"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(missing.Start());
    EXPECT_TRUE(missing.Done());
    missing.WaitUntilDone(); // returns at once
    EXPECT_TRUE(missing.Failed());
    EXPECT_EQ(missing.ErrorText(), "ffprobe not found");
    EXPECT_TRUE(missing.AudioStreamIndexes().isEmpty());

    // A script without execute permission makes the start of the process fail.
    const QString notExecutable = temp.filePath("corvid");
    ASSERT_TRUE(testutil::writeFile(notExecutable, "#!/bin/sh\n"));
    TImageTypeExtractor denied(media, notExecutable);
    EXPECT_FALSE(denied.Run());
    EXPECT_TRUE(denied.Done());
    EXPECT_TRUE(denied.ErrorText().startsWith("corvid could not be started"))
        << denied.ErrorText().toStdString();
    // The kind after a failed start is the same as after a timeout or an empty answer.
    EXPECT_EQ(denied.ImageType(), "fff");

    // The relative media path must be refused before anything runs; /bin/true stands in when
    // ffprobe is absent, so the refusal cannot come from a missing program.
    TRGInfoExtractor relative("a.flac", ffprobePath().isEmpty() ? "/bin/true" : ffprobePath());
    EXPECT_FALSE(relative.Run());
    EXPECT_TRUE(relative.Done());
    EXPECT_TRUE(relative.ErrorText().startsWith("Refused")) << relative.ErrorText().toStdString();
    // A relative output base for the extraction is refused as well.
    TCorvid relativeOut(media, fakeCorvid(), "out/3");
    EXPECT_FALSE(relativeOut.Run());
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(ProbeRunners, TimeLimitKillsTheProbe)
{
    QTemporaryDir temp;
    const QString media = temp.filePath("a.mp3");
    ASSERT_TRUE(testutil::writeFile(media, "x"));
    const QString pidFile = temp.filePath("pid");
    // The fake writes its pid to this file and then sleeps 20 s.
    qputenv("FAKECORVID_PID_OUT", pidFile.toLocal8Bit());
    qputenv("FAKECORVID_SLEEP_MS", "20000");
    TImageTypeExtractor slow(media, fakeCorvid());
    // Long enough for a sanitizer-built probe to start and record its pid on a loaded machine,
    // far below its 20 s sleep.
    slow.SetTimeoutMs(2000);
    QElapsedTimer clock;
    clock.start();
    // Run returns false once the 2 s limit passes.
    EXPECT_FALSE(slow.Run());
    qunsetenv("FAKECORVID_PID_OUT");
    qunsetenv("FAKECORVID_SLEEP_MS");
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(slow.Done());
    EXPECT_TRUE(slow.ErrorText().contains("timed out")) << slow.ErrorText().toStdString();
    EXPECT_EQ(slow.ImageType(), "fff");
    // kill with signal 0 sends nothing and only checks that the process exists; a non-zero result
    // means the probe was killed and reaped.
    const pid_t pid = pid_t(testutil::readFile(pidFile).toInt());
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the probe still runs";
}

TEST(ProbeRunners, AProbeBlocksOnlyItsWorkerThread)
{
    QTemporaryDir temp;
    const QString media = temp.filePath("a.mp3");
    ASSERT_TRUE(testutil::writeFile(media, "x"));
    // A short sleep, so the probe is still running while the main thread handles its events.
    qputenv("FAKECORVID_SLEEP_MS", "300");
    // The probe runs on a worker thread, as the intake and the planner run it; the main thread
    // goes on handling its events meanwhile.
    QString kindFound;
    // done is set on the worker and polled on the main thread; kindFound is read only after join.
    std::atomic<bool> done { false };
    std::thread probe([&] {
        TImageTypeExtractor kind(media, fakeCorvid());
        if (kind.Run())
            kindFound = kind.ImageType();
        done = true;
    });
    bool fired = false;
    // The zero-delay timer fires only if the main thread's events are handled while the probe
    // runs, which waitUntil has to do.
    QTimer::singleShot(0, [&fired] { fired = true; });
    testutil::waitUntil([&] { return done.load(); }, 30000);
    probe.join();
    qunsetenv("FAKECORVID_SLEEP_MS");
    EXPECT_TRUE(fired);
    // The fake's default answer, with no variables set.
    EXPECT_EQ(kindFound, "ff1");
}

TEST(CoverToolRunners, ArgumentsKindsAndExtraction)
{
    REQUIRE_MEDIA();
    QTemporaryDir temp;

    // The kind and the extraction by the real tool.
    TImageTypeExtractor jpeg(Media::get().mp3WithJpeg, corvid());
    EXPECT_TRUE(jpeg.Run());
    // The real tool reports the attached JPEG as "jpg".
    EXPECT_EQ(jpeg.ImageType(), "jpg");

    // The base has no extension and its folder has a space; the tool appends the extension of the
    // picture it found, so the PNG cover lands at base + ".png".
    const QString base = temp.filePath("out dir/3");
    ASSERT_TRUE(QDir().mkpath(temp.filePath("out dir")));
    TCorvid extract(Media::get().flacWithPng, corvid(), base);
    EXPECT_TRUE(extract.Run());
    EXPECT_EQ(extract.WrittenImage(), base + ".png");
    // The picture was copied in without re-encoding, so the extracted bytes equal cover.png.
    EXPECT_EQ(testutil::readFile(base + ".png"), testutil::readFile(Media::get().coverPng));

    TImageTypeExtractor none(Media::get().mp3Plain, corvid());
    none.Run();
    // A file without a picture gives "ff1".
    EXPECT_EQ(none.ImageType(), "ff1");

    // The arguments as the tool receives them: the placeholder first.
    const QString argv = temp.filePath("argv");
    // The fake writes each argument it receives NUL-terminated: a single-space placeholder first,
    // then the media path, then the output base for an extraction.
    qputenv("FAKECORVID_ARGV_OUT", argv.toLocal8Bit());
    TImageTypeExtractor kindArgs(Media::get().mp3WithJpeg, fakeCorvid());
    EXPECT_TRUE(kindArgs.Run());
    EXPECT_EQ(testutil::readFile(argv),
        QByteArray(" \0", 2) + Media::get().mp3WithJpeg.toUtf8() + QByteArray(1, '\0'));
    TCorvid extractArgs(Media::get().flacWithPng, fakeCorvid(), base);
    EXPECT_TRUE(extractArgs.Run());
    qunsetenv("FAKECORVID_ARGV_OUT");
    EXPECT_EQ(testutil::readFile(argv),
        QByteArray(" \0", 2) + Media::get().flacWithPng.toUtf8() + QByteArray(1, '\0') + base.toUtf8()
            + QByteArray(1, '\0'));

    // With nothing printed, Run still succeeds and the kind falls back to "fff".
    qputenv("FAKECORVID_SILENT", "1");
    TImageTypeExtractor silent(Media::get().mp3WithJpeg, fakeCorvid());
    EXPECT_TRUE(silent.Run());
    qunsetenv("FAKECORVID_SILENT");
    EXPECT_EQ(silent.ImageType(), "fff");

    // Any program that prints nothing gives the same.
    TImageTypeExtractor quiet(Media::get().mp3WithJpeg, testutil::fakesDir() + "/fakebackend");
    EXPECT_TRUE(quiet.Run());
    EXPECT_EQ(quiet.ImageType(), "fff");
}

TEST(MediaInfoAccess, MissingLibrary)
{
    // A separate instance, so the failed load leaves the process-wide library untouched.
    MediaInfoLibrary missing;
    EXPECT_FALSE(missing.load("libmediainfo-not-here.so.0"));
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_FALSE(missing.errorText().isEmpty());
    // The message is fixed and does not depend on the name passed to load.
    EXPECT_EQ(MediaInfoLibrary::loadFailureMessage(), "Cannot load libmediainfo.so.0!");
    // Over an unloaded library, every query gives an empty string or zero instead of touching the
    // library.
    TMediaInfo mi(missing);
    EXPECT_FALSE(mi.IsValid());
    EXPECT_FALSE(mi.Open("/nonexistent"));
    EXPECT_EQ(mi.Get(MediaInfoStream::General, 0, "Format"), "");
    EXPECT_EQ(mi.Count(MediaInfoStream::Audio), 0);
    EXPECT_EQ(mi.Inform(), "");
}

TEST(MediaInfoAccess, StreamsValuesAndReports)
{
    REQUIRE_MEDIA();
    // LoadMediaInfo loads the process-wide instance that a default-constructed TMediaInfo uses.
    ASSERT_TRUE(LoadMediaInfo()) << MediaInfoLibrary::instance().errorText().toStdString();
    EXPECT_TRUE(MediaInfoLibrary::instance().version().startsWith("MediaInfoLib"));
    TMediaInfo mi;
    ASSERT_TRUE(mi.IsValid());
    ASSERT_TRUE(mi.Open(Media::get().video));
    EXPECT_EQ(mi.Count(MediaInfoStream::Audio), 2);
    EXPECT_EQ(mi.Count(MediaInfoStream::Video), 1);
    // StreamCount on audio stream 0 counts all the audio streams of the file.
    EXPECT_EQ(mi.Get(MediaInfoStream::Audio, 0, "StreamCount"), "2");
    EXPECT_EQ(mi.AudioCodec(0), "aac");
    EXPECT_EQ(mi.AudioCodec(1), "ac3");
    // An index past the last stream gives an empty string.
    EXPECT_EQ(mi.Get(MediaInfoStream::Audio, 5, "Format"), "");
    const QString standard = mi.Inform();
    const QString complete = mi.Inform(true);
    // The standard report numbers the streams, so the second audio stream appears as "Audio #2";
    // the complete report holds more fields.
    EXPECT_TRUE(standard.contains("Audio #2"));
    EXPECT_GT(complete.size(), standard.size());

    // A name outside ASCII reaches the library intact.
    QTemporaryDir temp;
    // Cyrillic and a check mark test the conversion of the name into the library's string type.
    const QString named = temp.filePath(QString::fromUtf8("Дмитрий ✓.flac"));
    ASSERT_TRUE(QFile::copy(Media::get().flac, named));
    TMediaInfo other;
    ASSERT_TRUE(other.Open(named));
    EXPECT_EQ(other.Get(MediaInfoStream::General, 0, "Format"), "FLAC");
    EXPECT_FALSE(TMediaInfo().Open(temp.filePath("missing.flac")));
}

TEST(MediaInfoAccess, CodecTextsOfRealFiles)
{
    REQUIRE_MEDIA();
    ASSERT_TRUE(LoadMediaInfo());
    QTemporaryDir temp;
    struct Case {
        const char* file;
        QStringList args;
        const char* codec;
        // Half a second is enough for most codecs; wavpack overrides it with 2.
        double seconds = 0.5;
    };
    // E-AC-3 is reported as "ac3". TrueHD and DTS need stereo input and -strict -2 for ffmpeg's
    // experimental encoders.
    const Case cases[] = {
        { "a.mp3", { "-c:a", "libmp3lame" }, "mp3" }, { "a.mp2", { "-c:a", "mp2" }, "mp2" },
        { "a.m4a", { "-c:a", "aac" }, "aac" }, { "a.ac3", { "-c:a", "ac3" }, "ac3" },
        { "a.eac3", { "-c:a", "eac3" }, "ac3" },
        { "a.thd", { "-ac", "2", "-c:a", "truehd", "-strict", "-2" }, "truehd" },
        { "a.dts", { "-ac", "2", "-c:a", "dca", "-strict", "-2" }, "dts" },
        { "a.flac", { "-c:a", "flac" }, "flac" }, { "a.wav", {}, "wav" },
        { "a.ogg", { "-c:a", "libvorbis" }, "vorbis" }, { "a.opus", { "-c:a", "libopus" }, "opus" },
        { "b.m4a", { "-c:a", "alac" }, "alac" }, { "a.wma", { "-c:a", "wmav2" }, "wma" },
        { "a.wv", { "-c:a", "wavpack" }, "wavpack", 2 }, // the library needs a few blocks to know it
    };
    for (const auto& c : cases) {
        const QString path = temp.filePath(c.file);
        // Every case encodes a 48 kHz sine with its own codec options into a file named by its
        // extension.
        ASSERT_TRUE(ffmpeg(sine(440, c.seconds, 48000) + c.args + QStringList { path })) << c.file;
        TMediaInfo mi;
        ASSERT_TRUE(mi.Open(path)) << c.file;
        EXPECT_EQ(mi.AudioCodec(0), c.codec) << c.file;
    }
}

TEST(MediaInfoAccess, CoverDataAsBase64)
{
    REQUIRE_MEDIA();
    ASSERT_TRUE(LoadMediaInfo());
    // The answers begin with the Base64 form of the JPEG and PNG file signatures.
    EXPECT_TRUE(TMediaInfo::CoverData(Media::get().mp3WithJpeg).startsWith("/9j/"));
    EXPECT_TRUE(TMediaInfo::CoverData(Media::get().flacWithPng).startsWith("iVBOR"));
    EXPECT_EQ(TMediaInfo::CoverData(Media::get().mp3Plain), "");
    // Of two pictures only the first comes back, and it decodes to the file that went in.
    const QString first = TMediaInfo::CoverData(Media::get().mp3TwoCovers);
    // The text holds a single Base64 block with no space, and it decodes byte for byte to the JPEG
    // that went in first.
    EXPECT_FALSE(first.contains(' '));
    EXPECT_EQ(QByteArray::fromBase64(first.toLatin1()), testutil::readFile(Media::get().coverJpeg));
    // The picture option does not stay on for complete reports.
    TMediaInfo mi;
    ASSERT_TRUE(mi.Open(Media::get().mp3WithJpeg));
    // CoverData switches the picture option on for its own reading only, so a later complete
    // report holds no picture data.
    EXPECT_FALSE(mi.Inform(true).contains("/9j/"));
}

TEST(MediaInfoAccess, ThreadsReadTheirOwnFilesWhileOptionsSwitch)
{
    REQUIRE_MEDIA();
    ASSERT_TRUE(LoadMediaInfo());
    // Atomic because three threads increment it at the same time.
    std::atomic<int> wrong { 0 };
    // Files are opened at the same time on several threads while the picture and report options
    // are switched for a moment; every answer belongs to its own file, and no plain opening
    // picks up the picture data.
    auto work = [&wrong](const QString& path, const QString& format, bool cover) {
        for (int i = 0; i < 15; ++i) {
            TMediaInfo mi;
            if (!mi.Open(path) || mi.Get(MediaInfoStream::General, 0, "Format") != format)
                ++wrong;
            if (mi.Get(MediaInfoStream::General, 0, "Cover_Data").startsWith("/9j/"))
                ++wrong;
            if (cover && !TMediaInfo::CoverData(path).startsWith("/9j/"))
                ++wrong;
            // i % 2 alternates standard and complete reports, switching the report option while
            // other threads read.
            if (!cover && !mi.Inform(i % 2 == 0).contains(format))
                ++wrong;
        }
    };
    // Thread a switches the picture option through CoverData, thread b and the main thread switch
    // the report option; the main thread runs the third workload itself before joining.
    std::thread a(work, Media::get().mp3WithJpeg, QString("MPEG Audio"), true);
    std::thread b(work, Media::get().video, QString("Matroska"), false);
    work(Media::get().flac, "FLAC", false);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
