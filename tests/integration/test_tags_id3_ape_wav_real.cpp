// ID3v2/ID3v1, APEv2 and WAV tags on real files: the shared corpus against what independent readers
// found in it (oracle.json), and files made here by lame, ffmpeg, wavpack and mpcenc, written with a
// full tag and a large cover and read back by ffprobe and by the library.
#include "savefaults.h"
#include "tags/ape/apev2tag.h"
#include "tags/id3v2/id3v2tag.h"
#include "tags/riff/wavtag.h"
#include "tags/toolkit/bytes.h"
#include "tags/toolkit/genres.h"
#include "testutil.h"
#include "tools/tagdump/tagdump.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace ondrel::tags;
using namespace tagdump;

namespace {

// Format names as the oracle's "format" field spells them. myCorpusFiles keeps only corpus entries
// whose format is in this list, and the tests below branch on the same strings (for example "MP3",
// "WAV" and "Monkey's Audio").
const QStringList kMyFormats
    = { "MP3", "ID3 (bare tag)", "Monkey's Audio", "Musepack", "WavPack", "APEv2 (bare tag)", "WAV" };

// Parses oracle.json once, on the first call, through a function-local static, and hands out the
// "files" object keyed by corpus file name. A missing or unparsable file yields a null document
// and so an empty object, which makes every test below find no files and fail its minimum-count
// check.
const QJsonObject& oracleFiles()
{
    static const QJsonObject files = [] {
        const QByteArray json = testutil::readFile(testutil::corpusDir() + "/oracle.json");
        return QJsonDocument::fromJson(json).object().value("files").toObject();
    }();
    return files;
}

// QJsonObject keeps its keys sorted, so the names come back in file-name order, and every test
// walks the corpus in that same order.
QStringList myCorpusFiles()
{
    QStringList names;
    for (auto it = oracleFiles().begin(); it != oracleFiles().end(); ++it) {
        if (kMyFormats.contains(it.value().toObject().value("format").toString()))
            names << it.key();
    }
    return names;
}

// Both helpers convert through UTF-8, so non-ASCII corpus names and tag values survive the round
// trip between Qt and std::string.
std::string pathOf(const QString& name) { return (testutil::corpusDir() + "/" + name).toStdString(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// The record mutagen made with one tag class alone; the upstream record where Debian's differs.
QJsonObject direct(const QJsonObject& rec, const QString& cls)
{
    // toBool(true) treats a missing flag as "same", so the upstream record is used only when the
    // flag is explicitly false and upstream actually has a record for this tag class; otherwise,
    // or when that record is empty, the plain mutagen_direct record is returned.
    const QJsonObject up = rec.value("mutagen_upstream").toObject();
    if (!up.value("same_as_debian").toBool(true)) {
        const QJsonObject d = up.value("mutagen_direct").toObject().value(cls).toObject();
        if (!d.isEmpty())
            return d;
    }
    return rec.value("mutagen_direct").toObject().value(cls).toObject();
}

// An empty record or a successful read is not damage. A failure whose error type names
// NoHeaderError only means the file has no such tag, so only other error types count as a damaged
// tag.
bool failedOnDamage(const QJsonObject& d)
{
    if (d.isEmpty() || d.value("ok").toBool())
        return false;
    const QString type = d.value("error_type").toString();
    return !type.contains("NoHeaderError");
}

// The values the dump gives for each name, in order (repeated frames joined as one reader would).
std::map<QString, QStringList> byName(const TagDump& d, const QString& prefix)
{
    // With a non-empty prefix only fields starting with it are kept, with the prefix stripped, so
    // "ID3v2:TIT2" becomes key "TIT2". With an empty prefix, fields labelled by any of the listed
    // tag prefixes are dropped and only the main tag's unprefixed fields remain. Values under one
    // key keep the dump's order.
    std::map<QString, QStringList> out;
    for (const auto& [name, value] : d.fields) {
        const QString n = q(name);
        if (!n.startsWith(prefix)
            || (prefix.isEmpty() && n.contains(QRegularExpression("^(ID3v1|APE|Lyrics3|ID3v2|bext|cart):"))))
            continue;
        out[n.mid(prefix.size())] << q(value);
    }
    return out;
}

// Genre texts as mutagen shows them: "(17)" and "17" become the name, "(3)Dance" becomes Dance.
QString genreName(const QString& raw)
{
    // Leading "(n)" groups are consumed one by one: "(17)(3)" yields two names joined by CRLF.
    // When text follows them, as in "(3)Dance", that text alone is returned and the collected
    // names are dropped. A bare number such as "17" is looked up as a genre index; any other text
    // is returned unchanged.
    QString rest = raw;
    QStringList names;
    static const QRegularExpression paren("^\\((\\d+)\\)");
    for (auto m = paren.match(rest); m.hasMatch(); m = paren.match(rest)) {
        names << q(std::string(id3v1GenreName(m.captured(1).toInt())));
        rest = rest.mid(m.capturedLength());
    }
    if (!rest.isEmpty()) {
        bool number = false;
        const int n = rest.toInt(&number);
        return number ? q(std::string(id3v1GenreName(n))) : rest;
    }
    return names.join("\r\n");
}

} // namespace

// Every file of these kinds loads without a crash; a damaged tag (as the oracle's readers found it)
// gives an error code, a sound one reads.
TEST(CorpusId3ApeWav, LoadsAndReportsDamage)
{
    // Without the corpus the test is skipped rather than failed.
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    const QStringList names = myCorpusFiles();
    // A floor on the number of selected files, so a corpus or oracle that matched no formats fails
    // instead of passing vacuously.
    ASSERT_GE(names.size(), 40);
    for (const QString& name : names) {
        const QJsonObject rec = oracleFiles().value(name).toObject();
        const TagDump d = dumpTags(pathOf(name));
        EXPECT_NE(d.kind, "unknown") << name.toStdString();
        // A file counts as damaged when the oracle saw zero bytes, or when either the ID3 or the
        // APEv2 reader failed for a reason other than a missing header.
        bool damaged = rec.value("size").toInt() == 0 || failedOnDamage(direct(rec, "ID3"))
            || failedOnDamage(direct(rec, "APEv2"));
        const QJsonObject riff = rec.value("structure").toObject().value("riff").toObject();
        if (riff.value("form").toString() == "RIFF") {
            const double declared = riff.value("declared_size").toDouble();
            // The RIFF size field counts the bytes after the 8-byte header, so declared + 8 is the
            // file size the header claims, with one byte of slack. Example: declared 1000 claims
            // 1008 bytes; a 1007-byte file passes (1008 > 1008 is false), while a 1006-byte file
            // is damaged (1008 > 1007).
            damaged = damaged || declared + 8 > rec.value("size").toDouble() + 1;
            for (const auto c : riff.value("chunks").toArray())
                damaged = damaged || c.toObject().value("overruns_file").toBool();
        }
        // The check goes both ways: a damaged file must report an error, and a sound file must
        // load with error 0.
        EXPECT_EQ(d.error != 0, damaged) << name.toStdString() << " error " << d.error;
    }
}

TEST(CorpusId3ApeWav, Id3v2FramesAgreeWithOracle)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    int compared = 0;
    for (const QString& name : myCorpusFiles()) {
        const QJsonObject rec = oracleFiles().value(name).toObject();
        // For WAV files the oracle's ID3 frames come from its general "mutagen" record; for every
        // other format they come from the ID3-only record.
        const QJsonObject id3
            = rec.value("format").toString() == "WAV" ? rec.value("mutagen").toObject() : direct(rec, "ID3");
        const QJsonObject tags = id3.value("tags").toObject();
        // version holds [major, minor, ...]; only files whose oracle read succeeded with major 2
        // are compared.
        if (!id3.value("ok").toBool() || tags.value("version").toArray().at(0).toInt() != 2)
            continue;
        SCOPED_TRACE(name.toStdString());
        const int minor = tags.value("version").toArray().at(1).toInt();
        const TagDump d = dumpTags(pathOf(name));
        ASSERT_EQ(d.error, 0);
        // Dumps of MP3 and bare ID3v2 files list the ID3v2 frames without a prefix, while other
        // containers prefix them with "ID3v2:".
        const QString prefix = d.kind == "mp3" || d.kind == "id3v2" ? "" : "ID3v2:";
        auto ours = byName(d, prefix);

        // mutagen shows 2.2/2.3 dates as TDRC (year, then TDAT's month and day) and normalises TCON.
        if (minor < 4 && ours.count("TYER")) {
            QString date = ours["TYER"].join("");
            if (ours.count("TDAT") && ours["TDAT"].join("").size() == 4)
                date += "-" + ours["TDAT"].join("").mid(2, 2) + "-" + ours["TDAT"].join("").left(2);
            if (QRegularExpression("^\\d{4}").match(date).hasMatch())
                ours["TDRC"] = { date };
        }
        // Once folded into TDRC, these older date and size frames are removed from our side, so
        // they take no part in the check for frames the oracle lacks.
        for (const char* gone : { "TYER", "TDAT", "TIME", "TRDA", "TORY", "TSIZ" })
            ours.erase(gone);
        // Our raw TCON strings are normalised the same way the oracle shows them, so a numeric
        // reference such as "(17)" compares equal to the oracle's genre name.
        if (ours.count("TCON")) {
            for (auto& g : ours["TCON"])
                g = genreName(g);
        }

        // Frames mutagen merged in from the ID3v1 tag are not in the file's ID3v2 tag.
        const QJsonObject v1 = rec.value("structure").toObject().value("id3v1").toObject();
        // The values mutagen would have merged in from ID3v1. The track is rendered as a number
        // string, so a missing track becomes "0".
        const std::map<QString, QString> v1Fields = { { "TIT2", v1.value("title").toString() },
            { "TPE1", v1.value("artist").toString() }, { "TALB", v1.value("album").toString() },
            { "TDRC", v1.value("year").toString() }, { "TRCK", QString::number(v1.value("track").toInt()) } };

        std::map<QString, QStringList> theirs;
        for (const auto fv : tags.value("frames").toArray()) {
            const QJsonObject f = fv.toObject();
            const QString id = f.value("id").toString();
            QStringList text;
            for (const auto t : f.value("text").toArray())
                text << t.toString();
            const QString desc = f.value("desc").toString();
            // Frames that may repeat are told apart in the key: TXXX and WXXX by description, COMM
            // and USLT by description and language, so a comment becomes "COMM:<desc>:eng". Our
            // dump's field names must follow the same scheme for the lookups below to match.
            QString key = id;
            if (id == "TXXX" || id == "WXXX")
                key = id + ":" + desc;
            else if (id == "COMM" || id == "USLT")
                key = id + ":" + desc + ":" + f.value("lang").toString();
            // When the file has an ID3v1 tag, the oracle's "ID3v1 Comment" frame came from that
            // tag rather than from the ID3v2 tag.
            if (id == "COMM" && desc == "ID3v1 Comment" && !v1.isEmpty())
                continue;
            const auto v1Field = v1Fields.find(id);
            // An oracle frame that we lack and whose text equals the ID3v1 value for that frame id
            // is treated as merged in from ID3v1 and skipped.
            if (!v1.isEmpty() && !ours.count(key) && v1Field != v1Fields.end()
                && text.join("") == v1Field->second)
                continue;
            if (id == "APIC")
                continue; // compared with the pictures below
            // Text frames and comments compare their strings joined by CRLF, and URL frames
            // compare their url. Any other frame only contributes an empty entry, so it is
            // compared by how many times it occurs.
            if (id.startsWith("T") || id == "COMM" || id == "USLT")
                theirs[key] << text.join("\r\n");
            else if (id.startsWith("W"))
                theirs[key] << f.value("url").toString();
            else
                theirs[key] << QString();
        }
        // Every oracle key must appear in our dump; ASSERT stops this file at the first missing
        // one. Text, comment, lyrics and URL keys compare their joined values, and every other key
        // compares only its count.
        for (const auto& [key, values] : theirs) {
            ASSERT_TRUE(ours.count(key)) << key.toStdString();
            if (key.startsWith("T") || key.startsWith("COMM") || key.startsWith("USLT")
                || key.startsWith("W"))
                EXPECT_EQ(ours[key].join("\r\n"), values.join("\r\n")) << key.toStdString();
            else
                EXPECT_EQ(ours[key].size(), values.size()) << key.toStdString();
        }
        // The reverse direction: each key we report must also be in the oracle, unless all its
        // values are empty.
        for (const auto& [key, values] : ours) {
            const bool empty = values.join("").isEmpty();
            EXPECT_TRUE(theirs.count(key) || empty) << "not in the oracle: " << key.toStdString();
        }

        // Pictures are matched by position, so our dump must list them in the oracle's order. The
        // md5 entry compares the image data.
        const QJsonArray pictures = tags.value("pictures").toArray();
        ASSERT_EQ(d.pictures.size(), std::size_t(pictures.size()));
        for (int i = 0; i < pictures.size(); ++i) {
            const QJsonObject p = pictures.at(i).toObject();
            EXPECT_EQ(q(d.pictures[std::size_t(i)].mime), p.value("mime").toString());
            EXPECT_EQ(d.pictures[std::size_t(i)].type, p.value("type").toInt());
            EXPECT_EQ(q(d.pictures[std::size_t(i)].description), p.value("desc").toString());
            EXPECT_EQ(q(d.pictures[std::size_t(i)].md5), p.value("md5").toString());
        }
        ++compared;
    }
    // Too few compared files means the oracle lost its ID3v2 records or the filters above dropped
    // them.
    EXPECT_GE(compared, 15);
}

TEST(CorpusId3ApeWav, ApeItemsAgreeWithOracle)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    int compared = 0;
    for (const QString& name : myCorpusFiles()) {
        const QJsonObject rec = oracleFiles().value(name).toObject();
        const QJsonObject ape = direct(rec, "APEv2");
        if (!ape.value("ok").toBool())
            continue;
        SCOPED_TRACE(name.toStdString());
        const TagDump d = dumpTags(pathOf(name));
        // MP3 dumps label APE items "APE:"; for every other kind the APE items are unprefixed.
        const QString prefix = d.kind == "mp3" ? "APE:" : "";
        QStringList ours, theirs;
        for (const auto& [key, value] : d.fields) {
            // With the "APE:" prefix only those fields are kept. With no prefix, ID3v1, ID3v2,
            // Lyrics3 and "APE:" fields are excluded. Each kept item becomes "KEY=value" in dump
            // order.
            if (q(key).startsWith(prefix) && !q(key).contains(QRegularExpression("^(ID3v1|ID3v2|Lyrics3):"))
                && (prefix.isEmpty() ? !q(key).startsWith("APE:") : true))
                ours << q(key).mid(prefix.size()) + "=" + q(value);
        }
        for (const auto iv : ape.value("tags").toObject().value("items").toArray()) {
            const QJsonObject item = iv.toObject();
            QStringList values;
            for (const auto v : item.value("value").toArray())
                values << v.toString();
            // Multi-value items are joined by CRLF. The comparison below is between ordered lists,
            // so our items must appear in the oracle's order.
            theirs << item.value("key").toString() + "=" + values.join("\r\n");
        }
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(int(d.pictures.size()), ape.value("picture_count").toInt());
        ++compared;
    }
    EXPECT_GE(compared, 7);
}

TEST(CorpusId3ApeWav, Id3v1AndInfoAgreeWithOracle)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    for (const QString& name : myCorpusFiles()) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject rec = oracleFiles().value(name).toObject();
        const TagDump d = dumpTags(pathOf(name));
        // ID3v1 fields, keyed after the "ID3v1:" prefix has been stripped.
        const auto ours = byName(d, "ID3v1:");
        const QJsonObject v1 = rec.value("structure").toObject().value("id3v1").toObject();
        // A file without an ID3v1 tag in the oracle's structure must produce no ID3v1 fields at
        // all.
        if (v1.isEmpty()) {
            EXPECT_TRUE(ours.empty());
        } else {
            // ASSERT here because the at() calls below throw when a key is missing.
            ASSERT_FALSE(ours.empty());
            EXPECT_EQ(ours.at("Title").join(""), v1.value("title").toString());
            EXPECT_EQ(ours.at("Artist").join(""), v1.value("artist").toString());
            EXPECT_EQ(ours.at("Album").join(""), v1.value("album").toString());
            EXPECT_EQ(ours.at("Year").join(""), v1.value("year").toString());
            EXPECT_EQ(ours.at("Comment").join(""), v1.value("comment").toString());
            // A missing Track field counts as 0, which is what the oracle records for a tag with
            // no track number.
            EXPECT_EQ(ours.count("Track") ? ours.at("Track").join("").toInt() : 0, v1.value("track").toInt());
            const int genre = v1.value("genre_byte").toInt();
            // Genre byte 255 is expected to produce no Genre field; any other byte must give that
            // index's name from the same lookup table.
            EXPECT_EQ(ours.count("Genre") ? ours.at("Genre").join("") : QString(),
                genre == 255 ? QString() : q(std::string(id3v1GenreName(genre))));
        }
        // In a WAV dump the fields without any colon are the RIFF INFO items. They are compared in
        // order against the oracle's [id, value] pairs.
        if (rec.value("format").toString() == "WAV") {
            QStringList mine, theirs;
            for (const auto& [key, value] : d.fields) {
                if (!q(key).contains(':'))
                    mine << q(key) + "=" + q(value);
            }
            for (const auto item : rec.value("summary").toObject().value("riff_info_items").toArray())
                theirs << item.toArray().at(0).toString() + "=" + item.toArray().at(1).toString();
            EXPECT_EQ(mine, theirs);
        }
    }
}

// Writing into copies of the corpus files never changes their audio packets, and the written tag
// reads back next to what was there.
TEST(CorpusId3ApeWav, WritingKeepsTheAudio)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    if (!testutil::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir dir;
    // What each successful save leaves behind for the audio check: the corpus name, the copy's
    // path, its format, and the oracle's packet and decoded-audio hashes.
    struct Written {
        QString name, copy, format, packets, decoded;
    };
    std::vector<Written> written;
    for (const QString& name : myCorpusFiles()) {
        const QJsonObject rec = oracleFiles().value(name).toObject();
        const QJsonObject summary = rec.value("summary").toObject();
        const QString packets = summary.value("packet_md5").toString();
        // Files the oracle marks broken, or that have no packet hash, are not written.
        if (rec.value("broken").toBool() || packets.isEmpty())
            continue;
        SCOPED_TRACE(name.toStdString());
        const QString copy = dir.path() + "/" + name;
        ASSERT_TRUE(QFile::copy(testutil::corpusDir() + "/" + name, copy));
        // Owner read and write permission is set so that a copy of a read-only corpus file can
        // still be saved.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        const std::string p = copy.toStdString();
        const QString format = rec.value("format").toString();
        int rc = -1;
        // MP3 gets an ID3v2 edit and WAV an INFO edit. Every other format, bare tags included, is
        // written through the APEv2 class.
        if (format == "MP3") {
            TID3v2Tag t;
            const int loaded = t.LoadFromFile(p);
            // A file with no tag yet is acceptable; the save then writes a new one.
            ASSERT_TRUE(loaded == id3Ok || loaded == id3NoTag) << loaded;
            t.SetUnicodeTextFrame("TIT2", "Written by Ondrel");
            rc = t.SaveToFile(p);
        } else if (format == "WAV") {
            TWAVTag t;
            ASSERT_EQ(t.LoadFromFile(p), wavOk);
            t.SetTextValue("INAM", "Written by Ondrel");
            rc = t.SaveToFile(p);
        } else {
            TAPEv2Tag t;
            const int loaded = t.LoadFromFile(p);
            ASSERT_TRUE(loaded == apeOk || loaded == apeNoTag) << loaded;
            t.AddTextItem("Title", "Written by Ondrel");
            rc = t.SaveToFile(p);
        }
        ASSERT_EQ(rc, 0);
        const TagDump d = dumpTags(p);
        EXPECT_EQ(d.error, 0);
        bool found = false;
        // Any field in any tag that holds the written text counts, whatever its key.
        for (const auto& [key, value] : d.fields)
            found = found || value == "Written by Ondrel";
        EXPECT_TRUE(found);
        written.push_back({ name, copy, format, packets, summary.value("decoded_md5").toString() });
    }
    // The floor keeps the audio comparison below from checking only a handful of files.
    ASSERT_GE(written.size(), 20u);

    // The audio hashes, computed by ffmpeg processes running side by side. ffmpeg's Monkey's Audio
    // reader counts everything up to the end of the file (tags included) into its last packet, so
    // there the decoded audio is compared instead of the packets.
    std::vector<std::unique_ptr<QProcess>> procs;
    // All ffmpeg processes are started before any is awaited, so they run in parallel; procs[i]
    // belongs to written[i].
    for (const auto& w : written) {
        const bool decode = w.format == "WAV" || w.format == "Monkey's Audio";
        // -map 0:a hashes only the audio streams. "-c copy" hashes the packets as stored, without
        // decoding them, and the md5 muxer prints "MD5=<hex>" to stdout.
        QStringList args { "-nostdin", "-v", "error", "-i", w.copy, "-map", "0:a" };
        if (!decode)
            args << "-c"
                 << "copy";
        args << "-f"
             << "md5"
             << "-";
        auto proc = std::make_unique<QProcess>();
        proc->start("ffmpeg", args);
        procs.push_back(std::move(proc));
    }
    for (std::size_t i = 0; i < written.size(); ++i) {
        // Each process gets 60 seconds; a timeout stops the test there.
        ASSERT_TRUE(procs[i]->waitForFinished(60000));
        const bool decode = written[i].format == "WAV" || written[i].format == "Monkey's Audio";
        // The "MD5=" prefix and the trailing newline are stripped. WAV and Monkey's Audio compare
        // against the decoded hash, all other formats against the packet hash.
        EXPECT_EQ(
            QString::fromLatin1(procs[i]->readAllStandardOutput()).trimmed().remove("MD5=").toStdString(),
            (decode ? written[i].decoded : written[i].packets).toStdString())
            << written[i].name.toStdString();
    }
}

// --- files made here ---

namespace {

struct Made {
    QString path;
    QString kind; // "id3", "ape", "wav"
};

// Suite setup makes the source files once in a shared temporary folder. Each test then copies the
// files it needs into its own m_work folder, so edits never reach the shared originals.
class RealFiles : public ::testing::Test {
protected:
    // If the 3-second PCM source tone cannot be made, setup returns early. The cover and the other
    // files are then never created, so SetUp's size check and copyOf report the missing files.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString d = s_dir->path();
        const QString wav = d + "/source.wav";
        if (!testutil::makeTone(wav, 3, { "-c:a", "pcm_s16le" }))
            return;
        // A cover of about 300 KB: a noisy JPEG.
        testutil::run("ffmpeg",
            { "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                "nullsrc=s=560x560,geq=random(1)*255:random(1)*255:random(1)*255", "-frames:v", "1", "-q:v",
                "3", d + "/cover.jpg" });
        // Files whose encoder is not installed are simply not made, and copyOf then returns "" for
        // them.
        if (testutil::haveProgram("lame"))
            testutil::run("lame", { "--silent", wav, d + "/lame.mp3" });
        // The two ffmpeg-made files are created without checking for a program first; SetUp later
        // skips every test when ffmpeg is missing.
        testutil::makeTone(d + "/ffmpeg.mp3", 3, { "-c:a", "libmp3lame", "-metadata", "title=From ffmpeg" });
        testutil::makeTone(d + "/ffmpeg.wav", 3, { "-c:a", "pcm_s16le" });
        if (testutil::haveProgram("wavpack"))
            testutil::run("wavpack", { "-q", "-y", wav, "-o", d + "/wavpack.wv" });
        if (testutil::haveProgram("mpcenc"))
            testutil::run("mpcenc", { "--silent", "--overwrite", wav, d + "/mpcenc.mpc" });
    }
    // Deleting the QTemporaryDir removes the folder together with every made file.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // The cover is read again for each test. The size bounds make sure it really is the large
    // picture the tests rely on.
    void SetUp() override
    {
        if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg or ffprobe missing";
        m_cover = testutil::readFile(s_dir->path() + "/cover.jpg");
        ASSERT_GT(m_cover.size(), 200000);
        ASSERT_LT(m_cover.size(), 600000);
    }

    // A fresh copy of a made file, or "" when its maker is missing.
    QString copyOf(const QString& made)
    {
        const QString from = s_dir->path() + "/" + made;
        if (!QFile::exists(from))
            return {};
        const QString to = m_work.path() + "/" + made;
        // QFile::copy refuses to overwrite, so any earlier copy is removed first.
        QFile::remove(to);
        return QFile::copy(from, to) ? to : QString();
    }

    // The result is parsed as JSON; output that does not parse gives an empty object.
    static QJsonObject probe(const QString& path)
    {
        const auto r = testutil::run(
            "ffprobe", { "-v", "error", "-show_format", "-show_streams", "-of", "json", path });
        return QJsonDocument::fromJson(r.out).object();
    }
    // Only the container-level tags, where ffprobe reports the file's metadata.
    static QJsonObject probedTags(const QString& path)
    {
        return probe(path).value("format").toObject().value("tags").toObject();
    }
    // The attached picture as ffmpeg extracts it.
    static QByteArray probedCover(const QString& path)
    {
        // -map 0:v selects the attached picture stream, and image2pipe writes its bytes unchanged
        // to stdout, so the result can be compared byte for byte with the cover file.
        return testutil::run("ffmpeg",
            { "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-c", "copy", "-f", "image2pipe", "-" })
            .out;
    }

    Bytes cover() const { return Bytes(m_cover.begin(), m_cover.end()); }

    // After a small edit the file keeps its size and only bytes inside [from, to) differ.
    static void expectOnlyChanged(
        const QByteArray& before, const QByteArray& after, qsizetype from, qsizetype to)
    {
        // The first differing byte outside [from, to) raises failures and ends the scan, so one
        // stray region gives one report rather than thousands.
        ASSERT_EQ(before.size(), after.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            if (before[i] != after[i]) {
                EXPECT_GE(i, from);
                EXPECT_LT(i, to);
                if (i < from || i >= to)
                    return;
            }
        }
    }

    // Read-only files and full disks leave the file as it was and return the class's code.
    static void expectRefusals(
        const QString& path, const std::function<int()>& save, int readOnlyCode, int fullCode, qint64 limit)
    {
        // The save runs twice: once unprivileged against a read-only folder and file, and once
        // under a file-size limit of limit bytes. After each run the file must be byte for byte
        // what it was. The read-only result is compared with only the low 8 bits of readOnlyCode.
        const QByteArray before = testutil::readFile(path);
        const std::string folder = QFileInfo(path).absolutePath().toStdString();
        const std::string file = path.toStdString();
        EXPECT_EQ(
            testutil::asUnprivilegedOnReadOnly(folder.c_str(), file.c_str(), save), readOnlyCode & 0xFF);
        EXPECT_EQ(testutil::readFile(path), before);
        EXPECT_EQ(testutil::withFileSizeLimit(rlim_t(limit), save), fullCode);
        EXPECT_EQ(testutil::readFile(path), before);
    }

    // Created in SetUpTestSuite and shared by all tests in the suite. m_work belongs to each
    // test's fixture object, so every test gets a fresh folder.
    static QTemporaryDir* s_dir;
    QTemporaryDir m_work;
    QByteArray m_cover;
};

QTemporaryDir* RealFiles::s_dir = nullptr;

} // namespace

TEST_F(RealFiles, Mp3FullTagWithCover)
{
    // Both MP3 makers go through the same checks; a missing maker is reported as a failure for
    // that file, and the loop moves on.
    for (const QString made : { "lame.mp3", "ffmpeg.mp3" }) {
        SCOPED_TRACE(made.toStdString());
        const QString path = copyOf(made);
        if (path.isEmpty()) {
            ADD_FAILURE() << made.toStdString() << " could not be made";
            continue;
        }
        const std::string p = path.toStdString();
        const QString audioBefore = testutil::audioMd5(path);
        ASSERT_FALSE(audioBefore.isEmpty());

        // The tag the tagger writes.
        TID3v2Tag t;
        // The escapes are the UTF-8 bytes of é and €, matching the strings ffprobe is expected to
        // report below.
        t.SetUnicodeTextFrame("TPE1", "Artist \xC3\xA9");
        t.SetUnicodeTextFrame("TIT2", "Title \xE2\x82\xAC");
        t.SetUnicodeTextFrame("TALB", "Album");
        t.SetUnicodeTextFrame("TCON", "Rock");
        // A full date is written into TYER, but ffprobe and the read-back both expect only "2021",
        // so only the year survives.
        t.SetUnicodeTextFrame("TYER", "2021-05-03");
        t.SetUnicodeTextFrame("TPE2", "Album Artist");
        t.SetUnicodeTextFrame("TSO2", "Artist, Album");
        t.SetUnicodeTextFrame("TSOA", "Album, The");
        t.SetUnicodeTextFrame("TCOM", "Composer");
        t.SetUnicodeTextFrame("TENC", "Ondrel");
        t.SetUnicodeCommentFrame("COMM", "A comment", "", "eng");
        t.SetUnicodeTextFrame("TRCK", "3/12");
        t.SetUnicodeTextFrame("TPOS", "1/2");
        // AddFrame returns the new frame's index. SetPictureFrame fills it with description,
        // picture type 3, MIME type and data, and ASSERT stops the loop when that fails.
        const int pic = t.AddFrame("APIC");
        ASSERT_TRUE(t.SetPictureFrame(pic, "Front", 3, "image/jpeg", cover()));
        ASSERT_EQ(t.SaveToFile(p), id3Ok);

        const QJsonObject tags = probedTags(path);
        EXPECT_EQ(tags.value("artist").toString(), "Artist é");
        EXPECT_EQ(tags.value("title").toString(), "Title €");
        EXPECT_EQ(tags.value("album").toString(), "Album");
        EXPECT_EQ(tags.value("genre").toString(), "Rock");
        EXPECT_EQ(tags.value("date").toString(), "2021");
        EXPECT_EQ(tags.value("album_artist").toString(), "Album Artist");
        EXPECT_EQ(tags.value("composer").toString(), "Composer");
        EXPECT_EQ(tags.value("encoded_by").toString(), "Ondrel");
        EXPECT_EQ(tags.value("comment").toString(), "A comment");
        EXPECT_EQ(tags.value("track").toString(), "3/12");
        EXPECT_EQ(tags.value("disc").toString(), "1/2");
        // ffmpeg must extract exactly the cover's bytes, and the audio hash must match the one
        // taken before tagging.
        EXPECT_EQ(probedCover(path), m_cover);
        EXPECT_EQ(testutil::audioMd5(path), audioBefore);

        TID3v2Tag back;
        ASSERT_EQ(back.LoadFromFile(p), id3Ok);
        EXPECT_EQ(back.GetUnicodeText("TPE1"), "Artist \xC3\xA9");
        EXPECT_EQ(back.GetUnicodeText("TIT2"), "Title \xE2\x82\xAC");
        EXPECT_EQ(back.GetUnicodeText("TYER"), "2021");
        EXPECT_EQ(back.GetUnicodeText("COMM"), "A comment");
        EXPECT_EQ(back.GetUnicodeText("TRCK"), "3/12");
        std::string mime, desc;
        int type = 0;
        Bytes bytes;
        ASSERT_TRUE(back.GetPictureFrame(back.FrameIndex("APIC"), mime, type, desc, bytes));
        EXPECT_EQ(mime, "image/jpeg");
        EXPECT_EQ(type, 3);
        EXPECT_EQ(desc, "Front");
        EXPECT_EQ(bytes, cover());

        // A small edit stays in place: same size, only the tag's bytes change.
        const QByteArray before = testutil::readFile(path);
        back.SetUnicodeTextFrame("TIT2", "Title \xE2\x82\xAC, edited");
        ASSERT_EQ(back.SaveToFile(p), id3Ok);
        // Only bytes inside [0, TagSize()) may change, that is, inside the ID3v2 tag at the start
        // of the file.
        expectOnlyChanged(before, testutil::readFile(path), 0, qsizetype(back.TagSize()));
        EXPECT_EQ(probedTags(path).value("title").toString(), "Title €, edited");
        EXPECT_EQ(testutil::audioMd5(path), audioBefore);

        // Refused saves, in place and by rewrite.
        back.SetUnicodeTextFrame("TIT2", "Another title");
        // Here the limit of 1000 bytes is far below the file's size. The expected codes are 4 when
        // read-only and 6 under the limit.
        expectRefusals(
            path, [&] { return back.SaveToFile(p); }, 4, 6, 1000);
        // An 8000-byte TXXX value makes this save the rewrite case the comment above names. The
        // limit sits one byte below the current size, and the same two codes are expected.
        back.SetUnicodeTextFrame("TXXX", std::string(8000, 'x'));
        expectRefusals(
            path, [&] { return back.SaveToFile(p); }, 4, 6, QFileInfo(path).size() - 1);
    }
}

TEST_F(RealFiles, ApeTagInWavPackAndMusepack)
{
    for (const QString made : { "wavpack.wv", "mpcenc.mpc" }) {
        SCOPED_TRACE(made.toStdString());
        const QString path = copyOf(made);
        if (path.isEmpty()) {
            ADD_FAILURE() << made.toStdString() << " could not be made";
            continue;
        }
        const std::string p = path.toStdString();
        const QString audioBefore = testutil::audioMd5(path);
        ASSERT_FALSE(audioBefore.isEmpty());
        // Size before tagging: the tag written later lies after this point, so a later edit may
        // only touch bytes from here to the end.
        const qint64 audioSize = QFileInfo(path).size();

        // The tag the tagger writes (the picture description carries a file name, which is how
        // ffmpeg recognises an APE cover).
        TAPEv2Tag t;
        // Fresh encoder output must carry no APE tag yet.
        ASSERT_EQ(t.LoadFromFile(p), apeNoTag);
        t.AddPictureItem("Cover Art (Front)", cover(), "cover.jpg");
        const std::pair<const char*, const char*> items[]
            = { { "Title", "Title \xE2\x82\xAC" }, { "Artist", "Artist \xC3\xA9" }, { "Album", "Album" },
                  { "Genre", "Rock" }, { "Year", "2021" }, { "Track", "3" }, { "TrackTotal", "12" },
                  { "DISCNUMBER", "1" }, { "Comment", "A comment" }, { "AlbumArtist", "Album Artist" },
                  { "Composer", "Composer" }, { "REPLAYGAIN_TRACK_GAIN", "-1.50 dB" } };
        for (const auto& [key, value] : items)
            t.AddTextItem(key, value);
        ASSERT_EQ(t.SaveToFile(p), apeOk);

        const QJsonObject tags = probedTags(path);
        for (const auto& [key, value] : items)
            EXPECT_EQ(tags.value(q(toUpperAscii(key))).toString(), QString::fromUtf8(value)) << key;
        EXPECT_EQ(probedCover(path), m_cover);
        EXPECT_EQ(testutil::audioMd5(path), audioBefore);

        TAPEv2Tag back;
        ASSERT_EQ(back.LoadFromFile(p), apeOk);
        for (const auto& [key, value] : items)
            EXPECT_EQ(back.GetText(key), value) << key;
        std::string desc;
        TAPEv2PictureFormat format;
        Bytes bytes;
        // The lookup uses the upper-case key for an item that was added as "Cover Art (Front)",
        // and the format is expected to be detected as JPEG.
        ASSERT_TRUE(back.GetPictureItem(back.FieldIndex("COVER ART (FRONT)"), desc, format, bytes));
        EXPECT_EQ(format, TAPEv2PictureFormat::JPEG);
        EXPECT_EQ(bytes, cover());

        // Replacing a value by one of the same length is written in place.
        const QByteArray before = testutil::readFile(path);
        // Title is re-added with the same text and Genre goes from "Rock" to "Jazz", both four
        // bytes, so the tag's size does not change. Every change must fall between audioSize and
        // the end of the file.
        back.DeleteItem(back.FieldIndex("TITLE"));
        back.AddTextItem("Title", "Title \xE2\x82\xAC");
        back.DeleteItem(back.FieldIndex("GENRE"));
        back.AddTextItem("Genre", "Jazz");
        ASSERT_EQ(back.SaveToFile(p), apeOk);
        expectOnlyChanged(before, testutil::readFile(path), audioSize, before.size());
        EXPECT_EQ(probedTags(path).value("GENRE").toString(), "Jazz");
        EXPECT_EQ(testutil::audioMd5(path), audioBefore);

        // The 5000-byte lyrics item makes the tag grow. The lambda maps a result of 65535 to 1 and
        // anything else to 0, so both refusals must return 65535. The limit allows the file only
        // 100 more bytes.
        back.AddTextItem("Lyrics", std::string(5000, 'l'));
        expectRefusals(
            path, [&] { return back.SaveToFile(p) == 65535 ? 1 : 0; }, 1, 1, QFileInfo(path).size() + 100);
    }
}

TEST_F(RealFiles, WavInfoAndCoverChunk)
{
    const QString path = copyOf("ffmpeg.wav");
    ASSERT_FALSE(path.isEmpty());
    const std::string p = path.toStdString();
    const QString audioBefore = testutil::audioMd5(path);

    // ffmpeg reads INFO values as UTF-8, and the values here fit Windows-1252 (which is how they
    // are stored when they can be), so they stay ASCII for the comparison with ffprobe.
    TWAVTag t;
    // "ENCODING" is not a four-character id. ffprobe and the read-back below both expect it under
    // "ENCO".
    const std::pair<const char*, const char*> items[]
        = { { "INAM", "Title" }, { "IART", "Artist" }, { "IGNR", "Rock" }, { "ITRK", "3" },
              { "ICRD", "2021" }, { "IPRD", "Album" }, { "ICMT", "A comment" }, { "ENCODING", "Ondrel" } };
    for (const auto& [key, value] : items)
        t.SetTextValue(key, value);
    ASSERT_EQ(t.SaveToFile(p), wavOk);
    // The cover goes into an "id3 " chunk.
    TID3v2Tag id3;
    id3.SetUnicodeTextFrame("TIT2", "Title");
    id3.SetPictureFrame(id3.AddFrame("APIC"), "Front", 3, "image/jpeg", cover());
    ASSERT_EQ(id3.SaveToFile(p), id3Ok);
    EXPECT_EQ(id3.ContainerKind(), TID3v2ContainerKind::RiffWave);

    const QJsonObject tags = probedTags(path);
    EXPECT_EQ(tags.value("title").toString(), "Title");
    EXPECT_EQ(tags.value("artist").toString(), "Artist");
    EXPECT_EQ(tags.value("genre").toString(), "Rock");
    EXPECT_EQ(tags.value("track").toString(), "3");
    EXPECT_EQ(tags.value("date").toString(), "2021");
    EXPECT_EQ(tags.value("album").toString(), "Album");
    EXPECT_EQ(tags.value("comment").toString(), "A comment");
    EXPECT_EQ(tags.value("ENCO").toString(), "Ondrel");
    EXPECT_EQ(probedCover(path), m_cover);
    EXPECT_EQ(testutil::audioMd5(path), audioBefore);

    TWAVTag back;
    ASSERT_EQ(back.LoadFromFile(p), wavOk);
    EXPECT_EQ(back.GetText("INAM"), "Title");
    EXPECT_EQ(back.GetText("ENCO"), "Ondrel");
    back.SetTextValue("INAM", "Titl\xC3\xA9"); // as long as before in Windows-1252: in place
    const QByteArray before = testutil::readFile(path);
    ASSERT_EQ(back.SaveToFile(p), wavOk);
    // The first 12 bytes, the RIFF header, must stay as they were, and every change must fall
    // within the next 200 bytes.
    expectOnlyChanged(before, testutil::readFile(path), 12, 12 + 200);
    ASSERT_EQ(back.LoadFromFile(p), wavOk);
    EXPECT_EQ(back.GetText("INAM"), "Titl\xC3\xA9");
    EXPECT_EQ(testutil::audioMd5(path), audioBefore);

    // The longer comment makes the INFO data grow. With the limit at the current file size no
    // growth is allowed, and the expected codes are 11 when read-only and 6 under the limit.
    back.SetTextValue("ICMT", "A longer comment");
    expectRefusals(
        path, [&] { return back.SaveToFile(p); }, 11, 6, QFileInfo(path).size());
    // Re-saving the ID3 chunk in place under a full disk is refused as well.
    id3.SetUnicodeTextFrame("TIT2", "Other");
    // A limit of 100 bytes is far below the file's size. Every byte must still be unchanged after
    // each refused save.
    expectRefusals(
        path, [&] { return id3.SaveToFile(p); }, 4, 6, 100);
}
