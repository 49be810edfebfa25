// The tag reader: the field names of each format on files made here by the real encoders (and by
// mutagen where no encoder writes a field), and `ondrel-cli tags` on the shared corpus against what
// independent readers found in it (oracle.json).
#include "core/tagreader.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// gtest prints a QString through this overload in its failure messages. The value is wrapped in
// quotes so that an empty value or one with stray spaces can be seen.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Each call fills a new default TTagInfo with a new reader. Fields from an earlier file therefore
// never carry into the next read.
TTagInfo read(const QString& path)
{
    TTagInfo t;
    TTagReader().ReadTags(path, t);
    return t;
}

bool havePythonMutagen()
{
    // Mutagen counts as present only when the system python3 can import it with exit code 0. Tests
    // check this before any step that needs the module and skip that step otherwise.
    return testutil::run("/usr/bin/python3", { "-c", "import mutagen" }).exitCode == 0;
}

bool mutagen(const char* script, const QStringList& args)
{
    // The script runs inline and receives `args` as sys.argv[1] onward. A failing script is
    // recorded as a non-fatal failure that shows its stderr. The test goes on and reads the file
    // as it is.
    const auto r = testutil::run("/usr/bin/python3", QStringList { "-c", script } + args);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return r.exitCode == 0;
}

/// Adds a METADATA_BLOCK_PICTURE comment with the MIME type as given to an Ogg Vorbis or Opus file.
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

// Members initialise in declaration order. `tmp` therefore creates the directory before `dir`
// takes its path and `wav` is built from it. Moving `tmp` below them would give an empty `dir`.
struct Files {
    QTemporaryDir tmp;
    QString dir = tmp.path();
    QString wav = dir + "/source.wav";
    // A tone that cannot be made is an EXPECT failure, not an ASSERT. Later reads of the missing
    // source then fail on their own expectations.
    Files() { EXPECT_TRUE(testutil::makeTone(wav, 0.5)); }
    QString path(const QString& name) const { return dir + "/" + name; }
    // Encodes the shared source tone with the extra arguments placed between input and output.
    QString ffmpeg(const QString& name, const QStringList& args)
    {
        const QString out = path(name);
        // The exit code of ffmpeg is not checked here. Success is judged only by a non-empty
        // output file, and an empty QString tells the caller the encode failed.
        testutil::run(
            "ffmpeg", QStringList { "-nostdin", "-v", "error", "-i", wav } + args + QStringList { out });
        return QFileInfo(out).size() > 0 ? out : QString();
    }
};

} // namespace

TEST(TagReader, KindOfMime)
{
    // Only exact lower-case MIME types map to a kind, and "image/jpg" is accepted beside
    // "image/jpeg". Upper case, a leading space, an unknown image type and the empty string all
    // give "".
    const QList<QPair<QString, QString>> cases = { { "image/jpeg", "jpg" }, { "image/jpg", "jpg" },
        { "image/png", "png" }, { "image/bmp", "bmp" }, { "image/gif", "gif" }, { "IMAGE/PNG", "" },
        { " image/png", "" }, { "image/webp", "" }, { "", "" } };
    for (const auto& [mime, kind] : cases)
        EXPECT_EQ(TTagReader::KindOfMime(mime), kind) << mime.toStdString();
}

// ID3v2 from lame and ffmpeg: TRCK split, version 2.4 dates and disc numbers, comments past their
// language and description, ReplayGain in user text frames, genre references.
TEST(TagReader, Id3v2)
{
    Files f;
    if (!testutil::haveProgram("lame"))
        GTEST_SKIP() << "lame missing";
    // lame writes only an ID3v2 tag with the track as "3/12". The reader is expected to split that
    // into number 3 and total 12.
    const QString v23 = f.path("lame.mp3");
    testutil::run("lame",
        { "--quiet", "--id3v2-only", "--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "1999",
            "--tn", "3/12", "--tg", "Rock", "--tc", "A comment", f.wav, v23 });
    TTagInfo t = read(v23);
    EXPECT_EQ(t.Title, "Title");
    EXPECT_EQ(t.Artist, "Artist");
    EXPECT_EQ(t.Album, "Album");
    EXPECT_EQ(t.Date, "1999");
    EXPECT_EQ(t.TrackNo, "3");
    EXPECT_EQ(t.TrackTotal, "12");
    EXPECT_EQ(t.Genre, "Rock");
    EXPECT_EQ(t.Comment, "A comment");
    // No picture was written, so the cover kind is "fff". Every test here expects this value when
    // no cover is found.
    EXPECT_EQ(t.CoverKind, "fff");

    // ffmpeg writes version 2.4: TDRC for the date, TPOS for the disc, TXXX for other names.
    const QString v24 = f.ffmpeg("ffmpeg.mp3",
        { "-c:a", "libmp3lame", "-metadata", "date=2004-05-06", "-metadata", "disc=2/3", "-metadata",
            "track=7", "-metadata", "album_artist=AA", "-metadata", "REPLAYGAIN_TRACK_GAIN=-3.10 dB",
            "-metadata", "REPLAYGAIN_ALBUM_PEAK=0.5", "-metadata", "genre=(13)" });
    // ffmpeg's tag keeps the full date and splits TPOS "2/3" into disc and total. A bare track
    // number leaves the total empty. ReplayGain comes from TXXX frames matched by description, and
    // the numeric reference "(13)" is resolved to its genre name.
    t = read(v24);
    EXPECT_EQ(t.Date, "2004-05-06");
    EXPECT_EQ(t.DiscNo, "2");
    EXPECT_EQ(t.DiscTotal, "3");
    EXPECT_EQ(t.TrackNo, "7");
    EXPECT_EQ(t.TrackTotal, "");
    EXPECT_EQ(t.AlbumArtist, "AA");
    EXPECT_EQ(t.ReplayGain.TrackGain, "-3.10 dB");
    EXPECT_EQ(t.ReplayGain.AlbumPeak, "0.5");
    EXPECT_EQ(t.Genre, "Pop");

    // Mutagen replaces the comments with one whose description is "iTunNORM" and a later one with
    // an empty description, then saves as version 2.3. The reader must take the comment without a
    // description even though it is not first.
    if (havePythonMutagen()) {
        mutagen(R"(
import sys
from mutagen.id3 import ID3, COMM, TCON
t = ID3(sys.argv[1])
t.delall('COMM')
t.add(COMM(encoding=1, lang='eng', desc='iTunNORM', text=['0000 1111']))
t.add(COMM(encoding=1, lang='deu', desc='', text=['Kommentar']))
t.add(TCON(encoding=0, text=['(9)(138)Metal Core']))
t.save(v2_version=3)
)",
            { v24 });
        t = read(v24);
        EXPECT_EQ(t.Comment, "Kommentar");
        // A chain of genre references followed by free text reads back as the names joined with "
        // / ".
        EXPECT_EQ(t.Genre, "Metal / Black Metal / Metal Core");
    }
}

// MP4 from ffmpeg: no trkn gives "0", a PNG cover gives png.
TEST(TagReader, Mp4)
{
    Files f;
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::black);
    ASSERT_TRUE(img.save(f.path("c.png")));
    const QString plain = f.ffmpeg("plain.m4a", { "-c:a", "aac", "-metadata", "title=T" });
    ASSERT_FALSE(plain.isEmpty());
    // A file with no trkn atom still reads back "0" for both track number and total, not empty
    // strings.
    TTagInfo t = read(plain);
    EXPECT_EQ(t.Title, "T");
    EXPECT_EQ(t.TrackNo, "0");
    EXPECT_EQ(t.TrackTotal, "0");
    EXPECT_EQ(t.CoverKind, "fff");

    const QString covered = f.path("covered.m4a");
    // The PNG is copied unchanged as an attached picture stream, so the cover atom holds PNG data.
    // "track=4/9" is stored as number and total.
    testutil::run("ffmpeg",
        { "-nostdin", "-v", "error", "-i", f.wav, "-i", f.path("c.png"), "-map", "0", "-map", "1", "-c:a",
            "aac", "-c:v", "copy", "-disposition:v", "attached_pic", "-metadata", "track=4/9", covered });
    t = read(covered);
    EXPECT_EQ(t.CoverKind, "png");
    EXPECT_EQ(t.TrackNo, "4");
    EXPECT_EQ(t.TrackTotal, "9");
}

// FLAC and Ogg: the track total and disc number names of each, the picture MIME rules.
TEST(TagReader, FlacAndOgg)
{
    Files f;
    if (!testutil::haveProgram("flac") || !testutil::haveProgram("oggenc"))
        GTEST_SKIP() << "flac or oggenc missing";
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::black);
    ASSERT_TRUE(img.save(f.path("c.png")));

    const QString flac = f.path("a.flac");
    // This FLAC file holds both TOTALTRACKS and PART, and ALBUMARTIST next to the look-alike
    // ALBUMARTIS. Its picture is declared with an upper-case MIME type.
    testutil::run("flac",
        { "-s", "--tag=TOTALTRACKS=7", "--tag=PART=2", "--tag=ALBUMARTIS=old", "--tag=ALBUMARTIST=new",
            "--picture=3|IMAGE/PNG||8x8x24|" + f.path("c.png"), f.wav, "-o", flac });
    TTagInfo t = read(flac);
    EXPECT_EQ(t.TrackTotal, "7");
    EXPECT_EQ(t.DiscNo, "2");
    EXPECT_EQ(t.AlbumArtist, "new");
    // Unlike the Ogg case below, an upper-case MIME type in a FLAC picture block still gives png.
    EXPECT_EQ(t.CoverKind, "png");

    const QString flac2 = f.path("b.flac");
    // This second file holds TRACKTOTAL instead of TOTALTRACKS, DISCNUMBER beside PART, and only
    // ALBUMARTIS. It checks the fallback names and that DISCNUMBER wins over PART.
    testutil::run("flac",
        { "-s", "--tag=TRACKTOTAL=8", "--tag=DISCNUMBER=1", "--tag=PART=2", "--tag=ALBUMARTIS=old", f.wav,
            "-o", flac2 });
    t = read(flac2);
    EXPECT_EQ(t.TrackTotal, "8");
    EXPECT_EQ(t.DiscNo, "1");
    EXPECT_EQ(t.AlbumArtist, "old");
    EXPECT_EQ(t.CoverKind, "fff");

    const QString ogg = f.path("a.ogg");
    // For Ogg Vorbis, TRACKTOTAL (9) must win over TOTALTRACKS (5). This is the reverse of the
    // FLAC order, and DISC is read as the disc number.
    testutil::run("oggenc",
        { "-Q", "-c", "TRACKTOTAL=9", "-c", "TOTALTRACKS=5", "-c", "DISC=4", "-c",
            "REPLAYGAIN_TRACK_PEAK=0.7", "-N", "3", f.wav, "-o", ogg });
    t = read(ogg);
    EXPECT_EQ(t.TrackNo, "3");
    EXPECT_EQ(t.TrackTotal, "9");
    EXPECT_EQ(t.DiscNo, "4");
    EXPECT_EQ(t.ReplayGain.TrackPeak, "0.7");
    EXPECT_EQ(t.CoverKind, "fff");

    if (testutil::haveProgram("opusenc")) {
        const QString opus = f.path("a.opus");
        // opusenc stores the picture as a METADATA_BLOCK_PICTURE comment. Its MIME type is lower
        // case, so the kind is png.
        testutil::run("opusenc",
            { "--quiet", "--comment", "TOTALTRACKS=6", "--comment", "DISCNUMBER=2", "--picture",
                f.path("c.png"), f.wav, opus });
        t = read(opus);
        EXPECT_EQ(t.TrackTotal, "6");
        EXPECT_EQ(t.DiscNo, "2");
        EXPECT_EQ(t.CoverKind, "png");
        // The Ogg picture's MIME type is taken as stored: upper case is no known kind.
        if (havePythonMutagen()) {
            // The picture is replaced with the same image under "IMAGE/PNG". The kind then becomes
            // "" rather than "fff", which shows a picture was seen but its MIME type matched no
            // kind.
            mutagen(kAddOggPicture, { opus, "IMAGE/PNG", f.path("c.png") });
            EXPECT_EQ(read(opus).CoverKind, "");
        }
    }
}

// WMA: the writer's WM/TrackNumber, else WM/Track counted from 0; WAV: INFO items and never a cover.
TEST(TagReader, WmaAndWav)
{
    Files f;
    // ffmpeg's WAV output carries title and artist as RIFF INFO items. A WAV file is always
    // expected to read back without a cover.
    const QString wav = f.ffmpeg("a.wav", { "-metadata", "title=Wave", "-metadata", "artist=Someone" });
    TTagInfo t = read(wav);
    EXPECT_EQ(t.Title, "Wave");
    EXPECT_EQ(t.Artist, "Someone");
    EXPECT_EQ(t.CoverKind, "fff");

    const QString wma
        = f.ffmpeg("a.wma", { "-c:a", "wmav2", "-metadata", "title=W", "-metadata", "composer=C" });
    ASSERT_FALSE(wma.isEmpty());
    EXPECT_EQ(read(wma).Title, "W");
    // The checks above still count when mutagen is missing. Only the WM/Track part is skipped.
    if (!havePythonMutagen())
        GTEST_SKIP() << "mutagen missing";
    // WM/Track is stored as 4 and ffmpeg wrote no WM/TrackNumber, so the reader counts from 0 and
    // gives 5. WM/Writer "Writer" must win over the composer "C" that ffmpeg wrote, and it also
    // fills AlbumComposer.
    mutagen("import sys\nfrom mutagen.asf import ASF, ASFDWordAttribute\nf = ASF(sys.argv[1])\n"
            "f['WM/Track'] = [ASFDWordAttribute(4)]\nf['WM/Writer'] = ['Writer']\nf.save()\n",
        { wma });
    t = read(wma);
    EXPECT_EQ(t.TrackNo, "5");
    EXPECT_EQ(t.Composer, "Writer");
    EXPECT_EQ(t.AlbumComposer, "Writer");
}

// A file that no class loads leaves the record as it was, with CoverKind "fff".
TEST(TagReader, UnknownFilesLeaveTheRecord)
{
    QTemporaryDir tmp;
    const QString junk = tmp.path() + "/junk.bin";
    // The 1000 bytes of one repeated value match no tag format.
    ASSERT_TRUE(testutil::writeFile(junk, QByteArray(1000, '\x42')));
    TTagInfo t;
    t.Title = "kept";
    // Even when no class loads the file, the reader still cuts "4/5" down to "4". The title stays
    // as it was.
    t.TrackNo = "4/5";
    TTagReader().ReadTags(junk, t);
    EXPECT_EQ(t.Title, "kept");
    EXPECT_EQ(t.TrackNo, "4");
    EXPECT_EQ(t.CoverKind, "fff");
    TTagInfo none;
    // A missing file gives a record equal to a default one, except that CoverKind is set to "fff".
    TTagReader().ReadTags(tmp.path() + "/missing.mp3", none);
    TTagInfo want;
    want.CoverKind = "fff";
    EXPECT_EQ(none, want);
}

// ---- the shared corpus against the oracle ----

namespace {

QJsonObject oracleFiles()
{
    // The oracle keys each corpus file by name under "files". A missing or unparsable oracle.json
    // yields an empty object.
    return QJsonDocument::fromJson(testutil::readFile(testutil::corpusDir() + "/oracle.json"))
        .object()
        .value("files")
        .toObject();
}

/// The record of the newer mutagen where it read the file differently.
QJsonObject bestRecord(const QJsonObject& rec)
{
    // The upstream mutagen record is used only when "same_as_debian" is present and false. When
    // the key is absent, toBool(true) keeps the main record.
    const QJsonObject up = rec.value("mutagen_upstream").toObject();
    return up.value("same_as_debian").toBool(true) ? rec : up;
}

QJsonObject mutagenTags(const QJsonObject& rec)
{
    // A read the oracle marks as not ok gives an empty object. Every field looked up from it is
    // then the empty string.
    const QJsonObject m = bestRecord(rec).value("mutagen").toObject();
    return m.value("ok").toBool() ? m.value("tags").toObject() : QJsonObject();
}

QJsonObject directTags(const QJsonObject& rec, const QString& cls)
{
    // This is the result of one named mutagen class applied directly, such as "ID3" or "APEv2". It
    // is taken from the same best record, and a failed read gives an empty object.
    const QJsonObject d = bestRecord(rec).value("mutagen_direct").toObject().value(cls).toObject();
    return d.value("ok").toBool() ? d.value("tags").toObject() : QJsonObject();
}

/// A value as the oracle keeps it: text, a list of texts (joined as the library joins several
/// strings), a number, or a long text cut short ({chars, md5, start}).
QString valueText(const QJsonValue& v)
{
    // Each list element is converted recursively and joined with CR LF. For example ["a","b"]
    // becomes "a\r\nb".
    if (v.isArray()) {
        QStringList parts;
        for (const auto& x : v.toArray())
            parts << valueText(x);
        return parts.join("\r\n");
    }
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    if (v.isObject() && v.toObject().contains("md5"))
        return "md5:" + v.toObject().value("md5").toString();
    return v.toString();
}

// The expected cover kind uses the reader's own MIME mapping, which the KindOfMime test checks on
// its own.
QString kindOfMime(const QString& m) { return TTagReader::KindOfMime(m); }

void splitAtSlash(const QString& v, QString& number, QString& total)
{
    // The split is at the first slash only. "3/12" gives "3" and "12", "7" gives "7" and "", and
    // "1/2/3" gives "1" and "2/3".
    const qsizetype slash = v.indexOf('/');
    number = slash < 0 ? v : v.left(slash);
    total = slash < 0 ? QString() : v.mid(slash + 1);
}

// Each row pairs the key that appears in the CLI output after the "RG." prefix with the tag name
// the formats store it under. Both sides of the comparison are keyed by the first column.
const char* const kGainFields[4][2]
    = { { "AlbumGain", "REPLAYGAIN_ALBUM_GAIN" }, { "AlbumPeak", "REPLAYGAIN_ALBUM_PEAK" },
          { "TrackGain", "REPLAYGAIN_TRACK_GAIN" }, { "TrackPeak", "REPLAYGAIN_TRACK_PEAK" } };

using Fields = QMap<QString, QString>;

/// ID3v2 frames as mutagen gives them (version 2.4 names).
Fields fromId3(const QJsonObject& tags, bool v1Only)
{
    QMap<QString, QString> text;
    QMap<QString, QString> user;
    QList<QJsonObject> comments;
    // The first frame of each id wins, and later duplicates are ignored. TXXX frames are keyed by
    // their upper-cased description, so a later TXXX with the same description replaces an earlier
    // one. COMM frames are kept in order for the choice below.
    for (const auto& v : tags.value("frames").toArray()) {
        const QJsonObject f = v.toObject();
        const QString id = f.value("id").toString();
        if (id == "COMM")
            comments << f;
        else if (id == "TXXX")
            user.insert(f.value("desc").toString().toUpper(), valueText(f.value("text")));
        else if (f.contains("text") && !text.contains(id))
            text.insert(id, valueText(f.value("text")));
    }
    Fields e;
    e["Title"] = text.value("TIT2");
    e["Artist"] = text.value("TPE1");
    e["Genre"] = text.value("TCON");
    e["Album"] = text.value("TALB");
    // TYER is used when present, otherwise TDRC.
    e["Date"] = text.value("TYER", text.value("TDRC"));
    splitAtSlash(text.value("TRCK"), e["TrackNo"], e["TrackTotal"]);
    // For a file holding only an ID3v1 tag, there is never a track total. The comment comes only
    // from mutagen's "ID3v1 Comment" frame, a missing track becomes "0", and there is no cover.
    if (v1Only) {
        e["TrackTotal"] = "";
        for (const auto& c : comments) {
            if (c.value("desc").toString() == "ID3v1 Comment")
                e["Comment"] = valueText(c.value("text"));
        }
        if (e["TrackNo"].isEmpty())
            e["TrackNo"] = "0";
        e["CoverKind"] = "fff";
        return e;
    }
    e["Composer"] = text.value("TCOM");
    e["ArtistSort"] = text.value("TSOP");
    e["AlbumSort"] = text.value("TSOA");
    e["ComposerSort"] = text.value("TSOC");
    e["AlbumArtistSort"] = text.value("TSO2");
    e["TitleSort"] = text.value("TSOT");
    e["AlbumArtist"] = text.value("TPE2");
    splitAtSlash(text.value("TPOS"), e["DiscNo"], e["DiscTotal"]);
    // A comment with an empty description is preferred. Otherwise the first comment is used, and
    // with none the value is empty.
    const QJsonObject* comment = nullptr;
    for (const auto& c : comments) {
        if (c.value("desc").toString().isEmpty()) {
            comment = &c;
            break;
        }
    }
    if (!comment && !comments.isEmpty())
        comment = &comments.first();
    e["Comment"] = comment ? valueText(comment->value("text")) : QString();
    for (const auto& g : kGainFields)
        e[QString("RG.") + g[0]] = user.value(g[1]);
    e["CoverKind"] = "fff";
    // Only the first APIC frame counts. It sets a kind only when it holds at least one byte and
    // has a non-blank MIME type after trimming and lower-casing. Otherwise "fff" stays.
    for (const auto& v : tags.value("frames").toArray()) {
        const QJsonObject f = v.toObject();
        if (f.value("id").toString() != "APIC")
            continue;
        const QString mime = f.value("mime").toString().trimmed().toLower();
        if (f.value("data").toObject().value("bytes").toInt() > 0 && !mime.isEmpty())
            e["CoverKind"] = kindOfMime(mime);
        break;
    }
    return e;
}

Fields fromMp4(const QJsonObject& tags)
{
    QMap<QString, QJsonArray> items;
    // The first item of each key wins.
    for (const auto& v : tags.value("items").toArray()) {
        const QJsonObject i = v.toObject();
        if (!items.contains(i.value("key").toString()))
            items.insert(i.value("key").toString(), i.value("values").toArray());
    }
    auto get = [&](const QString& k) { return items.contains(k) ? valueText(items.value(k)) : QString(); };
    Fields e;
    e["Title"] = get("\u00A9nam");
    e["Artist"] = get("\u00A9ART");
    e["Genre"] = get("\u00A9gen");
    e["Date"] = get("\u00A9day");
    e["Composer"] = get("\u00A9wrt");
    e["Album"] = get("\u00A9alb");
    e["Comment"] = get("\u00A9cmt");
    e["ArtistSort"] = get("soar");
    e["AlbumSort"] = get("soal");
    e["ComposerSort"] = get("soco");
    e["AlbumArtistSort"] = get("soaa");
    e["TitleSort"] = get("sonm");
    e["AlbumArtist"] = get("aART");
    // A missing trkn or disk atom gives an empty array whose elements read as 0. Number and total
    // then become "0", as the Mp4 test shows for ffmpeg output.
    const QJsonArray trkn = items.value("trkn").at(0).toArray();
    e["TrackNo"] = QString::number(trkn.at(0).toInt());
    e["TrackTotal"] = QString::number(trkn.at(1).toInt());
    const QJsonArray disk = items.value("disk").at(0).toArray();
    e["DiscNo"] = QString::number(disk.at(0).toInt());
    e["DiscTotal"] = QString::number(disk.at(1).toInt());
    e["CoverKind"] = "fff";
    // The first cover sets the kind only when it has at least 2 bytes and is tagged PNG or JPEG.
    // Anything else stays "fff".
    if (items.contains("covr")) {
        const QJsonObject c = items.value("covr").at(0).toObject();
        if (c.value("bytes").toInt() >= 2)
            e["CoverKind"] = c.value("cover").toString() == "PNG" ? "png"
                : c.value("cover").toString() == "JPEG"           ? "jpg"
                                                                  : "fff";
    }
    return e;
}

Fields fromApe(const QJsonObject& tags)
{
    QMap<QString, QJsonObject> items;
    // APE keys match without regard to case, and the first item of each lower-cased key wins.
    for (const auto& v : tags.value("items").toArray()) {
        const QJsonObject i = v.toObject();
        if (!items.contains(i.value("key").toString().toLower()))
            items.insert(i.value("key").toString().toLower(), i);
    }
    auto get = [&](const QString& k) {
        const QJsonObject i = items.value(k.toLower());
        // Only text items give a value. A binary or external item under the same key reads as
        // empty.
        return i.value("kind").toString() == "text" ? valueText(i.value("value")) : QString();
    };
    Fields e;
    const QList<QPair<QString, QString>> names = { { "Title", "Title" }, { "Artist", "Artist" },
        { "Genre", "Genre" }, { "TrackNo", "Track" }, { "Performer", "Performer" }, { "Date", "Year" },
        { "Composer", "Composer" }, { "Album", "Album" }, { "Comment", "Comment" },
        { "ArtistSort", "ArtistSort" }, { "AlbumSort", "AlbumSort" }, { "ComposerSort", "ComposerSort" },
        { "AlbumArtistSort", "AlbumArtistSort" }, { "TitleSort", "NameSort" }, { "TrackTotal", "TrackTotal" },
        { "AlbumArtist", "AlbumArtist" }, { "DiscNo", "DISCNUMBER" }, { "DiscTotal", "DiscTotal" },
        { "AlbumComposer", "AlbumComposer" } };
    for (const auto& [field, key] : names)
        e[field] = get(key);
    // "3/12" in Track keeps "3". A TrackTotal holding a slash keeps the part after it.
    if (e["TrackNo"].contains('/'))
        e["TrackNo"] = e["TrackNo"].section('/', 0, 0);
    if (e["TrackTotal"].contains('/'))
        e["TrackTotal"] = e["TrackTotal"].section('/', 1);
    for (const auto& g : kGainFields)
        e[QString("RG.") + g[0]] = get(g[1]);
    e["CoverKind"] = "fff";
    // The kind comes from the sniffed contents of the first picture, not from anything it
    // declares.
    for (const auto& p : tags.value("pictures").toArray()) {
        const QString s = p.toObject().value("sniffed").toString();
        e["CoverKind"] = s == "JPEG" ? "jpg"
            : s == "PNG"             ? "png"
            : s == "GIF"             ? "gif"
            : s == "BMP"             ? "bmp"
                                     : "fff";
        break;
    }
    return e;
}

Fields fromVorbis(const QJsonObject& tags, const QJsonArray& pictures, bool flac)
{
    QMap<QString, QString> c;
    // Comment names are upper-cased and the first value of each name wins. "title" and "TITLE" are
    // therefore one field.
    for (const auto& v : tags.value("comments").toArray()) {
        const QString k = v.toArray().at(0).toString().toUpper();
        if (!c.contains(k))
            c.insert(k, valueText(v.toArray().at(1)));
    }
    auto get = [&](const char* k) { return c.value(k); };
    auto first = [&](const char* a, const char* b) { return c.value(a).isEmpty() ? c.value(b) : c.value(a); };
    Fields e;
    for (const char* k :
        { "TITLE", "ARTIST", "GENRE", "PERFORMER", "DATE", "COMPOSER", "ALBUM", "COMMENT", "ARTISTSORT",
            "ALBUMSORT", "COMPOSERSORT", "ALBUMARTISTSORT", "TITLESORT", "DISCTOTAL", "ALBUMCOMPOSER" }) {
        // Maps each comment name in the loop to its field. Being static, it is built once across
        // calls.
        static const QMap<QString, QString> field = { { "TITLE", "Title" }, { "ARTIST", "Artist" },
            { "GENRE", "Genre" }, { "PERFORMER", "Performer" }, { "DATE", "Date" },
            { "COMPOSER", "Composer" }, { "ALBUM", "Album" }, { "COMMENT", "Comment" },
            { "ARTISTSORT", "ArtistSort" }, { "ALBUMSORT", "AlbumSort" }, { "COMPOSERSORT", "ComposerSort" },
            { "ALBUMARTISTSORT", "AlbumArtistSort" }, { "TITLESORT", "TitleSort" },
            { "DISCTOTAL", "DiscTotal" }, { "ALBUMCOMPOSER", "AlbumComposer" } };
        e[field.value(k)] = get(k);
    }
    e["AlbumArtist"] = first("ALBUMARTIST", "ALBUMARTIS");
    QString total;
    // The track number is the part of TRACKNUMBER before any slash. The total comes from the
    // dedicated total fields.
    splitAtSlash(get("TRACKNUMBER"), e["TrackNo"], total);
    // FLAC prefers TOTALTRACKS and then TRACKTOTAL. Ogg prefers TRACKTOTAL and then TOTALTRACKS,
    // matching the FlacAndOgg test.
    e["TrackTotal"] = flac ? first("TOTALTRACKS", "TRACKTOTAL") : first("TRACKTOTAL", "TOTALTRACKS");
    if (e["TrackTotal"].contains('/'))
        e["TrackTotal"] = e["TrackTotal"].section('/', 1);
    // FLAC reads DISCNUMBER and falls back to PART. Ogg reads DISC and falls back to DISCNUMBER.
    e["DiscNo"] = flac ? first("DISCNUMBER", "PART") : first("DISC", "DISCNUMBER");
    for (const auto& g : kGainFields)
        e[QString("RG.") + g[0]] = get(g[1]);
    e["CoverKind"] = "fff";
    if (!pictures.isEmpty()) {
        const QJsonObject p = pictures.first().toObject();
        const QString mime = p.value("mime").toString();
        // For Ogg the first picture's MIME type is taken as stored, so "IMAGE/PNG" gives "". FLAC
        // needs a non-zero size and a non-blank MIME type, which is trimmed and lower-cased first.
        if (!flac)
            e["CoverKind"] = kindOfMime(mime);
        else if (p.value("size").toInt() > 0 && !mime.trimmed().isEmpty())
            e["CoverKind"] = kindOfMime(mime.trimmed().toLower());
    }
    return e;
}

Fields fromAsf(const QJsonObject& tags)
{
    QMap<QString, QString> a;
    QString pictureMime;
    for (const auto& v : tags.value("attributes").toArray()) {
        const QJsonObject o = v.toObject();
        // Attributes tied to a stream are skipped, and the first value of each key wins.
        if (o.contains("stream") || a.contains(o.value("key").toString()))
            continue;
        a.insert(o.value("key").toString(), valueText(o.value("value")));
    }
    Fields e;
    e["Title"] = a.value("Title");
    e["Artist"] = a.value("Author");
    e["Genre"] = a.value("WM/Genre");
    e["Date"] = a.value("WM/Year");
    // WM/Writer wins over WM/Composer and also fills AlbumComposer, matching the WmaAndWav test.
    e["Composer"] = a.value("WM/Writer", a.value("WM/Composer"));
    e["Album"] = a.value("WM/AlbumTitle");
    e["Comment"] = a.value("Description");
    e["ArtistSort"] = a.value("WM/ArtistSortOrder");
    e["AlbumSort"] = a.value("WM/AlbumSortOrder");
    e["AlbumArtistSort"] = a.value("WM/AlbumArtistSortOrder");
    e["TitleSort"] = a.value("WM/TitleSortOrder");
    e["AlbumArtist"] = a.value("WM/AlbumArtist");
    e["AlbumComposer"] = a.value("WM/Writer");
    bool ok = false;
    // WM/TrackNumber is used when it parses as unsigned. Otherwise WM/Track counts from 0, so 4
    // gives "5". When neither parses, TrackNo is never set and reads as empty.
    if (const uint n = a.value("WM/TrackNumber").toUInt(&ok); ok)
        e["TrackNo"] = QString::number(n);
    else if (const uint z = a.value("WM/Track").toUInt(&ok); ok)
        e["TrackNo"] = QString::number(z + 1);
    e["CoverKind"] = "fff";
    // Only the first picture's MIME type decides the kind.
    for (const auto& p : tags.value("pictures").toArray()) {
        e["CoverKind"] = kindOfMime(p.toObject().value("mime").toString());
        break;
    }
    return e;
}

Fields fromRiffInfo(const QJsonArray& items)
{
    QMap<QString, QString> i;
    // The first value of each INFO id wins. ITRK keeps only its part before a slash, and WAV never
    // has a cover.
    for (const auto& v : items) {
        if (!i.contains(v.toArray().at(0).toString()))
            i.insert(v.toArray().at(0).toString(), v.toArray().at(1).toString());
    }
    Fields e;
    e["Title"] = i.value("INAM");
    e["Artist"] = i.value("IART");
    e["Genre"] = i.value("IGNR");
    QString total;
    splitAtSlash(i.value("ITRK"), e["TrackNo"], total);
    e["Date"] = i.value("ICRD");
    e["Composer"] = i.value("ICOM");
    e["Album"] = i.value("IPRD");
    e["Comment"] = i.value("ICMT");
    e["CoverKind"] = "fff";
    return e;
}

/// The class the reader picks (by its order: ID3v2, MP4, APEv2, FLAC, Ogg, WMA, WAV, ID3v1), found
/// from what mutagen read, and the fields expected from it. Empty when no class holds a tag.
Fields expected(const QString& name, const QJsonObject& rec, QString& cls)
{
    // The checks below run in the reader's class order, and the first class that holds a tag
    // decides both the fields and `cls`.
    const QJsonObject tags = mutagenTags(rec);
    const QString kind = tags.value("kind").toString();
    const QJsonArray kinds = rec.value("summary").toObject().value("tag_kinds_mutagen").toArray();
    bool id3v2 = false;
    for (const auto& k : kinds)
        id3v2 = id3v2 || k.toString().startsWith("ID3v2");
    const QJsonObject id3 = directTags(rec, "ID3");
    // An ID3 tag stored inside a WAV file is read as ID3v2 straight from the main mutagen result.
    if (kind == "_WaveID3") {
        cls = "id3v2";
        return fromId3(tags, false);
    }
    // An ID3v2 tag counts when mutagen listed an ID3v2 kind, or when the structure has any
    // "id3v2_at_start" entry, whatever its value. It also needs the direct ID3 read to hold
    // frames.
    if ((id3v2 || !rec.value("structure").toObject().value("id3v2_at_start").isUndefined())
        && !id3.value("frames").toArray().isEmpty()) {
        cls = "id3v2";
        return fromId3(id3, false);
    }
    if (kind == "MP4Tags" && !tags.value("items").toArray().isEmpty()) {
        cls = "mp4";
        return fromMp4(tags);
    }
    // The direct APEv2 read is preferred, since it also finds an APE tag when mutagen's main
    // result is another kind.
    const QJsonObject ape = directTags(rec, "APEv2");
    if (!ape.isEmpty() || kind == "APEv2") {
        cls = "ape";
        return fromApe(ape.isEmpty() ? tags : ape);
    }
    // Native FLAC takes its pictures from the FLAC picture blocks. Ogg FLAC takes them from the
    // comment's own picture list.
    if (kind == "VCFLACDict" || kind == "OggFLACVComment") {
        cls = "flac";
        const QJsonObject m = bestRecord(rec).value("mutagen").toObject();
        return fromVorbis(tags,
            kind == "VCFLACDict" ? m.value("flac_pictures").toArray() : tags.value("pictures").toArray(),
            true);
    }
    if (kind == "OggTheoraCommentDict") {
        // The Theora stream comes first in the file, the Vorbis stream is the sound.
        cls = "ogg";
        return fromVorbis(directTags(rec, "OggVorbis"), {}, false);
    }
    if (kind == "OggVCommentDict" || kind == "OggOpusVComment") {
        cls = "ogg";
        return fromVorbis(tags, tags.value("pictures").toArray(), false);
    }
    if (kind == "ASFTags") {
        cls = "wma";
        return fromAsf(tags);
    }
    // RIFF INFO items come from the oracle summary rather than a mutagen tag kind.
    const QJsonArray info = rec.value("summary").toObject().value("riff_info_items").toArray();
    if (!info.isEmpty()) {
        cls = "wav";
        return fromRiffInfo(info);
    }
    // ID3v1 is the last resort and needs a raw ID3v1 tag recorded in the summary.
    if (kind == "ID3" && rec.value("summary").toObject().value("id3v1_raw").toBool()) {
        cls = "id3v1";
        return fromId3(tags, true);
    }
    (void)name;
    // With no class, only CoverKind is expected. Every other field the CLI reports must then be
    // empty, since missing keys read as "".
    cls = "none";
    return { { "CoverKind", "fff" } };
}

/// What ffprobe and MediaInfo read for a field, where they read it.
QStringList witnesses(const QJsonObject& rec, const QString& field)
{
    // Only the six fields named in the maps have witnesses. Any other field gets an empty list and
    // cannot be excused this way.
    const QJsonObject s = rec.value("summary").toObject();
    const QJsonObject ff = s.value("ffprobe_tags").toObject();
    const QJsonObject mi = s.value("mediainfo_general_tags").toObject();
    static const QMap<QString, QStringList> ffNames
        = { { "Title", { "title" } }, { "Artist", { "artist" } }, { "Album", { "album" } },
              { "Genre", { "genre" } }, { "Date", { "date", "TYER" } }, { "Comment", { "comment" } } };
    static const QMap<QString, QStringList> miNames
        = { { "Title", { "Title" } }, { "Artist", { "Performer" } }, { "Album", { "Album" } },
              { "Genre", { "Genre" } }, { "Date", { "Recorded_Date" } }, { "Comment", { "Comment" } } };
    QStringList out;
    for (const auto& n : ffNames.value(field))
        if (ff.contains(n))
            out << ff.value(n).toString();
    for (const auto& n : miNames.value(field))
        if (mi.contains(n))
            out << mi.value(n).toString();
    return out;
}

/// Where the oracle's readers disagree and our reader sides with the ones named here (the corpus
/// README lists these files).
const QMap<QString, QMap<QString, QString>>& knownDisagreements()
{
    // For each file, a field listed here passes only when the reader gives exactly the value
    // written. Other fields of that file are still compared with the oracle.
    static const QMap<QString, QMap<QString, QString>> known = {
        // A picture block whose length runs past the file: mutagen recovers the picture, ffmpeg
        // rejects the file, and our FLAC reader takes no picture from a damaged block.
        { "106-short-picture-block-size.flac", { { "CoverKind", "fff" } } },
        // meta without version and flags: mutagen sees no items; ffprobe reads the artist, TagLib
        // two covers (the first a PNG).
        { "non-full-meta.m4a",
            { { "Artist", "Test Artist!!!!" }, { "CoverKind", "png" }, { "TrackNo", "0" },
                { "TrackTotal", "0" }, { "DiscNo", "0" }, { "DiscTotal", "0" } } },
    };
    return known;
}

} // namespace

TEST(TagReaderCorpus, AgreesWithTheOracle)
{
    // Without the corpus the test is skipped with the reason the helper gives.
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    const QJsonObject files = oracleFiles();
    QStringList paths;
    for (auto it = files.begin(); it != files.end(); ++it)
        paths << testutil::corpusDir() + "/" + it.key();
    // All corpus files go to one run of `ondrel-cli tags`, which must print a JSON array with one
    // entry per path.
    const auto r = testutil::run(testutil::binDir() + "/ondrel-cli", QStringList { "tags" } + paths);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonArray out = QJsonDocument::fromJson(r.out).array();
    ASSERT_EQ(out.size(), paths.size());

    int compared = 0;
    for (const auto& v : out) {
        // Each output entry is matched to its oracle record by file name, so the order of the
        // entries does not matter.
        const QString name = QFileInfo(v.toObject().value("Path").toString()).fileName();
        SCOPED_TRACE(name.toStdString());
        QJsonObject got = v.toObject().value("Tags").toObject();
        // The nested ReplayGain object is flattened to "RG." keys so that it lines up with the
        // names built from kGainFields.
        const QJsonObject rg = got.take("ReplayGain").toObject();
        for (auto it = rg.begin(); it != rg.end(); ++it)
            got.insert("RG." + it.key(), it.value());
        const QJsonObject rec = files.value(name).toObject();
        QString cls;
        const Fields want = expected(name, rec, cls);
        const QJsonObject v1 = rec.value("structure").toObject().value("id3v1").toObject();
        const QMap<QString, QString> known = knownDisagreements().value(name);
        // Only fields the CLI reports are compared, so a field expected by the oracle but missing
        // from the output is not checked.
        for (auto it = got.begin(); it != got.end(); ++it) {
            if (it.key() == "LosslessSource")
                continue;
            QString ours = it.value().toString();
            const QString theirs = want.value(it.key());
            // When the oracle kept only a hash, the reader's value is hashed with MD5 so that both
            // sides compare as "md5:" text.
            if (theirs.startsWith("md5:"))
                ours = "md5:" + QCryptographicHash::hash(ours.toUtf8(), QCryptographicHash::Md5).toHex();
            if (ours == theirs || (known.contains(it.key()) && known.value(it.key()) == ours))
                continue;
            // mutagen adds the ID3v1 fields that the ID3v2 tag lacks; the reader takes the ID3v2 tag alone.
            if (cls == "id3v2" && ours.isEmpty()) {
                // Each field that an ID3v1 tag can hold is paired with its name in the oracle's
                // id3v1 structure.
                static const QMap<QString, QString> v1Names = { { "Title", "title" }, { "Artist", "artist" },
                    { "Album", "album" }, { "Comment", "comment" } };
                // An empty value from the reader passes when the oracle's value equals the ID3v1
                // field, since mutagen merged it in.
                if (v1.value(v1Names.value(it.key())).toString() == theirs)
                    continue;
            }
            // Where mutagen drops or merges frames (a TYER in version 2.4, an invalid TYER, two TPE1
            // frames), ffprobe or MediaInfo read what the reader reads.
            if (witnesses(rec, it.key()).contains(ours))
                continue;
            // ADD_FAILURE does not stop the test, so every mismatching field of every file is
            // reported in one run.
            ADD_FAILURE() << it.key().toStdString() << " (" << cls.toStdString() << "): ours \""
                          << ours.toStdString() << "\", oracle \"" << theirs.toStdString() << "\"";
        }
        ++compared;
    }
    // Every file in the CLI output must have been compared once.
    EXPECT_EQ(compared, paths.size());
}
