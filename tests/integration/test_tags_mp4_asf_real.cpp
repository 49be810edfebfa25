// MP4 and ASF tags on real files: the shared corpus against its oracle, and files that ffmpeg makes
// at test time, written by the library and read back by ffprobe, mutagen and the library.
#include "tags/asf/wmatag.h"
#include "tags/mp4/mp4tag.h"
#include "tags/toolkit/bytes.h"
#include "tools/tagdump/tagdump.h"

#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ondrel::tags;
using namespace tagdump;

namespace {

// Converts a QString to std::string for library paths and gtest trace messages; Qt's conversion
// encodes it as UTF-8.
std::string s(const QString& q) { return q.toStdString(); }

// Parses oracle.json only once, in a function-local static, and hands out its "files" object,
// keyed by corpus file name. If the file is missing or is not JSON, the result is an empty object,
// so corpusFiles finds nothing and the corpus loops run zero times.
QJsonObject oracle()
{
    static const QJsonObject o
        = QJsonDocument::fromJson(testutil::readFile(testutil::corpusDir() + "/oracle.json"))
              .object()["files"]
              .toObject();
    return o;
}

// Keeps the names whose record has a "format" exactly equal to the argument, such as "MP4" or
// "ASF/WMA". They come back in the QJsonObject's key order, which is sorted by name, not in the
// order of the file.
QStringList corpusFiles(const QString& format)
{
    QStringList out;
    const QJsonObject files = oracle();
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.value().toObject()["format"].toString() == format)
            out << it.key();
    return out;
}

// Lower-case hex digest, so pictures are compared by a short string that fits in a failure message
// instead of by their whole bytes.
QString md5(const QByteArray& b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}

// Builds the text form expected for a binary value from the oracle's byte count and digest. A
// record with bytes 16 gives "binary:16:" followed by its md5. This must match what tagdump writes
// for values that are not text.
QString binaryText(const QJsonObject& v)
{
    return QString("binary:%1:%2").arg(v["bytes"].toInt()).arg(v["md5"].toString());
}

/// Runs a save as a user who may not write the file (root would write through the mode bits).
int saveUnprivileged(const QString& dir, const std::function<int()>& save)
{
    // A user other than root is already stopped by the mode bits, so the save runs in this process
    // and its code comes back unchanged.
    if (::geteuid() != 0)
        return save();
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed before the user, because after setuid the process may no longer
        // change its group. 250 marks a failure to drop privileges, so it cannot be confused with
        // a save that was tried.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(250);
        ::_exit(save() & 0xFF);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the child was killed by a signal instead of exiting.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Runs a save with the file size limit at limit bytes, as on a full disk.
int saveWithSizeLimit(rlim_t limit, const std::function<int()>& save)
{
    // With SIGXFSZ ignored, a write past the limit fails with an error the library has to handle,
    // instead of the signal ending the whole test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered and the hard limit is kept, so the old soft value can be set
    // back afterwards without privileges.
    rlimit lowered = old;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    const int result = save();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

// A non-zero exit is recorded as a test failure, but the parse still runs; an empty or invalid
// output gives an empty object, so later lookups yield empty strings.
QJsonObject ffprobe(const QString& path)
{
    const auto r
        = testutil::run("ffprobe", { "-v", "error", "-show_format", "-show_streams", "-of", "json", path });
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out).object();
}

/// Format tags with lower-case keys.
QMap<QString, QString> ffprobeTags(const QString& path)
{
    QMap<QString, QString> out;
    const QJsonObject tags = ffprobe(path)["format"].toObject()["tags"].toObject();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        out[it.key().toLower()] = it.value().toString();
    return out;
}

/// The attached picture as ffmpeg hands it out.
QByteArray attachedPicture(const QString& path)
{
    // Maps the video stream of the input, where ffmpeg exposes cover art, and copies it to stdout
    // without re-encoding, so the bytes can be compared with the stored image.
    const auto r = testutil::run("ffmpeg",
        { "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "image2pipe", "-" });
    // An empty array on failure, whose digest differs from any real cover's.
    return r.exitCode == 0 ? r.out : QByteArray();
}

/// Decodes the whole audio to PCM and returns its byte count (-1 when ffmpeg reports an error).
qint64 decodedBytes(const QString& path)
{
    // Signed 16-bit PCM, so the byte count equals frames × channels × 2; a file that stops
    // decoding early gives a smaller count.
    const auto r = testutil::run(
        "ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "s16le", "-" });
    // Any text on stderr counts as an error even when the exit code is 0, so decoder complaints
    // about a damaged stream fail the comparison.
    if (r.exitCode != 0 || !r.err.trimmed().isEmpty())
        return -1;
    return r.out.size();
}

QString packetMd5(const QString& path)
{
    // Copies the compressed audio packets, without decoding them, into ffmpeg's md5 muxer. A save
    // that shifts or alters any packet byte changes the digest.
    const auto r = testutil::run(
        "ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-" });
    // The muxer prints "MD5=<hex>"; only the hex is kept, and an empty string comes back on
    // failure.
    return r.exitCode == 0 ? QString::fromLatin1(r.out).trimmed().remove("MD5=") : QString();
}

bool haveTools() { return testutil::haveProgram("ffmpeg") && testutil::haveProgram("ffprobe"); }

QByteArray makeCover(const QString& dir, const QString& name, const QString& size)
{
    const QString path = dir + "/" + name;
    const auto r = testutil::run("ffmpeg",
        { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=gray:s=" + size + ",noise=alls=60:allf=t", "-frames:v", "1", "-q:v", "2", path });
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // Reads back whatever was written, which is empty if ffmpeg failed.
    return testutil::readFile(path);
}

ByteSpan span(const QByteArray& b)
{
    // A view over the array's own bytes, with no copy; it stays valid only while the QByteArray
    // lives and is not modified.
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()));
}

std::uint64_t inodeOf(const QString& path)
{
    // Zero-initialised, so a failed stat gives inode 0. Comparing inodes shows whether a save
    // replaced the file or wrote into it in place.
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}

} // namespace

// ---- the corpus ------------------------------------------------------------------------------

TEST(CorpusMp4, ItemsAgreeWithTheOracle)
{
    // Without the shared corpus the test is skipped rather than failed.
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    for (const QString& name : corpusFiles("MP4")) {
        SCOPED_TRACE(s(name));
        const QJsonObject rec = oracle()[name].toObject();
        // Reads the file through the same dump code the tagdump tool uses, so its field strings
        // have the same form as the expectations built below.
        const TagDump dump = dumpTags(s(testutil::corpusDir() + "/" + name));
        EXPECT_EQ(dump.kind, "mp4");

        if (name == "64bit.mp4") {
            // Its 64-bit sizes leave out their own 8 bytes, so every child overruns its parent;
            // ffprobe and MediaInfo find no tags either (mutagen reads past the parents' ends).
            EXPECT_EQ(dump.error, mp4Damaged);
            EXPECT_TRUE(rec["summary"].toObject()["ffprobe_tags"].isNull());
            continue;
        }
        // ASSERT inside the loop returns from the whole test, so one unreadable file stops the
        // checks of every file after it.
        ASSERT_EQ(dump.error, 0);
        QMap<QString, QString> ours;
        // A map keyed by item name, for the lookups by key below; the ordered comparison further
        // down uses dump.fields directly.
        for (const auto& [key, value] : dump.fields)
            ours.insert(QString::fromStdString(key), QString::fromStdString(value));

        if (name == "non-full-meta.m4a") {
            // meta without version and flags: mutagen sees nothing, ffprobe reads the items.
            const QJsonObject ff = rec["summary"].toObject()["ffprobe_tags"].toObject();
            // ffprobe reports the ©ART item as "artist" and ©too as "encoder", so the values are
            // compared across the two names.
            EXPECT_EQ(ours.value("\u00A9ART"), ff["artist"].toString());
            EXPECT_EQ(ours.value("\u00A9too"), ff["encoder"].toString());
            EXPECT_EQ(ours.value("----:com.apple.iTunes:iTunNORM"), ff["iTunNORM"].toString());
            // Both pictures are counted even though mutagen sees nothing in this file.
            EXPECT_EQ(dump.pictures.size(), 2u);
            continue;
        }

        // mutagen's items, in file order, as tagdump writes them.
        QList<QPair<QString, QString>> expected;
        // Each expected picture as (byte count, md5), in the same order as dump.pictures.
        QList<QPair<qint64, QString>> pictures;
        const QJsonValue tags = rec["mutagen"].toObject()["tags"];
        for (const QJsonValue& item : tags.toObject()["items"].toArray()) {
            const QString key = item.toObject()["key"].toString();
            for (const QJsonValue& v : item.toObject()["values"].toArray()) {
                // covr values become picture expectations, not text fields, just as tagdump keeps
                // pictures apart from its fields.
                if (key == "covr") {
                    pictures << qMakePair(
                        qint64(v.toObject()["bytes"].toInt()), v.toObject()["md5"].toString());
                } else if (v.isString()) {
                    expected << qMakePair(key, v.toString());
                } else if (v.isBool()) {
                    // Each JSON type maps to tagdump's text: booleans become "1" or "0", numbers
                    // become integer text, and a pair such as [3, 12] becomes "3/12".
                    expected << qMakePair(key, QString(v.toBool() ? "1" : "0"));
                } else if (v.isDouble()) {
                    expected << qMakePair(key, QString::number(v.toInteger()));
                } else if (v.isArray()) {
                    expected << qMakePair(
                        key, QString("%1/%2").arg(v.toArray()[0].toInt()).arg(v.toArray()[1].toInt()));
                } else {
                    const QJsonObject o = v.toObject();
                    // A freeform value counts as text only when its data format is 1 and mutagen
                    // decoded a "utf8" string; any other object is compared in the binary:size:md5
                    // form.
                    const bool text = o["freeform_dataformat"].toInt() == 1 && o.contains("utf8");
                    expected << qMakePair(key, text ? o["utf8"].toString() : binaryText(o));
                }
            }
        }
        QList<QPair<QString, QString>> got;
        for (const auto& [key, value] : dump.fields) {
            // mutagen 1.46 drops a gnre item whose number it will not map; the item is there.
            if (key == "gnre" && name == "infloop.m4a")
                continue;
            got << qMakePair(QString::fromStdString(key), QString::fromStdString(value));
        }
        // QList equality checks order as well as content, so items must come out in file order.
        EXPECT_EQ(got, expected);
        // Asserted first so that the index loop below cannot read past the end of the expected
        // list.
        ASSERT_EQ(std::size_t(pictures.size()), dump.pictures.size());
        for (std::size_t i = 0; i < dump.pictures.size(); ++i) {
            EXPECT_EQ(qint64(dump.pictures[i].size), pictures[qsizetype(i)].first);
            EXPECT_EQ(QString::fromStdString(dump.pictures[i].md5), pictures[qsizetype(i)].second);
        }
    }
}

TEST(CorpusAsf, AttributesOfStreamZeroAgreeWithTheOracle)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    for (const QString& name : corpusFiles("ASF/WMA")) {
        SCOPED_TRACE(s(name));
        const TagDump dump = dumpTags(s(testutil::corpusDir() + "/" + name));
        EXPECT_EQ(dump.kind, "wma");
        ASSERT_EQ(dump.error, 0);
        QList<QPair<QString, QString>> expected;
        const QJsonObject tags = oracle()[name].toObject()["mutagen"].toObject()["tags"].toObject();
        for (const QJsonValue& a : tags["attributes"].toArray()) {
            const QJsonObject o = a.toObject();
            // Only attributes of stream 0 are expected, because attributes tied to other streams
            // do not appear among the fields dump returns.
            if (o["stream"].toInt() != 0)
                continue;
            const QString type = o["type"].toString();
            const QJsonValue v = o["value"];
            QString text;
            // Unicode text is taken as it is, booleans become "1" or "0", byte arrays take the
            // binary:size:md5 form, and GUIDs become "guid:" plus hex. Every other type is written
            // as a decimal integer.
            if (type == "ASFUnicodeAttribute")
                text = v.toString();
            else if (type == "ASFBoolAttribute")
                text = v.toBool() ? "1" : "0";
            else if (type == "ASFByteArrayAttribute")
                text = binaryText(v.toObject());
            else if (type == "ASFGUIDAttribute")
                text = "guid:" + v.toObject()["hex"].toString();
            else
                text = QString::number(v.toInteger());
            expected << qMakePair(o["key"].toString(), text);
        }
        QList<QPair<QString, QString>> got;
        for (const auto& [key, value] : dump.fields)
            got << qMakePair(QString::fromStdString(key), QString::fromStdString(value));
        // The comparison is ordered, so attributes must come back in the same order as mutagen
        // lists them.
        EXPECT_EQ(got, expected);
        // No picture is expected from any ASF file in the corpus.
        EXPECT_TRUE(dump.pictures.empty());
    }
}

TEST(CorpusMp4Asf, TruncatedCopiesGiveErrorCodesWithoutCrashing)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    for (const QString& format : { QString("MP4"), QString("ASF/WMA") }) {
        for (const QString& name : corpusFiles(format)) {
            const QByteArray whole = testutil::readFile(testutil::corpusDir() + "/" + name);
            // The cuts fall at 7 bytes, at 40 bytes, at a third, at a half and at one byte short
            // of the end. A 300-byte file is cut at 7, 40, 100, 150 and 299. left() returns the
            // whole array when the cut is past its end.
            for (const qsizetype cut :
                { qsizetype(7), qsizetype(40), whole.size() / 3, whole.size() / 2, whole.size() - 1 }) {
                SCOPED_TRACE(s(name) + " cut at " + std::to_string(cut));
                const QByteArray part = whole.left(cut);
                if (format == "MP4") {
                    TMP4Tag tag;
                    const int r = tag.LoadFromBytes(span(part));
                    // Any of these four codes is accepted; what must not happen is a crash or
                    // another code.
                    EXPECT_TRUE(r == mp4Ok || r == mp4NoItems || r == mp4Damaged || r == mp4NoFtyp) << r;
                    Bytes file(part.begin(), part.end());
                    tag.SetTextAtom("\u00A9nam", "x");
                    // Saves into a copy of the truncated bytes after a one-item edit.
                    const int saved = tag.SaveToBytes(file);
                    // When the save is refused, the buffer must still hold exactly the input; a
                    // successful save is not checked here.
                    if (saved != mp4Ok) {
                        EXPECT_TRUE(file == Bytes(part.begin(), part.end()));
                    }
                } else {
                    TWMATag tag;
                    const int r = tag.LoadFromBytes(span(part));
                    EXPECT_TRUE(r == wmaOk || r == wmaNotAsf || r == wmaDamaged) << r;
                    // The short cuts must be rejected as not ASF, never reported as damaged ASF.
                    if (cut < 100) {
                        EXPECT_EQ(r, wmaNotAsf);
                    }
                }
            }
        }
    }
}

TEST(CorpusMp4Asf, WritingKeepsTheAudioPacketsOfEveryFile)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    // One temporary directory holds a copy of every file and is removed when the test ends.
    QTemporaryDir dir;
    for (const QString& format : { QString("MP4"), QString("ASF/WMA") }) {
        for (const QString& name : corpusFiles(format)) {
            SCOPED_TRACE(s(name));
            const QJsonObject rec = oracle()[name].toObject();
            const QString path = dir.filePath(name);
            // QFile::copy will not overwrite an existing file, so an earlier copy is removed
            // first.
            QFile::remove(path);
            ASSERT_TRUE(QFile::copy(testutil::corpusDir() + "/" + name, path));
            // The copy keeps the corpus file's mode, which may not allow writing; owner read and
            // write lets the save proceed.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            const QByteArray original = testutil::readFile(path);
            int saved = -1;
            if (format == "MP4") {
                TMP4Tag tag;
                const int r = tag.LoadFromFile(s(path));
                tag.SetTextAtom("\u00A9nam", "Written title");
                // Adds a 7-byte cover item as well as the title, so the tag has to grow on every
                // file.
                tag.AddAtom("covr").AddData().Data = Bytes { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3 };
                saved = tag.SaveToFile(s(path));
                // Damaged files are never written (a bad atom tree, or infloop.m4a's free atom that
                // runs past the end of the file), nor are fragmented files grown (no-tags.3g2).
                bool fragmented = false;
                // The file counts as fragmented if any entry of the oracle's atom list starts with
                // "moof".
                for (const QJsonValue& a : rec["structure"].toObject()["mp4_atoms"].toArray())
                    fragmented = fragmented || a.toArray()[0].toString() == "moof";
                // Damaged files and files without ftyp must always be refused. A broken or
                // fragmented file is accepted as refused only if the save returned mp4NotSaved; if
                // it did save, it goes through the same checks as the others.
                if (r == mp4Damaged || r == mp4NoFtyp
                    || ((rec["broken"].toBool() || fragmented) && saved == mp4NotSaved)) {
                    EXPECT_EQ(saved, mp4NotSaved);
                    // A refused save must leave every byte of the file as it was.
                    EXPECT_EQ(testutil::readFile(path), original);
                    continue;
                }
                ASSERT_EQ(saved, mp4Ok);
                TMP4Tag back;
                ASSERT_EQ(back.LoadFromFile(s(path)), mp4Ok);
                EXPECT_EQ(back.GetTextAtom("\u00A9nam"), "Written title");
            } else {
                TWMATag tag;
                ASSERT_EQ(tag.LoadFromFile(s(path)), wmaOk);
                tag.SetTextValue("Title", "Written title");
                ASSERT_EQ(tag.SaveToFile(s(path)), wmaOk);
                TWMATag back;
                ASSERT_EQ(back.LoadFromFile(s(path)), wmaOk);
                EXPECT_EQ(back.GetText("Title"), "Written title");
                // Every attribute other than Title, with its name and data, must still be in the
                // file after the save.
                for (const auto& a : tag.Attributes()) {
                    if (a->Name == "Title")
                        continue;
                    EXPECT_NE(std::find_if(back.Attributes().begin(), back.Attributes().end(),
                                  [&](const auto& b) { return b->Name == a->Name && b->Data == a->Data; }),
                        back.Attributes().end())
                        << a->Name;
                }
            }
            // The oracle's packet digest is compared only where ffprobe could read the original.
            // An empty digest skips the packet check, but the title is still checked.
            const QString expected = rec["summary"].toObject()["packet_md5"].toString();
            if (rec["summary"].toObject()["ffprobe_ok"].toBool()) {
                if (!expected.isEmpty()) {
                    EXPECT_EQ(packetMd5(path), expected);
                }
                EXPECT_EQ(ffprobeTags(path).value("title"), "Written title");
            }
        }
    }
}

// ---- files made by ffmpeg ---------------------------------------------------------------------

namespace {

struct Made {
    // Output file name, as passed to makeTone.
    const char* name;
    // Encoder arguments handed to ffmpeg when the tone is made.
    QStringList args;
};

const QList<Made>& mp4Kinds()
{
    // Three layouts: AAC with moov before the media data (+faststart), AAC with moov after it, and
    // ALAC.
    static const QList<Made> kinds = {
        { "aac-moov-first.m4a", { "-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart" } },
        { "aac-moov-last.m4a", { "-c:a", "aac", "-b:a", "96k" } },
        { "alac.m4a", { "-c:a", "alac" } },
    };
    return kinds;
}

/// The tags the console tagger writes, through the same calls.
void fullMp4Tag(TMP4Tag& tag, const QByteArray& cover)
{
    tag.SetTextAtom("\u00A9nam", "Title ünï");
    tag.SetTextAtom("\u00A9ART", "Artist");
    tag.SetTextAtom("\u00A9alb", "Album");
    // The genre goes through SetGenre, not a text atom; ffprobe reports it as "genre".
    tag.SetGenre("Jazz");
    tag.SetTextAtom("\u00A9day", "2024");
    // Track 3 of 12; ffprobe reports it as "3/12", as the test below expects.
    tag.SetTrack(3, 12);
    tag.SetDisc(1, 2);
    tag.SetTextAtom("\u00A9cmt", "Comment");
    tag.SetTextAtom("aART", "Album Artist");
    tag.SetTextAtom("\u00A9wrt", "Composer");
    tag.SetTextAtom("sonm", "Title sort");
    tag.SetTextAtom("soar", "Artist sort");
    tag.SetTextAtom("soaa", "Album artist sort");
    tag.SetTextAtom("soal", "Album sort");
    // The cover becomes the data of a new covr atom, copied byte for byte.
    tag.AddAtom("covr").AddData().Data.assign(cover.begin(), cover.end());
}

} // namespace

TEST(MadeMp4, FullTagWithLargeCoverReadsBackEverywhereAndKeepsTheAudio)
{
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QByteArray cover = makeCover(dir.path(), "cover.jpg", "580x580");
    // The cover must be large enough that the moov no longer fits in the space the file had
    // before.
    ASSERT_GT(cover.size(), 250000);
    for (const Made& kind : mp4Kinds()) {
        SCOPED_TRACE(kind.name);
        const QString path = dir.filePath(kind.name);
        ASSERT_TRUE(testutil::makeTone(path, 3, kind.args));
        const QString audioBefore = testutil::audioMd5(path);
        const qint64 pcmBefore = decodedBytes(path);
        ASSERT_FALSE(audioBefore.isEmpty());
        // 44100 × 4 × 2 = 352800 bytes, two seconds of 16-bit stereo at 44.1 kHz. The 3-second
        // tone must decode to more than this.
        ASSERT_GT(pcmBefore, 44100 * 4 * 2);

        TMP4Tag tag;
        // The freshly made file may have items or none; any code up to mp4NoItems is accepted.
        ASSERT_LE(tag.LoadFromFile(s(path)), mp4NoItems);
        fullMp4Tag(tag, cover);
        ASSERT_EQ(tag.SaveToFile(s(path)), mp4Ok);

        // The audio digest after the save must equal the one taken before it, so the larger moov
        // must not disturb the samples.
        EXPECT_EQ(testutil::audioMd5(path), audioBefore);
        EXPECT_EQ(decodedBytes(path), pcmBefore) << "plays to its end";

        const auto ff = ffprobeTags(path);
        const QMap<QString, QString> want = {
            { "title", "Title ünï" },
            { "artist", "Artist" },
            { "album", "Album" },
            { "genre", "Jazz" },
            { "date", "2024" },
            { "track", "3/12" },
            { "disc", "1/2" },
            { "comment", "Comment" },
            { "album_artist", "Album Artist" },
            { "composer", "Composer" },
            { "sort_name", "Title sort" },
            { "sort_artist", "Artist sort" },
            { "sort_album_artist", "Album artist sort" },
            { "sort_album", "Album sort" },
        };
        for (auto it = want.begin(); it != want.end(); ++it)
            EXPECT_EQ(ff.value(it.key()), it.value()) << s(it.key());
        // ffmpeg must hand out exactly the stored cover bytes.
        EXPECT_EQ(md5(attachedPicture(path)), md5(cover));

        TMP4Tag back;
        ASSERT_EQ(back.LoadFromFile(s(path)), mp4Ok);
        EXPECT_EQ(back.GetTextAtom("\u00A9nam"), "Title ünï");
        EXPECT_EQ(back.GetGenre(), "Jazz");
        std::uint16_t n = 0, total = 0;
        back.GetTrack(n, total);
        // Track and total are packed into one number: 3 and 12 give 3 × 100 + 12 = 312.
        EXPECT_EQ(n * 100 + total, 312);
        const TMP4Atom* covr = back.FindAtom(MP4ID("covr"));
        ASSERT_NE(covr, nullptr);
        EXPECT_EQ(covr->Datas.front().TypeCode, 13u);
        EXPECT_TRUE(covr->Datas.front().Data == Bytes(cover.begin(), cover.end()));
        // Stream info is read from the saved file: more than 2.9 s for a 3-second tone, 44100 Hz,
        // two channels.
        EXPECT_GT(back.StreamInfo().Duration, 2.9);
        EXPECT_EQ(back.StreamInfo().SampleRate, 44100u);
        EXPECT_EQ(back.StreamInfo().Channels, 2u);

        // A small edit afterwards fits in the moov's space: same size, same audio. The moov moves
        // the large cover, more than one page, so it is rewritten through the scratch file (a new
        // inode): a save killed midway leaves the old file or the new one.
        const qint64 size = QFileInfo(path).size();
        const auto inode = inodeOf(path);
        back.SetTextAtom("\u00A9nam", "Another title");
        ASSERT_EQ(back.SaveToFile(s(path)), mp4Ok);
        // The shorter title fits in the moov's existing space, so the file size must stay the
        // same.
        EXPECT_EQ(QFileInfo(path).size(), size);
        EXPECT_NE(inodeOf(path), inode);
        EXPECT_EQ(testutil::audioMd5(path), audioBefore);
        EXPECT_EQ(ffprobeTags(path).value("title"), "Another title");
    }
}

TEST(MadeMp4, ReadOnlyAndFullDiskLeaveTheFileAsItWas)
{
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QByteArray cover = makeCover(dir.path(), "cover.jpg", "300x300");
    for (const Made& kind : mp4Kinds()) {
        SCOPED_TRACE(kind.name);
        const QString path = dir.filePath(kind.name);
        ASSERT_TRUE(testutil::makeTone(path, 1, kind.args));
        const QByteArray original = testutil::readFile(path);

        // Read-only for everyone; since root would write anyway, the save runs through
        // saveUnprivileged.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        const int readOnly = saveUnprivileged(dir.path(), [&] {
            TMP4Tag tag;
            // A fresh tag, with nothing loaded, is enough: the refusal has to come from the file,
            // not from the tag.
            tag.SetTextAtom("\u00A9nam", "x");
            return tag.SaveToFile(s(path));
        });
        EXPECT_EQ(readOnly, mp4NotSaved);
        EXPECT_EQ(testutil::readFile(path), original);
        // Writable again for the disk-full part.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

        // The limit is the file's current size; adding the cover makes the file larger, so any
        // write past the old length fails as on a full disk.
        const int full = saveWithSizeLimit(rlim_t(original.size()), [&] {
            TMP4Tag tag;
            (void)tag.LoadFromFile(s(path));
            tag.AddAtom("covr").AddData().Data.assign(cover.begin(), cover.end());
            return tag.SaveToFile(s(path));
        });
        EXPECT_EQ(full, mp4NotSaved);
        EXPECT_EQ(testutil::readFile(path), original);
        // No scratch file may be left behind; hidden files are listed too, in case the scratch
        // name starts with a dot.
        EXPECT_EQ(QDir(dir.path()).entryList({ "*ondrel-tmp*" }, QDir::Files | QDir::Hidden).size(), 0);
    }
}

TEST(MadeWma, FullTagWithCoversReadsBackAndKeepsTheAudio)
{
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QByteArray bigCover = makeCover(dir.path(), "cover.jpg", "580x580");
    const QByteArray smallCover = makeCover(dir.path(), "small.jpg", "96x96");
    // The small cover must stay under 60000 bytes, which is the small case in the checks below.
    ASSERT_LT(smallCover.size(), 60000);
    const QString path = dir.filePath("tone.wma");
    ASSERT_TRUE(testutil::makeTone(path, 3, { "-c:a", "wmav2", "-b:a", "128k" }));
    const QString audioBefore = testutil::audioMd5(path);
    const QString packetsBefore = packetMd5(path);
    const qint64 pcmBefore = decodedBytes(path);
    ASSERT_GT(pcmBefore, 44100 * 4 * 2);

    // The console tagger's writer: a fresh tag, text values, one picture.
    auto write = [&](const QByteArray& cover) {
        TWMATag tag;
        tag.SetTextValue("Title", "Title ünï");
        tag.SetTextValue("Author", "Artist");
        tag.SetTextValue("WM/Genre", "Jazz");
        tag.SetTextValue("WM/TrackNumber", "3");
        tag.SetTextValue("WM/Year", "2024");
        tag.SetTextValue("WM/Composer", "Composer");
        tag.SetTextValue("WM/AlbumTitle", "Album");
        tag.SetTextValue("Description", "Comment");
        tag.SetTextValue("WM/AlbumArtist", "Album Artist");
        tag.SetTextValue("WM/ToolName", "Ondrel");
        // The new attribute's Index is what SetPictureAttribute and GetPictureAttribute use to
        // address it.
        auto& pic = tag.AddAttribute("WM/Picture");
        EXPECT_TRUE(tag.SetPictureAttribute(std::size_t(pic.Index), span(cover), "Cover", 3, "image/jpeg"));
        return tag.SaveToFile(s(path));
    };

    // The small cover is written first, then the large one over the same file, so the second save
    // has to replace a tag that already holds a picture.
    for (const QByteArray* cover : { &smallCover, &bigCover }) {
        SCOPED_TRACE(cover == &bigCover ? "large cover" : "small cover");
        ASSERT_EQ(write(*cover), 0);
        EXPECT_EQ(testutil::audioMd5(path), audioBefore);
        // The packet digest must also stay the same, not just the decoded audio.
        EXPECT_EQ(packetMd5(path), packetsBefore);
        EXPECT_EQ(decodedBytes(path), pcmBefore) << "plays to its end";

        const auto ff = ffprobeTags(path);
        const QMap<QString, QString> want = {
            { "title", "Title ünï" },
            { "artist", "Artist" },
            { "genre", "Jazz" },
            { "track", "3" },
            { "composer", "Composer" },
            { "album", "Album" },
            { "comment", "Comment" },
            { "album_artist", "Album Artist" },
        };
        for (auto it = want.begin(); it != want.end(); ++it)
            EXPECT_EQ(ff.value(it.key()), it.value()) << s(it.key());

        TWMATag back;
        ASSERT_EQ(back.LoadFromFile(s(path)), wmaOk);
        EXPECT_EQ(back.GetText("Title"), "Title ünï");
        EXPECT_EQ(back.GetTrackNumber(), "3");
        const TWMATagFrame* pic = nullptr;
        // If several WM/Picture attributes exist, the last one is checked.
        for (const auto& a : back.Attributes())
            if (a->Name == "WM/Picture")
                pic = a.get();
        ASSERT_NE(pic, nullptr);
        Bytes image;
        std::string mime, description;
        std::uint8_t type = 0;
        ASSERT_TRUE(back.GetPictureAttribute(std::size_t(pic->Index), image, mime, description, type));
        EXPECT_TRUE(image == Bytes(cover->begin(), cover->end()));
        EXPECT_EQ(mime, "image/jpeg");
        EXPECT_EQ(description, "Cover");

        if (cover == &smallCover) {
            // Small enough for the Extended Content Description, where ffmpeg finds covers.
            EXPECT_EQ(md5(attachedPicture(path)), md5(*cover));
        } else if (QFile::exists("/usr/bin/python3")) {
            // Large covers live in the Metadata Library: mutagen reads them there.
            const auto r = testutil::run("/usr/bin/python3",
                { "-c",
                    "import sys,struct,hashlib,mutagen.asf as a\n"
                    "v=[x for x in a.ASF(sys.argv[1]).tags.get('WM/Picture')][0].value\n"
                    "n=struct.unpack('<I',v[1:5])[0]\n"
                    "print(hashlib.md5(v[-n:]).hexdigest(), v[0])",
                    path });
            // A non-zero exit, for example when mutagen is not installed, is reported as a failure
            // with Python's error text.
            if (r.exitCode == 0)
                EXPECT_EQ(QString::fromLatin1(r.out).trimmed(), md5(*cover) + " 3");
            else
                ADD_FAILURE() << r.err.constData();
        }
    }

    // A small edit afterwards fits in the header's space: same size. The header holds the covers,
    // more than one page of changed bytes, so it is rewritten through the scratch file.
    const qint64 size = QFileInfo(path).size();
    const auto inode = inodeOf(path);
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromFile(s(path)), wmaOk);
    tag.SetTextValue("Title", "Short");
    ASSERT_EQ(tag.SaveToFile(s(path)), wmaOk);
    // The shorter title fits in the header's space, so the size is unchanged.
    EXPECT_EQ(QFileInfo(path).size(), size);
    // A new inode shows the file was replaced through the scratch file rather than written in
    // place.
    EXPECT_NE(inodeOf(path), inode);
    EXPECT_EQ(ffprobeTags(path).value("title"), "Short");
    // The title change must leave the audio digest unchanged.
    EXPECT_EQ(testutil::audioMd5(path), audioBefore);
}

TEST(MadeWma, ReadOnlyAndFullDiskLeaveTheFileAsItWas)
{
    if (!haveTools())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QByteArray cover = makeCover(dir.path(), "cover.jpg", "300x300");
    const QString path = dir.filePath("tone.wma");
    ASSERT_TRUE(testutil::makeTone(path, 1, { "-c:a", "wmav2", "-b:a", "64k" }));
    const QByteArray original = testutil::readFile(path);
    // Each call builds a fresh tag with a picture and saves it, so both the refused save and the
    // oversized save try to write the same content.
    auto save = [&] {
        TWMATag tag;
        tag.SetTextValue("Title", "x");
        auto& pic = tag.AddAttribute("WM/Picture");
        tag.SetPictureAttribute(std::size_t(pic.Index), span(cover), "", 3, "image/jpeg");
        return tag.SaveToFile(s(path));
    };
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    // Read-only and run as an unprivileged user, the save must report wmaNotWritten and leave the
    // file unchanged.
    EXPECT_EQ(saveUnprivileged(dir.path(), save), wmaNotWritten);
    EXPECT_EQ(testutil::readFile(path), original);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // With the file size capped at the original length, the larger header cannot be written and
    // the save must fail cleanly.
    EXPECT_EQ(saveWithSizeLimit(rlim_t(original.size()), save), wmaNotWritten);
    EXPECT_EQ(testutil::readFile(path), original);
    // Neither failure may leave a scratch file in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList({ "*ondrel-tmp*" }, QDir::Files | QDir::Hidden).size(), 0);
}
