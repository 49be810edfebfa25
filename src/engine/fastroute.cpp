/*
 * Decides how a conversion's source is decoded into the encoder's standard input, and runs the
 * tool's own in-process commands. FastDecoderFor uses the source's own lossless decoder (flac or
 * wvunpack) when the ordinary decode would pass the samples through unchanged, and otherwise
 * builds ffmpeg's decode command, marking it for the in-process decoder when that can take its
 * arguments. EncoderReadsStandardInput tells which encoders accept such a feed. RunInProcess runs
 * a loudness or album-gain step, or else the tagger or the renamer, and collects their console
 * lines.
 */
#include "engine/fastroute.h"

#include "core/commandline.h"
#include "engine/gainscan.h"
#include "engine/libavdecoder.h"
#include "tools/common/console.h"
#include "tools/quillon/renamefile.h"
#include "tools/tagger/writers.h"

#include <QDir>
#include <QFileInfo>

using enum TEncoderType;

namespace {

QString quoted(const QString& path) { return "\"" + QuoteArg(path) + "\""; }

/// Whether the ordinary decode hands the encoder the source's own samples unchanged.
bool decodeKeepsSamples(const TFileEntry& e, const SourceFacts& facts, const ConversionSettings& s)
{
    // Only 16- and 24-bit sources qualify; any PCM depth change, resampling, channel change,
    // video, cut or CUE track means ffmpeg's decode changes what the encoder gets.
    const QString depth = facts.BitDepth.trimmed();
    if (depth != QLatin1String("16") && depth != QLatin1String("24"))
        return false;
    if (PcmSwitch(s.Codec.BitDepthList, facts.BitDepth) != OwnDepthPcmSwitch(facts.BitDepth))
        return false;
    if (facts.HasVideo || s.Codec.SampleList != 0
        || !ChannelSwitch(s.SelectedEncoder, s.Codec, facts.TrackChannels).isEmpty())
        return false;
    if (!CutSwitches(e, true, s.Program.DontTrimBtn).isEmpty() || e.Tags.EntryKind == QLatin1String("cue"))
        return false;
    // The first stream is the one decoded.
    return TrackPosition(e) == 0;
}

/// ffmpeg as the encoder copies the tags of the WAV it reads (those ffmpeg's decode wrote into it)
/// into its output: only ffmpeg's decode gives it the same.
bool encoderCopiesWavTags(TEncoderType codec)
{
    return codec == etFFMpegAAC || codec == etFFmpegALAC || codec == etFFMpegAC3 || codec == etAIFF;
}

QString siblingProgram(const QString& programPath, const QString& name)
{
    // Looks for an executable of that name in the same directory as programPath; empty when it is
    // missing or not executable.
    const QString path = QFileInfo(programPath).dir().filePath(name);
    return QFileInfo(path).isExecutable() ? path : QString();
}

} // namespace

FeedDecoder FastDecoderFor(
    const TFileEntry& e, const SourceFacts& facts, const ConversionSettings& s, const BackendPaths& backends)
{
    const QString ext = QFileInfo(e.SourcePath).suffix().toLower();
    const QString format = facts.FirstAudioFormat.trimmed().toLower();
    // The native decoders are used only when the samples would be unchanged and the encoder does
    // not rely on tags that ffmpeg's decode writes into the WAV.
    if (decodeKeepsSamples(e, facts, s) && !encoderCopiesWavTags(s.SelectedEncoder)) {
        if (ext == QLatin1String("flac") && format == QLatin1String("flac") && backends.exists(Backend::flac))
            return { backends.path(Backend::flac), "\" \" -d -c -s " + quoted(e.SourcePath), true };
        // ffmpeg leaves a correction file aside, wvunpack would use it: only plain WavPack files.
        const QString wvunpack = backends.exists(Backend::wavpack)
            ? siblingProgram(backends.path(Backend::wavpack), QStringLiteral("wvunpack"))
            : QString();
        // The correction file has the source's complete base name with .wvc, e.g. /music/a.b.wv
        // gives /music/a.b.wvc.
        const QString correction = QFileInfo(e.SourcePath).path() + QLatin1Char('/')
            + QFileInfo(e.SourcePath).completeBaseName() + QStringLiteral(".wvc");
        if (ext == QLatin1String("wv") && format == QLatin1String("wavpack") && !wvunpack.isEmpty()
            && !QFileInfo::exists(correction))
            return { wvunpack, "\" \" -q -y " + quoted(e.SourcePath) + " -o -", true };
    }
    // The fallback decodes with the ordinary decode command line, written to "-", the standard
    // output.
    FeedDecoder ffmpeg { backends.path(Backend::ffmpeg),
        DecodeCommandLine(e, facts, s, QStringLiteral("-")) };
    // The in-process decoder replaces the ffmpeg process only when the encoder does not copy WAV
    // tags, InProcessDecodeFor accepts the command's arguments and the decoder is available.
    ffmpeg.InProcess = !encoderCopiesWavTags(s.SelectedEncoder)
        && InProcessDecodeFor(CommandLineArguments(ffmpeg.CommandLine)) && InProcessDecoderAvailable();
    return ffmpeg;
}

bool EncoderReadsStandardInput(TEncoderType codec, bool sizedWav)
{
    switch (codec) {
    case etLAME:
    case etOgg:
    case etOpus:
    case etFLAC:
    case etFFMpegAAC:
    case etFFmpegALAC:
    case etFFMpegAC3:
    case etAIFF:
        return true;
    case etWavPack:
        // WavPack takes standard input only for a sized WAV; any encoder not listed gets false.
        return sizedWav;
    default:
        return false;
    }
}

InProcessResult RunInProcess(const TBackendCommand& c, const std::atomic<bool>* cancel)
{
    InProcessResult r;
    {
        const QStringList args = CommandLineArguments(c.CommandLine);
        std::optional<GainStepResult> gain;
        // A loudness measurement or an album-gain write returns its own exit code and lines as
        // soon as it yields a result; the cancel flag lets it end early.
        if (c.EncoderType == etFFMpeg)
            gain = MeasureLoudness(c.ProgramPath, args, c.Caption, cancel);
        else if (c.EncoderType == etMarlet && args.size() == 2 && args[0] == QLatin1String(kAlbumGainSwitch))
            gain = WriteAlbumGain(args[1], cancel);
        if (gain) {
            r.ExitCode = gain->ExitCode;
            r.Lines = gain->Lines;
            return r;
        }
    }
    // The sink captures r by reference, so it is cleared before r is returned; until then every
    // line the tagger or renamer prints on this thread goes into r.Lines.
    ondrel::tools::SetThreadLineSink(
        [&r](std::string_view line) { r.Lines << QString::fromUtf8(line.data(), qsizetype(line.size())); });
    const QStringList args = CommandLineArguments(c.CommandLine);
    if (c.EncoderType == etMarlet && args.size() == 2) {
        r.ExitCode = tagger::RunTagInfoFile(args[0].toStdString(), args[1].toStdString());
    } else if (c.EncoderType == etQuillon && args.size() == 1) {
        r.ExitCode = quillon::RunRenameFile(args[0].toUtf8().constData());
    } else {
        // Any other command type or argument count exits with 1 and one explanatory line.
        r.ExitCode = 1;
        r.Lines << "No code of its own runs " + QFileInfo(c.ProgramPath).fileName()
                + " with these arguments.";
    }
    ondrel::tools::SetThreadLineSink({});
    return r;
}
