// The corvid tool on files made here: covers embedded by the real encoders (lame through ffmpeg,
// flac, opusenc, ffmpeg for MP4) or, where no encoder embeds one, by mutagen; extracted byte for
// byte, and their kind printed. Then the messages of the edge cases.
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

QString corvid() { return testutil::binDir() + "/corvid"; }

QStringList lines(const QByteArray& out) { return QString::fromUtf8(out).split('\n'); }

/// The last line printed.
QString lastLine(const QByteArray& out) { return QString::fromUtf8(out).trimmed().split('\n').last(); }

/// The kind line printed for a file (two arguments: the placeholder and the file).
QString kindOf(const QString& path)
{
    const auto r = testutil::run(corvid(), { " ", path });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.endsWith('\n'));
    return QString::fromUtf8(r.out).chopped(1);
}

testutil::RunResult extract(const QString& path, const QString& base)
{
    return testutil::run(corvid(), { " ", path, base });
}

QString makeCover(const QString& dir, const char* format, const QString& name = "cover")
{
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(Qt::magenta);
    const QString path = dir + "/" + name + "." + format;
    return img.save(path, format) ? path : QString();
}

bool havePythonMutagen()
{
    return testutil::run("/usr/bin/python3", { "-c", "import mutagen" }).exitCode == 0;
}

/// Runs a small mutagen script on a file: argv[1] is the file, argv[2...] the extra arguments.
bool mutagen(const char* script, const QStringList& args)
{
    const auto r = testutil::run("/usr/bin/python3", QStringList { "-c", script } + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.exitCode == 0;
}

// Adds WM/Picture attributes (type byte, data length, MIME and description as 0-terminated UTF-16LE,
// data) for each MIME type and image file pair.
const char* kAddWmaPictures = R"(
import sys, struct
from mutagen.asf import ASF, ASFByteArrayAttribute
f = ASF(sys.argv[1])
pics = []
for mime, path in zip(sys.argv[2::2], sys.argv[3::2]):
    data = open(path, 'rb').read()
    pics.append(ASFByteArrayAttribute(struct.pack('<BI', 3, len(data)) + mime.encode('utf-16-le') + b'\0\0'
                                      + 'Cover'.encode('utf-16-le') + b'\0\0' + data))
f['WM/Picture'] = pics
f.save()
)";

// Adds a METADATA_BLOCK_PICTURE comment with the given MIME type to an Ogg Vorbis or Opus file.
const char* kAddOggPicture = R"(
import sys, base64, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
p = Picture()
p.type = 3
p.mime = sys.argv[2]
p.data = open(sys.argv[3], 'rb').read()
f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii')]
f.save()
)";

struct Fixture {
    QTemporaryDir tmp;
    QString dir = tmp.path();
    QString wav = dir + "/source.wav";
    QString jpg = makeCover(dir, "jpg");
    QString png = makeCover(dir, "png");
    Fixture() { EXPECT_TRUE(testutil::makeTone(wav, 0.5)); }

    QString ffmpegWithCover(const QString& name, const QString& cover, const QStringList& codec)
    {
        const QString out = dir + "/" + name;
        testutil::run("ffmpeg",
            QStringList { "-nostdin", "-v", "error", "-i", wav, "-i", cover, "-map", "0", "-map", "1" }
                + codec + QStringList { "-c:v", "copy", "-disposition:v", "attached_pic", out });
        return QFileInfo(out).size() > 0 ? out : QString();
    }
};

} // namespace

// Each kind of file with the path corvid takes for it: kind and extraction agree with the picture.
TEST(Corvid, ExtractsEveryKindByteForByte)
{
    Fixture fx;
    ASSERT_FALSE(fx.jpg.isEmpty());
    struct Case {
        const char* what;
        QString audio;
        QString cover; ///< the embedded image file
        QString kind;
        QString ext;
        bool mediaInfoPath;
    };
    QList<Case> cases;
    cases << Case { "MP3",
        fx.ffmpegWithCover("a.mp3", fx.jpg, { "-c:a", "libmp3lame", "-id3v2_version", "3" }), fx.jpg, "jpg",
        ".jpg", true };
    cases << Case { "M4A", fx.ffmpegWithCover("a.m4a", fx.jpg, { "-c:a", "aac" }), fx.jpg, "jpg", ".jpg",
        true };
    if (testutil::haveProgram("flac")) {
        testutil::run("flac", { "-s", "--picture=" + fx.png, fx.wav, "-o", fx.dir + "/a.flac" });
        cases << Case { "FLAC", fx.dir + "/a.flac", fx.png, "png", ".png", true };
        // Ogg FLAC under the Ogg extension: read by the FLAC reader.
        testutil::run(
            "flac", { "-s", "--ogg", "--picture=" + fx.png, fx.wav, "-o", fx.dir + "/oggflac.ogg" });
        cases << Case { "Ogg FLAC", fx.dir + "/oggflac.ogg", fx.png, ".png", ".png", false };
    }
    if (testutil::haveProgram("opusenc")) {
        testutil::run("opusenc", { "--quiet", "--picture", fx.png, fx.wav, fx.dir + "/a.opus" });
        cases << Case { "Opus", fx.dir + "/a.opus", fx.png, ".png", ".png", false };
    }
    if (havePythonMutagen() && testutil::haveProgram("oggenc")) {
        testutil::run("oggenc", { "-Q", fx.wav, "-o", fx.dir + "/a.ogg" });
        mutagen(kAddOggPicture, { fx.dir + "/a.ogg", "image/jpeg", fx.jpg });
        cases << Case { "Ogg Vorbis", fx.dir + "/a.ogg", fx.jpg, ".jpg", ".jpg", false };
    }
    if (havePythonMutagen()) {
        testutil::run(
            "ffmpeg", { "-nostdin", "-v", "error", "-i", fx.wav, "-c:a", "wmav2", fx.dir + "/a.wma" });
        mutagen(kAddWmaPictures, { fx.dir + "/a.wma", "image/jpeg", fx.jpg });
        cases << Case { "WMA", fx.dir + "/a.wma", fx.jpg, ".jpg", ".jpg", false };
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.audio.isEmpty());
        EXPECT_EQ(kindOf(c.audio), c.kind);
        const QString base = fx.dir + "/out " + c.what;
        const auto r = extract(c.audio, base);
        EXPECT_EQ(r.exitCode, 0);
        QStringList want = { "TCorvid - 0.1.2 Beta", "Simple tool to extract artwork from audio files.",
            "Source     : " + c.audio, "Destination: " + fx.dir, "Starting process." };
        if (c.mediaInfoPath) {
            const qsizetype base64Length = (QFileInfo(c.cover).size() + 2) / 3 * 4;
            want << QString("Length of artwork data is %1.").arg(base64Length)
                 << "Saving image file as " + QFileInfo(base + c.ext).fileName() + ".";
        }
        want << "";
        EXPECT_EQ(lines(r.out), want);
        EXPECT_EQ(testutil::readFile(base + c.ext), testutil::readFile(c.cover));
    }
}

// Several pictures: MediaInfo joins them with " / " and the first is taken; in WMA the last of each
// kind is written.
TEST(Corvid, SeveralPictures)
{
    Fixture fx;
    const QString mp3 = fx.dir + "/two.mp3";
    testutil::run("ffmpeg",
        { "-nostdin", "-v", "error", "-i", fx.wav, "-i", fx.jpg, "-i", fx.png, "-map", "0", "-map", "1",
            "-map", "2", "-c:a", "libmp3lame", "-c:v", "copy", "-disposition:v", "attached_pic", mp3 });
    ASSERT_TRUE(QFileInfo(mp3).size() > 0);
    EXPECT_EQ(kindOf(mp3), "jpg");
    extract(mp3, fx.dir + "/two");
    EXPECT_EQ(testutil::readFile(fx.dir + "/two.jpg"), testutil::readFile(fx.jpg));
    EXPECT_FALSE(QFileInfo::exists(fx.dir + "/two.png"));

    if (!havePythonMutagen())
        GTEST_SKIP() << "mutagen missing";
    const QString wma = fx.dir + "/pics.wma";
    testutil::run("ffmpeg", { "-nostdin", "-v", "error", "-i", fx.wav, "-c:a", "wmav2", wma });
    const QString jpg2 = makeCover(fx.dir, "jpg", "second");
    mutagen(kAddWmaPictures, { wma, "image/jpeg", fx.jpg, "image/png", fx.png, "image/JPG", jpg2 });
    EXPECT_EQ(kindOf(wma), ".jpg");
    // The PNG file is written although nothing of that name existed.
    ASSERT_FALSE(QFileInfo::exists(fx.dir + "/w.png"));
    extract(wma, fx.dir + "/w");
    EXPECT_EQ(testutil::readFile(fx.dir + "/w.png"), testutil::readFile(fx.png));
    EXPECT_EQ(testutil::readFile(fx.dir + "/w.jpg"), testutil::readFile(jpg2));

    const QString pngOnly = fx.dir + "/png.wma";
    testutil::run("ffmpeg", { "-nostdin", "-v", "error", "-i", fx.wav, "-c:a", "wmav2", pngOnly });
    mutagen(kAddWmaPictures, { pngOnly, "image/png", fx.png });
    EXPECT_EQ(kindOf(pngOnly), ".png");
}

// Files without a usable picture, and pictures of other kinds: nothing is written.
TEST(Corvid, NoUsablePicture)
{
    Fixture fx;
    if (!testutil::haveProgram("flac") || !testutil::haveProgram("oggenc"))
        GTEST_SKIP() << "flac or oggenc missing";
    testutil::run("flac", { "-s", fx.wav, "-o", fx.dir + "/plain.flac" });
    EXPECT_EQ(kindOf(fx.dir + "/plain.flac"), "ff1");
    auto r = extract(fx.dir + "/plain.flac", fx.dir + "/p");
    EXPECT_EQ(lines(r.out).mid(5), QStringList({ "Error: Artwork data is empty.", "" }));

    // A GIF cover reaches MediaInfo's base64 text as neither JPEG nor PNG.
    const QString gif = fx.dir + "/cover.gif";
    if (testutil::haveProgram("convert"))
        testutil::run("/usr/bin/convert", { fx.png, gif });
    if (QFileInfo::exists(gif)) {
        const QString mp3 = fx.ffmpegWithCover("gif.mp3", gif, { "-c:a", "libmp3lame" });
        EXPECT_EQ(kindOf(mp3), "");
        r = extract(mp3, fx.dir + "/g");
        EXPECT_EQ(lastLine(r.out), "Saving image file as .");
        EXPECT_TRUE(QDir(fx.dir).entryList({ "g.*" }).isEmpty());
    }

    testutil::run("oggenc", { "-Q", fx.wav, "-o", fx.dir + "/plain.ogg" });
    EXPECT_EQ(kindOf(fx.dir + "/plain.ogg"), "");
    ASSERT_TRUE(testutil::writeFile(fx.dir + "/broken.ogg", "OggS but not really"));
    EXPECT_EQ(kindOf(fx.dir + "/broken.ogg"), "");
    r = extract(fx.dir + "/broken.ogg", fx.dir + "/b");
    EXPECT_EQ(lines(r.out).size(), 6) << r.out.constData();

    ASSERT_TRUE(testutil::writeFile(fx.dir + "/broken.wma", QByteArray(100, 'w')));
    EXPECT_EQ(kindOf(fx.dir + "/broken.wma"), ".ff3");
    testutil::run(
        "ffmpeg", { "-nostdin", "-v", "error", "-i", fx.wav, "-c:a", "wmav2", fx.dir + "/plain.wma" });
    EXPECT_EQ(kindOf(fx.dir + "/plain.wma"), ".ff4");

    if (havePythonMutagen() && testutil::haveProgram("opusenc")) {
        const QString opus = fx.dir + "/picture.opus";
        testutil::run("opusenc", { "--quiet", fx.wav, opus });
        mutagen(kAddOggPicture, { opus, "image/webp", fx.png });
        EXPECT_EQ(kindOf(opus), "");
        extract(opus, fx.dir + "/webp");
        EXPECT_TRUE(QDir(fx.dir).entryList({ "webp*" }).isEmpty());
    }
    EXPECT_TRUE(QDir(fx.dir).entryList({ "p.*", "b.*", "b" }).isEmpty());
}

// Argument and file errors, and a library that cannot be loaded.
TEST(Corvid, Messages)
{
    Fixture fx;
    const QString mp3 = fx.ffmpegWithCover("a.mp3", fx.jpg, { "-c:a", "libmp3lame" });
    ASSERT_FALSE(mp3.isEmpty());
    const QStringList usage = { "Usage to extract artwork : tcorvid.exe sourceaudiofile basefilename",
        "Usage to get artwork kind: tcorvid.exe sourceaudiofile", "", "" };
    auto r = testutil::run(corvid(), { " ", mp3, fx.dir + "/x", "extra" });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(lines(r.out), QStringList({ "Error: Wrong parameter count. (4)." }) + usage);
    r = testutil::run(corvid(), {});
    EXPECT_EQ(lines(r.out).first(), "Error: Wrong parameter count. (0).");

    r = testutil::run(corvid(), { " ", fx.dir + "/none.mp3" });
    EXPECT_EQ(lines(r.out), QStringList({ "Error: Can't find source[2]: " + fx.dir + "/none.mp3", "" }));
    r = extract(fx.dir + "/none.mp3", fx.dir + "/x");
    EXPECT_EQ(
        lines(r.out).mid(2), QStringList({ "Error: Can't find source[1]: " + fx.dir + "/none.mp3", "" }));

    r = extract(mp3, fx.dir + "/missing/x");
    EXPECT_EQ(
        lines(r.out).mid(2), QStringList({ "Error: Can't find output folder " + fx.dir + "/missing", "" }));
    EXPECT_FALSE(QFileInfo::exists(fx.dir + "/missing"));

    // A library that is there but cannot be loaded.
    QTemporaryDir libs;
    ASSERT_TRUE(testutil::writeFile(libs.path() + "/libmediainfo.so.0", "not a library"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", libs.path());
    p.setProcessEnvironment(env);
    p.start(corvid(), { " ", fx.dir + "/a.wma" });
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(lines(p.readAllStandardOutput()),
        QStringList({ "Error: Cannot load libmediainfo.so.0.", "Exiting.", "" }));
}

// The output name is used as given: an existing image is replaced, a symbolic link in its place is
// replaced by the file (its target untouched), and a folder in its place makes the write fail.
TEST(Corvid, OutputFileHandling)
{
    Fixture fx;
    const QString mp3 = fx.ffmpegWithCover("a.mp3", fx.jpg, { "-c:a", "libmp3lame" });
    ASSERT_FALSE(mp3.isEmpty());
    const QString cover = QString::fromUtf8("/ünïcode name");
    ASSERT_TRUE(QFile::copy(mp3, fx.dir + cover + ".mp3"));
    extract(fx.dir + cover + ".mp3", fx.dir + cover);
    EXPECT_EQ(testutil::readFile(fx.dir + cover + ".jpg"), testutil::readFile(fx.jpg));

    ASSERT_TRUE(testutil::writeFile(fx.dir + "/old.jpg", "old"));
    extract(mp3, fx.dir + "/old");
    EXPECT_EQ(testutil::readFile(fx.dir + "/old.jpg"), testutil::readFile(fx.jpg));

    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + "/target.jpg";
    ASSERT_TRUE(testutil::writeFile(target, "keep"));
    ASSERT_TRUE(QFile::link(target, fx.dir + "/link.jpg"));
    extract(mp3, fx.dir + "/link");
    EXPECT_EQ(testutil::readFile(target), "keep");
    EXPECT_FALSE(QFileInfo(fx.dir + "/link.jpg").isSymLink());
    EXPECT_EQ(testutil::readFile(fx.dir + "/link.jpg"), testutil::readFile(fx.jpg));

    ASSERT_TRUE(QDir(fx.dir).mkdir("folder.jpg"));
    const auto r = extract(mp3, fx.dir + "/folder");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(lastLine(r.out).startsWith("corvid::ImageWriteError: Cannot create file "))
        << r.out.constData();
    EXPECT_EQ(QDir(fx.dir).entryList({ ".folder*" }, QDir::Hidden | QDir::Files), QStringList());
}
