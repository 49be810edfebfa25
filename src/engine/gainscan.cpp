/*
 * Runs the built-in ReplayGain scanner in two steps joined by files in the temporary folder.
 * MeasureLoudness runs ffmpeg's ebur128 filter on one output, the step GainMeasureCommand plans,
 * and saves the parsed measurement as "<index>gain.txt". PlanAlbumGainPass groups the measured
 * entries, writes one list file per group and queues one in-process tagging step per group.
 * WriteAlbumGain reads a list and each member's measurement, gates an album's blocks together,
 * writes a tag-info file per track and applies it with the tag writer's own code, so every
 * measurement must be written before its group's pass runs.
 */
#include "engine/gainscan.h"

#include "core/commandline.h"
#include "tools/common/console.h"
#include "tools/tagger/writers.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace {

// Read-back caps of 16 MiB for a list and 64 MiB for a measurement; a larger file is treated as
// unreadable.
constexpr qint64 kMaxListFile = 16 << 20;
constexpr qint64 kMaxMeasurementFile = 64 << 20;

QString quoted(const QString& path) { return "\"" + QuoteArg(path) + "\""; }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile replaces path only on a successful commit, so a failed write never leaves a
    // half-written file there.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

std::optional<QByteArray> readSmallFile(const QString& path, qint64 limit)
{
    QFile f(path);
    // A missing or non-regular path, an open failure or a size over limit all give nullopt.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly) || f.size() > limit)
        return std::nullopt;
    return f.readAll();
}

// Fixed notation with one decimal: -23.456 gives "-23.5".
QString dbText(double v) { return QString::number(v, 'f', 1); }

/// The tag-info file of a gain write: the kind, the mode and the values (empty ones remove the
/// field from the file).
QByteArray gainTagInfo(const QString& type, const QString& trackGain, const QString& trackPeak,
    const QString& albumGain, const QString& albumPeak, const QString& r128Track, const QString& r128Album)
{
    // CRLF line ends; [taginfo] names the tag type and the replaygain mode, and [tag] holds the
    // fields.
    QByteArray t = "\xEF\xBB\xBF[taginfo]\r\ntype=" + type.toUtf8() + "\r\nmode=replaygain\r\n[tag]\r\n";
    const auto add
        = [&](const char* key, const QString& value) { t += key + ('=' + value.toUtf8()) + "\r\n"; };
    add("REPLAYGAIN_ALBUM_GAIN", albumGain);
    add("REPLAYGAIN_ALBUM_PEAK", albumPeak);
    add("REPLAYGAIN_TRACK_GAIN", trackGain);
    add("REPLAYGAIN_TRACK_PEAK", trackPeak);
    add("R128_TRACK_GAIN", r128Track);
    add("R128_ALBUM_GAIN", r128Album);
    return t;
}

} // namespace

// Entry 7 gives "<temp>/7gain.txt" here and "<temp>/7rgtag.txt" below, so distinct entries get
// distinct files.
QString GainMeasurementFile(const QString& tempFolder, int index)
{
    return tempFolder + QLatin1Char('/') + QString::number(index) + QStringLiteral("gain.txt");
}

QString GainTagInfoFile(const QString& tempFolder, int index)
{
    return tempFolder + QLatin1Char('/') + QString::number(index) + QStringLiteral("rgtag.txt");
}

QString AlbumListFile(const QString& tempFolder, int number)
{
    return tempFolder + QStringLiteral("/albumgain") + QString::number(number) + QStringLiteral(".txt");
}

// After a leading quoted blank comes the measurement file, which MeasureLoudness takes as its
// first argument and keeps from ffmpeg; -map 0:a:0 measures only the first audio stream.
QString GainMeasureCommandLine(const QString& measurementFile, const QString& audioPath)
{
    // framelog=info prints the momentary loudness of every 100 ms step: the gating blocks the
    // album pass needs. -nostats keeps the lines apart from ffmpeg's progress.
    return "\" \" " + quoted(measurementFile) + " -nostdin -hide_banner -nostats -i " + quoted(audioPath)
        + " -map 0:a:0 -af ebur128=peak=true:framelog=info -f null -";
}

std::optional<TBackendCommand> GainMeasureCommand(const EntryCommandFields& fields, TEncoderType codec,
    const QString& ffmpegPath, const QString& tempFolder, int entryIndex, const QString& out)
{
    // Targets whose tags hold no ReplayGain fields get no measuring step.
    if (GainTagType(codec).isEmpty())
        return std::nullopt;
    TBackendCommand c = EntryCommand(fields, ffmpegPath,
        GainMeasureCommandLine(GainMeasurementFile(tempFolder, entryIndex), out), TEncoderType::etFFMpeg,
        QStringLiteral("1"), QStringLiteral("ReplayGain"));
    c.InProcess = true;
    c.Quiet = true; // prints only when it is done
    return c;
}

void PlanAlbumGainPass(const QList<GainPassEntry>& measured, GainAlbums albums, TEncoderType codec,
    const QString& tempFolder, const QString& taggerPath, CommandQueue& passQueue, JobState& job,
    const std::function<void(const QString&)>& log)
{
    const QString tagType = GainTagType(codec);
    if (tagType.isEmpty()) {
        log(QStringLiteral("ReplayGain: the tags of this target hold no ReplayGain values, so the built-in "
                           "scanner measures nothing."));
        return;
    }
    // Groups hold indexes into measured: OneAlbum makes one group of all of them, and none for an
    // empty list; otherwise AlbumGroups splits by album and album artist.
    QList<QList<int>> groups;
    if (albums == GainAlbums::OneAlbum) {
        if (!measured.isEmpty()) {
            QList<int> all;
            for (int k = 0; k < measured.size(); ++k)
                all << k;
            groups << all;
        }
    } else {
        QList<std::pair<QString, QString>> keys;
        for (const GainPassEntry& m : measured)
            keys << std::pair { m.Album, m.AlbumArtist };
        groups = AlbumGroups(keys);
    }
    for (int g = 0; g < groups.size(); ++g) {
        AlbumGainList list;
        const GainPassEntry& first = measured[groups[g].constFirst()];
        // Outside OneAlbum a group whose first member has an empty album name is not an album, so
        // WriteAlbumGain gives its tracks no album values.
        list.IsAlbum = albums == GainAlbums::OneAlbum || !first.Album.isEmpty();
        for (const int k : groups[g]) {
            const int entryIndex = measured[k].EntryIndex;
            // An entry missing from FinalOutputs gets an empty path, which WriteAlbumGain reports
            // as not there.
            list.Members << AlbumGainMember { entryIndex, tagType, job.FinalOutputs.value(entryIndex) };
        }
        const QString listFile = AlbumListFile(tempFolder, g);
        // A list that cannot be written drops only its own group.
        if (!writeFile(listFile, AlbumListText(list))) {
            log("Cannot write " + listFile);
            continue;
        }
        const QString caption = list.IsAlbum
            ? "Album ReplayGain: " + first.Album
                + (first.AlbumArtist.isEmpty() ? QString() : " (" + first.AlbumArtist + ")")
            : "ReplayGain: " + QFileInfo(list.Members.constFirst().FinalPath).fileName();
        TBackendCommand c
            = EntryCommand(EntryCommandFields { first.SourcePath, QString::number(first.EntryIndex), caption,
                               QStringLiteral("1") },
                taggerPath, AlbumGainCommandLine(listFile), TEncoderType::etMarlet, QStringLiteral("1"),
                QStringLiteral("ReplayGain"));
        // Marked in-process, so RunInProcess runs the album pass on the list instead of starting
        // the tagger program.
        c.InProcess = true;
        passQueue.push_back(c);
    }
}

QString AlbumGainCommandLine(const QString& listFile)
{
    return "\" \" " + QString::fromLatin1(kAlbumGainSwitch) + " " + quoted(listFile);
}

GainStepResult MeasureLoudness(const QString& ffmpegPath, const QStringList& arguments,
    const QString& displayName, const std::atomic<bool>* cancel)
{
    GainStepResult r;
    // With fewer than two arguments there is no file or no ffmpeg argument, and the step fails
    // with exit code 1.
    const QString measurementFile = arguments.value(0);
    const QStringList args = arguments.mid(1);
    if (measurementFile.isEmpty() || args.isEmpty()) {
        r.Lines << QStringLiteral("ReplayGain: the measuring step has no arguments.");
        r.ExitCode = 1;
        return r;
    }
    // Removed first so that a failed run leaves no stale measurement for the album pass.
    QFile::remove(measurementFile);
    // Without "-i", indexOf gives -1, and -1 + 1 picks the first argument.
    const QString audio = args.value(args.indexOf(QStringLiteral("-i")) + 1);
    const QString name = displayName.isEmpty() ? QFileInfo(audio).fileName() : displayName;
    // failed() leaves ExitCode as it was: an unmeasurable file is logged and kept, unlike the
    // argument and cancel failures.
    const auto failed = [&](const QString& why) {
        r.Lines << "ReplayGain: " + name + " could not be measured (" + why
                + "); the file is kept without ReplayGain values.";
        return r;
    };

    QProcess p;
    // ffmpeg logs to its error channel, where the ebur128 lines appear, so both channels are read
    // as one stream.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProgram(ffmpegPath);
    p.setArguments(args);
    p.start(QIODevice::ReadOnly);
    if (!p.waitForStarted(30000))
        return failed(QFileInfo(ffmpegPath).fileName() + " could not be started: " + p.errorString());
    TEbur128Parser parser;
    QByteArray pending;
    QStringList tail; // ffmpeg's last words, for the message when it fails
    // take feeds every complete line to the parser and keeps an unfinished last line in pending
    // for the next read; with flush that remainder is fed as well.
    const auto take = [&](bool flush) {
        pending += p.readAll();
        qsizetype start = 0;
        for (qsizetype nl; (nl = pending.indexOf('\n', start)) >= 0; start = nl + 1) {
            const QString line = QString::fromUtf8(pending.constData() + start, nl - start).trimmed();
            parser.AddLine(line);
            // The tail keeps the last three non-empty lines other than the "TARGET:" ones, for the
            // exit-code message.
            if (!line.isEmpty() && !line.contains(QLatin1String("TARGET:"))) {
                tail << line;
                if (tail.size() > 3)
                    tail.removeFirst();
            }
        }
        pending.remove(0, start);
        if (flush && !pending.isEmpty()) {
            parser.AddLine(QString::fromUtf8(pending).trimmed());
            pending.clear();
        }
        // A line without an end that grows without bound is not ffmpeg's.
        if (pending.size() > (1 << 20))
            pending.clear();
    };
    // Waits of 100 ms let a set cancel be seen promptly, and the output is drained after each
    // wait.
    for (;;) {
        if (cancel && cancel->load()) {
            // A cancelled run is killed, given up to 5 s to end, and writes no measurement.
            p.kill();
            p.waitForFinished(5000);
            r.Lines << "ReplayGain: the measurement of " + name + " was stopped.";
            r.ExitCode = 1;
            return r;
        }
        const bool ended = p.waitForFinished(100);
        take(false);
        // waitForFinished gives false when the process is no longer running, so the state check
        // ends the loop then too.
        if (ended || p.state() == QProcess::NotRunning)
            break;
    }
    take(true);
    if (p.exitStatus() != QProcess::NormalExit)
        return failed("ffmpeg ended by a signal");
    if (p.exitCode() != 0)
        return failed("ffmpeg exit code " + QString::number(p.exitCode())
            + (tail.isEmpty() ? QString() : ": " + tail.constLast()));
    if (!parser.Complete())
        return failed(QStringLiteral("ffmpeg printed no loudness summary"));
    const LoudnessMeasurement& m = parser.Result();
    // The file is written only after a complete summary, so its presence marks a finished
    // measurement.
    if (!writeFile(measurementFile, MeasurementFileText(m)))
        return failed("cannot write " + measurementFile);
    if (!m.Audible())
        r.Lines << "ReplayGain: " + name
                + " is silent or too short to measure (no 400 ms block above -70 LUFS); it gets no "
                  "ReplayGain values.";
    else
        r.Lines << "ReplayGain: " + name + " measured " + dbText(m.IntegratedLufs) + " LUFS, true peak "
                + dbText(m.TruePeakDbfs) + " dBFS.";
    return r;
}

GainStepResult WriteAlbumGain(const QString& listFile, const std::atomic<bool>* cancel)
{
    GainStepResult r;
    // An unreadable list fails the whole step with exit code 1.
    const auto bytes = readSmallFile(listFile, kMaxListFile);
    if (!bytes) {
        r.Lines << "ReplayGain: cannot read " + listFile + ".";
        r.ExitCode = 1;
        return r;
    }
    const AlbumGainList list = ParseAlbumList(*bytes);
    // Measurements are looked up beside the list file by entry index.
    const QString folder = QFileInfo(listFile).path();

    struct Track {
        AlbumGainMember Member;
        std::optional<LoudnessMeasurement> Measured;
        std::optional<double> Loudness;
    };
    QList<Track> tracks;
    for (const AlbumGainMember& m : list.Members) {
        // A missing or oversized measurement leaves Measured empty, and Loudness empty too.
        Track t { m, std::nullopt, std::nullopt };
        if (const auto text = readSmallFile(GainMeasurementFile(folder, m.EntryIndex), kMaxMeasurementFile))
            t.Measured = ParseMeasurementFile(*text);
        if (t.Measured)
            t.Loudness = GatedLoudness(t.Measured->Blocks);
        tracks << t;
    }

    // The album: every gating block of its measured tracks gated together; its peak the largest.
    std::optional<double> albumLoudness;
    // Starts below any real peak, so the first measured track sets it.
    double albumPeak = -1000.0;
    // Only an album gets album values; other lists leave albumLoudness empty.
    if (list.IsAlbum) {
        QList<const QList<float>*> blocks;
        for (const Track& t : std::as_const(tracks))
            if (t.Measured) {
                blocks << &t.Measured->Blocks;
                albumPeak = std::max(albumPeak, t.Measured->TruePeakDbfs);
            }
        albumLoudness = GatedLoudness(blocks);
        if (!blocks.isEmpty() && albumLoudness)
            r.Lines << QString("ReplayGain: album of %1 file(s): %2 LUFS, gain %3, peak %4.")
                           .arg(blocks.size())
                           .arg(dbText(*albumLoudness), ReplayGainText(*albumLoudness), PeakText(albumPeak));
        else if (!blocks.isEmpty())
            r.Lines << QStringLiteral("ReplayGain: the album is silent; it gets no album values.");
    }

    for (const Track& t : std::as_const(tracks)) {
        // Checked before each track, so files already tagged keep their values.
        if (cancel && cancel->load()) {
            r.Lines << QStringLiteral("ReplayGain: stopped.");
            r.ExitCode = 1;
            return r;
        }
        const QString& path = t.Member.FinalPath;
        if (!t.Measured) {
            r.Lines << "ReplayGain: " + path + " has no measurement; nothing is written to it.";
            continue;
        }
        if (!QFileInfo(path).isFile()) {
            r.Lines << "ReplayGain: " + path + " is not there; nothing is written.";
            continue;
        }
        // Skipped only when neither the track nor its album has a loudness, as for a silent track
        // outside an album.
        if (!t.Loudness && !albumLoudness) {
            r.Lines << "ReplayGain: " + path
                    + " is silent or too short; no ReplayGain values are written to it.";
            continue;
        }
        // A silent track of an audible album keeps its album values, and gets no track values.
        if (!t.Loudness)
            r.Lines << "ReplayGain: " + path
                    + " is silent or too short; it gets the album's values but no track values.";
        // Each value is empty when its loudness is missing, which removes that field.
        const QString trackGain = t.Loudness ? ReplayGainText(*t.Loudness) : QString();
        const QString trackPeak = t.Loudness ? PeakText(t.Measured->TruePeakDbfs) : QString();
        const QString r128Track = t.Loudness ? R128GainText(*t.Loudness) : QString();
        const QString albumGain = albumLoudness ? ReplayGainText(*albumLoudness) : QString();
        const QString albumPeakText = albumLoudness ? PeakText(albumPeak) : QString();
        const QString r128Album = albumLoudness ? R128GainText(*albumLoudness) : QString();
        const QString info = GainTagInfoFile(folder, t.Member.EntryIndex);
        // A failed tag-info write sets exit code 1, but the other tracks are still tagged.
        if (!writeFile(info,
                gainTagInfo(t.Member.TagType, trackGain, trackPeak, albumGain, albumPeakText, r128Track,
                    r128Album))) {
            r.Lines << "ReplayGain: cannot write " + info + ".";
            r.ExitCode = 1;
            continue;
        }
        // The tag writer's own code, as the fast route runs it; its lines go to this step's.
        ondrel::tools::SetThreadLineSink([&r](std::string_view line) {
            r.Lines << QString::fromUtf8(line.data(), qsizetype(line.size()));
        });
        const int rc = tagger::RunTagInfoFile(
            QFile::encodeName(info).toStdString(), QFile::encodeName(path).toStdString());
        // Cleared after each track so later output on this thread is no longer caught into
        // r.Lines.
        ondrel::tools::SetThreadLineSink({});
        if (rc != 0) {
            r.Lines << "ReplayGain: the values could not be written to " + path + " (tagger exit code "
                    + QString::number(rc) + ").";
            // ExitCode keeps the latest failure's code; later successes do not reset it.
            r.ExitCode = rc;
        } else {
            r.Lines << "ReplayGain: " + path + ": track " + (trackGain.isEmpty() ? "-" : trackGain)
                    + (albumGain.isEmpty() ? QString() : ", album " + albumGain) + ".";
        }
    }
    return r;
}
