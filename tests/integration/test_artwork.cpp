// Artwork search, extraction, copying and resizing on real files with real covers. The cover tool
// is the stand-in of tests/fakes until the real one is built.
#include "core/commandline.h"
#include "engine/artwork.h"
#include "engine/imageresizer.h"
#include "engine/logs.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString corvid() { return testutil::binDir() + "/corvid"; }

bool ffmpeg(const QStringList& args)
{
    return testutil::run("ffmpeg", QStringList { "-nostdin", "-v", "error", "-y" } + args).exitCode == 0;
}

bool saveImage(const QString& path, int w, int h, QColor colour, const char* format)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img.save(path, format);
}

QSize imageSize(const QString& path) { return QImageReader(path).size(); }
QByteArray imageFormat(const QString& path)
{
    QImageReader r(path);
    r.setDecideFormatFromContent(true);
    return r.format();
}

// Sources made once: each in a folder of its own so that folder searches see only what a test puts there.
class Sources {
public:
    static Sources& get()
    {
        static Sources s;
        return s;
    }
    QTemporaryDir dir;
    QString jpeg500x400; ///< the cover embedded into the MP3 and M4A
    QString png; ///< the cover embedded into the FLAC
    QString mp3WithJpeg;
    QString m4aWithJpeg;
    QString flacWithPng;
    QString flacPlain;
    bool ok = false;

private:
    Sources()
    {
        if (!testutil::haveProgram("ffmpeg"))
            return;
        jpeg500x400 = dir.filePath("cover500x400.jpg");
        png = dir.filePath("cover.png");
        const QString plainMp3 = dir.filePath("plain.mp3");
        mp3WithJpeg = dir.filePath("jpeg.mp3");
        m4aWithJpeg = dir.filePath("jpeg.m4a");
        flacWithPng = dir.filePath("png.flac");
        flacPlain = dir.filePath("plain.flac");
        const QStringList tone = { "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5" };
        ok = saveImage(jpeg500x400, 500, 400, Qt::darkCyan, "JPEG")
            && saveImage(png, 64, 48, Qt::green, "PNG")
            && ffmpeg(tone + QStringList { "-c:a", "libmp3lame", plainMp3 })
            && ffmpeg({ "-i", plainMp3, "-i", jpeg500x400, "-map", "0", "-map", "1", "-c", "copy",
                "-disposition:v", "attached_pic", "-id3v2_version", "3", mp3WithJpeg })
            && ffmpeg(tone
                + QStringList { "-i", jpeg500x400, "-map", "0", "-map", "1", "-c:a", "aac", "-c:v", "copy",
                    "-disposition:v", "attached_pic", m4aWithJpeg })
            && ffmpeg(tone
                + QStringList { "-i", png, "-map", "0", "-map", "1", "-c:a", "flac", "-c:v", "copy",
                    "-disposition:v", "attached_pic", flacWithPng })
            && ffmpeg(tone + QStringList { flacPlain });
    }
};

#define REQUIRE_SOURCES()                                                                                    \
    if (!Sources::get().ok)                                                                                  \
    GTEST_SKIP() << "ffmpeg missing"

// A source file in a folder of its own, with the given other files beside it.
struct Folder {
    QTemporaryDir dir;
    QString source;
    Folder(const QString& from, const QString& name)
    {
        source = dir.filePath(name);
        QFile::copy(from, source);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
};

ArtworkOptions embedOptions(const QString& temp)
{
    ArtworkOptions o;
    o.ArtworkBtn = true;
    o.ArtworkList = 1;
    o.TempEdit = temp;
    o.CorvidPath = corvid();
    o.OwnCoverReader = false; // the tool's own way; OwnPictureReader* test the other
    o.SelectedEncoder = TEncoderType::etFFMpegAAC; // bare paths
    return o;
}

TEST(Artwork, EmbeddedFirstExtractsAndResizes)
{
    REQUIRE_SOURCES();
    Folder src(Sources::get().mp3WithJpeg, "song.mp3");
    ASSERT_TRUE(saveImage(src.path("folder.jpg"), 200, 200, Qt::red, "JPEG"));
    QTemporaryDir temp;
    ArtworkOptions o = embedOptions(temp.path() + "/"); // a trailing separator is dropped
    o.SelectedEncoder = TEncoderType::etLAME;
    o.LameUseMarletBtn = false;

    const QString extracted = temp.filePath("3.jpg");
    EXPECT_EQ(PrepareArtwork(o, src.source, 3, "jpg"), " --ti " + Quoted(extracted));
    EXPECT_EQ(testutil::readFile(extracted), testutil::readFile(Sources::get().jpeg500x400));

    o.ResizeArtworkbtn = true;
    EXPECT_EQ(PrepareArtwork(o, src.source, 3, "jpg"), " --ti " + Quoted(extracted));
    EXPECT_EQ(imageSize(extracted), QSize(300, 300));
    EXPECT_EQ(imageFormat(extracted), "jpeg");

    o.WidthEdit = "120";
    o.HeightEdit = "not a number"; // unreadable: the first-start 300
    o.LameUseMarletBtn = true;
    EXPECT_EQ(PrepareArtwork(o, src.source, 4, ".jpg"), temp.filePath("4.jpg"));
    EXPECT_EQ(imageSize(temp.filePath("4.jpg")), QSize(120, 300));
}

TEST(Artwork, ExternalFirstUsesTheFolderImageUnchanged)
{
    REQUIRE_SOURCES();
    Folder src(Sources::get().mp3WithJpeg, "song.mp3");
    ASSERT_TRUE(saveImage(src.path("folder.jpg"), 200, 200, Qt::red, "JPEG"));
    const QByteArray before = testutil::readFile(src.path("folder.jpg"));
    QTemporaryDir temp;
    ArtworkOptions o = embedOptions(temp.path());
    o.ArtworkPriortyList = 1;
    o.ResizeArtworkbtn = true;
    EXPECT_EQ(PrepareArtwork(o, src.source, 3, "jpg"), src.path("folder.jpg"));
    EXPECT_EQ(testutil::readFile(src.path("folder.jpg")), before);
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    // Without a folder image the embedded one is extracted, but not resized.
    QFile::remove(src.path("folder.jpg"));
    EXPECT_EQ(PrepareArtwork(o, src.source, 3, "jpg"), temp.filePath("3.jpg"));
    EXPECT_EQ(imageSize(temp.filePath("3.jpg")), QSize(500, 400));
}

TEST(Artwork, FolderSearchOrderAndWhatCounts)
{
    REQUIRE_SOURCES();
    QTemporaryDir temp;
    ArtworkOptions o = embedOptions(temp.path());
    {
        // No embedded picture: the first cover-like image in name order ("C" sorts before "b").
        Folder src(Sources::get().flacPlain, "song.flac");
        ASSERT_TRUE(saveImage(src.path("back.jpg"), 10, 10, Qt::red, "JPEG"));
        ASSERT_TRUE(saveImage(src.path("Cover.PNG"), 10, 10, Qt::red, "PNG"));
        ASSERT_TRUE(saveImage(src.path("abcd.jpg"), 10, 10, Qt::red, "JPEG")); // "cd"
        EXPECT_EQ(PrepareArtwork(o, src.source, 0, "fff"), src.path("Cover.PNG"));
        o.ArtworkPriortyList = 1;
        EXPECT_EQ(PrepareArtwork(o, src.source, 0, ""), src.path("Cover.PNG"));
        EXPECT_EQ(FindCoverFiles(src.dir.path(), CoverExtensionsForCopy()),
            QStringList({ src.path("Cover.PNG"), src.path("abcd.jpg"), src.path("back.jpg") }));
    }
    {
        // GIF and BMP count only when external artwork comes first; Scan.gif never.
        Folder src(Sources::get().flacPlain, "song.flac");
        ASSERT_TRUE(saveImage(src.path("Scan.gif"), 10, 10, Qt::red, "PNG"));
        ASSERT_TRUE(saveImage(src.path("Front.gif"), 10, 10, Qt::red, "PNG"));
        o.ArtworkPriortyList = 0;
        EXPECT_EQ(PrepareArtwork(o, src.source, 0, "fff"), "");
        o.ArtworkPriortyList = 1;
        EXPECT_EQ(PrepareArtwork(o, src.source, 0, "fff"), src.path("Front.gif"));
        QFile::remove(src.path("Front.gif"));
        EXPECT_EQ(PrepareArtwork(o, src.source, 0, "fff"), "");
    }
    {
        // Only regular, visible files: not a folder, a FIFO or a hidden file with a cover-like name.
        Folder src(Sources::get().flacPlain, "song.flac");
        ASSERT_TRUE(QDir().mkpath(src.path("a-cover.jpg")));
        ASSERT_EQ(::mkfifo(src.path("b-cover.jpg").toLocal8Bit().constData(), 0600), 0);
        ASSERT_TRUE(saveImage(src.path(".cover.jpg"), 10, 10, Qt::red, "JPEG"));
        EXPECT_EQ(PrepareArtwork(o, src.source, 0, "fff"), "");
        EXPECT_EQ(CopyExternalArtwork(src.dir.path(), temp.path()), 0);
    }
}

TEST(Artwork, NothingWithoutArtworkEmbedding)
{
    REQUIRE_SOURCES();
    Folder src(Sources::get().mp3WithJpeg, "song.mp3");
    ASSERT_TRUE(saveImage(src.path("folder.jpg"), 20, 20, Qt::red, "JPEG"));
    QTemporaryDir temp;
    ArtworkOptions o = embedOptions(temp.path());
    o.ArtworkBtn = false;
    EXPECT_EQ(PrepareArtwork(o, src.source, 0, "jpg"), "");
    EXPECT_EQ(ArtworkSwitch(o, src.path("folder.jpg")), "");
    o.ArtworkBtn = true;
    o.ArtworkList = 0;
    EXPECT_EQ(PrepareArtwork(o, src.source, 0, "jpg"), "");
    EXPECT_EQ(ArtworkSwitch(o, src.path("folder.jpg")), "");
    o.ArtworkList = 1;
    EXPECT_EQ(PrepareArtwork(o, src.path("missing.mp3"), 0, "jpg"), "");
    EXPECT_EQ(ArtworkSwitch(o, src.path("missing.jpg")), "");
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// The fast route takes a source's one picture out without the cover tool: for every source it takes
// that way the image is byte for byte the tool's, and every source it cannot be sure of (several
// pictures, a kind the tool does not write, another format) is left to the tool.
TEST(Artwork, OwnPictureReaderWritesWhatTheToolWrites)
{
    REQUIRE_SOURCES();
    const Sources& s = Sources::get();
    QTemporaryDir dir;
    const QString gif = dir.filePath("cover.gif");
    const QString wav = dir.filePath("tone.wav");
    // The smallest GIF (one pixel): Qt reads GIF but does not write it.
    ASSERT_TRUE(testutil::writeFile(gif,
        QByteArray::fromHex(
            "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b")));
    ASSERT_TRUE(ffmpeg({ "-f", "lavfi", "-i", "sine=duration=0.3", wav }));
    auto withPictures = [&](const QString& name, const QStringList& images, const QStringList& codec) {
        QStringList args = { "-i", wav };
        for (const QString& image : images)
            args << "-i" << image;
        args << "-map"
             << "0";
        for (int i = 1; i <= images.size(); ++i)
            args << "-map" << QString::number(i);
        const QString out = dir.filePath(name);
        EXPECT_TRUE(
            ffmpeg(args + codec + QStringList { "-c:v", "copy", "-disposition:v", "attached_pic", out }))
            << name.toStdString();
        return out;
    };
    // An ID3v2 tag with its own picture in front of a FLAC file.
    const QByteArray id3 = testutil::readFile(s.mp3WithJpeg);
    const int id3Size
        = 10 + ((id3[6] & 0x7F) << 21 | (id3[7] & 0x7F) << 14 | (id3[8] & 0x7F) << 7 | (id3[9] & 0x7F));
    const QString id3Flac = dir.filePath("id3.flac");
    ASSERT_TRUE(testutil::writeFile(id3Flac, id3.left(id3Size) + testutil::readFile(s.flacWithPng)));
    struct Case {
        QString source;
        bool own; ///< taken out without the tool
    };
    const QList<Case> cases = {
        { s.mp3WithJpeg, true }, // ID3v2.3
        { withPictures("v24png.mp3", { s.png }, { "-c:a", "libmp3lame", "-id3v2_version", "4" }), true },
        { s.m4aWithJpeg, true },
        { withPictures("png.m4a", { s.png }, { "-c:a", "aac" }), true },
        { s.flacWithPng, true },
        { withPictures("jpeg.flac", { s.jpeg500x400 }, { "-c:a", "flac" }), true },
        { withPictures("two.mp3", { s.jpeg500x400, s.png }, { "-c:a", "libmp3lame" }), false },
        { withPictures("two.flac", { s.png, s.jpeg500x400 }, { "-c:a", "flac" }), false },
        { withPictures("gif.mp3", { gif }, { "-c:a", "libmp3lame" }), false },
        { s.flacPlain, false },
        { id3Flac, false },
        { withPictures("cover.ogg", {}, { "-c:a", "libvorbis" }), false },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        ASSERT_TRUE(QFileInfo(c.source).isFile());
        const QString tool = dir.filePath(QString("tool%1").arg(index));
        const QString own = dir.filePath(QString("own%1").arg(index));
        ++index;
        testutil::run(corvid(), { " ", c.source, tool });
        const std::optional<QString> written = ExtractSolePicture(c.source, own);
        EXPECT_EQ(written.has_value(), c.own);
        if (!written)
            continue;
        const QString ext = written->mid(written->lastIndexOf('.'));
        EXPECT_EQ(*written, own + ext);
        EXPECT_EQ(testutil::readFile(*written), testutil::readFile(tool + ext));
        EXPECT_FALSE(testutil::readFile(*written).isEmpty());
    }

    // Through the planning's artwork step: the same picture, and no tool is needed for it.
    QTemporaryDir temp;
    ArtworkOptions o = embedOptions(temp.path());
    o.OwnCoverReader = true; // as a job has it
    o.CorvidPath = dir.filePath("no such tool");
    EXPECT_EQ(PrepareArtwork(o, s.flacWithPng, 7, "png"), temp.filePath("7.png"));
    EXPECT_EQ(testutil::readFile(temp.filePath("7.png")), testutil::readFile(s.png));
    // A kind planned from the tags that the picture's bytes do not bear out gives nothing, as with
    // the tool.
    // The folder search of a planning lists each folder once: a second source of the folder gets the
    // same folder image.
    TCoverFolderCache folders;
    Folder album(s.flacPlain, "one.flac");
    QFile::copy(s.flacPlain, album.path("two.flac"));
    ASSERT_TRUE(saveImage(album.path("Folder.png"), 10, 10, Qt::red, "PNG"));
    EXPECT_EQ(PrepareArtwork(o, album.source, 9, "fff", &folders), album.path("Folder.png"));
    EXPECT_EQ(PrepareArtwork(o, album.path("two.flac"), 10, "fff", &folders), album.path("Folder.png"));
    EXPECT_EQ(folders.Find(album.dir.path(), CoverExtensionsEmbeddedFirst()),
        QStringList { album.path("Folder.png") });
    const Folder alone(s.mp3WithJpeg, "song.mp3");
    EXPECT_EQ(PrepareArtwork(o, alone.source, 8, "png"), "");
    EXPECT_TRUE(QFileInfo::exists(temp.filePath("8.jpg")));
}

// The same over the shared corpus of files written by other software: where the own reader takes a
// picture out, it is the tool's.
TEST(Artwork, OwnPictureReaderOnTheCorpus)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    QTemporaryDir dir;
    int own = 0;
    int index = 0;
    for (const QFileInfo& f : QDir(testutil::corpusDir()).entryInfoList(QDir::Files, QDir::Name)) {
        SCOPED_TRACE(f.fileName().toStdString());
        const QString base = dir.filePath(QString("own%1").arg(index));
        const QString tool = dir.filePath(QString("tool%1").arg(index++));
        const std::optional<QString> written = ExtractSolePicture(f.filePath(), base);
        if (!written)
            continue;
        ++own;
        testutil::run(corvid(), { " ", f.filePath(), tool });
        const QString ext = written->mid(written->lastIndexOf('.'));
        EXPECT_EQ(testutil::readFile(*written), testutil::readFile(tool + ext));
    }
    EXPECT_GT(own, 0);
}

TEST(Artwork, PictureSwitches)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("my \"cover\".jpg");
    ASSERT_TRUE(saveImage(p, 4, 4, Qt::red, "JPEG"));
    const QString q = Quoted(p);
    struct Case {
        TEncoderType encoder;
        bool marlet;
        QString expected;
    };
    const Case cases[] = {
        { TEncoderType::etLAME, false, " --ti " + q },
        { TEncoderType::etLAME, true, p },
        { TEncoderType::etFLAC, false, " --picture=" + q },
        { TEncoderType::etFLAC, true, p },
        { TEncoderType::etFLACCL, false, " --picture=" + q },
        { TEncoderType::etFLACCL, true, p },
        { TEncoderType::etOpus, false, " --picture " + q + " " },
        { TEncoderType::etOpus, true, p },
        { TEncoderType::etOgg, false, p },
        { TEncoderType::etWavPack, false, p },
    };
    for (const auto& c : cases) {
        ArtworkOptions o = embedOptions(dir.path());
        o.SelectedEncoder = c.encoder;
        o.LameUseMarletBtn = o.FLACUseMarletBtn = o.FLACCLUseMarletBtn = o.OpusUseMarletBtn = c.marlet;
        EXPECT_EQ(ArtworkSwitch(o, p), c.expected) << encoderTypeName(c.encoder).toStdString() << c.marlet;
    }
    EXPECT_EQ(CommandLineArguments(" --picture " + q + " "), QStringList({ "--picture", p }));
}

TEST(Artwork, ExtractToOutputFolder)
{
    REQUIRE_SOURCES();
    QTemporaryDir temp;
    QTemporaryDir out;
    SetLogFolder(temp.filePath("logs"));
    const ArtworkOptions o = embedOptions(temp.path());
    const QString final = out.filePath("01 - Title.flac");

    EXPECT_EQ(ExtractArtworkToOutput(o, Sources::get().flacWithPng, out.path(), final, 0, "png"),
        out.filePath("01 - Title.png"));
    EXPECT_EQ(testutil::readFile(out.filePath("01 - Title.png")), testutil::readFile(Sources::get().png));

    const QString m4aFinal = out.filePath("02 - Mr. Jones.m4a");
    EXPECT_EQ(ExtractArtworkToOutput(o, Sources::get().m4aWithJpeg, out.path(), m4aFinal, 1, "jpg"),
        out.filePath("02 - Mr. Jones.jpg"));
    EXPECT_EQ(imageSize(out.filePath("02 - Mr. Jones.jpg")), QSize(500, 400)); // never resized

    // An image that is already there stays as it is.
    ASSERT_TRUE(testutil::writeFile(out.filePath("03.jpg"), "mine"));
    EXPECT_EQ(
        ExtractArtworkToOutput(o, Sources::get().mp3WithJpeg, out.path(), out.filePath("03.mp3"), 2, "jpg"),
        "");
    EXPECT_EQ(testutil::readFile(out.filePath("03.jpg")), "mine");
    EXPECT_TRUE(testutil::readFile(temp.filePath("logs/log_main.txt")).contains("03.jpg already exists"));

    // No usable kind, or no picture in the source: nothing is written, no scratch is left.
    const QStringList before
        = QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    EXPECT_EQ(
        ExtractArtworkToOutput(o, Sources::get().mp3WithJpeg, out.path(), out.filePath("04.mp3"), 3, "fff"),
        "");
    EXPECT_EQ(
        ExtractArtworkToOutput(o, Sources::get().flacPlain, out.path(), out.filePath("05.flac"), 4, "jpg"),
        "");
    EXPECT_EQ(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), before);
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({ "logs" }));
    SetLogFolder(QString());
}

TEST(Artwork, CopyExternalArtworkNeverOverwrites)
{
    QTemporaryDir src;
    QTemporaryDir out;
    ASSERT_TRUE(saveImage(src.filePath("cover.jpg"), 8, 8, Qt::red, "JPEG"));
    ASSERT_TRUE(saveImage(src.filePath("folder.png"), 8, 8, Qt::red, "PNG"));
    ASSERT_TRUE(saveImage(src.filePath("Front.JPEG"), 8, 8, Qt::red, "JPEG"));
    ASSERT_TRUE(saveImage(src.filePath("back.bmp"), 8, 8, Qt::red, "BMP"));
    ASSERT_TRUE(saveImage(src.filePath("Scan.jpg"), 8, 8, Qt::red, "JPEG"));
    ASSERT_TRUE(testutil::writeFile(out.filePath("folder.png"), "mine"));

    EXPECT_EQ(CopyExternalArtwork(src.path(), out.path()), 2);
    EXPECT_EQ(testutil::readFile(out.filePath("cover.jpg")), testutil::readFile(src.filePath("cover.jpg")));
    EXPECT_TRUE(QFile::exists(out.filePath("Front.JPEG")));
    EXPECT_EQ(testutil::readFile(out.filePath("folder.png")), "mine");
    EXPECT_FALSE(QFile::exists(out.filePath("back.bmp")));
    EXPECT_FALSE(QFile::exists(out.filePath("Scan.jpg")));
    // The same folder as output: every name exists, nothing happens.
    EXPECT_EQ(CopyExternalArtwork(src.path(), src.path()), 0);
    EXPECT_EQ(CopyExternalArtwork(src.filePath("missing"), out.path()), 0);
}

TEST(ImageResizer, StretchesEveryKind)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        const char* writeAs;
        QByteArray savedAs;
    };
    const Case cases[] = {
        { "a.jpg", "JPEG", "jpeg" }, { "b.JPEG", "JPEG", "jpeg" }, { "c.png", "PNG", "png" },
        { "d.bmp", "BMP", "bmp" },
        { "e.gif", "PNG", "gif" }, // Qt cannot write GIF; any picture named .gif is saved as GIF
        { "f.jpg", "PNG", "jpeg" }, // read by its content, saved as its name says
    };
    for (const auto& c : cases) {
        const QString in = dir.filePath(c.name);
        ASSERT_TRUE(saveImage(in, 500, 400, Qt::blue, c.writeAs)) << c.name;
        TImageResizer r(in, in);
        r.Width = 300;
        r.Height = 300;
        EXPECT_TRUE(r.Resize()) << c.name;
        EXPECT_EQ(imageSize(in), QSize(300, 300)) << c.name;
        EXPECT_EQ(imageFormat(in), c.savedAs) << c.name;
        const QImage img(in);
        const QColor centre = img.pixelColor(150, 150);
        EXPECT_LE(std::abs(centre.blue() - 255) + centre.red() + centre.green(), 24) << c.name;
    }

    // Into another file, with the sizes clamped to 1..4096.
    const QString in = dir.filePath("a.jpg");
    const QString out = dir.filePath("thin.jpg");
    TImageResizer r(in, out);
    r.Width = 0;
    r.Height = 5000;
    EXPECT_TRUE(r.Resize());
    EXPECT_EQ(imageSize(out), QSize(1, 4096));

    // Transparent parts become white.
    QImage alpha(4, 4, QImage::Format_ARGB32);
    alpha.fill(Qt::transparent);
    ASSERT_TRUE(alpha.save(dir.filePath("t.png")));
    TImageResizer t(dir.filePath("t.png"), dir.filePath("t.png"));
    EXPECT_TRUE(t.Resize());
    EXPECT_EQ(QImage(dir.filePath("t.png")).pixelColor(1, 1), QColor(Qt::white));
}

TEST(ImageResizer, FailuresKeepTheUnresizedImage)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath("broken.jpg");
    ASSERT_TRUE(testutil::writeFile(garbage, "not a picture"));
    TImageResizer broken(garbage, garbage);
    EXPECT_FALSE(broken.Resize());
    EXPECT_EQ(testutil::readFile(garbage), "not a picture");

    const QString tiff = dir.filePath("x.tiff");
    ASSERT_TRUE(saveImage(dir.filePath("x.png"), 50, 40, Qt::red, "PNG"));
    ASSERT_TRUE(QFile::copy(dir.filePath("x.png"), tiff));
    EXPECT_FALSE(TImageResizer(tiff, tiff).Resize());
    EXPECT_EQ(imageSize(tiff), QSize(50, 40));

    EXPECT_FALSE(TImageResizer(dir.filePath("missing.png"), dir.filePath("out.png")).Resize());
    EXPECT_FALSE(QFile::exists(dir.filePath("out.png")));

    // The output cannot be written: the input stays as it was.
    const QString png = dir.filePath("x.png");
    const QByteArray before = testutil::readFile(png);
    EXPECT_FALSE(TImageResizer(png, dir.filePath("no such folder/x.png")).Resize());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("locked")));
    const QString locked = dir.filePath("locked/x.png");
    ASSERT_TRUE(QFile::copy(png, locked));
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner);
    TImageResizer r(locked, locked);
    const bool resized = r.Resize();
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (::geteuid() != 0) {
        EXPECT_FALSE(resized);
        EXPECT_EQ(testutil::readFile(locked), before);
    }
}

} // namespace
