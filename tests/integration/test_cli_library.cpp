// ondrel-cli on a small tagged library as people use it: a two-disc album through the encoders'
// own tag switches, the named options, a second run over the first one's outputs.
#include "testutil.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QString cli() { return testutil::binDir() + "/ondrel-cli"; }

// The fields of a file as tagdump reads them, upper-case keys.
QMap<QString, QString> fieldsOf(const QString& path)
{
    // Runs tagdump on one file and parses its stdout as JSON; the "fields" member is read as an
    // array of [key, value] pairs.
    const auto r = testutil::run(testutil::binDir() + "/tagdump", { path });
    QMap<QString, QString> fields;
    for (const auto& f : QJsonDocument::fromJson(r.out).object()["fields"].toArray()) {
        const QJsonArray pair = f.toArray();
        // Keys are upper-cased so lookups do not depend on the case the container stores; a key
        // that appears twice keeps only its last value, because QMap::insert replaces.
        fields.insert(pair[0].toString().toUpper(), pair[1].toString());
    }
    return fields;
}

// Lists every regular file below folder, at any depth, as a path relative to folder, sorted so
// that two listings compare equal as lists whatever order the directory walk returns.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// One library of three FLAC files is made once for the whole suite and shared read-only, while
// each test gets a fresh data directory in m_data, so settings, logs and outputs from one test
// never reach another.
class LibraryTest : public ::testing::Test {
protected:
    // "Album/Disc 1/a.flac", "Album/Disc 1/b.flac", "Album/Disc 2/c.flac": tracks 1, 2 and 1 of a
    // two-disc album by several artists.
    static void SetUpTestSuite()
    {
        // Without ffmpeg nothing is made and s_ok stays false, so each test that needs the library
        // stops at its ASSERT_TRUE(s_ok) before library() is used with a null s_dir.
        if (!testutil::haveProgram("ffmpeg"))
            return;
        s_dir = new QTemporaryDir;
        struct Track {
            const char* file;
            const char* title;
            const char* track;
            const char* disc;
        };
        const Track tracks[] = { { "Disc 1/a.flac", "Morning", "1", "1" },
            { "Disc 1/b.flac", "Noon", "2", "1" }, { "Disc 2/c.flac", "Evening", "1", "2" } };
        // s_ok starts true and is ANDed with each makeTone result; after the first failure the &&
        // short-circuits, so the remaining tracks are never made.
        s_ok = true;
        for (const Track& t : tracks) {
            const QString path = s_dir->filePath(QString("lib/Album/") + t.file);
            QDir().mkpath(QFileInfo(path).absolutePath());
            // Each one-second tone carries title, artist, album, album artist and track and disc
            // numbers and totals; the tests below read these back or build output names from them.
            s_ok = s_ok
                && testutil::makeTone(path, 1.0,
                    { "-c:a", "flac", "-metadata", QString("TITLE=") + t.title, "-metadata", "ARTIST=Someone",
                        "-metadata", "ALBUM=Two Discs", "-metadata", "ALBUMARTIST=Various Artists",
                        "-metadata", QString("TRACKNUMBER=") + t.track, "-metadata", "TRACKTOTAL=2",
                        "-metadata", QString("DISCNUMBER=") + t.disc, "-metadata", "DISCTOTAL=2" });
        }
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Valid only after SetUpTestSuite has created s_dir, which callers make sure of through s_ok.
    QString library() const { return s_dir->filePath("lib"); }

    testutil::RunResult run(const QStringList& args)
    {
        // Inserts --data-dir right after the command word, so { "plan", "-c", "flac" } becomes
        // "plan --data-dir <m_data> -c flac"; args must not be empty, because first() is taken.
        return testutil::run(
            cli(), QStringList { args.first(), "--data-dir", m_data.path() } + args.mid(1), 300000);
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline bool s_ok = false;
    // Created anew for each test and removed with the fixture, so a settings.ini or log folder
    // written in one test is gone in the next.
    QTemporaryDir m_data;
};

TEST_F(LibraryTest, OpusAndVorbisSwitchesKeepAlbumArtistAndDisc)
{
    ASSERT_TRUE(s_ok);
    for (const char* codec : { "opus", "ogg" }) {
        SCOPED_TRACE(codec);
        const QString out = m_data.filePath(QString("out-") + codec);
        // Both --set values are 0, so outputs land directly in out as a.opus, b.opus and c.opus;
        // the lookups below depend on that flat result.
        const auto r = run({ "convert", "--codec", codec, "--out", out, "--set", "Settings.folder=0", "--set",
            "Settings.FolderSuf=0", library() });
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QString ext = QString(".") + codec;
        struct Expected {
            const char* name;
            const char* track;
            const char* disc;
        };
        for (const Expected& e :
            { Expected { "a", "1", "1" }, Expected { "b", "2", "1" }, Expected { "c", "1", "2" } }) {
            const auto fields = fieldsOf(QDir(out).filePath(e.name + ext));
            SCOPED_TRACE(e.name);
            EXPECT_EQ(fields.value("ALBUMARTIST"), "Various Artists");
            // Numbers come as the probe gives them, with a leading zero.
            EXPECT_EQ(fields.value("DISCNUMBER").toInt(), QString(e.disc).toInt());
            EXPECT_EQ(fields.value("DISCTOTAL").toInt(), 2);
            EXPECT_EQ(fields.value("TRACKNUMBER").toInt(), QString(e.track).toInt());
            EXPECT_EQ(fields.value("TRACKTOTAL").toInt(), 2);
            EXPECT_EQ(fields.value("ALBUM"), "Two Discs");
        }
    }
}

// The Done-when run: a library converted twice into a folder tree with names from tags; the
// second run finds every output there and converts nothing.
TEST_F(LibraryTest, ASecondRunIntoATreeWithTagNamesConvertsNothing)
{
    ASSERT_TRUE(s_ok);
    const QString out = m_data.filePath("tree");
    // The same argument list is used for both runs; "--existing skip" is what turns the second run
    // into a run of skips, and "--no-suffix" keeps a codec suffix off the folder names.
    const QStringList args = { "convert", "-c", "FLAC", "-o", out, "-j", "2", "--layout", "tree", "--name",
        "%tracknumber% - %title%", "--existing", "skip", "--no-suffix", library() };
    const auto first = run(args);
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_TRUE(first.out.endsWith("3 converted, 0 skipped, 0 failed\n")) << first.out.toStdString();
    // The whole source tree below the output folder, the names from the tags.
    const QStringList files = filesUnder(out);
    ASSERT_EQ(files.size(), 3) << files.join(", ").toStdString();
    // The source's absolute path is rebuilt under out without its leading slash: a library at
    // "/tmp/x/lib" yields "tmp/x/lib/Album/Disc 1/01 - Morning.flac". Track numbers appear padded
    // to two digits in the names.
    const QString tail = QDir::cleanPath(library()).mid(1) + "/Album/";
    EXPECT_EQ(files,
        (QStringList { tail + "Disc 1/01 - Morning.flac", tail + "Disc 1/02 - Noon.flac",
            tail + "Disc 2/01 - Evening.flac" }));
    // Modification times are kept so the second run can be shown to leave every file untouched,
    // not only to report three skips.
    QMap<QString, QDateTime> times;
    for (const QString& f : files)
        times[f] = QFileInfo(QDir(out).filePath(f)).lastModified();

    const auto second = run(args);
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_TRUE(second.out.endsWith("0 converted, 3 skipped, 0 failed\n")) << second.out.toStdString();
    EXPECT_EQ(filesUnder(out), files);
    for (const QString& f : files)
        EXPECT_EQ(QFileInfo(QDir(out).filePath(f)).lastModified(), times[f]) << f.toStdString();
}

// The named options are settings keys underneath: what plan expects to write shows each.
TEST_F(LibraryTest, NamedOptionsShapeTheOutputPaths)
{
    ASSERT_TRUE(s_ok);
    const QString out = m_data.filePath("o");
    struct Case {
        QStringList options;
        QString firstOutput; ///< of Disc 1/a.flac, below the output folder
    };
    // Each case plans only Disc 1/a.flac and compares the single expected path. For example,
    // "parent" with "--suffix" appends "_FLAC" to the parent folder name, giving "Disc
    // 1_FLAC/a.flac", and "%discnumber%-%tracknumber% %title%" yields "01-01 Morning" from disc 1,
    // track 1.
    const Case cases[] = {
        { { "--layout", "flat" }, "a.flac" },
        { { "--layout", "parent", "--no-suffix" }, "Disc 1/a.flac" },
        { { "--layout", "parent", "--suffix" }, "Disc 1_FLAC/a.flac" },
        { { "--layout", "depth:2", "--no-suffix" }, "Album/Disc 1/a.flac" },
        { { "--layout", "custom:%albumartist%/%album%", "--name", "%title%" },
            "Various Artists/Two Discs/Morning.flac" },
        { { "--layout", "custom:%album%", "--name", "%discnumber%-%tracknumber% %title%" },
            "Two Discs/01-01 Morning.flac" },
        { { "--layout", "flat", "--name", "%title%" }, "Morning.flac" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const auto r = run(QStringList { "plan", "--codec", "flac", "--out", out } + c.options
            << library() + "/Album/Disc 1/a.flac");
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonArray expected = QJsonDocument::fromJson(r.out).object()["expectedOutputs"].toArray();
        ASSERT_EQ(expected.size(), 1);
        EXPECT_EQ(expected[0].toString(), out + "/" + c.firstOutput);
    }
    // Bad values are usage errors that say what is taken.
    for (const QStringList& bad : { QStringList { "--layout", "deep" }, QStringList { "--layout", "depth:0" },
             QStringList { "--existing", "keep" }, QStringList { "--name", " " } }) {
        const auto r = run(QStringList { "plan", "--codec", "flac", "--out", out } + bad << library());
        EXPECT_EQ(r.exitCode, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(bad[0].toUtf8() + " takes") || r.err.contains(bad[0].toUtf8() + " needs"))
            << r.err.toStdString();
    }
}

TEST_F(LibraryTest, CodecNamesPeopleUseAndShortOptions)
{
    ASSERT_TRUE(s_ok);
    const QString out = m_data.filePath("o");
    // Pairs of a codec name as typed and the extension plan must produce; the list mixes upper,
    // lower and mixed case and includes aliases such as "lame", "vorbis" and "M4A".
    const std::pair<const char*, const char*> names[] = { { "MP3", ".mp3" }, { "aac", ".m4a" },
        { "M4A", ".m4a" }, { "Opus", ".opus" }, { "vorbis", ".ogg" }, { "OGG", ".ogg" }, { "flac", ".flac" },
        { "ALAC", ".m4a" }, { "WavPack", ".wv" }, { "wv", ".wv" }, { "ape", ".ape" }, { "mpc", ".mpc" },
        { "ac3", ".ac3" }, { "WMA", ".wma" }, { "aiff", ".aiff" }, { "wav", ".wav" }, { "DTS", ".dts" },
        { "tak", ".tak" }, { "tta", ".tta" }, { "lame", ".mp3" } };
    for (const auto& [name, ext] : names) {
        SCOPED_TRACE(name);
        // A codec whose program is missing here still plans (plan then ends with 1).
        const auto r = run({ "plan", "-c", name, "-o", out, "-j", "1", library() + "/Album/Disc 1/a.flac" });
        EXPECT_NE(r.exitCode, 2) << r.err.toStdString();
        // The JSON is read even when the exit code is 1, so plan must print expectedOutputs even
        // when a codec's program is absent.
        const QJsonArray expected = QJsonDocument::fromJson(r.out).object()["expectedOutputs"].toArray();
        ASSERT_EQ(expected.size(), 1) << r.out.toStdString();
        EXPECT_TRUE(expected[0].toString().endsWith(ext)) << expected[0].toString().toStdString();
    }
    const auto unknown = run({ "plan", "-c", "mp4a", "-o", out, library() });
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("Unknown codec \"mp4a\"")) << unknown.err.toStdString();
    // -p, -q, -v and -n are known; -n plans instead of converting.
    const auto dry = run({ "convert", "-n", "-q", "-v", "-c", "mp3", "-o", out, library() });
    EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(dry.out).object()["expectedOutputs"].toArray().size(), 3);
    EXPECT_FALSE(QFileInfo::exists(out));
    const auto preset = run({ "plan", "-p", "no such preset", "-c", "mp3", "-o", out, library() });
    EXPECT_EQ(preset.exitCode, 2);
    EXPECT_TRUE(preset.err.contains("Unknown preset \"no such preset\"")) << preset.err.toStdString();
}

TEST_F(LibraryTest, SetSuggestsKeysListsItemsAndTakesWordsForChecks)
{
    ASSERT_TRUE(s_ok);
    const QString out = m_data.filePath("o");
    auto plan = [&](const QString& set) {
        return run({ "plan", "-c", "flac", "-o", out, "--set", set, library() + "/Album/Disc 1/a.flac" });
    };
    struct Bad {
        const char* set;
        const char* said;
    };
    // Each bad --set must exit with 2 and carry its hint: a near-miss key suggests the real one, a
    // key without a section asks for the full form, an out-of-range list number lists the items,
    // and a non-word for a check box lists the accepted words.
    for (const Bad& b : { Bad { "Settings.skiplst=1", "did you mean Settings.skiplist" },
             Bad { "skiplist=1", "needs Section.Key=Value" },
             Bad { "Settings.skiplist=7", "0 = Add index to new files; 1 = Skip it; 2 = Overwrite it" },
             Bad { "Settings.artwork=maybe", "takes true/false, yes/no, on/off or 1/0" } }) {
        const auto r = plan(b.set);
        EXPECT_EQ(r.exitCode, 2) << b.set;
        EXPECT_TRUE(r.err.contains(b.said)) << r.err.toStdString();
    }
    // Words for check boxes, item texts for lists: "Skip it" works like 1.
    for (const char* good : { "Settings.folder=no", "settings.FOLDER=off", "Settings.folder=false" }) {
        const auto r = plan(good);
        ASSERT_EQ(r.exitCode, 0) << good << r.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(r.out).object()["expectedOutputs"].toArray()[0].toString(),
            out + "/a.flac");
    }
    // "yes" must give a different path, which shows that the words reach the setting rather than
    // being ignored.
    const auto on = plan("Settings.folder=yes");
    EXPECT_NE(
        QJsonDocument::fromJson(on.out).object()["expectedOutputs"].toArray()[0].toString(), out + "/a.flac");
    // Only the exit code is checked here; the item text is accepted even in lower case.
    EXPECT_EQ(plan("Settings.skiplist=skip it").exitCode, 0);
}

TEST_F(LibraryTest, CodecsPresetsAndSettingsCommands)
{
    // These commands need no library, so this test has no s_ok check and never touches s_dir.
    const auto codecs = run({ "codecs" });
    ASSERT_EQ(codecs.exitCode, 0) << codecs.err.toStdString();
    const QString list = QString::fromUtf8(codecs.out);
    EXPECT_TRUE(list.contains(QRegularExpression("lame \\(mp3\\) +Lame +\\.mp3 +lossy +lame found")))
        << list.toStdString();
    EXPECT_TRUE(list.contains(QRegularExpression("flac +Free Lossless Audio Codec +\\.flac +lossless")));
    EXPECT_TRUE(
        list.contains(QRegularExpression("nero .*neroaacenc missing \\(place it in the program folder\\)")));
    // The codec listing must have exactly 22 lines; adding or removing a codec or a heading line
    // changes this count.
    EXPECT_EQ(list.count('\n'), 22);

    const auto presets = run({ "presets" });
    EXPECT_EQ(presets.exitCode, 0);
    EXPECT_FALSE(presets.out.isEmpty());

    // A stored value shows as the current one beside the first-start value.
    ASSERT_TRUE(testutil::writeFile(m_data.filePath("settings.ini"), "[Settings]\nskiplist=2\n"));
    const auto one = run({ "settings", "Settings.skiplist" });
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(one.out),
        "Settings.skiplist\n  section: Settings, control: SettingsForm.OverWriteList, kind: list (item "
        "number)\n"
        "  caption: If file exists at output:\n  window: Settings, page: Encoding\n"
        "    0 = Add index to new files\n    1 = Skip it\n    2 = Overwrite it\n  default: 0\n  current: "
        "2\n");
    const auto all = run({ "settings" });
    // With no key, every setting is printed; the count of default lines must exceed 100.
    EXPECT_GT(all.out.count("\n  default: "), 100);
    EXPECT_FALSE(
        all.out.contains("lastfmkey\n  section: settings, control: LastFmKeyEdit, kind: text\n  default"));
    // A misspelled key exits with 2 and names the nearest key in stderr.
    const auto none = run({ "settings", "skiplst" });
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.contains("Settings.skiplist")) << none.err.toStdString();
}

// A key is shown with the words its control carries in the window and where that control sits;
// a key that no control shows says so.
TEST_F(LibraryTest, SettingsNameEachControlsCaptionAndPlace)
{
    // A key given without its section still resolves, and the output begins with the full
    // Settings.rgscan block.
    const auto rg = run({ "settings", "rgscan" });
    ASSERT_EQ(rg.exitCode, 0) << rg.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(rg.out).startsWith(
        "Settings.rgscan\n  section: Settings, control: SettingsForm.RGScanBtn, kind: check box "
        "(true/false)\n"
        "  caption: Compute with the built-in scanner\n  window: Settings, page: ReplayGain\n  default: "))
        << rg.out.toStdString();

    const struct {
        const char* key;
        const char* lines;
    } cases[] = {
        // The accelerator mark of the label is not part of what is read.
        { "Settings.OutDir", "\n  caption: Output folder:\n  window: main window\n" },
        { "settings.LameQBar", "\n  caption: VBR:\n  window: Codec Options, page: MP3\n" },
        { "Settings.Depth", "\n  caption: Bit Depth:\n  window: Codec Options, group: Decoder Options\n" },
        { "sox.guard", "\n  caption: Guard against clipping\n  window: Audio Effects/Filters, group: SoX\n" },
        { "Settings.Settings",
            "\n  caption: none, kept state: the page the settings window opens on, the last one shown\n" },
        { "settings.lastfmkey", "\n  caption: none, no control: set in settings.ini or with --set\n" },
    };
    // Only the given lines are checked, as a substring anywhere in the output.
    for (const auto& c : cases) {
        const auto r = run({ "settings", c.key });
        ASSERT_EQ(r.exitCode, 0) << c.key << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(c.lines)) << r.out.toStdString();
    }

    // A part of a caption finds its key.
    const auto found = run({ "settings", "BUILT-IN SCANNER" });
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_TRUE(found.out.startsWith("Settings.rgscan\n")) << found.out.toStdString();
    EXPECT_EQ(found.out.count("\n  section: "), 1);
}

// Each run keeps its logs in a folder of its own; the oldest go beyond the newest five.
TEST_F(LibraryTest, RunLogsAreBounded)
{
    ASSERT_TRUE(s_ok);
    const QString out = m_data.filePath("o");
    // Seven runs each leave their own log folder; afterwards only five may remain.
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(run({ "plan", "-c", "flac", "-o", out, library() }).exitCode, 0);
        QThread::msleep(1000); // one folder per second at most shares a name's time
    }
    // Names are sorted only for a stable message; the check covers the count and a log_main.txt
    // inside each remaining folder.
    const QStringList runs
        = QDir(m_data.filePath("logs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_EQ(runs.size(), 5) << runs.join(", ").toStdString();
    for (const QString& r : runs)
        EXPECT_TRUE(QFileInfo::exists(m_data.filePath("logs/" + r + "/log_main.txt"))) << r.toStdString();
    // A folder that is not a run's is never touched.
    QDir().mkpath(m_data.filePath("logs/mine"));
    ASSERT_EQ(run({ "plan", "-c", "flac", "-o", out, library() }).exitCode, 0);
    EXPECT_TRUE(QFileInfo::exists(m_data.filePath("logs/mine")));
    // After one more run the five run folders plus "mine" make six: an old run folder was removed,
    // while the foreign folder was kept and not counted among the five.
    EXPECT_EQ(QDir(m_data.filePath("logs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 6);
}

// The outcome of every file as JSON on stdout, the words on stderr; one line per finished file
// when stderr is no terminal.
TEST_F(LibraryTest, JsonOutcomesAndOneLinePerFile)
{
    ASSERT_TRUE(s_ok);
    const QString out = m_data.filePath("json");
    const auto r = run({ "convert", "--json", "-c", "flac", "-o", out, "--layout", "flat", library() });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonParseError error {};
    // The whole of stdout must parse as one JSON document, so no progress words may reach it.
    const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
    const QJsonArray files = doc.object()["files"].toArray();
    ASSERT_EQ(files.size(), 3) << r.out.toStdString();
    for (const auto& f : files)
        EXPECT_EQ(f.toObject()["status"].toString(), "converted");
    EXPECT_TRUE(r.err.contains("3 converted, 0 skipped, 0 failed")) << r.err.toStdString();
    for (const char* name : { "a.flac", "b.flac", "c.flac" })
        EXPECT_TRUE(r.err.contains(QByteArray("/3] ") + name)) << name << r.err.toStdString();
    // Quiet: only the end.
    const auto quiet = run(
        { "convert", "-q", "-c", "flac", "-o", m_data.filePath("quiet"), "--layout", "flat", library() });
    ASSERT_EQ(quiet.exitCode, 0);
    // With -q, per-file lines disappear; the exit code must still be 0.
    EXPECT_FALSE(quiet.err.contains("/3] ")) << quiet.err.toStdString();
}

// On a terminal the progress is one line that rewrites itself, cleared before the end is printed.
TEST_F(LibraryTest, OnATerminalOneLineRewritesItself)
{
    ASSERT_TRUE(s_ok);
    if (!testutil::haveProgram("script"))
        GTEST_SKIP() << "script (util-linux) gives the program a terminal";
    const QString command = QString("'%1' convert --data-dir '%2' -c flac -o '%3' --layout flat '%4'")
                                .arg(cli(), m_data.path(), m_data.filePath("tty"), library());
    // script runs the command on a pseudo-terminal and copies what it writes to stdout; -q drops
    // script's own messages, -e returns the child's exit code, and /dev/null as the typescript
    // keeps no record.
    const auto r = testutil::run("script", { "-qec", command, "/dev/null" }, 300000);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    const QString text = QString::fromUtf8(r.out);
    // "\r\x1b[K" is a carriage return followed by erase-to-end-of-line, so each update overwrites
    // the line instead of adding a new one; the first update shows 0 of 3 done.
    EXPECT_TRUE(text.contains("\r\x1b[K[0/3] ")) << text.toStdString();
    // An update shows the done count out of 3, a percentage, two times under one minute and the
    // current file name.
    EXPECT_TRUE(text.contains(
        QRegularExpression("\\r\\x1b\\[K\\[\\d/3\\] \\d+% 00:00:\\d\\d left 00:00:\\d\\d  [abc]\\.flac")))
        << text.toStdString();
    // No file's own line: they are all in the rewriting line.
    EXPECT_FALSE(text.contains("\n[1/3] ")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\x1b[KOndrel could locate all the output files")) << text.toStdString();
}

// A copy of the program without its tools refuses the job before anything is encoded, and an
// output folder that cannot be made is named with the system's reason.
TEST_F(LibraryTest, MissingToolsAndAnOutputFolderThatCannotBeMade)
{
    ASSERT_TRUE(s_ok);
    // The lone copy sits in a folder with no other program, so tools such as quillon cannot be
    // found beside it.
    const QString alone = m_data.filePath("alone");
    QDir().mkpath(alone);
    ASSERT_TRUE(QFile::copy(cli(), alone + "/ondrel-cli"));
    // Permissions are set so the owner can run the copy.
    QFile::setPermissions(alone + "/ondrel-cli", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString out = m_data.filePath("o");
    const auto r = testutil::run(alone + "/ondrel-cli",
        { "convert", "--data-dir", m_data.path(), "-c", "flac", "-o", out, library() }, 300000);
    // Convert must fail with 1 and must not create the output folder, which shows the check runs
    // before any encoding.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Cannot find quillon.")) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
    // Plan exits with 1 too, but still prints JSON that names the missing programs.
    const auto plan = testutil::run(alone + "/ondrel-cli",
        { "plan", "--data-dir", m_data.path(), "-c", "flac", "-o", out, library() }, 300000);
    EXPECT_EQ(plan.exitCode, 1);
    EXPECT_TRUE(QJsonDocument::fromJson(plan.out).object()["missingPrograms"].toArray().contains("quillon"))
        << plan.out.toStdString();

    ASSERT_TRUE(testutil::writeFile(m_data.filePath("file"), "x"));
    // A plain file named "file" stands where a folder is needed, so "file/sub" cannot be made and
    // the operating system reports "Not a directory", which stderr must carry after the path.
    const auto blocked = run({ "convert", "-c", "flac", "-o", m_data.filePath("file/sub"), library() });
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_TRUE(
        blocked.err.contains("Cannot create output folder!\n" + m_data.filePath("file/sub").toUtf8() + ": "))
        << blocked.err.toStdString();
    EXPECT_TRUE(blocked.err.contains("Not a directory")) << blocked.err.toStdString();
}

} // namespace
