/*
 * Turns command-line paths into TFileEntry records. A folder expands to its files with admitted
 * extensions. Each file is probed with ffprobe for a JSON report of its streams and format, and
 * MediaInfo supplies codec names when it is usable. AdmitFile fills in the duration, one summary
 * line per audio stream, the tags, the cover kind, the lossless flag and the replay gain values.
 * AdmitPaths works all or nothing: the first failure returns no entries and puts its message in
 * error.
 */
#include "admission.h"

#include "core/mediainfocodec.h"
#include "core/naming.h"
#include "core/pipelinecommands.h"
#include "engine/mediainfo.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/prctl.h>

namespace {

// The limit for the whole probe run; starting the process has its own 10 s limit.
constexpr int kProbeTimeoutMs = 60000;

// ffprobe's JSON report of streams and format; empty on failure.
QJsonObject probe(const QString& path, const QString& ffprobePath, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // In the child, PR_SET_PDEATHSIG makes the Linux kernel send SIGKILL to ffprobe if this
    // process dies, so the probe is not left running on its own.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(ffprobePath,
        { "-v", "error", "-print_format", "json", "-show_streams", "-show_format", QDir::cleanPath(path) });
    if (!p.waitForStarted(10000)) {
        *error = "Cannot start " + ffprobePath;
        return {};
    }
    if (!p.waitForFinished(kProbeTimeoutMs)) {
        // Killed, then waited on briefly so the process is reaped.
        p.kill();
        p.waitForFinished(3000);
        *error = "ffprobe took too long on " + path;
        return {};
    }
    // Success is judged only by whether standard output parses as a JSON object. Stderr is kept on
    // a separate channel, so error text cannot mix into the JSON.
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    if (!doc.isObject()) {
        *error = "ffprobe cannot read " + path;
        return {};
    }
    return doc.object();
}

// A tag value by any of its names, compared without regard to case; stream tags after format tags.
QString tagValue(const QList<QJsonObject>& tagSets, std::initializer_list<const char*> names)
{
    // Searches tag set by tag set, then name by name, then key by key, and the first match wins.
    // So format tags win over stream tags, and within one set an earlier name wins. Example:
    // format {YEAR: 1999} and stream {date: 2001} with names {date, year} give 1999.
    for (const QJsonObject& tags : tagSets)
        for (const char* name : names)
            for (auto it = tags.begin(); it != tags.end(); ++it)
                if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    return it.value().toString();
    return {};
}

QString coverKindOf(const QString& codecName)
{
    // mjpeg becomes jpg; png, bmp and gif keep their names; any other codec gets the same default
    // as a file without an attached picture.
    if (codecName == QLatin1String("mjpeg"))
        return QStringLiteral("jpg");
    if (codecName == QLatin1String("png") || codecName == QLatin1String("bmp")
        || codecName == QLatin1String("gif"))
        return codecName;
    return QStringLiteral("fff");
}

QString nonEmpty(const QString& value, const char* fallback)
{
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

const QStringList& AdmittedExtensions()
{
    // Compared against the lower-cased suffix, so each entry must be lower case.
    static const QStringList e = { "mp4", "mov", "m4v", "mkv", "mpeg", "mpg", "flv", "avi", "vob", "divx",
        "wmv", "rmvb", "mp3", "wav", "m4a", "flac", "ogg", "tta", "mpc", "aac", "ac3", "spx", "opus", "shn",
        "wv", "ape", "wma", "3gp", "3ga", "m2ts", "thd", "amr", "m4b", "tak", "dts", "mts", "aif", "aiff",
        "dtsma", "mpa", "mp2", "mka", "3gpp" };
    return e;
}

QStringList AudioFilesOfFolder(const QString& folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort)) {
        // A symlink is kept only when its target is a regular file; links to folders or to missing
        // targets are skipped.
        if (fi.isSymLink() && !QFileInfo(fi.symLinkTarget()).isFile())
            continue;
        if (fi.isFile() && AdmittedExtensions().contains(fi.suffix().toLower()))
            files << fi.absoluteFilePath();
    }
    // Sorted by absolute path in plain, case-sensitive string order.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<TFileEntry> AdmitFile(const QString& path, const QString& ffprobePath, QString* error)
{
    QString dummy;
    // When no error pointer is given, err binds to a local string, so later assignments need no
    // null check.
    QString& err = error ? *error : dummy;
    const QFileInfo fi(path);
    if (!fi.isFile()) {
        err = "Not a regular file: " + path;
        return std::nullopt;
    }
    // This cleaned absolute path is used for the probe, for SourcePath and in the messages.
    const QString abs = QDir::cleanPath(fi.absoluteFilePath());
    const QJsonObject report = probe(abs, ffprobePath, &err);
    if (report.isEmpty())
        return std::nullopt;

    const QJsonObject format = report.value("format").toObject();
    const QJsonArray streams = report.value("streams").toArray();
    QList<QJsonObject> audio;
    bool hasVideo = false;
    QString coverKind = QStringLiteral("fff");
    QList<QJsonObject> tagSets { format.value("tags").toObject() };
    for (const QJsonValue& v : streams) {
        const QJsonObject s = v.toObject();
        const QString type = s.value("codec_type").toString();
        if (type == QLatin1String("audio")) {
            audio << s;
            tagSets << s.value("tags").toObject();
        } else if (type == QLatin1String("video")) {
            // An attached picture counts as cover art and not as video; if there are several, the
            // last one sets the cover kind.
            if (s.value("disposition").toObject().value("attached_pic").toInt() == 1)
                coverKind = coverKindOf(s.value("codec_name").toString());
            else
                hasVideo = true;
        }
    }
    if (audio.isEmpty()) {
        err = "No audio stream in " + abs;
        return std::nullopt;
    }

    TFileEntry e;
    e.SourcePath = abs;
    // ffprobe gives the duration as a string. Text that cannot be parsed, or a value that is not
    // finite or not positive, gives 0 ms. Example: "245.6785" becomes 245679 ms. EndMs equals the
    // full duration, so the entry starts untrimmed.
    const double seconds = format.value("duration").toString().toDouble();
    const qint64 ms = std::isfinite(seconds) && seconds > 0 ? qint64(std::llround(seconds * 1000)) : 0;
    e.DurationMs = QString::number(ms);
    e.StartMs = QStringLiteral("0");
    e.EndMs = e.DurationMs;

    TMediaInfo mi;
    const bool haveMediaInfo = mi.IsValid() && mi.Open(abs);
    QStringList lines;
    QStringList codecs;
    for (int i = 0; i < audio.size(); ++i) {
        const QJsonObject& s = audio[i];
        // Only when a video stream is present does the id carry ffprobe's stream index; in
        // audio-only files every audio stream gets "0".
        const QString id = hasVideo ? QString::number(s.value("index").toInt()) : QStringLiteral("0");
        // MediaInfo's codec for the i-th audio stream is used first, then ffprobe's codec_name,
        // then "unk".
        QString codec = haveMediaInfo ? mi.AudioCodec(i) : QString();
        if (codec.isEmpty())
            codec = nonEmpty(s.value("codec_name").toString(), "unk");
        const QString depth = nonEmpty(s.value("bits_per_raw_sample").toString(), "unk");
        // Nine fields joined by ", ": id, codec, bit rate, channels, sample rate, language,
        // whole-file duration as H:M:S (seconds truncated), bit depth and file size in bytes. The
        // lines are then joined with '|'.
        lines << QStringList { id, codec, nonEmpty(s.value("bit_rate").toString(), "0"),
            QString::number(s.value("channels").toInt()), nonEmpty(s.value("sample_rate").toString(), "0"),
            nonEmpty(s.value("tags").toObject().value("language").toString(), "unk"), FormatHMS(ms / 1000),
            depth, QString::number(fi.size()) }
                     .join(QStringLiteral(", "));
        codecs << codec;
        // The first audio stream sets the entry's default track id and codec.
        if (i == 0) {
            e.AudioTrackId = id;
            e.AudioCodec = codec;
        }
    }
    e.AudioTrackLines = lines.join(QLatin1Char('|'));
    e.TrackCodecs = codecs.join(QLatin1Char(','));

    TTagInfo& t = e.Tags;
    t.Title = tagValue(tagSets, { "title" });
    t.Artist = tagValue(tagSets, { "artist" });
    t.Album = tagValue(tagSets, { "album" });
    t.Genre = tagValue(tagSets, { "genre" });
    t.Date = tagValue(tagSets, { "date", "year" });
    t.Comment = tagValue(tagSets, { "comment", "description" });
    t.Composer = tagValue(tagSets, { "composer" });
    t.Performer = tagValue(tagSets, { "performer" });
    t.AlbumArtist = tagValue(tagSets, { "album_artist", "albumartist", "album artist" });
    t.ArtistSort = tagValue(tagSets, { "artistsort", "artist-sort", "sort_artist" });
    t.AlbumSort = tagValue(tagSets, { "albumsort", "album-sort", "sort_album" });
    t.ComposerSort = tagValue(tagSets, { "composersort", "composer-sort", "sort_composer" });
    t.AlbumArtistSort = tagValue(tagSets, { "albumartistsort", "album_artist-sort", "sort_album_artist" });
    t.TitleSort = tagValue(tagSets, { "titlesort", "title-sort", "sort_name" });
    const QString track = tagValue(tagSets, { "track", "tracknumber" });
    // "3/12" gives TrackNo 3 and TrackTotal 12. A plain "3" gives TrackNo 3, and the total is
    // taken from a tracktotal or totaltracks tag. Disc numbers are split the same way.
    t.TrackNo = track.section(QLatin1Char('/'), 0, 0).trimmed();
    t.TrackTotal = track.contains(QLatin1Char('/')) ? track.section(QLatin1Char('/'), 1, 1).trimmed()
                                                    : tagValue(tagSets, { "tracktotal", "totaltracks" });
    const QString disc = tagValue(tagSets, { "disc", "discnumber" });
    t.DiscNo = disc.section(QLatin1Char('/'), 0, 0).trimmed();
    t.DiscTotal = disc.contains(QLatin1Char('/')) ? disc.section(QLatin1Char('/'), 1, 1).trimmed()
                                                  : tagValue(tagSets, { "disctotal", "totaldiscs" });
    t.EntryKind = QStringLiteral("audio");
    t.FileTitle = StripFileNameChars(t.Title);
    t.FileArtist = StripFileNameChars(t.Artist);
    t.FileAlbum = StripFileNameChars(t.Album);
    t.CoverKind = coverKind;
    const QString firstFormat
        = haveMediaInfo ? mi.Get(MediaInfoStream::Audio, 0, QStringLiteral("Format")) : QString();
    // Judged from MediaInfo's Format of the first audio stream, or from ffprobe's codec_name of
    // that stream when MediaInfo gives nothing.
    t.LosslessSource = IsLosslessSource(
        abs, firstFormat.isEmpty() ? audio[0].value("codec_name").toString() : firstFormat);
    if (t.LosslessSource) {
        // Replay gain values are copied only for lossless sources; for other sources they stay as
        // default-constructed.
        t.ReplayGain.AlbumGain = tagValue(tagSets, { "replaygain_album_gain" });
        t.ReplayGain.AlbumPeak = tagValue(tagSets, { "replaygain_album_peak" });
        t.ReplayGain.TrackGain = tagValue(tagSets, { "replaygain_track_gain" });
        t.ReplayGain.TrackPeak = tagValue(tagSets, { "replaygain_track_peak" });
    }
    return e;
}

// Paths are taken in the given order, and each folder's files in sorted order. A missing path, a
// CUE sheet or any file that fails returns nullopt with err set, and the entries gathered so far
// are dropped. A folder with no admitted files adds nothing and raises no error.
std::optional<QList<TFileEntry>> AdmitPaths(
    const QStringList& paths, const QString& ffprobePath, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    QList<TFileEntry> entries;
    for (const QString& path : paths) {
        const QFileInfo fi(path);
        if (!fi.exists()) {
            err = "No such file or folder: " + path;
            return std::nullopt;
        }
        QStringList files;
        if (fi.isDir()) {
            files = AudioFilesOfFolder(fi.absoluteFilePath());
        } else if (fi.suffix().compare(QLatin1String("cue"), Qt::CaseInsensitive) == 0) {
            err = "CUE sheets cannot be admitted here yet: " + path;
            return std::nullopt;
        } else {
            // A file named directly is probed whatever its extension; the extension list applies
            // only inside folders.
            files << fi.absoluteFilePath();
        }
        for (const QString& file : files) {
            auto entry = AdmitFile(file, ffprobePath, &err);
            if (!entry)
                return std::nullopt;
            entries << *entry;
        }
    }
    return entries;
}
