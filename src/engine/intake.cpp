/*
 * Decides which files and cue sheets become list entries, and fills each entry with its streams,
 * timing and tags. AdmitFile resolves the path and filters by type, then hands a cue sheet to
 * AdmitCueSheet (one row per cue track of the sheet's audio file) and any other file to
 * AdmitMediaFile (at most one row carrying every audio stream). Facts come from the file's own
 * headers when that speed-up is on and they suffice; otherwise they come from one MediaInfo
 * handle. A probe run fills in a missing duration. Refusals come back as log lines in the
 * TAdmission.
 */
#include "engine/intake.h"

#include "core/cuesplitter.h"
#include "core/outputparsers.h"
#include "engine/audiodurationextractor.h"
#include "engine/demuxerstreams.h"
#include "engine/fileinfo.h"
#include "engine/imagetypeextractor.h"
#include "engine/mediainfo.h"
#include "engine/ownstreamfacts.h"
#include "engine/rginfoextractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace {

// A MediaInfo duration text as whole milliseconds (the library may give a fraction); 0 for
// anything that is not a non-negative number.
qint64 durationFromText(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Anything that is not a number, is infinite, is zero or negative, or is above 9e15 gives 0;
    // "1234.6" rounds to 1235.
    if (!ok || !std::isfinite(v) || v <= 0 || v > 9.0e15)
        return 0;
    return qint64(std::llround(v));
}

QString fileNameOf(const QString& path) { return QFileInfo(path).fileName(); }

QString absolutePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    // Relative paths are resolved against the current directory and cleaned, so "a/../b.flac"
    // becomes the absolute form of b.flac.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

TAudioStreamValues streamValues(const TMediaInfo& mi, int stream)
{
    return TAudioStreamValues::FromRaw(mi.Get(MediaInfoStream::Audio, stream, "BitRate/String"),
        mi.AudioCodec(stream), mi.Get(MediaInfoStream::Audio, stream, "Channel(s)/String"),
        mi.Get(MediaInfoStream::Audio, stream, "SamplingRate/String"),
        mi.Get(MediaInfoStream::Audio, stream, "Language/String3"),
        mi.Get(MediaInfoStream::Audio, 0, "BitDepth"));
}

} // namespace

bool IsRegularFile(const QString& path)
{
    // A path with a NUL character could not reach stat intact, so it is refused. stat follows
    // symbolic links, so a link to a regular file counts as one.
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

qint64 ProbeDurationMs(const TMediaInfo& info)
{
    // The video stream's duration comes first; the general one is used only when it is missing.
    QString text = info.Get(MediaInfoStream::Video, 0, "Duration");
    if (text.isEmpty())
        text = info.Get(MediaInfoStream::General, 0, "Duration");
    return text.isEmpty() ? 0 : durationFromText(text);
}

qint64 ProbeDurationMs(const QString& path)
{
    TMediaInfo mi;
    if (!mi.IsValid() || !IsRegularFile(path))
        return 0;
    mi.Open(path);
    return ProbeDurationMs(mi);
}

bool IsAudioOnly(const QString& path, const TMediaInfo& info)
{
    // .avs scripts never count as audio-only. Otherwise a file is audio-only when MediaInfo
    // reports no video stream, including a count that is missing or not a number.
    if (!IsRegularFile(path) || LowerExtension(path) == QLatin1String(".avs") || !info.IsValid())
        return false;
    const QString count = info.Get(MediaInfoStream::Video, 0, "Count");
    return !OutputParsers::IsDigits(count) || count.toLongLong() <= 0;
}

bool IsAudioOnly(const QString& path)
{
    if (!IsRegularFile(path) || LowerExtension(path) == QLatin1String(".avs"))
        return false;
    TMediaInfo mi;
    if (!mi.IsValid())
        return false;
    mi.Open(path);
    return IsAudioOnly(path, mi);
}

bool IsAlacStream(const QString& path, const TMediaInfo& info)
{
    if (!IsAlacContainerExtension(path) || !IsRegularFile(path))
        return false;
    // The audio stream's format is preferred. When it is empty, the container's format is used
    // instead, compared without case.
    QString format = info.Get(MediaInfoStream::Audio, 0, "Format");
    if (format.isEmpty())
        format = info.Get(MediaInfoStream::General, 0, "Format");
    return format.toLower() == QLatin1String("alac");
}

bool IsAlacStream(const QString& path)
{
    if (!IsAlacContainerExtension(path) || !IsRegularFile(path))
        return false;
    TMediaInfo mi;
    mi.Open(path);
    return IsAlacStream(path, mi);
}

bool IsLosslessSource(const QString& path, const TMediaInfo& info)
{
    return IsLosslessExtension(path) || IsAlacStream(path, info);
}

bool IsLosslessSource(const QString& path) { return IsLosslessExtension(path) || IsAlacStream(path); }

IntakeSpeedups IntakeSpeedups::FromText(const QString& text, const IntakeSpeedups& fallback)
{
    const QString t = text.trimmed().toLower();
    // "none" and "0" turn every speed-up off, and "all" and "1" give the default set. Otherwise
    // comma-separated names are collected, so " Own , quick" enables both, and text that names
    // neither keeps the fallback.
    if (t == QLatin1String("none") || t == QLatin1String("0"))
        return None();
    if (t == QLatin1String("all") || t == QLatin1String("1"))
        return {};
    IntakeSpeedups named = None();
    bool any = false;
    for (const QString& piece : t.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString p = piece.trimmed();
        if (p == QLatin1String("own"))
            named.OwnStreamFacts = any = true;
        else if (p == QLatin1String("quick"))
            named.QuickMediaInfo = any = true;
    }
    return any ? named : fallback;
}

TFileAdmitter::TFileAdmitter(IntakeContext context)
    : m_context(std::move(context))
{
    // The environment variable, whenever it is set, overrides the speed-ups given in the context,
    // with those as the fallback for unknown text.
    if (const QByteArray env = qgetenv("ONDREL_INTAKE_SPEEDUPS"); !env.isNull())
        m_context.Speedups = IntakeSpeedups::FromText(QString::fromLocal8Bit(env), m_context.Speedups);
    bool ok = false;
    qint64 seconds = m_context.Settings.FileLengthEdit.trimmed().toLongLong(&ok);
    if (!ok)
        seconds = ProgramSettings {}.FileLengthEdit.toLongLong();
    m_lengthLimitMs = seconds * 1000;
}

qint64 TFileAdmitter::ProbedDurationMs(const QString& path) const
{
    TAudioDurationExtractor probe(path, m_context.Settings.TempEdit, m_context.FFProbePath);
    probe.Run();
    const double ms = probe.DurationMs();
    // The result is rounded to whole milliseconds; zero, negative or absurdly large results count
    // as no duration.
    return ms > 0 && ms < 9.0e15 ? qint64(std::llround(ms)) : 0;
}

TAdmission TFileAdmitter::AdmitFile(const QString& rawPath) const
{
    const QString path = absolutePath(rawPath);
    // Files that are missing, not regular, or excluded by the extension filter give an empty
    // admission with no log line.
    if (!IsRegularFile(path) || !PassesTypeFilter(path, m_context.Settings.FileExtFilterEdit))
        return {};
    if (LowerExtension(path) == QLatin1String(".cue"))
        return AdmitCueSheet(path);
    return AdmitMediaFile(path);
}

bool IsQuickReadable(const QString& path)
{
    // Only these MP4-family extensions are opened in MediaInfo's quick mode when that speed-up is
    // on.
    static const QStringList set { QStringLiteral(".m4a"), QStringLiteral(".m4b"), QStringLiteral(".mp4") };
    return HasExtensionIn(path, set);
}

TAdmission TFileAdmitter::AdmitMediaFile(const QString& path) const
{
    TAdmission result;
    const QString name = fileNameOf(path);

    // The file's own headers describe it when they can say everything MediaInfo would; else one
    // MediaInfo handle answers every question about the file.
    std::optional<TOwnStreamFacts> own;
    // Own facts are tried only while the MediaInfo library is loaded. When they cannot describe
    // the file, the MediaInfo handle below answers every question instead.
    if (m_context.Speedups.OwnStreamFacts && MediaInfoLibrary::instance().isLoaded())
        own = OwnStreamFacts(path);
    std::unique_ptr<TMediaInfo> mi;
    if (!own) {
        mi = std::make_unique<TMediaInfo>();
        if (!mi->IsValid())
            return result;
        mi->Open(path,
            m_context.Speedups.QuickMediaInfo && IsQuickReadable(path) ? MediaInfoReading::Quick
                                                                       : MediaInfoReading::Default);
    }
    // Own facts come from a regular file the stream reader has just opened and read.
    const bool audioOnly = own ? true : IsAudioOnly(path, *mi);
    const QString fileSize = own ? own->FileSize : mi->Get(MediaInfoStream::General, 0, "FileSize/String");

    // A missing duration from either source gets a second chance from the probe run; if that also
    // fails, d stays below 1 and the file is refused further down.
    qint64 d = own ? own->DurationMs : ProbeDurationMs(*mi);
    if (d < 1) {
        const qint64 probed = ProbedDurationMs(path);
        if (probed > 0)
            d = probed;
    }

    // Mode 1 drops files longer than the limit and mode 2 drops shorter ones. With a 90 s limit, a
    // 95000 ms file fails mode 1 and a 60000 ms file fails mode 2; any other mode keeps both. With
    // a positive limit, an unknown duration of 0 fails mode 2 here, before its own message below.
    switch (m_context.Settings.FileLenghtList) {
    case 1:
        if (m_lengthLimitMs < d) {
            result.LogLines << "Longer than threshold: " + name;
            return result;
        }
        break;
    case 2:
        if (m_lengthLimitMs > d) {
            result.LogLines << "Shorter than threshold: " + name;
            return result;
        }
        break;
    default:
        break;
    }

    QString countText = own ? QStringLiteral("1") : mi->Get(MediaInfoStream::Audio, 0, "StreamCount");
    if (!OutputParsers::IsDigits(countText))
        countText = QStringLiteral("0");
    // A count beyond any real file is not believed.
    const int streamCount = countText.size() > 4 ? 0 : countText.toInt();

    if (LowerExtension(path) == QLatin1String(".avs")) {
        result.LogLines << "File doesn't have any audio streams: " + name;
        return result;
    }
    if (d < 1) {
        result.LogLines << "Cannot add file: " + path + " [Duration is not valid: " + QString::number(d)
                + "]";
        return result;
    }
    if (streamCount == 0)
        return result;

    QStringList ids;
    // Stream indexes come from the demuxer reader when it can give them, and from a probe run
    // otherwise. An audio-only file is taken as stream 0.
    if (audioOnly) {
        ids << QStringLiteral("0");
    } else if (const auto direct = DemuxerAudioStreamIndexes(path)) {
        ids = *direct;
    } else {
        TFileInfo probe(path, m_context.Settings.TempEdit, m_context.FFProbePath);
        probe.Run();
        ids = probe.AudioStreamIndexes();
    }
    // If the index count and MediaInfo's stream count disagree, the file is dropped without a log
    // line, because each index is paired with the stream at the same position.
    if (ids.size() != streamCount)
        return result;

    TAdmittedRow row;
    TFileEntry& e = row.Entry;
    TAudioStreamValues v;
    // All streams go into one entry: descriptions joined by '|' and codecs by ','. The first
    // stream also sets the entry's track id and codec. The row below shows the values of the last
    // stream read.
    for (int i = 0; i < streamCount; ++i) {
        v = own ? own->Stream : streamValues(*mi, i);
        const QString id = audioOnly ? QStringLiteral("0") : TrackIdFor(ids[i], i);
        const QString description = TrackDescription(id, v, d, fileSize);
        if (i == 0) {
            e.AudioTrackLines = description;
            e.TrackCodecs = v.Codec;
            e.AudioTrackId = id;
            e.AudioCodec = v.Codec;
        } else {
            e.AudioTrackLines += QLatin1Char('|') + description;
            e.TrackCodecs += QLatin1Char(',') + v.Codec;
        }
    }

    // Own facts already know whether the stream is ALAC, so that answer is passed on and no
    // MediaInfo handle is opened for it.
    ReadEntryTags(path, audioOnly, e.Tags, mi.get(), own ? std::optional<bool>(own->Alac) : std::nullopt);

    e.SourcePath = path;
    e.StartMs = QStringLiteral("0");
    e.EndMs = QString::number(d);
    e.DurationMs = QString::number(d);

    TFileRow& r = row.Row;
    r.Caption = name;
    r.Start = FormatRowTime(0);
    r.End = FormatRowTime(d);
    r.Bitrate = v.Bitrate;
    r.SampleRate = v.SamplingRate;
    r.Channels = v.Channels;
    r.BitDepth
        = v.BitDepth == QLatin1String("unk") ? QStringLiteral("-") : v.BitDepth + QStringLiteral(" bit");
    r.Image = audioOnly ? TEntryImage::Audio : TEntryImage::Video;
    result.Rows << row;
    return result;
}

void TFileAdmitter::ReadEntryTags(
    const QString& path, bool audioOnly, TTagInfo& tags, const TMediaInfo* info) const
{
    ReadEntryTags(path, audioOnly, tags, info, std::nullopt);
}

void TFileAdmitter::ReadEntryTags(const QString& path, bool audioOnly, TTagInfo& tags, const TMediaInfo* info,
    std::optional<bool> alac) const
{
    if (!IsRegularFile(path))
        return;
    // The MediaInfo tag route is taken only when that setting is on and the file has video. All
    // other files use the context's tag reader, if one is set.
    const bool mediaInfoRoute = m_context.Settings.UseMediaInfoBtn && !audioOnly;

    std::unique_ptr<TMediaInfo> own;
    // The handle opens a MediaInfo of its own only on first use, and only when the caller gave
    // none, so a file read purely through the tag reader and own facts never opens MediaInfo.
    auto handle = [&]() -> const TMediaInfo& {
        if (info)
            return *info;
        if (!own) {
            own = std::make_unique<TMediaInfo>();
            own->Open(path);
        }
        return *own;
    };

    if (!mediaInfoRoute) {
        if (m_context.ReadTags)
            m_context.ReadTags(path, tags);
    } else {
        const TMediaInfo& mi = handle();
        for (const TMediaInfoTagField& f : MediaInfoTagFields())
            tags.*f.Field = mi.Get(MediaInfoStream::General, 0, QString::fromLatin1(f.Parameter));
    }

    // A source is lossless when it has a lossless extension, or an ALAC container extension
    // holding an ALAC stream as reported by own facts or MediaInfo.
    const bool lossless = IsLosslessExtension(path)
        || (IsAlacContainerExtension(path)
            && (alac ? *alac && IsRegularFile(path) : IsAlacStream(path, handle())));
    CompleteEntryTags(tags, lossless);

    if (mediaInfoRoute) {
        TImageTypeExtractor cover(path, m_context.CorvidPath);
        cover.Run();
        tags.CoverKind = cover.ImageType();
        // On the MediaInfo route the cover tool always runs, and the ReplayGain probe runs only
        // for lossless sources.
        if (lossless) {
            TRGInfoExtractor rg(path, m_context.FFProbePath);
            rg.Run();
            tags.ReplayGain = rg.RGInfo();
        }
    }
    tags.CoverKind = NormaliseCoverKind(tags.CoverKind);
}

TAdmission TFileAdmitter::AdmitCueSheet(const QString& sheetPath) const
{
    TAdmission result;
    // When the setting says to ignore cue sheets, the sheet yields nothing and no log line.
    if (m_context.Settings.IgnoreCueBtn)
        return result;

    TCueSplitter cue(sheetPath);
    const QString audioPath = cue.AudioFilePath();
    const bool audioExists = IsRegularFile(audioPath);

    TMediaInfo mi;
    if (audioExists)
        mi.Open(audioPath);
    qint64 d = audioExists ? ProbeDurationMs(mi) : 0;
    if (d < 1 && audioExists) {
        const qint64 probed = ProbedDurationMs(audioPath);
        if (probed > 0)
            d = probed;
    }
    // The cue parser takes a 32-bit duration, so longer files are capped at INT_MAX ms; a missing
    // audio file gives 0.
    cue.SetTotalDurationMs(qint32(std::min<qint64>(d, INT_MAX)));
    cue.Parse();

    // Errors in the sheet are reported before a missing audio file, since the sheet is parsed
    // either way.
    if (cue.ErrorCode() != CueError::None) {
        result.LogLines << "Error with cue " + sheetPath
                + ". Error code: " + QString::number(cue.ErrorCode());
        if (!cue.ErrorMessage().isEmpty())
            result.LogLines << cue.ErrorMessage();
        return result;
    }
    if (!audioExists) {
        result.LogLines << "Couldn't add " + audioPath
                + " beause file indicated in cue sheet doesn't exist: " + audioPath;
        return result;
    }
    if (!mi.IsValid()) {
        result.LogLines << "Couldn't add " + audioPath + " beause mediainfo can't be loaded.";
        return result;
    }
    const QString fileSize = mi.Get(MediaInfoStream::General, 0, "FileSize/String");
    const QString count = mi.Get(MediaInfoStream::Audio, 0, "StreamCount");
    if (!OutputParsers::IsDigits(count)) {
        result.LogLines << "Couldn't add " + audioPath + " beause it has no audio streams [2].";
        return result;
    }
    if (count.size() > 9 || count.toInt() < 1) {
        result.LogLines << "Couldn't add " + audioPath + " beause it has no audio streams [1].";
        return result;
    }

    const TAudioStreamValues v = streamValues(mi, 0);
    const bool lossless = IsLosslessSource(audioPath, mi);
    QString genre;
    QString date;
    // Genre and date come from the sheet's comments, matched without case; when one appears twice,
    // the later value wins.
    for (const TExtraComments& c : cue.Info().Comments) {
        const QString n = c.Name.toLower();
        if (n == QLatin1String("genre"))
            genre = c.Value;
        else if (n == QLatin1String("date"))
            date = c.Value;
    }
    const QString audioName = fileNameOf(audioPath);
    const QList<TCueTrackInfo>& tracks = cue.Tracks();
    // Each cue track becomes a row on the same audio file, with its own start, end and duration,
    // and with its track number taken from its position in the sheet.
    for (int k = 0; k < tracks.size(); ++k) {
        const TCueTrackInfo& t = tracks[k];
        TAdmittedRow row;
        TFileEntry& e = row.Entry;
        e.SourcePath = audioPath;
        e.AudioTrackId = QStringLiteral("0");
        e.AudioTrackLines = TrackDescription(QStringLiteral("1"), v, t.DurationMs, fileSize);
        e.TrackCodecs = v.Codec;
        e.AudioCodec = v.Codec;
        e.StartMs = QString::number(t.StartMs);
        e.EndMs = QString::number(t.EndMs);
        e.DurationMs = QString::number(t.DurationMs);

        TTagInfo& g = e.Tags;
        g.Title = t.Tag.Title;
        g.Artist = t.Tag.Performer;
        g.Album = t.Tag.Album;
        g.FileTitle = t.Tag.FileTitle;
        g.FileArtist = t.Tag.FilePerformer;
        g.FileAlbum = t.Tag.FileAlbum;
        g.Composer = t.Tag.Composer;
        g.AlbumArtist = cue.Info().Performer;
        g.TrackNo = TwoDigits(k + 1);
        g.TrackTotal = QString::number(tracks.size());
        g.EntryKind = QStringLiteral("cue");
        g.LosslessSource = lossless;
        g.Genre = genre;
        g.Date = date;
        // Cue tracks have no cover of their own, so the normalised form of an empty kind is
        // stored.
        g.CoverKind = NormaliseCoverKind(QString());

        TFileRow& r = row.Row;
        r.Caption = audioName + QStringLiteral(" - ") + t.Tag.Title;
        r.Start = FormatRowTime(t.StartMs);
        r.End = FormatRowTime(t.EndMs);
        r.Bitrate = v.Bitrate;
        r.SampleRate = v.SamplingRate;
        r.Channels = v.Channels;
        r.BitDepth = v.BitDepth + QStringLiteral(" bit");
        r.Image = TEntryImage::CueTrack;
        result.Rows << row;
    }
    return result;
}
