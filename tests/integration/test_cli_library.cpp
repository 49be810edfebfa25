// ondrel-cli on a small tagged library as people use it: a two-disc album through the encoders'
// own tag switches, the named options, a second run over the first one's outputs.
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString cli() { return testutil::binDir() + "/ondrel-cli"; }

// The fields of a file as tagdump reads them, upper-case keys.
QMap<QString, QString> fieldsOf(const QString& path)
{
    const auto r = testutil::run(testutil::binDir() + "/tagdump", { path });
    QMap<QString, QString> fields;
    for (const auto& f : QJsonDocument::fromJson(r.out).object()["fields"].toArray()) {
        const QJsonArray pair = f.toArray();
        fields.insert(pair[0].toString().toUpper(), pair[1].toString());
    }
    return fields;
}

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

class LibraryTest : public ::testing::Test {
protected:
    // "Album/Disc 1/a.flac", "Album/Disc 1/b.flac", "Album/Disc 2/c.flac": tracks 1, 2 and 1 of a
    // two-disc album by several artists.
    static void SetUpTestSuite()
    {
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
        s_ok = true;
        for (const Track& t : tracks) {
            const QString path = s_dir->filePath(QString("lib/Album/") + t.file);
            QDir().mkpath(QFileInfo(path).absolutePath());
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

    QString library() const { return s_dir->filePath("lib"); }

    testutil::RunResult run(const QStringList& args)
    {
        return testutil::run(
            cli(), QStringList { args.first(), "--data-dir", m_data.path() } + args.mid(1), 300000);
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline bool s_ok = false;
    QTemporaryDir m_data;
};

TEST_F(LibraryTest, OpusAndVorbisSwitchesKeepAlbumArtistAndDisc)
{
    ASSERT_TRUE(s_ok);
    for (const char* codec : { "opus", "ogg" }) {
        SCOPED_TRACE(codec);
        const QString out = m_data.filePath(QString("out-") + codec);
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

} // namespace
