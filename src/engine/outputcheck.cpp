/*
 * Checks a finished output with outside tools. Its length comes from MediaInfo, with ffprobe as a
 * second opinion when MediaInfo gives none or a short one. Equal audio is judged by comparing
 * ffmpeg's MD5 of the decoded audio of the source and of the output. VerifyOutput takes the steps
 * in order: the file must exist, then its length is checked, then its samples, and a length
 * failure returns at once. Every tool runs to its end on the calling thread through run(), which
 * turns a failed start, a failed run or a nonzero exit into empty output.
 */
#include "engine/outputcheck.h"

#include "engine/mediainfo.h"
#include "engine/probelauncher.h"

#include <QFileInfo>
#include <cmath>

namespace {

// Runs a program to its end on this (worker) thread and returns what it printed on stdout.
QStringList run(const QString& program, const QStringList& args, int timeoutMs)
{
    TProbeLauncher p;
    p.setProgram(program);
    p.setArguments(args);
    p.setTimeoutMs(timeoutMs);
    // A program that cannot start gives an empty list, the same as one that printed nothing.
    if (!p.start())
        return {};
    p.waitForEnded();
    // A failed run or a nonzero exit drops whatever was printed, so callers only ever read empty
    // output as no answer.
    if (p.failed() || p.exitCode() != 0)
        return {};
    return p.standardOutputLines();
}

// Milliseconds as seconds with one decimal: 61234 gives "61.2".
QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }

} // namespace

bool IsShortOutput(qint64 actualMs, qint64 expectedMs)
{
    // A negative actual length means unknown, and an expected length of 0 or less means unchecked;
    // neither counts as short.
    if (actualMs < 0 || expectedMs <= 0)
        return false;
    const qint64 missing = expectedMs - actualMs;
    // Both limits must be passed: expected 300000 and actual 299000 miss 1000, above 500 but below
    // 3000 (1 %), so not short; actual 290000 misses 10000, so short.
    return missing > 500 && double(missing) > 0.01 * double(expectedMs);
}

namespace {

qint64 mediaInfoDurationMs(const QString& path)
{
    TMediaInfo mi;
    // -1 is the callers' mark for a length that could not be read, used for an unloaded library
    // and an unopened file alike.
    if (!mi.IsValid() || !mi.Open(path))
        return -1;
    bool ok = false;
    const double ms = mi.Get(MediaInfoStream::General, 0, QStringLiteral("Duration")).toDouble(&ok);
    mi.Close();
    // A zero or unparsable duration also gives -1; otherwise it is rounded to the nearest
    // millisecond.
    return ok && ms > 0 ? qint64(std::llround(ms)) : -1;
}

qint64 ffprobeDurationMs(const QString& path, const QString& ffprobePath)
{
    // With no ffprobe there is no second opinion.
    if (ffprobePath.isEmpty())
        return -1;
    const QStringList out = run(ffprobePath,
        { "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path }, 60000);
    bool ok = false;
    // With these options ffprobe prints the seconds alone on its first line: "12.3456" gives 12346
    // ms.
    const double s = out.value(0).trimmed().toDouble(&ok);
    return ok && s > 0 ? qint64(std::llround(s * 1000.0)) : -1;
}

} // namespace

QString DecodedAudioMd5(const QString& path, int audioStream, const QString& ffmpegPath)
{
    // Long files take a while to decode; a stuck decoder still ends.
    const QStringList out = run(ffmpegPath,
        { "-nostdin", "-v", "error", "-i", path, "-map", "0:a:" + QString::number(audioStream), "-c:a",
            "pcm_s32le", "-f", "md5", "-" },
        30 * 60 * 1000);
    // The md5 muxer prints a line "MD5=<hex>"; the first such line's hex is returned.
    for (const QString& line : out)
        if (line.startsWith(QLatin1String("MD5=")))
            return line.mid(4).trimmed();
    return {};
}

OutputVerdict VerifyOutput(const QString& output, const OutputCheck& check, const QString& ffprobePath,
    const QString& ffmpegPath, bool compareSamples)
{
    OutputVerdict v;
    // Only a regular file is checked; otherwise the default verdict comes back untouched.
    if (!QFileInfo(output).isFile())
        return v;
    if (check.ExpectedMs >= 0) {
        v.ActualMs = mediaInfoDurationMs(output);
        // MediaInfo misreads the length of some formats (WavPack files of a few blocks among
        // them): a length that it cannot read or that looks short is asked of ffprobe, whose
        // answer decides.
        if (v.ActualMs < 0 || IsShortOutput(v.ActualMs, check.ExpectedMs)) {
            // ffprobe's length replaces MediaInfo's only when ffprobe gave one; otherwise
            // MediaInfo's stays, short or not.
            if (const qint64 probed = ffprobeDurationMs(output, ffprobePath); probed >= 0)
                v.ActualMs = probed;
        }
        // Still unknown after both tools: this counts as a short output.
        if (v.ActualMs < 0) {
            v.Short = true;
            v.Problem = "Output has no length that can be read: " + output;
            return v;
        }
        if (IsShortOutput(v.ActualMs, check.ExpectedMs)) {
            v.Short = true;
            v.Problem = "Output is shorter than its source: " + output + " (" + seconds(v.ActualMs) + " s of "
                + seconds(check.ExpectedMs) + " s)";
            return v;
        }
    }
    // Reached only once the length passed or was not checked, and only when samples were asked
    // for, planned and ffmpeg is known.
    if (compareSamples && !check.SameSamplesAs.isEmpty() && !ffmpegPath.isEmpty()) {
        v.SamplesChecked = true;
        const QString source = DecodedAudioMd5(check.SameSamplesAs, check.SourceStream, ffmpegPath);
        // The output is compared by its first audio stream.
        const QString made = DecodedAudioMd5(output, 0, ffmpegPath);
        // Two empty hashes, with both decodes failing, count as different.
        v.SamplesEqual = !source.isEmpty() && source == made;
        if (!v.SamplesEqual)
            v.Problem = "Output's audio differs from its lossless source: " + output;
    }
    return v;
}
