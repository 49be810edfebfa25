// `ondrel-cli probe`: the entries of real files, sheets and folders as JSON, with the settings of
// the data folder and of --set, and its answers to bad input.
#include "testutil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class CliProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg/ffprobe not installed";
        m_cli = testutil::binDir() + "/ondrel-cli";
        if (!QFileInfo::exists(m_cli))
            GTEST_SKIP() << "ondrel-cli not built";
        m_data = m_tmp.path() + "/data";
        QDir().mkpath(m_tmp.path() + "/music/sub");
        ASSERT_TRUE(testutil::makeTone(m_tmp.path() + "/music/b.flac", 2.0,
            { "-c:a", "flac", "-metadata", "title=Bee", "-metadata", "artist=Band" }));
        ASSERT_TRUE(testutil::makeTone(m_tmp.path() + "/music/sub/a.mp3", 1.0, { "-c:a", "libmp3lame" }));
        ASSERT_TRUE(testutil::writeFile(m_tmp.path() + "/music/album.cue",
            "PERFORMER \"P\"\nFILE \"b.flac\" WAVE\nTRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\nTITLE \"Two\"\nINDEX 01 00:01:00\n"));
    }

    testutil::RunResult probe(const QStringList& args)
    {
        return testutil::run(m_cli, QStringList { "probe", "--data-dir", m_data } + args, 60000);
    }
    static QJsonArray entries(const testutil::RunResult& r)
    {
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(r.out, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return doc.array();
    }

    QTemporaryDir m_tmp;
    QString m_cli;
    QString m_data;
};

} // namespace

TEST_F(CliProbe, PrintsEveryFieldOfEveryEntry)
{
    // The audio file alone gives its whole-file entry; its sheet, in a run of its own, the tracks.
    const QString flac = m_tmp.path() + "/music/b.flac";
    const auto r = probe({ flac });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto sheet = probe({ m_tmp.path() + "/music/album.cue" });
    ASSERT_EQ(sheet.exitCode, 0) << sheet.err.toStdString();
    QJsonArray list = entries(r);
    ASSERT_EQ(list.size(), 1);
    for (const QJsonValue& v : entries(sheet))
        list.append(v);
    ASSERT_EQ(list.size(), 3);

    const QJsonObject e = list[0].toObject();
    for (const char* key : { "SourcePath", "AudioTrackId", "AudioTrackLines", "TrackCodecs", "AudioCodec",
             "StartMs", "EndMs", "DurationMs", "Tags", "Row" })
        EXPECT_TRUE(e.contains(key)) << key;
    EXPECT_EQ(e["SourcePath"].toString(), flac);
    EXPECT_EQ(e["AudioTrackId"].toString(), "0");
    EXPECT_EQ(e["AudioCodec"].toString(), "flac");
    EXPECT_EQ(e["DurationMs"].toString(), "2000");
    const QJsonObject tags = e["Tags"].toObject();
    EXPECT_EQ(tags.size(), 27); // 25 texts, the ReplayGain record and the lossless flag
    EXPECT_EQ(tags["MusicBrainzAlbumId"].toString(), "");
    EXPECT_EQ(tags["EntryKind"].toString(), "audio");
    // The tag reader's values, completed: the album artist falls back to the artist.
    EXPECT_EQ(tags["Title"].toString(), "Bee");
    EXPECT_EQ(tags["Artist"].toString(), "Band");
    EXPECT_EQ(tags["AlbumArtist"].toString(), "Band");
    EXPECT_EQ(tags["FileTitle"].toString(), "Bee");
    EXPECT_EQ(e["Row"].toObject()["Artist"].toString(), "Band");
    EXPECT_EQ(tags["CoverKind"].toString(), "fff");
    EXPECT_TRUE(tags["LosslessSource"].toBool());
    EXPECT_EQ(tags["ReplayGain"].toObject().keys(),
        (QStringList { "AlbumGain", "AlbumPeak", "TrackGain", "TrackPeak" }));
    EXPECT_EQ(e["Row"].toObject()["File Name"].toString(), "b.flac");
    EXPECT_EQ(e["Row"].toObject()["Image"].toInt(), 1);

    const QJsonObject two = list[2].toObject();
    EXPECT_EQ(two["Row"].toObject()["File Name"].toString(), "b.flac - Two");
    EXPECT_EQ(two["StartMs"].toString(), "1000");
    EXPECT_EQ(two["Tags"].toObject()["TrackNo"].toString(), "02");
    EXPECT_EQ(two["Tags"].toObject()["EntryKind"].toString(), "cue");
    EXPECT_EQ(two["Row"].toObject()["Image"].toInt(), 2);

    // The run's logs are in a folder of its own below logs/ (an earlier run's too).
    const QStringList runs = QDir(m_data + "/logs").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_TRUE(testutil::readFile(m_data + "/logs/" + runs.last() + "/log_main.txt")
                    .contains("Added 2 files to the list in "));
}

TEST_F(CliProbe, FoldersAndSettings)
{
    // A folder is searched with its sub-folders; the audio file that the sheet splits is not also
    // an entry of its own.
    auto r = probe({ m_tmp.path() + "/music" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList names;
    for (const QJsonValue& v : entries(r))
        names << v.toObject()["Row"].toObject()["File Name"].toString();
    EXPECT_EQ(names, (QStringList { "b.flac - One", "b.flac - Two", "a.mp3" }));
    // The entries are written one at a time; the text is that of the whole array.
    EXPECT_EQ(QJsonDocument::fromJson(r.out).toJson(QJsonDocument::Indented), r.out);
    EXPECT_TRUE(r.err.contains("Not added as a whole: " + (m_tmp.path() + "/music/b.flac").toUtf8()))
        << r.err.toStdString();

    // The data folder's settings apply, and --set overrides them for the run.
    ASSERT_TRUE(QDir().mkpath(m_data));
    ASSERT_TRUE(testutil::writeFile(m_data + "/settings.ini", "[Settings]\nignorecue=1\n"));
    r = probe({ m_tmp.path() + "/music" });
    EXPECT_EQ(entries(r).size(), 2);
    r = probe({ "--set", "Settings.extfilter=flac", m_tmp.path() + "/music" });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(entries(r).size(), 1);
    EXPECT_EQ(entries(r)[0].toObject()["AudioCodec"].toString(), "mp3");
}

TEST_F(CliProbe, BadInput)
{
    auto r = probe({ m_tmp.path() + "/music/b.flac", m_tmp.path() + "/nothing.flac" });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not found: " + QFile::encodeName(m_tmp.path() + "/nothing.flac")));
    EXPECT_EQ(entries(r).size(), 1);

    // A named pipe beside a good file: named as not added, and the run does not end with 0.
    const QString pipe = m_tmp.path() + "/pipe.flac";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    r = probe({ m_tmp.path() + "/music/b.flac", pipe });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("ondrel-cli probe: not added: " + QFile::encodeName(pipe)))
        << r.err.toStdString();
    EXPECT_EQ(entries(r).size(), 1);

    r = probe({ "--bogus", m_tmp.path() + "/music/b.flac" });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("unknown option --bogus"));
    r = probe({});
    EXPECT_EQ(r.exitCode, 2);
    r = probe({ "--set", "Settings.nosuchkey=1", m_tmp.path() + "/music/b.flac" });
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.count('\n'), 1);
}

TEST_F(CliProbe, RelativePathsBecomeAbsolute)
{
    QProcess p;
    p.setWorkingDirectory(m_tmp.path() + "/music");
    p.start(m_cli, { "probe", "--data-dir", m_data, "b.flac", "sub" });
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    testutil::RunResult r;
    r.out = p.readAllStandardOutput();
    const QJsonArray list = entries(r);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject()["SourcePath"].toString(), m_tmp.path() + "/music/b.flac");
    EXPECT_EQ(list[1].toObject()["SourcePath"].toString(), m_tmp.path() + "/music/sub/a.mp3");
}
