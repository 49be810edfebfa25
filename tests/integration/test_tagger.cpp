// The tagger tool on files made here by the real encoders: tag-info files written by the main
// program's writers, covers made by Qt, the result read back by ffprobe, by tagdump and by
// `ondrel-cli tags`, and the audio compared before and after. Then the refusals: wrong arguments,
// missing files, files of another kind, bad covers.
#include "core/taginfofile.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Prints a QString in googletest failure messages as its text between double quotes. It is defined
// at global scope, beside QString, so argument-dependent lookup finds it for every QString
// comparison below.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Path of the tagger binary in the build's binary folder; every tagger run in these tests goes
// through it.
QString tagger() { return testutil::binDir() + "/tagger"; }

/// md5 of the compressed audio packets: a tag writer must never change it.
QString packetMd5(const QString& path)
{
    // With -c copy and the md5 muxer, ffmpeg hashes the audio packets as they are stored, without
    // decoding them, so only a change to the packets themselves changes the hash.
    const auto r = testutil::run(
        "ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-" });
    // An empty string marks a failed ffmpeg run; the kind test asserts that its first hash is not
    // empty before comparing.
    return r.exitCode == 0 ? QString::fromLatin1(r.out).trimmed() : QString();
}

/// Every format and stream tag ffprobe reports, under lower-case names.
QMap<QString, QString> ffprobeTags(const QString& path, QStringList* codecs = nullptr)
{
    // Asks for the format tags, each stream's tags and each stream's codec name and type, as one
    // JSON document.
    const auto r = testutil::run("ffprobe",
        { "-v", "error", "-show_entries", "format_tags:stream_tags:stream=codec_name,codec_type", "-of",
            "json", path });
    // A key that appears in both the format tags and the audio stream's tags keeps the later
    // value. QMap::insert replaces, and the stream tags are added after the format tags.
    QMap<QString, QString> tags;
    // Unparsable output gives an empty object, so every lookup below yields empty values and the
    // returned map is empty.
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    auto add = [&](const QJsonObject& t) {
        for (auto it = t.begin(); it != t.end(); ++it)
            tags.insert(it.key().toLower(), it.value().toString());
    };
    add(o.value("format").toObject().value("tags").toObject());
    // The codec name of every stream is collected, attached pictures included, so the kind test
    // can look for "mjpeg" or "png" beside the audio codec.
    for (const auto& s : o.value("streams").toArray()) {
        // The tags of an attached picture stream are the picture's own (its title and comment).
        if (s.toObject().value("codec_type").toString() == "audio")
            add(s.toObject().value("tags").toObject());
        if (codecs)
            *codecs << s.toObject().value("codec_name").toString();
    }
    return tags;
}

// A failed run or non-JSON output gives an empty object. Lookups on it return empty strings, empty
// arrays and 0, so the checks then fail instead of crashing.
QJsonObject tagdump(const QString& path)
{
    const auto r = testutil::run(testutil::binDir() + "/tagdump", { path });
    return QJsonDocument::fromJson(r.out).object();
}

/// What `ondrel-cli tags` reads from one file (its "Tags" object).
QJsonObject readerTags(const QString& path)
{
    const auto r = testutil::run(testutil::binDir() + "/ondrel-cli", { "tags", path });
    // ondrel-cli prints a JSON array with one entry per file given; only the first entry's "Tags"
    // object is used. A missing key then reads as "", which is why several expectations use "" for
    // a field the kind does not store.
    return QJsonDocument::fromJson(r.out).array().at(0).toObject().value("Tags").toObject();
}

// Lower-case hex MD5, the form compared against the "md5" that tagdump reports for an embedded
// picture.
QString md5Of(const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex(); }

/// A 40x30 cover in the given format ("jpg", "png", "bmp").
QString makeCover(const QString& dir, const QString& format, const QString& name = "cover")
{
    // 40 by 30 is the width and height that the FLAC and Ogg kinds must report back for the
    // picture.
    QImage img(40, 30, QImage::Format_RGB32);
    // PNG covers are blue and the others red, so two covers made in one folder differ in content
    // as well as in format.
    img.fill(format == "png" ? Qt::blue : Qt::red);
    const QString path = dir + "/" + name + "." + format;
    // A failed save returns an empty path, which callers catch with ASSERT_FALSE(isEmpty()).
    // Repeated calls with the same folder, format and default name overwrite the same file.
    return img.save(path, format.toLatin1().constData()) ? path : QString();
}

/// One second of audio in the kind named by its extension, made by that kind's real encoder; empty
/// when the encoder is missing.
QString makeAudio(const QString& dir, const QString& kind)
{
    const QString wav = dir + "/source.wav";
    // The tone is made only once per folder. Every kind made later in the same temporary folder is
    // encoded from the same one-second source.
    if (!QFileInfo::exists(wav) && !testutil::makeTone(wav, 1.0))
        return {};
    // For the kind "alac.m4a" the output is "out.alac.m4a", so AAC and ALAC outputs can share a
    // folder without clashing.
    const QString out = dir + "/out." + kind;
    // Removing an earlier output keeps a stale file from passing the size check below when the
    // encoder fails.
    QFile::remove(out);
    struct Maker {
        const char* kind;
        const char* program;
        QStringList args;
    };
    // Each entry maps a kind, matched exactly against the argument, to the encoder program and its
    // command line. Adding a kind here is what makes makeAudio support it.
    const QList<Maker> makers = {
        { "mp3", "lame", { "--quiet", wav, out } },
        { "flac", "flac", { "-s", wav, "-o", out } },
        { "ogg", "oggenc", { "-Q", wav, "-o", out } },
        { "opus", "opusenc", { "--quiet", wav, out } },
        { "m4a", "ffmpeg", { "-nostdin", "-v", "error", "-i", wav, "-c:a", "aac", out } },
        { "alac.m4a", "ffmpeg", { "-nostdin", "-v", "error", "-i", wav, "-c:a", "alac", out } },
        { "wma", "ffmpeg", { "-nostdin", "-v", "error", "-i", wav, "-c:a", "wmav2", out } },
        { "wv", "wavpack", { "-q", wav, "-o", out } },
        { "mpc", "mpcenc", { "--silent", wav, out } },
        { "wav", "ffmpeg", { "-nostdin", "-v", "error", "-i", wav, "-c:a", "pcm_s16le", out } },
    };
    for (const auto& m : makers) {
        if (kind != QLatin1String(m.kind))
            continue;
        // A missing encoder returns empty, which each test turns into GTEST_SKIP rather than a
        // failure.
        if (!testutil::haveProgram(m.program))
            return {};
        // The encoder's exit code is ignored. Success is judged only by a non-empty output file on
        // the next line.
        testutil::run(m.program, m.args);
        return QFileInfo(out).size() > 0 ? out : QString();
    }
    // A kind that is not in the table also gives an empty path.
    return {};
}

TTagInfo fullValues()
{
    // Values for every field the writers take. Several contain non-ASCII letters to test each
    // format's text encoding. The full date and the separate track and disc numbers let the kind
    // cases show how each format shortens or combines them; ID3v2, for example, gives "2021" and
    // "5/12".
    TTagInfo v;
    v.Title = QString::fromUtf8("Tïtle ünïcode");
    v.Artist = QString::fromUtf8("Ärtist");
    v.Album = QString::fromUtf8("Album 日本");
    v.Genre = "Rock";
    v.Date = "2021-05-06";
    v.TrackNo = "5";
    v.TrackTotal = "12";
    v.DiscNo = "1";
    v.DiscTotal = "2";
    v.Comment = QString::fromUtf8("Cömment");
    v.AlbumArtist = QString::fromUtf8("Album Ärtist");
    v.Composer = QString::fromUtf8("Compöser");
    v.TitleSort = "Title Sort";
    v.ArtistSort = "Artist Sort";
    v.AlbumArtistSort = "AA Sort";
    v.AlbumSort = "Album Sort";
    // The kind cases read these four in order as album gain, album peak, track gain and track
    // peak.
    v.ReplayGain = { "-1.5 dB", "0.9", "-2 dB", "0.8" };
    v.LosslessSource = true;
    v.MusicBrainzAlbumId = "0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
    return v;
}

/// The conversion writer's tag-info file for an output of the given encoder kind.
QString writeTagInfo(const QString& dir, TEncoderType kind, const TTagInfo& values, const QString& cover)
{
    // The kind test expects tagger to name this file "0tag.txt" in its fourth output line.
    TTagInfoFile file(TagInfoFileName(dir, 0));
    file.WriteString("taginfo", "type", TagInfoType(kind));
    TagInfoSettings s;
    // The artwork settings that both the kind test and the merge test pass. With them, the kind
    // test expects exactly one embedded picture in every kind but WAV.
    s.ArtworkBtn = true;
    s.ArtworkList = 1;
    // EXPECT_TRUE rather than ASSERT, so the helper still returns the file name. The test is
    // marked failed, but it goes on to run the tagger.
    EXPECT_TRUE(WriteTagInfoForFile(file, kind, values, cover, s));
    return file.FileName();
}

/// A tag-info file of our own: "type" and the given "tag" keys.
QString writeRawTagInfo(const QString& dir, const QString& type, const QList<QPair<QString, QString>>& keys,
    const QString& name = "raw.txt")
{
    // The default name is raw.txt. Tests that write several of these in one folder either give
    // distinct names or run the tagger before the next write.
    TTagInfoFile file(dir + "/" + name);
    file.WriteString("taginfo", "type", type);
    // The type goes to the "taginfo" section and every pair to the "tag" section, in list order.
    // An empty value, such as the "no cover" Cover, is written as given.
    for (const auto& [k, v] : keys)
        file.WriteString("tag", k, v);
    // Nothing reaches the disk until UpdateFile; a failed write is only recorded, and the name is
    // still returned.
    EXPECT_TRUE(file.UpdateFile());
    return file.FileName();
}

// Splits output on '\n' and drops the empty pieces. For example, "a\n\nb\n" gives ["a", "b"], so a
// trailing newline never yields an empty last line.
QStringList lines(const QByteArray& out) { return QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts); }

/// True when run appears in out as consecutive lines.
bool containsRun(const QStringList& out, const QStringList& run)
{
    // Tries every start position where run still fits. With out of 5 lines and run of 2, i goes
    // from 0 to 3. An empty run matches at i = 0, even in an empty out.
    for (qsizetype i = 0; i + run.size() <= out.size(); ++i) {
        if (out.mid(i, run.size()) == run)
            return true;
    }
    return false;
}

// The three lines tagger prints first on every run, refusals included. Each run compares its first
// three output lines with these.
const QStringList kBanner
    = { "Tagger", "Tool to write tags to audio files.", "Usage: tagger.exe tagsinifile.ini filetowritetags" };

// ---- the eight kinds, read back ----

struct KindCase {
    // The name becomes the suffix of each instantiated test name and is what PrintTo prints.
    const char* name;
    TEncoderType encoder;
    const char* ext; ///< makeAudio kind
    // Used both as makeCover's format and as the expected MIME type and CoverKind, unless a case
    // supplies its own CoverKind.
    const char* coverFormat;
    // The line expected at index 4 of tagger's output, just after the "Reading tags from" line.
    QString typeLine;
    QString pictureCodec; ///< ffprobe's codec of the attached picture stream ("" for none checked)
    bool pictureSize; ///< the picture record carries the pixel size (FLAC, Ogg)
    // Only the keys listed here are checked, each by exact value; any other tags ffprobe reports
    // are ignored.
    QMap<QString, QString> ffprobe;
    QList<QPair<QString, QString>> dump; ///< tagdump fields that must be present
    QMap<QString, QString> reader; ///< TTagInfo fields as `ondrel-cli tags` reads them
};

// The tag values as they come back through each kind: tagger writes a fixed set of fields per
// kind (numbers and sort names are not stored by every kind).
QList<KindCase> kindCases()
{
    const TTagInfo v = fullValues();
    const QMap<QString, QString> rg
        = { { "replaygain_album_gain", "-1.5 dB" }, { "replaygain_album_peak", "0.9" },
              { "replaygain_track_gain", "-2 dB" }, { "replaygain_track_peak", "0.8" } };
    // a is taken by value and b's entries are laid over it, so b wins on a shared key. For
    // example, with(readerCommon, { { "MusicBrainzAlbumId", "" } }) in the WAV case expects an
    // empty id.
    auto with = [](QMap<QString, QString> a, const QMap<QString, QString>& b) {
        for (auto it = b.begin(); it != b.end(); ++it)
            a.insert(it.key(), it.value());
        return a;
    };
    // Every kind but WAV carries the MusicBrainz release id under its own name.
    const QMap<QString, QString> readerCommon = { { "Title", v.Title }, { "Artist", v.Artist },
        { "Genre", v.Genre }, { "TrackNo", "5" }, { "Album", v.Album }, { "Comment", v.Comment },
        { "MusicBrainzAlbumId", v.MusicBrainzAlbumId } };
    // Fields that only some kinds store. Kinds that keep them all add this map whole; the others
    // override single entries.
    const QMap<QString, QString> readerSorts
        = { { "AlbumArtist", v.AlbumArtist }, { "Composer", v.Composer }, { "TitleSort", v.TitleSort },
              { "ArtistSort", v.ArtistSort }, { "AlbumArtistSort", v.AlbumArtistSort },
              { "AlbumSort", v.AlbumSort }, { "Date", v.Date }, { "TrackTotal", "12" } };
    // Keys as ffprobe reports Vorbis comments after lower-casing. FLAC, Ogg and Opus each add
    // their own disc and encoding values.
    const QMap<QString, QString> vorbis
        = { { "title", v.Title }, { "artist", v.Artist }, { "genre", "Rock" }, { "track", "5" },
              { "totaltracks", "12" }, { "date", v.Date }, { "album", v.Album }, { "comment", v.Comment } };

    QList<KindCase> cases;
    // ID3v2 keeps only the year, and the track and disc as "5/12" and "1/2". The reader gets back
    // AlbumArtistSort but not ArtistSort or TitleSort, which are expected empty.
    cases << KindCase { "Id3v2", TEncoderType::etLAME, "mp3", "jpg", "Tag type to write is ID3v2.", "mjpeg",
        false,
        { { "title", v.Title }, { "artist", v.Artist }, { "album", v.Album }, { "genre", "Rock" },
            { "date", "2021" }, { "track", "5/12" }, { "disc", "1/2" }, { "comment", v.Comment },
            { "album_artist", v.AlbumArtist }, { "composer", v.Composer }, { "encoded_by", "Lame" },
            { "album-sort", v.AlbumSort }, { "musicbrainz album id", v.MusicBrainzAlbumId } },
        { { "TIT2", v.Title }, { "TPE1", v.Artist }, { "TYER", "2021" }, { "TRCK", "5/12" },
            { "TPOS", "1/2" }, { "TSO2", v.AlbumArtistSort }, { "COMM::eng", v.Comment },
            { "TENC", "Lame" } },
        with(readerCommon,
            { { "Date", "2021" }, { "TrackTotal", "12" }, { "DiscNo", "1" }, { "DiscTotal", "2" },
                { "AlbumArtist", v.AlbumArtist }, { "Composer", v.Composer }, { "AlbumSort", v.AlbumSort },
                { "AlbumArtistSort", v.AlbumArtistSort }, { "ArtistSort", "" }, { "TitleSort", "" } }) };
    // FLAC stores the disc number without its total, so the reader's DiscTotal is "". Its picture
    // record carries the 40x30 size.
    cases << KindCase { "Flac", TEncoderType::etFLAC, "flac", "png", "Tag type to write is FLAC.", "png",
        true,
        with(with(vorbis,
                 { { "disc", "1" }, { "album_artist", v.AlbumArtist }, { "composer", v.Composer },
                     { "titlesort", v.TitleSort }, { "artistsort", v.ArtistSort },
                     { "albumartistsort", v.AlbumArtistSort }, { "albumsort", v.AlbumSort },
                     { "encoding", "FLAC" }, { "musicbrainz_albumid", v.MusicBrainzAlbumId } }),
            rg),
        { { "ALBUMARTIST", v.AlbumArtist }, { "TOTALTRACKS", "12" }, { "DISCNUMBER", "1" },
            { "REPLAYGAIN_TRACK_PEAK", "0.8" } },
        with(with(readerCommon, readerSorts), { { "DiscNo", "1" }, { "DiscTotal", "" } }) };
    // Ogg keeps the disc as "1/2" in one field, and the reader returns it unsplit as DiscNo. Album
    // artist is not stored.
    cases << KindCase { "OggVorbis", TEncoderType::etOgg, "ogg", "jpg", "Tag type to write is Ogg.", "mjpeg",
        true, with(vorbis, { { "disc", "1/2" }, { "encoding", "OggEnc2" } }),
        { { "DISCNUMBER", "1/2" }, { "TOTALTRACKS", "12" }, { "ENCODING", "OggEnc2" } },
        with(readerCommon,
            { { "Date", v.Date }, { "TrackTotal", "12" }, { "DiscNo", "1/2" }, { "DiscTotal", "" },
                { "AlbumArtist", "" } }) };
    // Opus shares Ogg's type line but stores the disc as "1" and its own encoding tag.
    cases << KindCase { "Opus", TEncoderType::etOpus, "opus", "png", "Tag type to write is Ogg.", "png", true,
        with(vorbis, { { "disc", "1" }, { "encoding", "OpusEnc" } }), { { "DISCNUMBER", "1" } },
        with(readerCommon, { { "Date", v.Date }, { "TrackTotal", "12" }, { "DiscNo", "1" } }) };
    // Tags common to both MP4 kinds. ALAC adds the ReplayGain values, which tagdump shows as
    // free-form "----:" items.
    const QMap<QString, QString> mp4 = { { "title", v.Title }, { "artist", v.Artist }, { "album", v.Album },
        { "genre", "Rock" }, { "date", v.Date }, { "track", "5/12" }, { "disc", "1/2" },
        { "comment", v.Comment }, { "album_artist", v.AlbumArtist }, { "composer", v.Composer },
        { "sort_name", v.TitleSort }, { "sort_artist", v.ArtistSort },
        { "sort_album_artist", v.AlbumArtistSort }, { "sort_album", v.AlbumSort } };
    const QMap<QString, QString> mp4Reader
        = with(with(readerCommon, readerSorts), { { "DiscNo", "1" }, { "DiscTotal", "2" } });
    cases << KindCase { "Mp4", TEncoderType::etFFMpegAAC, "m4a", "jpg", "Tag type to write is mp4.", "mjpeg",
        false, mp4,
        { { "\u00A9nam", v.Title }, { "trkn", "5/12" }, { "disk", "1/2" }, { "soal", v.AlbumSort } },
        mp4Reader };
    cases << KindCase { "Alac", TEncoderType::etFFmpegALAC, "alac.m4a", "png", "Tag type to write is alac.",
        "png", false, with(mp4, rg), { { "----:com.apple.iTunes:replaygain_track_gain", "-2 dB" } },
        mp4Reader };
    // WMA keeps the full date under "wm/year" and the track without its total.
    cases << KindCase { "Wma", TEncoderType::etWMA, "wma", "jpg", "Tag type to write is WMA.", "mjpeg", false,
        { { "title", v.Title }, { "artist", v.Artist }, { "album", v.Album }, { "genre", "Rock" },
            { "track", "5" }, { "wm/year", v.Date }, { "composer", v.Composer }, { "comment", v.Comment },
            { "wm/toolname", "WMAEncode" } },
        { { "WM/TrackNumber", "5" }, { "Author", v.Artist } },
        with(readerCommon, { { "Date", v.Date }, { "Composer", v.Composer } }) };
    // APEv2 leaves pictureCodec empty, so no picture stream codec is checked through ffprobe. The
    // embedded picture is still checked through tagdump.
    cases << KindCase { "Apev2", TEncoderType::etWavPack, "wv", "jpg", "Tag type to write is APEv2.", "",
        false,
        with({ { "title", v.Title }, { "artist", v.Artist }, { "album", v.Album }, { "genre", "Rock" },
                 { "year", v.Date }, { "track", "5" }, { "tracktotal", "12" }, { "discnumber", "1" },
                 { "disctotal", "2" }, { "comment", v.Comment }, { "albumartist", v.AlbumArtist },
                 { "composer", v.Composer }, { "namesort", v.TitleSort }, { "artistsort", v.ArtistSort },
                 { "albumartistsort", v.AlbumArtistSort }, { "albumsort", v.AlbumSort },
                 { "tool", "WavPack" } },
            rg),
        { { "YEAR", v.Date }, { "NAMESORT", v.TitleSort }, { "TOOL", "WavPack" } },
        with(with(readerCommon, readerSorts), { { "DiscNo", "1" }, { "DiscTotal", "2" } }) };
    // INFO values that Windows-1252 holds are stored in it, which ffprobe does not decode: its check
    // here takes the plain ASCII values.
    cases << KindCase { "Wav", TEncoderType::etWAV, "wav", "jpg", "Tag type to write is WAV.", "", false,
        { { "genre", "Rock" }, { "track", "5" }, { "date", v.Date }, { "album", v.Album },
            { "enco", "FFMpeg" } },
        { { "INAM", v.Title }, { "IART", v.Artist }, { "ICMT", v.Comment }, { "ENCO", "FFMpeg" } },
        with(readerCommon, { { "Date", v.Date }, { "CoverKind", "fff" }, { "MusicBrainzAlbumId", "" } }) };
    return cases;
}

// Gives failure messages the case's name instead of a byte dump of the struct.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class TaggerKinds : public ::testing::TestWithParam<KindCase> { };

TEST_P(TaggerKinds, WritesReadsBackAndKeepsTheAudio)
{
    const KindCase& c = GetParam();
    // Each kind gets its own temporary folder, removed when the test ends, so the source tone,
    // cover and tag-info file are made fresh.
    QTemporaryDir tmp;
    const QString audio = makeAudio(tmp.path(), c.ext);
    if (audio.isEmpty())
        GTEST_SKIP() << "no encoder for " << c.ext;
    const QString cover = makeCover(tmp.path(), c.coverFormat);
    ASSERT_FALSE(cover.isEmpty());
    // The cover's bytes are read before tagging, so the embedded picture can be compared by MD5
    // and size with the original file.
    const QByteArray coverBytes = testutil::readFile(cover);
    const QString tagInfo = writeTagInfo(tmp.path(), c.encoder, fullValues(), cover);
    // Both hashes are taken before the run. The packet hash catches any change to the stored
    // stream, and the decoded hash any change to what plays.
    const QString packets = packetMd5(audio);
    const QString decoded = testutil::audioMd5(audio);
    ASSERT_FALSE(packets.isEmpty());

    const auto r = testutil::run(tagger(), { tagInfo, audio });
    ASSERT_EQ(r.exitCode, 0) << r.out.constData();
    const QStringList out = lines(r.out);
    // Seven lines is the least a successful run prints: the three banner lines, the "Reading tags"
    // line, the type line and the two save lines.
    ASSERT_GE(out.size(), 7) << r.out.constData();
    EXPECT_EQ(out.mid(0, 3), kBanner);
    EXPECT_EQ(out[3], "Reading tags from 0tag.txt and writing to " + QFileInfo(audio).fileName());
    EXPECT_EQ(out[4], c.typeLine);
    // The last two lines report the save, with the full path of the audio file as it was passed
    // in.
    EXPECT_EQ(out.mid(out.size() - 2), QStringList({ "Saving to file.", "Saved to file: " + audio }));
    // Any "Error" anywhere in the output fails the case, even when the exit code is 0.
    EXPECT_FALSE(r.out.contains("Error")) << r.out.constData();

    EXPECT_EQ(packetMd5(audio), packets);
    EXPECT_EQ(testutil::audioMd5(audio), decoded);

    QStringList codecs;
    const auto probe = ffprobeTags(audio, &codecs);
    for (auto it = c.ffprobe.begin(); it != c.ffprobe.end(); ++it)
        EXPECT_EQ(probe.value(it.key()), it.value()) << "ffprobe " << it.key().toStdString();
    if (!c.pictureCodec.isEmpty()) {
        // Checked only for kinds with a picture codec set.
        EXPECT_TRUE(codecs.contains(c.pictureCodec)) << codecs.join(",").toStdString();
    }

    const QJsonObject dump = tagdump(audio);
    EXPECT_EQ(dump.value("error").toInt(), 0);
    QList<QPair<QString, QString>> fields;
    for (const auto& f : dump.value("fields").toArray())
        fields << qMakePair(f.toArray().at(0).toString(), f.toArray().at(1).toString());
    // Each wanted field must appear somewhere in tagdump's list as that exact name and value pair;
    // extra fields and order do not matter.
    for (const auto& want : c.dump)
        EXPECT_TRUE(fields.contains(want)) << "tagdump " << want.first.toStdString();
    const QJsonArray pictures = dump.value("pictures").toArray();
    // WAV must come out with no pictures at all. Every other kind must have exactly one.
    if (QString(c.ext) == "wav") {
        EXPECT_TRUE(pictures.isEmpty());
    } else {
        ASSERT_EQ(pictures.size(), 1);
        const QJsonObject p = pictures.at(0).toObject();
        // Matching MD5 and size mean the cover is embedded byte for byte, not re-encoded.
        EXPECT_EQ(p.value("md5").toString(), md5Of(coverBytes));
        EXPECT_EQ(p.value("size").toInt(), coverBytes.size());
        // The dump must report picture type 3.
        EXPECT_EQ(p.value("type").toInt(), 3);
        EXPECT_EQ(p.value("mime").toString(), QString(c.coverFormat) == "png" ? "image/png" : "image/jpeg");
        // Width and height are checked only where the picture record carries them.
        if (c.pictureSize) {
            EXPECT_EQ(p.value("width").toInt(), 40);
            EXPECT_EQ(p.value("height").toInt(), 30);
        }
    }

    const QJsonObject read = readerTags(audio);
    QMap<QString, QString> want = c.reader;
    // CoverKind defaults to the cover's format, unless the case sets its own, as the WAV case
    // does.
    if (!want.contains("CoverKind"))
        want.insert("CoverKind", c.coverFormat);
    for (auto it = want.begin(); it != want.end(); ++it)
        EXPECT_EQ(read.value(it.key()).toString(), it.value()) << "reader " << it.key().toStdString();
}

// The lambda names each instance after its case, giving test names such as
// AllKinds/TaggerKinds.WritesReadsBackAndKeepsTheAudio/Flac.
INSTANTIATE_TEST_SUITE_P(AllKinds, TaggerKinds, ::testing::ValuesIn(kindCases()),
    [](const auto& param) { return std::string(param.param.name); });

// The merge writer's file on a Musepack output (the merge maps it to APEv2).
TEST(Tagger, MergeWriterOnMusepack)
{
    QTemporaryDir tmp;
    const QString audio = makeAudio(tmp.path(), "mpc");
    if (audio.isEmpty())
        GTEST_SKIP() << "mpcenc missing";
    MergeTagFormValues m;
    m.TitleEdit = "Merged";
    m.ArtistEdit = "Several";
    m.ArtworkPathEdit = makeCover(tmp.path(), "png");
    TagInfoSettings s;
    s.ArtworkBtn = true;
    s.ArtworkList = 1;
    // The merge writer names its own file in the folder, and the tagger run reads it back through
    // MergeTagInfoFileName.
    ASSERT_TRUE(WriteMergeTagInfo(tmp.path(), TEncoderType::etMPC, m, s));
    const QString packets = packetMd5(audio);
    const auto r = testutil::run(tagger(), { MergeTagInfoFileName(tmp.path()), audio });
    ASSERT_EQ(r.exitCode, 0) << r.out.constData();
    EXPECT_EQ(packetMd5(audio), packets);
    const QJsonObject read = readerTags(audio);
    EXPECT_EQ(read.value("Title").toString(), "Merged");
    // The read-back date, "2014", and the tool tag, "MPC", are not set in the form values above;
    // the test expects them from the merge writing.
    EXPECT_EQ(read.value("Date").toString(), "2014");
    EXPECT_EQ(read.value("CoverKind").toString(), "png");
    EXPECT_EQ(ffprobeTags(audio).value("tool"), "MPC");
}

// ---- refusals ----

// Every refusal leaves the audio file byte for byte as it was.
TEST(Tagger, RefusalsLeaveTheFileAlone)
{
    QTemporaryDir tmp;
    const QString mp3 = makeAudio(tmp.path(), "mp3");
    const QString flac = makeAudio(tmp.path(), "flac");
    if (mp3.isEmpty() || flac.isEmpty())
        GTEST_SKIP() << "lame or flac missing";
    // An empty .mp3 checks that a file of zero bytes is refused and stays at zero bytes.
    const QString empty = tmp.path() + "/empty.mp3";
    ASSERT_TRUE(testutil::writeFile(empty, {}));
    const QString fifo = tmp.path() + "/fifo.txt";
    // A FIFO stands in as a tag-info file that exists but cannot be read like a regular file. The
    // test expects that case to end in exit code 255 with an exception line.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    int serial = 0;
    // Each call writes a new info<n>.txt, and the braced list below calls it left to right. The
    // "three arguments" and "missing audio file" cases take info1 and info2, so "capital type" and
    // "unknown type" get info3 and info4, which their expected lines name. Reordering the cases
    // changes those names.
    auto info = [&](const QString& type) {
        return writeRawTagInfo(tmp.path(), type, { { "Title", "X" } }, QString("info%1.txt").arg(++serial));
    };

    struct Case {
        const char* what;
        QStringList args;
        int exitCode;
        // For exit code 4 the tail may sit anywhere as consecutive lines. For other codes it must
        // be the final lines.
        QStringList tail; ///< lines the output ends with (after a save failure: lines it holds)
    };
    // The exit codes in use: 1 for a wrong argument count, 2 for a missing tag-info file, 3 for a
    // missing audio file, 255 for the unreadable file and 4 for a failed save. A capital or
    // unknown type still exits 0.
    const QList<Case> cases = {
        { "no arguments", {}, 1,
            { "Error: Not enough parameters (0).", "Usage: marlet.exe tagsfile.txt filetowritetags" } },
        { "three arguments", { info("id3v2"), mp3, mp3 }, 1,
            { "Error: Not enough parameters (3).", "Usage: marlet.exe tagsfile.txt filetowritetags" } },
        { "missing tag-info file", { tmp.path() + "/none.txt", mp3 }, 2,
            { "Error: Cannot find tag file: " + tmp.path() + "/none.txt" } },
        { "tag-info file is a folder", { tmp.path(), mp3 }, 2,
            { "Error: Cannot find tag file: " + tmp.path() } },
        { "missing audio file", { info("id3v2"), tmp.path() + "/none.mp3" }, 3,
            { "Error: Cannot find output file: " + tmp.path() + "/none.mp3" } },
        { "unreadable tag-info file", { fifo, mp3 }, 255, {} },
        { "capital type", { info("FLAC"), flac }, 0,
            { "Reading tags from info3.txt and writing to out.flac" } },
        { "unknown type", { info("vorbis"), mp3 }, 0,
            { "Reading tags from info4.txt and writing to out.mp3" } },
        { "ID3v2 into FLAC", { info("id3v2"), flac }, 4,
            { "Saving to file.", "Error saving to file: " + flac, "Error: Error code is 7" } },
        { "APEv2 into MP3", { info("apev2"), mp3 }, 4,
            { "Saving to file.", "Error saving to file: " + mp3, "Error: Error code is 7" } },
        { "FLAC into MP3", { info("flac"), mp3 }, 4, { "Saving to file.", "Error saving to file: " + mp3 } },
        { "Ogg into FLAC", { info("ogg"), flac }, 4, { "Saving to file.", "Error saving to file: " + flac } },
        { "MP4 into MP3", { info("mp4"), mp3 }, 4, { "Saving to file.", "Error saving to file: " + mp3 } },
        { "WMA into MP3", { info("wma"), mp3 }, 4, { "Saving to file.", "Error saving to file: " + mp3 } },
        { "WAV into MP3", { info("wav"), mp3 }, 4, { "Saving to file.", "Error saving to file: " + mp3 } },
        { "empty audio file", { info("id3v2"), empty }, 4,
            { "Saving to file.", "Error saving to file: " + empty } },
    };
    const QByteArray mp3Bytes = testutil::readFile(mp3);
    const QByteArray flacBytes = testutil::readFile(flac);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = testutil::run(tagger(), c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.constData();
        const QStringList out = lines(r.out);
        EXPECT_EQ(out.mid(0, 3), kBanner);
        // After a failed save, the code line and then a line giving the reason in words come last,
        // so the tail is searched for inside the output.
        if (c.exitCode == 4) {
            EXPECT_TRUE(containsRun(out, c.tail)) << r.out.constData();
            // The code's line, then the reason in words.
            ASSERT_GE(out.size(), 2);
            EXPECT_TRUE(out[out.size() - 2].startsWith("Error: Error code is ")) << r.out.constData();
            EXPECT_TRUE(out.last().startsWith("Error: ")) << r.out.constData();
            EXPECT_FALSE(out.last().startsWith("Error: Error code is ")) << r.out.constData();
        } else if (!c.tail.isEmpty()) {
            ASSERT_GE(out.size(), c.tail.size());
            EXPECT_EQ(out.mid(out.size() - c.tail.size()), c.tail) << r.out.constData();
        }
        // Checked after every case, including the two that exit 0, so none of the runs may change
        // either audio file or the empty file.
        EXPECT_EQ(testutil::readFile(mp3), mp3Bytes);
        EXPECT_EQ(testutil::readFile(flac), flacBytes);
        EXPECT_EQ(QFileInfo(empty).size(), 0);
    }
    // The failed save is reported once, with the class's code.
    const auto r = testutil::run(tagger(), { info("flac"), mp3 });
    // A failed save must print its error code exactly once.
    EXPECT_EQ(r.out.count("Error code is"), 1);
    // An exception is reported by its class and message.
    const auto e = testutil::run(tagger(), { fifo, mp3 });
    // The FIFO run must end with a line that names the exception's class and then its message.
    EXPECT_TRUE(lines(e.out).last().startsWith("ondrel::tags::TagInfoError: ")) << e.out.constData();
}

// A read-only file is not made writable: the save fails with exit code 4.
TEST(Tagger, ReadOnlyFileFailsTheSave)
{
    QTemporaryDir tmp;
    const QString mp3 = makeAudio(tmp.path(), "mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "lame missing";
    // With the write bits removed, the save must fail with exit code 4 and leave the bytes
    // untouched.
    QFile::setPermissions(mp3, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QByteArray before = testutil::readFile(mp3);
    const auto r
        = testutil::run(tagger(), { writeRawTagInfo(tmp.path(), "id3v2", { { "Title", "X" } }), mp3 });
    EXPECT_EQ(r.exitCode, 4) << r.out.constData();
    const QStringList out = lines(r.out);
    ASSERT_GE(out.size(), 2);
    EXPECT_TRUE(out[out.size() - 2].startsWith("Error: Error code is ")) << r.out.constData();
    // The final line must give the path and say that the file is marked read-only; the line before
    // it holds the error code.
    EXPECT_EQ(out.last(), "Error: Cannot write the file: " + mp3 + ": the file is marked read-only")
        << r.out.constData();
    EXPECT_EQ(testutil::readFile(mp3), before);
}

// Covers that are missing or not images: the tags are still written, no picture is embedded.
TEST(Tagger, BadCoversAreReportedAndNotEmbedded)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QString mp3 = makeAudio(dir, "mp3");
    const QString wv = makeAudio(dir, "wv");
    const QString flac = makeAudio(dir, "flac");
    const QString ogg = makeAudio(dir, "ogg");
    if (mp3.isEmpty() || wv.isEmpty() || flac.isEmpty() || ogg.isEmpty())
        GTEST_SKIP() << "an encoder is missing";
    const QString text = dir + "/notanimage.jpg";
    ASSERT_TRUE(testutil::writeFile(text, "this is no picture at all"));
    const QString huge = dir + "/huge.jpg";
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\xFF\xD8\xFF\xE0", 4);
        // 16 << 20 is 16777216, so the file holds 16777217 bytes: the four written bytes followed
        // by the padding that resize adds.
        ASSERT_TRUE(f.resize((16 << 20) + 1));
    }
    const QString missing = dir + "/missing.jpg";

    struct Case {
        const char* what;
        QString type;
        QString audio;
        QString cover;
        QString message; ///< the error line; empty when none is printed
    };
    // Which failures print an error line differs by kind. For example, a missing cover prints
    // "Image not found" for ID3v2 and Ogg but nothing for FLAC. APEv2 with no cover still prints
    // "Error: Not found image".
    const QList<Case> cases = {
        { "ID3v2, missing", "id3v2", mp3, missing, "Error: Image not found: " + missing },
        { "ID3v2, a folder", "id3v2", mp3, dir, "Error: Image not found: " + dir },
        { "ID3v2, not an image", "id3v2", mp3, text, "Error: Couldn't write artwork." },
        { "ID3v2, too large", "id3v2", mp3, huge, "Error: Couldn't write artwork." },
        { "ID3v2, no cover", "id3v2", mp3, "", "" },
        { "APEv2, no cover", "apev2", wv, "", "Error: Not found image" },
        { "APEv2, not an image", "apev2", wv, text, "Error: Cannot write artwork file." },
        { "FLAC, missing", "flac", flac, missing, "" },
        { "FLAC, not an image", "flac", flac, text, "Error: Couldn't write artwork." },
        { "Ogg, missing", "ogg", ogg, missing, "Error: Image not found: " + missing },
    };
    // All cases retag the same four files in turn. Each case must still exit 0, keep the packets,
    // embed no picture and store the title.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString packets = packetMd5(c.audio);
        const QString info = writeRawTagInfo(dir, c.type, { { "Title", "Covered" }, { "Cover", c.cover } });
        const auto r = testutil::run(tagger(), { info, c.audio });
        EXPECT_EQ(r.exitCode, 0) << r.out.constData();
        const QStringList out = lines(r.out);
        const QStringList errors = out.filter(QRegularExpression("^Error: "));
        // The error lines must be exactly the expected message, or none at all.
        EXPECT_EQ(errors, c.message.isEmpty() ? QStringList() : QStringList { c.message });
        EXPECT_EQ(out.last(), "Saved to file: " + c.audio);
        EXPECT_EQ(packetMd5(c.audio), packets);
        EXPECT_TRUE(tagdump(c.audio).value("pictures").toArray().isEmpty());
        EXPECT_EQ(readerTags(c.audio).value("Title").toString(), "Covered");
    }
}

// ID3v2: every frame is written even when empty; TRCK without a number keeps the total.
TEST(Tagger, Id3v2FramesAndNumbers)
{
    QTemporaryDir tmp;
    const QString mp3 = makeAudio(tmp.path(), "mp3");
    if (mp3.isEmpty())
        GTEST_SKIP() << "lame missing";
    // With no keys, the tags get exactly these 13 frames in this order. The list is compared
    // whole, so both extra frames and a changed order fail.
    auto r = testutil::run(tagger(), { writeRawTagInfo(tmp.path(), "id3v2", {}), mp3 });
    ASSERT_EQ(r.exitCode, 0) << r.out.constData();
    QStringList ids;
    for (const auto& f : tagdump(mp3).value("fields").toArray())
        ids << f.toArray().at(0).toString();
    EXPECT_EQ(ids,
        QStringList({ "TPE1", "TIT2", "TALB", "TCON", "TYER", "TPE2", "TSO2", "TSOA", "TCOM", "TENC",
            "COMM::eng", "TRCK", "TPOS" }));

    // A second run on the same file, with only a total and a full date: TRCK becomes "/12" and the
    // date is cut to "1999".
    r = testutil::run(tagger(),
        { writeRawTagInfo(tmp.path(), "id3v2", { { "TrackTotal", "12" }, { "Date", "1999-02-03" } }), mp3 });
    ASSERT_EQ(r.exitCode, 0);
    const auto probe = ffprobeTags(mp3);
    EXPECT_EQ(probe.value("track"), "/12");
    EXPECT_EQ(probe.value("date"), "1999");
    const QJsonObject read = readerTags(mp3);
    // The reader splits "/12" into an empty track number and a total of 12.
    EXPECT_EQ(read.value("TrackNo").toString(), "");
    EXPECT_EQ(read.value("TrackTotal").toString(), "12");
}

// Covers of other kinds: the MIME type and the size come from the bytes, whatever the name says.
TEST(Tagger, CoverKindFromTheBytes)
{
    QTemporaryDir tmp;
    const QString flac = makeAudio(tmp.path(), "flac");
    // The skip checks for convert by name, while the run below calls /usr/bin/convert.
    if (flac.isEmpty() || !testutil::haveProgram("convert"))
        GTEST_SKIP() << "flac or ImageMagick missing";
    // A PNG named .jpg, a BMP, and a progressive JPEG (which has no size the reader takes).
    const QString png = makeCover(tmp.path(), "png");
    // A copy of the PNG under a .jpg name must still be reported as image/png.
    const QString pngAsJpg = tmp.path() + "/really-png.jpg";
    ASSERT_TRUE(QFile::copy(png, pngAsJpg));
    const QString bmp = makeCover(tmp.path(), "bmp");
    const QString progressive = tmp.path() + "/progressive.jpg";
    testutil::run("/usr/bin/convert", { "-size", "40x30", "xc:green", "-interlace", "Plane", progressive });
    ASSERT_TRUE(QFileInfo(progressive).size() > 0);

    struct Case {
        QString cover;
        QString mime;
        int width;
        QString kind;
    };
    // A width of 0 is expected for the progressive JPEG. Each run retags the same FLAC file, and
    // exactly one picture must follow each run.
    for (const auto& c : { Case { pngAsJpg, "image/png", 40, "png" }, Case { bmp, "image/bmp", 40, "bmp" },
             Case { progressive, "image/jpeg", 0, "jpg" } }) {
        SCOPED_TRACE(c.cover.toStdString());
        const auto r = testutil::run(
            tagger(), { writeRawTagInfo(tmp.path(), "flac", { { "Cover", c.cover } }), flac });
        ASSERT_EQ(r.exitCode, 0) << r.out.constData();
        const QJsonArray pictures = tagdump(flac).value("pictures").toArray();
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_EQ(pictures[0].toObject().value("mime").toString(), c.mime);
        EXPECT_EQ(pictures[0].toObject().value("width").toInt(), c.width);
        // The MD5 must match the cover file, so the bytes are embedded unchanged whatever their
        // format.
        EXPECT_EQ(pictures[0].toObject().value("md5").toString(), md5Of(testutil::readFile(c.cover)));
        EXPECT_EQ(readerTags(flac).value("CoverKind").toString(), c.kind);
    }
}

// APEv2 keys are unique: a second run replaces the items and the cover instead of adding more.
TEST(Tagger, Apev2ItemsAreReplaced)
{
    QTemporaryDir tmp;
    const QString wv = makeAudio(tmp.path(), "wv");
    if (wv.isEmpty())
        GTEST_SKIP() << "wavpack missing";
    const QString cover = makeCover(tmp.path(), "jpg");
    // Two runs on one file with the same keys and cover. After both, each key and the picture must
    // appear once, and the title must hold the second value.
    for (const char* title : { "First", "Second" }) {
        const auto r = testutil::run(tagger(),
            { writeRawTagInfo(
                  tmp.path(), "apev2", { { "Title", title }, { "Artist", "A" }, { "Cover", cover } }),
                wv });
        ASSERT_EQ(r.exitCode, 0) << r.out.constData();
    }
    QStringList names;
    for (const auto& f : tagdump(wv).value("fields").toArray())
        names << f.toArray().at(0).toString();
    EXPECT_EQ(names.count("TITLE"), 1);
    EXPECT_EQ(names.count("ARTIST"), 1);
    EXPECT_EQ(tagdump(wv).value("pictures").toArray().size(), 1);
    EXPECT_EQ(readerTags(wv).value("Title").toString(), "Second");
}

// MP4: the encoder's own tool atom is reported, kept, and not replaced by the tag-info's "tool".
TEST(Tagger, Mp4ReportsTheFilesTool)
{
    QTemporaryDir tmp;
    const QString m4a = makeAudio(tmp.path(), "m4a");
    if (m4a.isEmpty())
        GTEST_SKIP() << "ffmpeg missing";
    // ffmpeg's muxer writes an "encoder" tag that starts with "Lavf". The tag-info "tool" value
    // must neither replace it nor stop tagger from printing it.
    const QString lavf = ffprobeTags(m4a).value("encoder");
    ASSERT_TRUE(lavf.startsWith("Lavf"));
    const auto r
        = testutil::run(tagger(), { writeRawTagInfo(tmp.path(), "mp4", { { "tool", "QAAC" } }), m4a });
    ASSERT_EQ(r.exitCode, 0) << r.out.constData();
    // Tagger prints the file's own tool as "tool: <value>".
    EXPECT_TRUE(lines(r.out).contains("tool: " + lavf)) << r.out.constData();
    EXPECT_EQ(ffprobeTags(m4a).value("encoder"), lavf);

    // A file that is not MP4 at all: reported, then refused by the save.
    const QString notMp4 = tmp.path() + "/not.m4a";
    // 4096 bytes of 'x' give a file with the .m4a name that is not MP4. It must be reported,
    // refused with exit code 4 and left byte for byte as it was.
    ASSERT_TRUE(testutil::writeFile(notMp4, QByteArray(4096, 'x')));
    const auto n = testutil::run(tagger(), { writeRawTagInfo(tmp.path(), "mp4", {}), notMp4 });
    EXPECT_EQ(n.exitCode, 4);
    EXPECT_TRUE(lines(n.out).contains("Error: not ladded mp4"));
    EXPECT_EQ(testutil::readFile(notMp4), QByteArray(4096, 'x'));
}

} // namespace
