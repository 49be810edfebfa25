// The FLAC and Ogg tag classes against real files: the shared corpus (checked against what
// independent readers found in it) and files made here by the real encoders, written with a full
// tag and a large cover and read back by ffprobe.
#include "oggcheck.h"
#include "testutil.h"

#include "tags/flac/flactag.h"
#include "tags/ogg/opustag.h"
#include "tags/toolkit/bytes.h"
#include "tools/tagdump/tagdump.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>

using namespace ondrel::tags;
using namespace tagdump;

namespace {

// Copies the file's bytes into the toolkit's Bytes type, so they can be compared with tag pictures
// and passed to oggcheck::checkPages.
Bytes readAll(const QString& path)
{
    const QByteArray b = testutil::readFile(path);
    return Bytes(b.begin(), b.end());
}

// QByteArray::toHex gives lowercase hex, so every MD5 this test compares against must also be
// written in lowercase.
QString md5Of(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex(); }

// The oracle is parsed once, on first use, and kept for the whole process. If oracle.json is
// missing or invalid, this yields an empty object, so every lookup returns an empty record.
const QJsonObject& oracleFiles()
{
    static const QJsonObject files = [] {
        const QJsonDocument doc
            = QJsonDocument::fromJson(testutil::readFile(testutil::corpusDir() + "/oracle.json"));
        return doc.object().value("files").toObject();
    }();
    return files;
}

// QFileInfo::suffix is the text after the last dot, and it is lowercased here, so "X.FLAC" counts
// but a name ending in ".flac.bak" does not.
bool isFlacOrOgg(const QString& name)
{
    static const QStringList exts { "flac", "ogg", "opus", "oga", "oggflac" };
    return exts.contains(QFileInfo(name).suffix().toLower());
}

/// An oracle value is a plain string, or {chars, md5} for a long one.
void expectSameValue(
    const QString& file, const std::string& name, const std::string& ours, const QJsonValue& theirs)
{
    const QString value = QString::fromStdString(ours);
    if (theirs.isString()) {
        EXPECT_EQ(value, theirs.toString()) << file.toStdString() << " " << name;
        return;
    }
    // A long value is checked by length and digest rather than in full. The length is
    // QString::size, which counts UTF-16 units, so a character outside the BMP counts as two here.
    const QJsonObject o = theirs.toObject();
    EXPECT_EQ(value.size(), o.value("chars").toInt()) << file.toStdString() << " " << name;
    EXPECT_EQ(md5Of(value.toUtf8()), o.value("md5").toString()) << file.toStdString() << " " << name;
}

/// What mutagen read from the stream our reader follows.
QJsonObject expectedMutagen(const QJsonObject& record)
{
    const QJsonObject m = record.value("mutagen").toObject();
    // A multiplexed file whose Theora stream mutagen picked: our reader follows the Vorbis stream.
    if (m.value("type").toString() == "OggTheora")
        return record.value("mutagen_direct").toObject().value("OggVorbis").toObject();
    return m;
}

} // namespace

// Every FLAC or Ogg file in the corpus must either be read exactly as the oracle's mutagen record
// says, or be refused with a non-zero code and marked broken there.
TEST(CorpusFlacOgg, EveryFileAgreesWithTheOracleOrIsRefused)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    const QDir dir(testutil::corpusDir());
    int checked = 0;
    // The files are listed sorted by name, so failures come out in a stable order from run to run.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (!isFlacOrOgg(name))
            continue;
        ++checked;
        const std::string path = dir.filePath(name).toStdString();
        const QJsonObject record = oracleFiles().value(name).toObject();
        // Every matching corpus file needs an oracle entry; an empty record also means the oracle
        // could not be loaded.
        ASSERT_FALSE(record.isEmpty()) << name.toStdString();
        const bool broken = record.value("broken").toBool();
        const QJsonObject m = expectedMutagen(record);
        const TagDump dump = dumpTags(path);
        SCOPED_TRACE(name.toStdString());

        if (dump.error != 0) {
            // Only damaged files may be refused, and only with a code.
            EXPECT_TRUE(broken) << "a sound file was refused with " << dump.error;
            continue;
        }
        // The opposite case: if we read a file, mutagen must have read it too.
        ASSERT_TRUE(m.value("ok").toBool()) << "we read a file no other reader could";

        const QJsonObject tags = m.value("tags").toObject();
        // The comments are kept in file order, without the picture comments, because the dump's
        // fields are compared by position.
        std::vector<std::pair<std::string, QJsonValue>> expected;
        for (const auto& item : tags.value("comments").toArray()) {
            const QJsonArray pair = item.toArray();
            const QString key = pair.at(0).toString();
            if (key.compare("metadata_block_picture", Qt::CaseInsensitive) == 0)
                continue; // a picture: compared below
            expected.emplace_back(key.toStdString(), pair.at(1));
        }
        // The field count must match before the loop below, or the index i could run past the end
        // of dump.fields. Keys are compared ignoring case; values are compared exactly.
        ASSERT_EQ(dump.fields.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(equalsNoCase(dump.fields[i].first, expected[i].first)) << dump.fields[i].first;
            expectSameValue(name, expected[i].first, dump.fields[i].second, expected[i].second);
        }

        // FLAC picture blocks come from mutagen's flac_pictures. When that list is empty, the
        // pictures decoded from comments under "pictures" are used instead.
        QJsonArray pictures = m.value("flac_pictures").toArray();
        if (pictures.isEmpty())
            pictures = tags.value("pictures").toArray();
        ASSERT_EQ(dump.pictures.size(), std::size_t(pictures.size()));
        for (int i = 0; i < pictures.size(); ++i) {
            const QJsonObject p = pictures.at(i).toObject();
            const auto& ours = dump.pictures[std::size_t(i)];
            EXPECT_EQ(ours.type, p.value("type").toInt());
            EXPECT_EQ(QString::fromStdString(ours.mime), p.value("mime").toString());
            EXPECT_EQ(QString::fromStdString(ours.description), p.value("desc").toString());
            EXPECT_EQ(qint64(ours.size), p.value("size").toInteger());
            EXPECT_EQ(QString::fromStdString(ours.md5), p.value("md5").toString());
            // The width and height are checked only when the oracle recorded them.
            if (p.contains("width")) {
                EXPECT_EQ(int(ours.width), p.value("width").toInt());
                EXPECT_EQ(int(ours.height), p.value("height").toInt());
            }
        }

        // Vendor text and stream facts.
        const QJsonObject info = m.value("info").toObject();
        // The dump's kind picks the class: native FLAC and Ogg FLAC are loaded with TFlacTag, and
        // every other kind with TOpusTag.
        if (dump.kind == "flac" || dump.kind == "ogg-flac") {
            TFlacTag tag;
            ASSERT_EQ(tag.LoadFromFile(path), flacOk);
            EXPECT_EQ(QString::fromStdString(tag.VendorString), tags.value("vendor").toString());
            EXPECT_EQ(tag.Channels, info.value("channels").toInt());
            EXPECT_EQ(tag.SampleRate, info.value("sample_rate").toInt());
            EXPECT_EQ(tag.BitsPerSample, info.value("bits_per_sample").toInt());
            EXPECT_EQ(qint64(tag.SampleCount), info.value("total_samples").toInteger());
        } else {
            TOpusTag tag;
            ASSERT_EQ(tag.LoadFromFile(path), opusOk);
            EXPECT_EQ(QString::fromStdString(tag.VendorString), tags.value("vendor").toString());
            EXPECT_EQ(tag.Channels(), info.value("channels").toInt());
            // The duration is a computed double, so it is compared within one millisecond.
            EXPECT_NEAR(tag.Duration(), info.value("length").toDouble(), 0.001);
        }
    }
    // This pins the number of FLAC and Ogg files in the corpus. Adding or removing one changes
    // this count.
    EXPECT_EQ(checked, 17);
}

TEST(CorpusFlacOgg, SavingACopyKeepsTheAudioPackets)
{
    if (!testutil::haveCorpus())
        GTEST_SKIP() << testutil::corpusMissing();
    // Files that other programs wrote, tagged again: the compressed audio must not change.
    const struct {
        const char* name;
        bool flacClass;
    } files[] = { { "silence-44-s.flac", true }, { "variable-block.flac", true },
        { "empty-seektable.flac", true }, { "zero-sized-padding.flac", true }, { "multiple-vc.flac", true },
        { "empty_flac.oga", true }, { "empty.oggflac", true }, { "test.ogg", false },
        { "multiplex.ogg", false }, { "correctness_gain_silent_output.opus", false } };
    if (!testutil::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir tmp;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString copy = tmp.path() + "/" + f.name;
        // Edits happen on a copy in a temporary directory, so the corpus itself is never written.
        ASSERT_TRUE(QFile::copy(testutil::corpusDir() + "/" + f.name, copy));
        // Makes the copy writable by its owner, whatever permissions the corpus file had.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        // ffmpeg's md5 muxer prints "MD5=<hex>", so the oracle digest gets the same prefix. A file
        // without an oracle digest leaves just "MD5=", which never matches.
        const QString packets = "MD5="
            + oracleFiles()
                  .value(f.name)
                  .toObject()
                  .value("audio_md5_packets")
                  .toObject()
                  .value("md5")
                  .toString();
        // "-c copy" hashes the compressed packets as they are stored, not decoded samples. So even
        // a re-encode that sounds identical would change the result.
        auto packetMd5 = [&copy] {
            const auto r = testutil::run("ffmpeg",
                { "-nostdin", "-v", "error", "-i", copy, "-map", "0:a", "-c", "copy", "-f", "md5", "-" });
            return QString::fromLatin1(r.out).trimmed();
        };
        // Each pass loads the file saved by the pass before it. The second title is longer, so the
        // second save needs more room than the first.
        for (const char* title : { "A new title", "A much longer title than before, written twice over" }) {
            if (f.flacClass) {
                TFlacTag tag;
                ASSERT_EQ(tag.LoadFromFile(copy.toStdString()), flacOk);
                tag.SetTextValue("TITLE", title);
                ASSERT_EQ(tag.SaveToFile(copy.toStdString()), flacOk);
                TFlacTag back;
                ASSERT_EQ(back.LoadFromFile(copy.toStdString()), flacOk);
                EXPECT_EQ(back.GetText("TITLE"), title);
                // The reloaded tag must hold as many comments as the one saved, so the round trip
                // neither drops nor duplicates a field.
                EXPECT_EQ(back.Comments.size(), tag.Comments.size());
            } else {
                TOpusTag tag;
                ASSERT_EQ(tag.LoadFromFile(copy.toStdString()), opusOk);
                tag.SetTextValue("TITLE", title);
                ASSERT_EQ(tag.SaveToFile(copy.toStdString()), opusOk);
                TOpusTag back;
                ASSERT_EQ(back.LoadFromFile(copy.toStdString()), opusOk);
                EXPECT_EQ(back.GetText("TITLE"), title);
                // The Ogg page structure is checked after every save made through TOpusTag.
                EXPECT_TRUE(oggcheck::checkPages(readAll(copy)).ok());
            }
        }
        // Checked once, after both saves: the audio packets still hash to the oracle's value.
        EXPECT_EQ(packetMd5(), packets);
    }
}

namespace {

enum class Encoder { Flac, OggFlac, Vorbis, Opus };

// name becomes the test-name suffix, program is the tool that must be installed, and ext is the
// suffix of the encoded file.
struct EncoderCase {
    Encoder encoder;
    const char* name;
    const char* program;
    const char* ext;
};

// Ogg FLAC is made by ffmpeg, so ffmpeg is also the program that case requires.
const EncoderCase kEncoders[] = {
    { Encoder::Flac, "flac", "flac", "flac" },
    { Encoder::OggFlac, "oggflac", "ffmpeg", "oga" },
    { Encoder::Vorbis, "vorbis", "oggenc", "ogg" },
    { Encoder::Opus, "opus", "opusenc", "opus" },
};

/// Fields of a full tag, as the tag writer fills them, with text outside ASCII.
const std::vector<std::pair<std::string, std::string>> kFullTag = {
    { "TITLE", "Ünïcødé title — 日本語" },
    { "ARTIST", "The Artist" },
    { "ALBUM", "An Album" },
    { "GENRE", "Electronic" },
    { "DATE", "2024-05-01" },
    { "TRACKNUMBER", "7" },
    { "TOTALTRACKS", "12" },
    { "DISCNUMBER", "2" },
    { "COMMENT", "first line\nsecond line" },
    { "ALBUMARTIST", "Various" },
    { "COMPOSER", "Composer Name" },
    { "TITLESORT", "title, sort" },
    { "ARTISTSORT", "Artist, The" },
    { "ALBUMARTISTSORT", "Various" },
    { "ALBUMSORT", "Album, An" },
    { "ENCODING", "ondrel" },
    { "REPLAYGAIN_TRACK_GAIN", "-6.50 dB" },
    { "REPLAYGAIN_TRACK_PEAK", "0.988" },
};

/// ffmpeg's names for the Vorbis comment keys it translates.
QString ffprobeKey(const std::string& name)
{
    // Keys not in this map are looked up in ffprobe's output exactly as written.
    static const std::map<std::string, QString> renamed
        = { { "TRACKNUMBER", "track" }, { "DISCNUMBER", "disc" }, { "ALBUMARTIST", "album_artist" } };
    const auto it = renamed.find(name);
    return it != renamed.end() ? it->second : QString::fromStdString(name);
}

/// A noisy 640 x 480 JPEG of about 300 KB, made once.
const Bytes& cover()
{
    // The image is made once per process. The noise keeps the JPEG from compressing well, and -q:v
    // 2 keeps quality high, which together make the file large. If ffmpeg fails, this is empty and
    // the size check in SetUp fails.
    static const Bytes image = [] {
        QTemporaryDir dir;
        const QString path = dir.path() + "/cover.jpg";
        const auto r = testutil::run("ffmpeg",
            { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=gray:s=640x480,noise=alls=100:allf=t",
                "-frames:v", "1", "-q:v", "2", path });
        return r.exitCode == 0 ? readAll(path) : Bytes();
    }();
    return image;
}

class RealFiles : public ::testing::TestWithParam<EncoderCase> {
protected:
    void SetUp() override
    {
        const auto& c = GetParam();
        // Any missing tool skips the test instead of failing it.
        for (const char* p : { "ffmpeg", "ffprobe", c.program }) {
            if (!testutil::haveProgram(p))
                GTEST_SKIP() << p << " missing";
        }
        const QString wav = m_dir.path() + "/tone.wav";
        // A two-second 16-bit PCM tone is the input for every encoder.
        ASSERT_TRUE(testutil::makeTone(wav, 2.0, { "-c:a", "pcm_s16le" }));
        m_file = m_dir.path() + "/tone." + c.ext;
        testutil::RunResult r;
        switch (c.encoder) {
        case Encoder::Flac:
            r = testutil::run("flac", { "-s", "-o", m_file, wav });
            break;
        case Encoder::OggFlac:
            r = testutil::run(
                "ffmpeg", { "-nostdin", "-v", "error", "-i", wav, "-c:a", "flac", "-f", "ogg", m_file });
            break;
        case Encoder::Vorbis:
            r = testutil::run("oggenc", { "-Q", "-o", m_file, wav });
            break;
        case Encoder::Opus:
            r = testutil::run("opusenc", { "--quiet", wav, m_file });
            break;
        }
        // Checks the encoder's exit code; the encoder's stderr is shown if it failed.
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        m_image = cover();
        // Over 200000 bytes, so an Ogg comment packet holding the cover must run across several
        // pages. One page carries at most 255 × 255 = 65025 bytes of packet data.
        ASSERT_GT(m_image.size(), 200000u);
    }

    bool flacClass() const
    {
        // Ogg FLAC files are handled by TFlacTag, like native FLAC.
        return GetParam().encoder == Encoder::Flac || GetParam().encoder == Encoder::OggFlac;
    }

    /// The result code of the class this encoder's files are written with.
    int code(TFlacResult flac, TOpusResult opus) const { return flacClass() ? int(flac) : int(opus); }

    /// A fresh tag with every field and the cover, saved into the file.
    int writeFullTag(const Bytes& image)
    {
        const std::string path = m_file.toStdString();
        if (flacClass()) {
            TFlacTag tag;
            for (const auto& [k, v] : kFullTag)
                tag.SetTextValue(k, v);
            // AddPictureBlock returns the index that SetPictureBlock fills. The FLAC cover is
            // given no description, unlike the Opus one, which libraryFields checks for "Cover".
            const int i = tag.AddPictureBlock();
            TFlacTagCoverArtInfo info;
            info.PictureType = 3;
            info.MimeType = "image/jpeg";
            info.Width = 640;
            info.Height = 480;
            info.ColourDepth = 24;
            // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in
            // functions returning void. The save code is still returned to the caller.
            EXPECT_TRUE(tag.SetPictureBlock(i, image, info));
            return tag.SaveToFile(path);
        }
        TOpusTag tag;
        for (const auto& [k, v] : kFullTag)
            tag.SetTextValue(k, v);
        TOpusVorbisCoverArtInfo info;
        info.PictureType = 3;
        info.MimeType = "image/jpeg";
        info.Description = "Cover";
        info.Width = 640;
        info.Height = 480;
        info.ColourDepth = 24;
        // The Opus picture info needs the data size filled in by hand.
        info.DataSize = std::uint32_t(image.size());
        // A negative index means the picture comment was not added.
        EXPECT_GE(tag.AddPictureComment(image, info), 0);
        return tag.SaveToFile(path);
    }

    /// Loads the file again and changes the title to another of the same length.
    int smallEdit(const std::string& title)
    {
        if (flacClass()) {
            TFlacTag tag;
            // The load result is only expected, not asserted, because this function returns the
            // save code to the caller.
            EXPECT_EQ(tag.LoadFromFile(m_file.toStdString()), flacOk);
            tag.SetTextValue("TITLE", title);
            return tag.SaveToFile(m_file.toStdString());
        }
        TOpusTag tag;
        EXPECT_EQ(tag.LoadFromFile(m_file.toStdString()), opusOk);
        tag.SetTextValue("TITLE", title);
        return tag.SaveToFile(m_file.toStdString());
    }

    /// Where the audio begins (everything after it belongs to the audio).
    std::uint64_t audioStart() const
    {
        // Bytes from this offset to the end of the file must survive a same-size edit unchanged.
        // For FLAC it is AudioStart; for Ogg it is the end of the header pages.
        if (flacClass()) {
            TFlacTag tag;
            EXPECT_EQ(tag.LoadFromFile(m_file.toStdString()), flacOk);
            return tag.AudioStart;
        }
        TOpusTag tag;
        EXPECT_EQ(tag.LoadFromFile(m_file.toStdString()), opusOk);
        return tag.Layout().HeaderEnd;
    }

    QJsonObject probeTags() const
    {
        const auto r = testutil::run(
            "ffprobe", { "-v", "error", "-show_format", "-show_streams", "-of", "json", m_file });
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        const QJsonObject format = o.value("format").toObject().value("tags").toObject();
        // Uses the format-level tags when ffprobe reports any, and otherwise the first stream's
        // tags, wherever ffprobe places them for this container.
        if (!format.isEmpty())
            return format;
        return o.value("streams").toArray().at(0).toObject().value("tags").toObject();
    }

    /// The cover as ffmpeg extracts it.
    Bytes probeCover() const
    {
        const QString out = m_dir.path() + "/extracted.jpg";
        // ffmpeg exposes an attached cover as a video stream, so "0:v" with "-c copy" writes out
        // the embedded JPEG bytes unchanged.
        const auto r = testutil::run("ffmpeg",
            { "-nostdin", "-v", "error", "-y", "-i", m_file, "-map", "0:v", "-c", "copy", "-frames:v", "1",
                "-f", "image2", out });
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return readAll(out);
    }

    std::vector<std::pair<std::string, std::string>> libraryFields(Bytes& picture) const
    {
        std::vector<std::pair<std::string, std::string>> out;
        // The text fields come from the same dumpTags reader that the corpus test checks. Only the
        // picture is fetched through each class's own API.
        const TagDump d = dumpTags(m_file.toStdString());
        EXPECT_EQ(d.error, 0);
        if (flacClass()) {
            TFlacTag tag;
            EXPECT_EQ(tag.LoadFromFile(m_file.toStdString()), flacOk);
            TFlacTagCoverArtInfo info;
            // If no picture is found, the picture stays empty, and the caller's comparison with
            // m_image then fails.
            if (tag.GetPictureInfo(0, info, &picture)) {
                EXPECT_EQ(info.Width, 640);
                EXPECT_EQ(info.MimeType, "image/jpeg");
            }
        } else {
            TOpusTag tag;
            EXPECT_EQ(tag.LoadFromFile(m_file.toStdString()), opusOk);
            TOpusVorbisCoverArtInfo info;
            // FieldIndex finds the picture comment by its key.
            EXPECT_TRUE(tag.GetPictureComment(tag.FieldIndex("METADATA_BLOCK_PICTURE"), &picture, info));
            EXPECT_EQ(info.Description, "Cover");
        }
        out = d.fields;
        return out;
    }

    // Holds tone.wav and the encoded file, which is why the file-count checks expect exactly two
    // files.
    QTemporaryDir m_dir;
    QString m_file;
    Bytes m_image;
};

} // namespace

TEST_P(RealFiles, FullTagReadsBackEverywhereAndAudioIsUntouched)
{
    const QString audioBefore = testutil::audioMd5(m_file);
    ASSERT_FALSE(audioBefore.isEmpty());
    ASSERT_EQ(writeFullTag(m_image), code(flacOk, opusOk));
    // Only tone.wav and the tagged file may remain, so any scratch file the save used must be
    // gone.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2) << "no scratch file stays behind";

    // Our reader.
    Bytes picture;
    const auto fields = libraryFields(picture);
    // Exact vector equality: the fields must be in the same order and have the same key spelling
    // as kFullTag.
    EXPECT_EQ(fields, kFullTag);
    EXPECT_EQ(picture, m_image);

    // ffprobe.
    const QJsonObject tags = probeTags();
    for (const auto& [k, v] : kFullTag)
        EXPECT_EQ(tags.value(ffprobeKey(k)).toString(), QString::fromStdString(v)) << k;
    if (GetParam().encoder != Encoder::OggFlac) { // ffmpeg shows no pictures of Ogg FLAC
        EXPECT_EQ(probeCover(), m_image);
    }
    EXPECT_EQ(testutil::audioMd5(m_file), audioBefore);
    // Page checks apply to every Ogg container: Vorbis, Opus and Ogg FLAC, but not native FLAC.
    if (!flacClass() || GetParam().encoder == Encoder::OggFlac) {
        const auto r = oggcheck::checkPages(readAll(m_file));
        EXPECT_TRUE(r.ok()) << r.problems;
    }

    // A second, small edit touches nothing but the metadata and keeps the size.
    const Bytes before = readAll(m_file);
    const std::uint64_t start = audioStart();
    // TITLE is the first entry. The replacement has the same UTF-8 byte length as the original
    // title, so the comment's size does not change.
    const std::string sameSize(kFullTag[0].second.size(), 'x');
    ASSERT_EQ(smallEdit(sameSize), code(flacOk, opusOk));
    const Bytes after = readAll(m_file);
    ASSERT_EQ(after.size(), before.size());
    // Everything from the audio start onward must be byte-for-byte identical after the edit.
    EXPECT_TRUE(std::equal(
        before.begin() + std::ptrdiff_t(start), before.end(), after.begin() + std::ptrdiff_t(start)));
    EXPECT_EQ(audioStart(), start);
    // TITLE has no ffprobe rename, so the key is used as it is.
    EXPECT_EQ(probeTags().value("TITLE").toString().toStdString(), sameSize);
    EXPECT_EQ(testutil::audioMd5(m_file), audioBefore);
}

TEST_P(RealFiles, ReadOnlyFileAndFullDiskLeaveTheOriginal)
{
    ASSERT_EQ(writeFullTag(m_image), code(flacOk, opusOk));
    const Bytes original = readAll(m_file);
    // The code each class is expected to return when the rewrite cannot be written in full.
    const int failedWrite = code(flacCannotReplace, opusFailed);

    // A read-only file is not made writable behind the user's back.
    QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadGroup);
    EXPECT_EQ(smallEdit(std::string(kFullTag[0].second.size(), 'x')), code(flacCannotOpen, opusCannotOpen));
    EXPECT_EQ(writeFullTag(m_image), code(flacCannotOpen, opusCannotOpen));
    EXPECT_EQ(readAll(m_file), original);
    // Write permission is restored for the full-disk part below.
    QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner);

    // A full disk: the rewrite (a second large cover) cannot be written in full.
    Bytes twice = m_image;
    twice.insert(twice.end(), m_image.begin(), m_image.end());
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would kill the process by default. With the
    // signal ignored, the write fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The limit leaves 4096 bytes above the original size, far below what the doubled cover needs.
    // It applies to every file this process writes, including any scratch file.
    small.rlim_cur = original.size() + 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = writeFullTag(twice);
    // The limit and the signal handler are restored before the result is checked, so a failed
    // expectation does not leave them in place.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(code, failedWrite);
    EXPECT_EQ(readAll(m_file), original);
    // Only tone.wav and the untouched original may remain.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2) << "the scratch file is removed";
}

// Each instance is named after EncoderCase::name, giving suffixes such as "flac" and "opus".
INSTANTIATE_TEST_SUITE_P(Encoders, RealFiles, ::testing::ValuesIn(kEncoders),
    [](const ::testing::TestParamInfo<EncoderCase>& p) { return std::string(p.param.name); });

TEST(RealTheora, CommentsOfATheoraOnlyFileAreWritten)
{
    if (!testutil::haveProgram("ffmpeg") || !testutil::haveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg missing";
    QTemporaryDir dir;
    const QString path = dir.path() + "/video.ogv";
    // Makes a half-second, 32 × 32 Theora-only file with the title "Before".
    const auto made = testutil::run("ffmpeg",
        { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=32x32:d=0.5", "-c:v", "libtheora",
            "-metadata", "title=Before", path });
    // An ffmpeg build without libtheora skips the test instead of failing it.
    if (made.exitCode != 0)
        GTEST_SKIP() << "ffmpeg has no Theora encoder";
    // This hashes decoded video frames, without "-c copy", so it shows whether the picture content
    // changed.
    auto videoMd5 = [&path] {
        return testutil::run(
            "ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:v", "-f", "md5", "-" })
            .out;
    };
    const QByteArray before = videoMd5();

    TOpusTag tag;
    ASSERT_EQ(tag.LoadFromFile(path.toStdString()), opusOk);
    // A file with only a Theora stream must still be loaded by TOpusTag and reported as Theora.
    EXPECT_EQ(tag.StreamKind, TOpusStreamKind::Theora);
    EXPECT_EQ(tag.GetText("title"), "Before");
    // The longer title and the added field make the comment packet grow, so the save must rewrite
    // the Ogg pages.
    tag.SetTextValue("TITLE", "A much longer title after the edit");
    tag.SetTextValue("ARTIST", "Somebody");
    ASSERT_EQ(tag.SaveToFile(path.toStdString()), opusOk);

    const auto r = oggcheck::checkPages(readAll(path));
    EXPECT_TRUE(r.ok()) << r.problems;
    // Only stream tags are read here, because the comments belong to the Theora stream.
    const auto probe = testutil::run("ffprobe", { "-v", "error", "-show_streams", "-of", "json", path });
    const QJsonObject tags = QJsonDocument::fromJson(probe.out)
                                 .object()
                                 .value("streams")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("tags")
                                 .toObject();
    EXPECT_EQ(tags.value("TITLE").toString(), "A much longer title after the edit");
    EXPECT_EQ(tags.value("ARTIST").toString(), "Somebody");
    // The decoded video must match what it was before the edit.
    EXPECT_EQ(videoMd5(), before);
}
