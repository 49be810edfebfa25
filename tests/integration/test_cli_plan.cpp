// ondrel-cli plan on real files: the JSON it prints, the files it plans, and the planned commands
// run one after another with the real backends, as a slot would start them.
#include "core/commandline.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Copies a JSON array of strings into a list, in order. A value that is not an array gives an
// empty list, and an element that is not a string becomes an empty string, so a missing key
// compares as an empty list.
QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& x : v.toArray())
        out << x.toString();
    return out;
}

// Fixture for the plan tests. Each test gets a fresh temporary root with empty music and data
// folders. Every test is skipped before any folder is made when ffmpeg or ffprobe cannot be found.
class CliPlanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg missing";
        // Stops the test if the temporary root could not be created, so later paths never resolve
        // against an empty root.
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath("music");
        QDir(m_root.path()).mkpath("data");
    }

    QString path(const QString& rel) const { return m_root.filePath(rel); }
    QString cli() const { return testutil::binDir() + "/ondrel-cli"; }

    // Runs the plan command with the shared settings of these tests; fails the test on a non-zero exit.
    QJsonObject plan(const QStringList& extra)
    {
        // Every plan uses the fixture's data folder and a temp folder inside the root, given
        // through the two --set switches. The test's own arguments follow them.
        QStringList args { "plan", "--data-dir", path("data"), "--set", "Settings.Temp=" + path("temp"),
            "--set", "Settings.folder=0" };
        args << extra;
        const auto r = testutil::run(cli(), args);
        // If stdout is not JSON, the document is null and the object below is empty. Then no
        // missing programs are seen, exit 0 is expected, and the isObject check reports the raw
        // output.
        const QJsonDocument doc = QJsonDocument::fromJson(r.out);
        // A program the job needs that is not installed here still gives the plan, and exit 1.
        const bool missing = !doc.object()["missingPrograms"].toArray().isEmpty();
        // The expected exit code comes from the plan's own missingPrograms list: 1 when it names
        // anything, else 0.
        EXPECT_EQ(r.exitCode, missing ? 1 : 0) << r.err.toStdString();
        EXPECT_TRUE(doc.isObject()) << r.out.toStdString();
        return doc.object();
    }

    // Flattens the plan slot by slot, then command by command within each slot. With several
    // slots, index i here is not the order in which the commands would run at the same time. The
    // low indices belong to slot 1.
    static QList<QJsonObject> commandsOf(const QJsonObject& plan)
    {
        QList<QJsonObject> out;
        for (const QJsonValue& slot : plan["slots"].toArray())
            for (const QJsonValue& c : slot.toObject()["commands"].toArray())
                out << c.toObject();
        return out;
    }

    // Gives the text of the first temp-file entry with this name. An absent entry and an entry
    // without text both give an empty string, so callers cannot tell them apart.
    static QString tempFileText(const QJsonObject& plan, const QString& name)
    {
        for (const QJsonValue& f : plan["tempFiles"].toArray())
            if (f.toObject()["name"].toString() == name)
                return f.toObject()["text"].toString();
        return {};
    }

    // Runs every command of every slot in its order, as the slots would; false at the first failure.
    static bool runAll(const QJsonObject& plan, QString* failure)
    {
        for (const QJsonValue& slot : plan["slots"].toArray()) {
            for (const QJsonValue& v : slot.toObject()["commands"].toArray()) {
                const QJsonObject c = v.toObject();
                const auto r = testutil::run(c["program"].toString(), strings(c["argv"]));
                if (r.exitCode != 0) {
                    *failure = c["program"].toString() + " " + strings(c["argv"]).join(' ') + "\n"
                        + QString::fromUtf8(r.out + r.err).right(2000);
                    return false;
                }
            }
        }
        return true;
    }

    // Reads back the codec name of the first audio stream as a bare value, with no key or section
    // wrapper, and trims the newline. Gives an empty string when there is no audio stream or the
    // file cannot be read.
    static QString codecOf(const QString& file)
    {
        const auto r = testutil::run("ffprobe",
            { "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name", "-of",
                "default=noprint_wrappers=1:nokey=1", file });
        return QString::fromUtf8(r.out).trimmed();
    }

    // Removed together with everything under it when the fixture is destroyed.
    QTemporaryDir m_root;
};

} // namespace

TEST_F(CliPlanTest, PrintsTheJobAsJson)
{
    ASSERT_TRUE(testutil::makeTone(path("music/01 one.flac"), 2,
        { "-metadata", "title=Say 'Hi' $HOME", "-metadata", "artist=Back\\slash", "-metadata", "track=1",
            "-metadata", "TRACKTOTAL=3" }));
    ASSERT_TRUE(testutil::makeTone(path("music/02 two.mp3"), 1, { "-c:a", "libmp3lame" }));
    ASSERT_TRUE(testutil::makeTone(path("music/03 three.wav"), 1));
    testutil::writeFile(path("music/notes.txt"), "not audio");

    // Three audio sources plus a text file, split over two processes.
    const QJsonObject p = plan({ "--codec", "fdk", "--out", path("out"), "--processes", "2", path("music") });
    const QList<QJsonObject> cmds = commandsOf(p);
    // totalSteps counts the commands of all slots together.
    EXPECT_EQ(p["totalSteps"].toInt(), cmds.size());
    EXPECT_EQ(p["encoder"].toString(), "etFDKAAC");
    // The outputs keep the source order and take the .m4a extension. notes.txt gets no output.
    EXPECT_EQ(strings(p["expectedOutputs"]),
        QStringList({ path("out/01 one.m4a"), path("out/02 two.m4a"), path("out/03 three.m4a") }));

    // Entry i goes to slot (i mod 2) + 1, every command of an entry to the same slot.
    const QJsonArray slotList = p["slots"].toArray();
    // With two processes, fileIndex 0 and 2 go to slot 1 (s = 0) and fileIndex 1 goes to slot 2 (s
    // = 1).
    ASSERT_EQ(slotList.size(), 2);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(slotList[s].toObject()["slot"].toInt(), s + 1);
        for (const QJsonValue& v : slotList[s].toObject()["commands"].toArray())
            EXPECT_EQ(v.toObject()["fileIndex"].toInt() % 2, s);
    }
    for (const QJsonObject& c : cmds) {
        // argv is exactly what the slot will start the program with.
        EXPECT_EQ(strings(c["argv"]), CommandLineArguments(c["commandLine"].toString()));
        EXPECT_TRUE(QFileInfo(c["program"].toString()).isAbsolute());
    }
    // cmds[0] and cmds[1] are the first two commands of slot 1, which are entry 0's decode and
    // then its encode.
    ASSERT_GE(cmds.size(), 3);
    EXPECT_EQ(cmds[0]["status"].toString(), "Decoding");
    EXPECT_EQ(cmds[0]["encoderType"].toString(), "etFFMpeg");
    EXPECT_EQ(cmds[0]["parserArgument"].toString(), "2");
    EXPECT_EQ(cmds[0]["caption"].toString(), "01 one.flac");
    EXPECT_EQ(cmds[1]["status"].toString(), "Encoding");
    EXPECT_EQ(cmds[1]["encoderType"].toString(), "etFDKAAC");

    // The rename file of entry 0 names its encoded and its final file.
    const QString encoded = cmds[1]["partialOutput"].toString();
    // The rename file holds three newline-terminated lines: the leading "1", the encoded file and
    // the final output path.
    EXPECT_EQ(tempFileText(p, "rename0.txt"), "1\n" + encoded + "\n" + path("out/01 one.m4a") + "\n");
    // After encoding, the decode's output (its last argument) is deleted. The list ends with '|'.
    EXPECT_EQ(cmds[1]["deleteAfter"].toString(), strings(cmds[0]["argv"]).last() + "|");
    // The tag-info file carries the source's tags as typed.
    const QString tagInfo = tempFileText(p, "0tag.txt");
    // Tag-info lines end in CRLF. The track number and total are zero-padded to two digits:
    // track=1 gives "01" and TRACKTOTAL=3 gives "03".
    EXPECT_TRUE(tagInfo.contains("type=mp4\r\n"));
    // The quotes and $HOME arrive unexpanded, so no shell touched the value on the way.
    EXPECT_TRUE(tagInfo.contains("Title=Say 'Hi' $HOME\r\n")) << tagInfo.toStdString();
    EXPECT_TRUE(tagInfo.contains("Artist=Back\\slash\r\n"));
    EXPECT_TRUE(tagInfo.contains("TrackNo=01\r\nTrackTotal=03\r\n")) << tagInfo.toStdString();

    // Nothing is left behind: no output folder, no job folder.
    EXPECT_FALSE(QFileInfo::exists(path("out")));
    // Planning itself leaves no job folder; the temp folder is either empty or absent.
    EXPECT_FALSE(QFileInfo::exists(p["tempFolder"].toString()));
    EXPECT_TRUE(QDir(path("temp")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
        || !QFileInfo::exists(path("temp")));
    // The four source files, notes.txt included, are still there.
    EXPECT_EQ(QDir(path("music")).entryList(QDir::Files).size(), 4);
}

TEST_F(CliPlanTest, TagSwitchesReachTheEncoderAsTyped)
{
    // Holds both kinds of quote, a backslash, a command substitution and backticks, all of which a
    // shell would alter.
    const QString title = "It's \"quoted\" \\ $(id) `x`";
    ASSERT_TRUE(testutil::makeTone(path("music/a.wav"), 1, { "-metadata", "title=" + title }));
    const QJsonObject p = plan(
        { "--codec", "lame", "--set", "settings.lamemarlet=0", "--out", path("out"), path("music/a.wav") });
    const QList<QJsonObject> cmds = commandsOf(p);
    ASSERT_GE(cmds.size(), 2);
    const QStringList argv = strings(cmds[1]["argv"]);
    // indexOf gives -1 when --tt is absent. The cast is needed because it returns qsizetype. The
    // assert stops the test before argv[tt + 1] is read.
    const int tt = int(argv.indexOf("--tt"));
    ASSERT_GE(tt, 0) << argv.join(' ').toStdString();
    // The list removes double quotes from tag values when it reads them.
    EXPECT_EQ(argv[tt + 1], QString(title).remove('"'));
    EXPECT_TRUE(tempFileText(p, "0tag.txt").isEmpty());
}

TEST_F(CliPlanTest, PlannedCommandsRunWithTheRealBackends)
{
    // The two sources differ in rate and channels (48000 Hz stereo and 44100 Hz mono), so every
    // backend gets both shapes.
    ASSERT_TRUE(testutil::makeTone(path("music/song.flac"), 1.5, { "-metadata", "title=Song" }, 48000, 2));
    ASSERT_TRUE(testutil::makeTone(path("music/voice.mp3"), 1, { "-c:a", "libmp3lame" }, 44100, 1));
    struct Case {
        const char* key;
        const char* program; // the backend that must exist
        const char* ext;
        const char* codec; // what ffprobe reads back
        QStringList extra;
    };
    // Each case gives the --codec key, the program whose absence fails the case, the output
    // extension, and the codec name ffprobe must report.
    const Case cases[] = {
        { "lame", "lame", ".mp3", "mp3", { "--set", "Settings.RG=1", "--set", "settings.lamemarlet=0" } },
        { "flac", "flac", ".flac", "flac", { "--set", "settings.flactag=0", "--set", "Settings.RG=1" } },
        { "ogg", "oggenc", ".ogg", "vorbis", { "--set", "Settings.RG=1" } },
        { "opus", "opusenc", ".opus", "opus", {} },
        { "wv", "wavpack", ".wv", "wavpack", { "--set", "Settings.RG=1", "--set", "Settings.l2l=0" } },
        { "mpc", "mpcenc", ".mpc", "musepack8", {} },
        { "ffmpegaac", "ffmpeg", ".m4a", "aac", {} },
        { "ac3", "ffmpeg", ".ac3", "ac3", {} },
        { "alac2", "ffmpeg", ".m4a", "alac", {} },
        { "aiff", "ffmpeg", ".aiff", "pcm_s16be", {} },
        { "wav", "ffmpeg", ".wav", "pcm_s16le", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A missing backend is reported as a failure, not a skip, and the loop goes on to the
        // remaining codecs.
        if (!testutil::haveProgram(c.program)) {
            ADD_FAILURE() << c.program << " missing";
            continue;
        }
        // Each codec gets its own output folder, so the two-file count at the end of the loop sees
        // only this case's files.
        const QString out = path(QString("out-%1").arg(c.key));
        QDir().mkpath(out);
        QStringList args { "--codec", c.key, "--out", out, "--processes", "2" };
        args << c.extra << path("music");
        const QJsonObject p = plan(args);
        // Planning keeps the temporary files only while it runs; recreate what the commands read.
        const QString temp = p["tempFolder"].toString();
        QDir().mkpath(temp);
        for (const QJsonValue& f : p["tempFiles"].toArray()) {
            const QJsonObject o = f.toObject();
            if (o.contains("text"))
                testutil::writeFile(QDir(temp).filePath(o["name"].toString()), o["text"].toString().toUtf8());
        }
        QString failure;
        EXPECT_TRUE(runAll(p, &failure)) << failure.toStdString();
        const QStringList outputs = strings(p["expectedOutputs"]);
        // One output for each of the two sources.
        ASSERT_EQ(outputs.size(), 2);
        for (const QString& o : outputs) {
            EXPECT_TRUE(o.endsWith(c.ext));
            EXPECT_TRUE(QFileInfo(o).isFile()) << o.toStdString();
            EXPECT_EQ(codecOf(o), c.codec) << o.toStdString();
        }
        // The encoders that write tags from their own switches wrote the title.
        if (QStringList({ "lame", "flac", "ogg", "opus", "mpc" }).contains(c.key)) {
            const auto r = testutil::run("ffprobe",
                { "-v", "error", "-show_entries", "format_tags=title:stream_tags=title", "-of",
                    "default=noprint_wrappers=1:nokey=1", outputs.filter("song").value(0) });
            EXPECT_TRUE(QString::fromUtf8(r.out).contains("Song")) << r.out.toStdString();
        }
        // The encoded and intermediate files are gone once renamed; only the outputs remain.
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2)
            << QDir(out).entryList().join(' ').toStdString();
        // Clears this case's temp folder before the next codec plans its own.
        QDir(temp).removeRecursively();
    }
}

TEST_F(CliPlanTest, CopyModeKeepsEveryCommonCodec)
{
    struct Case {
        const char* file;
        QStringList args;
        const char* ext;
        const char* codec;
    };
    // Each case gives the source name, the ffmpeg switches that make it, and the expected
    // extension and codec of the copied stream. e.eac3 ends in .ac3 but keeps codec eac3; the FLAC
    // inside n.mka comes out as .flac.
    const Case cases[] = {
        { "a.mp3", { "-c:a", "libmp3lame" }, ".mp3", "mp3" },
        { "b.mp2", { "-c:a", "mp2" }, ".mp2", "mp2" },
        { "c.m4a", { "-c:a", "aac" }, ".m4a", "aac" },
        { "d.ac3", { "-c:a", "ac3" }, ".ac3", "ac3" },
        { "e.eac3", { "-c:a", "eac3" }, ".ac3", "eac3" },
        { "f.flac", {}, ".flac", "flac" },
        { "g.wav", { "-c:a", "pcm_s24le" }, ".wav", "pcm_s24le" },
        { "h.ogg", { "-c:a", "libvorbis" }, ".ogg", "vorbis" },
        { "i.opus", { "-c:a", "libopus" }, ".opus", "opus" },
        { "j.wv", { "-c:a", "wavpack" }, ".wv", "wavpack" },
        // Raw TrueHD tells no duration, so the list refuses it; in Matroska it has one.
        { "k.mka", { "-c:a", "truehd", "-strict", "-2" }, ".thd", "truehd" },
        { "l.dts", { "-c:a", "dca", "-strict", "-2", "-ar", "48000" }, ".dts", "dts" },
        { "m.m4a", { "-c:a", "alac" }, ".m4a", "alac" },
        { "n.mka", { "-c:a", "flac" }, ".flac", "flac" },
    };
    // One job of every source, one process: the commands run in list order.
    QStringList sources;
    for (const Case& c : cases) {
        sources << path(QString("music/") + c.file);
        // Every source is one second long, 48000 Hz, stereo.
        ASSERT_TRUE(testutil::makeTone(sources.last(), 1, c.args, 48000, 2)) << c.file;
    }
    QDir().mkpath(path("copy"));
    QStringList args { "--method", "copy", "--out", path("copy"), "--processes", "1" };
    const QJsonObject p = plan(args + sources);
    const QList<QJsonObject> cmds = commandsOf(p);
    const QStringList outputs = strings(p["expectedOutputs"]);
    // Each source gives two commands: an extraction and a rename.
    ASSERT_EQ(cmds.size(), 2 * int(std::size(cases)));
    ASSERT_EQ(outputs.size(), int(std::size(cases)));
    for (const QJsonObject& c : cmds)
        EXPECT_EQ(
            c["status"].toString(), c["encoderType"].toString() == "etQuillon" ? "Renaming" : "Extracting");
    const QString temp = p["tempFolder"].toString();
    QDir().mkpath(temp);
    // Writes back rename0.txt through rename13.txt, which the renaming commands need. An entry the
    // plan lacks is written as an empty file.
    for (int i = 0; i < int(std::size(cases)); ++i)
        testutil::writeFile(QDir(temp).filePath(QString("rename%1.txt").arg(i)),
            tempFileText(p, QString("rename%1.txt").arg(i)).toUtf8());
    QString failure;
    EXPECT_TRUE(runAll(p, &failure)) << failure.toStdString();
    // outputs[i] belongs to cases[i] because the sources were passed in case order and a single
    // process keeps it.
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_TRUE(outputs[i].endsWith(cases[i].ext)) << outputs[i].toStdString();
        EXPECT_EQ(codecOf(outputs[i]), cases[i].codec);
    }
}

TEST_F(CliPlanTest, MergeListsTheDecodedPieces)
{
    // One second at 48000 Hz stereo, then two seconds at 44100 Hz mono, so the second piece needs
    // converting.
    ASSERT_TRUE(testutil::makeTone(path("music/1.flac"), 1, {}, 48000, 2));
    ASSERT_TRUE(testutil::makeTone(path("music/2.mp3"), 2, { "-c:a", "libmp3lame" }, 44100, 1));
    const QJsonObject p
        = plan({ "--method", "merge", "--codec", "flac", "--out", path("out"), path("music") });
    const QList<QJsonObject> cmds = commandsOf(p);
    ASSERT_EQ(cmds.size(), 2);
    const QStringList list = strings(p["mergeList"]);
    ASSERT_EQ(list.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(list[i], "file '" + strings(cmds[i]["argv"]).last() + "'");
    // 1 s + 2 s = 3 s for the merged piece.
    EXPECT_EQ(p["mergeDurationSeconds"].toInt(), 3);
    // The second piece is decoded to the first one's rate and channels.
    const QStringList second = strings(cmds[1]["argv"]);
    // Mono at 44100 Hz becomes two channels, resampled to the first piece's 48000 Hz.
    EXPECT_TRUE(second.join(' ').contains("-ac 2 -af aresample=resampler=soxr -ar 48000"));
}

TEST_F(CliPlanTest, SameAsSourceNeverNamesTheSource)
{
    ASSERT_TRUE(testutil::makeTone(path("music/song.flac"), 1));
    // The output would land on the source itself, so the expected name gains the suffix _1 and the
    // log says why.
    const QJsonObject p = plan({ "--codec", "flac", "--same-as-source", path("music/song.flac") });
    EXPECT_EQ(strings(p["expectedOutputs"]), QStringList { path("music/song_1.flac") });
    EXPECT_TRUE(strings(p["log"]).join('\n').contains("is the source file itself"));
}

TEST_F(CliPlanTest, BadInputGivesOneLineAndAnError)
{
    ASSERT_TRUE(testutil::makeTone(path("music/a.wav"), 1));
    // Each case carries one error: an unknown codec, a missing file, an unknown switch, 17
    // processes, an unknown method, an unknown setting, no input at all, and an unknown preset.
    const QList<QStringList> bad = {
        { "plan", "--data-dir", path("data"), "--codec", "nope", path("music/a.wav") },
        { "plan", "--data-dir", path("data"), "--codec", "lame", path("music/missing.wav") },
        { "plan", "--data-dir", path("data"), "--frobnicate", path("music/a.wav") },
        { "plan", "--data-dir", path("data"), "--processes", "17", path("music/a.wav") },
        { "plan", "--data-dir", path("data"), "--method", "sideways", path("music/a.wav") },
        { "plan", "--data-dir", path("data"), "--set", "Settings.NoSuchKey=1", path("music/a.wav") },
        { "plan", "--data-dir", path("data"), "--codec", "lame" },
        { "plan", "--data-dir", path("data"), "--preset", "No Such Preset", path("music/a.wav") },
    };
    for (const QStringList& args : bad) {
        const auto r = testutil::run(cli(), args);
        EXPECT_NE(r.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        const QString err = QString::fromUtf8(r.err);
        // Exactly one newline means the error is a single line.
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        EXPECT_TRUE(err.startsWith("ondrel-cli plan: ")) << err.toStdString();
    }

    // A file the list will not take is named on stderr; the others are planned, and the status
    // says that not everything named was.
    ASSERT_TRUE(testutil::writeFile(path("music/broken.mp3"), "not audio"));
    // The unreadable file comes first, so the good one after it shows that planning continues past
    // a refused file.
    const auto r = testutil::run(cli(),
        { "plan", "--data-dir", path("data"), "--codec", "lame", "--out", path("out"),
            path("music/broken.mp3"), path("music/a.wav") });
    // Exit code 1 even though a.wav was planned.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("ondrel-cli plan: not added: " + path("music/broken.mp3").toUtf8()));
    EXPECT_TRUE(r.err.contains("ondrel-cli plan: Cannot add file: " + path("music/broken.mp3").toUtf8()))
        << r.err.toStdString();
    // Only a.wav gets an output, and it takes the .mp3 extension.
    const QStringList outputs = strings(QJsonDocument::fromJson(r.out).object()["expectedOutputs"]);
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_TRUE(outputs[0].endsWith("/a.mp3")) << outputs[0].toStdString();
}

TEST_F(CliPlanTest, TagsTheTargetDoesNotCarry)
{
    // WAV keeps no composer; a file without one loses nothing.
    ASSERT_TRUE(testutil::makeTone(
        path("music/01 one.flac"), 0.5, { "-metadata", "title=One", "-metadata", "composer=Writer" }));
    // Only the first file has a composer, so at most one entry can lose tags.
    ASSERT_TRUE(testutil::makeTone(path("music/02 two.flac"), 0.5, { "-metadata", "title=Two" }));
    const QJsonObject p = plan({ "--codec", "wav", "--out", path("out"), path("music") });
    // One entry, for file 0; the second file has nothing WAV would drop.
    const QJsonArray loss = p["tagLoss"].toArray();
    ASSERT_EQ(loss.size(), 1);
    const QJsonObject first = loss[0].toObject();
    EXPECT_EQ(first["fileIndex"].toInt(), 0);
    EXPECT_EQ(first["source"].toString(), path("music/01 one.flac"));
    EXPECT_EQ(strings(first["fields"]), QStringList { "Composer" });
    // The same sources planned to FLAC lose nothing.
    EXPECT_TRUE(
        plan({ "--codec", "flac", "--out", path("out"), path("music") })["tagLoss"].toArray().isEmpty());

    // convert says it in one line before it starts; -q keeps it quiet.
    const QStringList args { "convert", "--data-dir", path("data"), "--set", "Settings.Temp=" + path("temp"),
        "--set", "Settings.folder=0", "--codec", "wav", "--existing", "overwrite", "--out", path("out"),
        path("music") };
    const auto r = testutil::run(cli(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // One summary line on stderr, counting files and naming the lost field.
    EXPECT_TRUE(r.err.contains("Tags not carried: 1 file loses Composer; see ondrel-cli plan\n"))
        << r.err.toStdString();
    // A copy of the arguments with -q appended; the base list is left unchanged.
    const auto quiet = testutil::run(cli(), QStringList(args) << "-q");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err.toStdString();
    // Quiet mode drops the summary but still exits 0.
    EXPECT_FALSE(quiet.err.contains("Tags not carried"));
}
