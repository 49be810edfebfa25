/*
 * Builds the argument strings for each stage of a conversion and decides which stages run:
 * decoding a source to WAV, the effects stage, the lossyWAV stage, tagging, FLAC retagging, replay
 * gain, rename and stream copy. Each builder takes its data from the entry, the facts about its
 * source and the settings structures, and keeps no state between calls. The predicates
 * (EffectsStageRuns, LossyWavStageRuns, TagStageRuns) are the same ones ExtraProgramsFor uses, so
 * the list of extra programs matches the stages that produce commands. ExpectedOutputMs repeats
 * the cut and speed decisions of these builders to predict the output length.
 */
#include "core/pipelinecommands.h"

#include "core/commandline.h"
#include "core/encodercommands.h"
#include "core/settingsstore.h"
#include "core/tagplan.h"

#include <QFileInfo>
#include <array>
#include <cmath>

using enum TEncoderType;

namespace {

// A non-negative value in its shortest decimal form with a point ("1", "1.5", "0.125").
QString shortestDecimalText(double value)
{
    // Six fixed decimals, then trailing zeros and a bare point are dropped: 1.5 gives "1.500000"
    // and then "1.5", and 1.0 gives "1". Values below 0.0000005 round to zero, and a tiny negative
    // one leaves "-0", which the next step turns into "0".
    QString s = QString::number(value, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

// Gives the fallback when the trimmed text, after WithDecimalPoint, is not a number or is infinite
// or NaN.
double readDecimal(const QString& text, double fallback)
{
    bool ok = false;
    const double v = WithDecimalPoint(text.trimmed()).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

// Collects the effect switches in a fixed order and returns an empty text when no effect button is
// set, which EffectsStageRuns relies on. Volume is a percentage: "50" gives " -v 0.5", and "100"
// or unreadable text gives "1", which gets ".0" appended so the value always has a point.
QString collectedEffects(const EffectsSettings& e)
{
    QString t;
    if (e.NormBtn)
        t += QStringLiteral(" --norm ");
    if (e.VolumeBtn) {
        QString volume = shortestDecimalText(readDecimal(e.VolumeEdit, 100) / 100);
        if (!volume.contains(QLatin1Char('.')))
            volume += QStringLiteral(".0");
        t += " -v " + volume;
    }
    if (e.ThreadBtn)
        t += QStringLiteral(" --multi-threaded ");
    if (e.GuardBtn)
        t += QStringLiteral(" -G ");
    return t;
}

} // namespace

// Negative times clamp to 0. The milliseconds are zero-padded to three digits and their trailing
// zeros dropped, so 83450 gives FormatHMS(83) + ".45" and 5 gives ".005"; whole seconds get no
// fraction.
QString TimeText(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    QString t = FormatHMS(ms / 1000);
    const qint64 fraction = ms % 1000;
    if (fraction != 0) {
        QString digits = QString::number(fraction).rightJustified(3, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        t += QLatin1Char('.') + digits;
    }
    return t;
}

// Cue entries are always cut and ignore both the don't-trim option and isTrimmed. StartMs and
// EndMs are texts, and toLongLong reads text that is not a number as 0. Start 1500 and end 61500
// give " -ss " + FormatHMS(1) + ".5 -t " + FormatHMS(60); an end before the start gives a length
// of 0 through TimeText.
QString CutSwitches(const TFileEntry& entry, bool honourDontTrim, bool dontTrim)
{
    const bool cue = entry.Tags.EntryKind == QLatin1String("cue");
    if (!cue) {
        if (honourDontTrim && dontTrim)
            return {};
        if (!entry.isTrimmed())
            return {};
    }
    const qint64 start = entry.StartMs.toLongLong();
    const qint64 end = entry.EndMs.toLongLong();
    return " -ss " + TimeText(start) + " -t " + TimeText(end - start);
}

// Depths other than 16, 24 and 32 give a single blank, so the text that follows stays separated.
QString OwnDepthPcmSwitch(const QString& bitDepth)
{
    const QString d = bitDepth.trimmed();
    if (d == QLatin1String("16"))
        return QStringLiteral("-acodec pcm_s16le");
    if (d == QLatin1String("24"))
        return QStringLiteral("-acodec pcm_s24le");
    if (d == QLatin1String("32"))
        return QStringLiteral("-acodec pcm_s32le");
    return QStringLiteral(" ");
}

// List items 1 to 3 force a depth, and 0 or any other value falls back to the source's own depth.
QString PcmSwitch(int bitDepthList, const QString& bitDepth)
{
    switch (bitDepthList) {
    case 1:
        return QStringLiteral("-acodec pcm_s16le");
    case 2:
        return QStringLiteral("-acodec pcm_s24le");
    case 3:
        return QStringLiteral("-acodec pcm_s32le");
    default:
        return OwnDepthPcmSwitch(bitDepth);
    }
}

// Compares the first comma field of each "|"-separated line with the track id. When no line
// matches it returns 0, the same as a match on the first line.
int TrackPosition(const TFileEntry& entry)
{
    const QStringList lines = entry.AudioTrackLines.split(QLatin1Char('|'));
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].section(QLatin1Char(','), 0, 0).trimmed() == entry.AudioTrackId.trimmed())
            return i;
    return 0;
}

bool NeedsDownmixCheck(TEncoderType codec, const CodecSettings& c)
{
    return codec == etLAME || (codec == etFDKAAC && c.FDKProfileList == 2)
        || (codec == etFHGAAC && c.FHGProfileList == 3) || (codec == etNeroAAC && c.NeroProfileList == 3);
}

// For the codec and profile pairs of NeedsDownmixCheck, ChannelList is ignored and the switch
// downmixes to stereo only above two channels. An unknown count (0 or less) counts as 2, so it
// gives no switch.
QString ChannelSwitch(TEncoderType codec, const CodecSettings& c, int trackChannels)
{
    if (NeedsDownmixCheck(codec, c))
        return (trackChannels > 0 ? trackChannels : 2) > 2 ? QStringLiteral(" -ac 2") : QString();
    switch (c.ChannelList) {
    case 1:
        return QStringLiteral(" -ac 1");
    case 2:
        return QStringLiteral(" -ac 2");
    case 3:
        return QStringLiteral(" -ac 6");
    default:
        return {};
    }
}

// The switches go in a fixed order, with the output path last. A map switch for the chosen track
// is added only when the source has video. The override replaces the depth switch, and the
// resample switch appears only when SampleList is above 0. Cutting honours the don't-trim option.
QString DecodeCommandLine(const TFileEntry& entry, const SourceFacts& facts, const ConversionSettings& s,
    const QString& output, const DecodeOptions& options)
{
    const CodecSettings& c = s.Codec;
    QString t = " -y -i \"" + QuoteArg(entry.SourcePath) + "\" -threads 1 -vn ";
    t += options.PcmSwitchOverride ? *options.PcmSwitchOverride : PcmSwitch(c.BitDepthList, facts.BitDepth);
    t += QStringLiteral(" -f wav ");
    t += facts.HasVideo ? "-map 0:" + entry.AudioTrackId + " " : QStringLiteral(" ");
    if (options.WavTargetOptions)
        t += " " + CustomOptionsFor(etWAV, s.Custom);
    t += ChannelSwitch(s.SelectedEncoder, c, facts.TrackChannels) + options.ExtraChannelSwitch;
    if (c.SampleList > 0)
        t += " -af aresample=resampler=soxr -ar "
            + listItemText(QStringLiteral("CodecSettingsForm.SampleList"), c.SampleList);
    t += options.ExtraRateSwitch;
    t += CutSwitches(entry, true, s.Program.DontTrimBtn);
    t += " \"" + QuoteArg(output) + "\"";
    return t;
}

// Turns a speed percentage into a factor: "150" gives "1.5", and an empty or unreadable text gives
// "1".
QString SpeedFactor(const QString& speedEdit)
{
    return shortestDecimalText(readDecimal(speedEdit, 100) / 100);
}

// The speed counts only when its shortest form differs from "1", so "100.00001" does not make the
// stage run.
bool EffectsStageRuns(const EffectsSettings& e)
{
    return e.EnableBtn && (!collectedEffects(e).isEmpty() || SpeedFactor(e.SpeedEdit) != QLatin1String("1"));
}

// The effect switches come before the input. The speed effect is always appended, even at "1" when
// only other effects make the stage run.
std::optional<QString> EffectsCommandLine(const EffectsSettings& e, const QString& in, const QString& out)
{
    if (!EffectsStageRuns(e))
        return std::nullopt;
    return collectedEffects(e) + " \"" + QuoteArg(in) + "\"" + " -V6 --show-progress \"" + QuoteArg(out)
        + "\" speed " + SpeedFactor(e.SpeedEdit);
}

// Quality list item 0 switches the stage off.
bool LossyWavStageRuns(TEncoderType codec, const CodecSettings& c)
{
    return c.LossyWAVQualityList > 0 && LossyWavApplies(codec, c);
}

bool LossyWavApplies(TEncoderType codec, const CodecSettings& c)
{
    switch (codec) {
    case etFFmpegALAC:
    case etFLAC:
    case etFLACCL:
    case etAPE:
    case etTAK:
    case etTTA:
        return true;
    case etWavPack:
        return c.WavPackMethodList == 0;
    default:
        return false;
    }
}

// Quality items 1 to 7 map to a "-q" letter, and 0 or an out-of-range item gives no switch.
// Trailing slashes are stripped from the folder, except for a lone "/": "/tmp/" gives "/tmp". Like
// TaggerCommandLine and RenameCommandLine, the text starts with a quoted single blank as its first
// argument.
QString LossyWavCommandLine(int qualityList, const QString& in, const QString& tempFolder)
{
    static constexpr std::array<const char*, 8> kQualities
        = { "", " -q I", " -q E", " -q H", " -q S", " -q C", " -q P", " -q X" };
    const QString quality = qualityList >= 0 && qualityList < int(kQualities.size())
        ? QString::fromLatin1(kQualities[std::size_t(qualityList)])
        : QString();
    QString folder = tempFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return "\" \" \"" + QuoteArg(in) + "\" " + quality + " -o \"" + QuoteArg(folder) + "\"";
}

// "/a/song.wav" gives "/a/song.lossy.wav". A name whose only dot is its first character keeps that
// name whole, and a bare file name gets QFileInfo's "." as its folder.
QString LossyWavOutput(const QString& in)
{
    const QFileInfo fi(in);
    const QString name = fi.fileName();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString base = dot > 0 ? name.left(dot) : name;
    return fi.path() + QLatin1Char('/') + base + QStringLiteral(".lossy.wav");
}

bool TagStageRuns(TEncoderType codec, const CodecSettings& c, bool taggerCondition)
{
    return taggerCondition && TagRouteFor(codec, c) == TagRoute::TagInfoFile;
}

QString TaggerCommandLine(const QString& tagInfoPath, const QString& out)
{
    return "\" \" \"" + QuoteArg(tagInfoPath) + "\" \"" + QuoteArg(out) + "\"";
}

// The output is both the input and the "-o" target, with "-f", so the file is rewritten in place.
QString FlacRetagCommandLine(const QString& tags, const QString& out)
{
    return tags + "  \"" + QuoteArg(out) + "\" -f -o \"" + QuoteArg(out) + "\"";
}

// Extensions are compared in lower case. MP4-family files count as lossless only when their first
// audio format is "alac", compared trimmed and in any case.
bool IsLosslessSource(const QString& path, const QString& firstAudioFormat)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    static const QStringList lossless = { "flac", "ape", "tak", "tta", "wv", "shn" };
    static const QStringList mp4 = { "m4a", "m4b", "aac", "mp4" };
    if (lossless.contains(ext))
        return true;
    return mp4.contains(ext)
        && firstAudioFormat.trimmed().compare(QLatin1String("alac"), Qt::CaseInsensitive) == 0;
}

// RGAutoLowerBtn chooses between the two mode switches. The AAC programs take the gain after "/d"
// and mp3gain takes it after "-d". FLAC skips the scan for a lossless source only when RGLToLBtn
// is set, while FLACCL always scans. WavPack skips it when the entry's source is lossless or
// RGLToLBtn is set. All other codecs give no command.
std::optional<ReplayGainCommand> ReplayGainCommandFor(TEncoderType codec, const ProgramSettings& p,
    const QString& out, bool sourceIsLossless, bool entryLosslessSource)
{
    if (!p.ReplayGainBtn)
        return std::nullopt;
    const QString mode = p.RGAutoLowerBtn ? QStringLiteral(" -k ") : QStringLiteral(" /c ");
    const QString gain = shortestDecimal(p.ReplayGainBar - 890, 10);
    const QString file = "\"" + QuoteArg(out) + "\"";
    switch (codec) {
    case etFDKAAC:
    case etFFMpegAAC:
    case etFHGAAC:
    case etNeroAAC:
    case etQAAC:
        return ReplayGainCommand { Backend::aacgain, etAACGain,
            " -r -t -p" + mode + " /d " + gain + " " + file };
    case etLAME:
        return ReplayGainCommand { Backend::mp3gain, etMP3Gain,
            " -r -t -p" + mode + " -d " + gain + " " + file };
    case etMPC:
        return ReplayGainCommand { Backend::mpcgain, etMPCGain, " " + file };
    case etOgg:
        return ReplayGainCommand { Backend::vorbisgain, etVorbisGain, " -s  -a " + file };
    case etFLAC:
        if (sourceIsLossless && p.RGLToLBtn)
            return std::nullopt;
        return ReplayGainCommand { Backend::metaflac, etMetaFlac, " --add-replay-gain " + file };
    case etFLACCL:
        return ReplayGainCommand { Backend::metaflac, etMetaFlac, " --add-replay-gain " + file };
    case etWavPack:
        if (entryLosslessSource || p.RGLToLBtn)
            return std::nullopt;
        // wvgain has no "-l" switch on this platform; album mode only.
        return ReplayGainCommand { Backend::wvgain, etWVGain, "  -a " + file };
    default:
        return std::nullopt;
    }
}

// Three newline-ended lines in UTF-8. The overwrite list index is written one higher, so item 0
// becomes "1".
QByteArray RenameFileText(int overWriteList, const QString& out, const QString& finalPath)
{
    return (QString::number(overWriteList + 1) + QLatin1Char('\n') + out + QLatin1Char('\n') + finalPath
        + QLatin1Char('\n'))
        .toUtf8();
}

QString RenameCommandLine(const QString& renameFile) { return "\" \" \"" + QuoteArg(renameFile) + "\""; }

// Copies the chosen track's stream without re-encoding. ".flac" forces the flac format, ".wav"
// adds the source-depth switch, and any other extension adds just a blank. Cutting ignores the
// don't-trim option.
QString CopyCommandLine(
    const TFileEntry& entry, const QString& extension, const SourceFacts& facts, const QString& out)
{
    QString t = " -y -i \"" + QuoteArg(entry.SourcePath) + "\" -vn -acodec copy -map 0:" + entry.AudioTrackId;
    if (extension == QLatin1String(".flac"))
        t += QStringLiteral(" -f flac ");
    else if (extension == QLatin1String(".wav"))
        t += " " + OwnDepthPcmSwitch(facts.BitDepth);
    else
        t += QStringLiteral(" ");
    t += CutSwitches(entry, false, false);
    t += " \"" + QuoteArg(out) + "\"";
    return t;
}

// Each single quote closes the quoted path, adds an escaped quote and reopens it: "it's.wav" gives
// "file 'it'\''s.wav'".
QString MergeListLine(const QString& wavPath)
{
    QString escaped = wavPath;
    escaped.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return "file '" + escaped + "'";
}

// Copy needs no extra programs. Merge stops after the effects and lossyWAV checks, so neither the
// FLACCL companion nor a gain program is listed for it.
QList<Backend> ExtraProgramsFor(const ConversionSettings& s)
{
    QList<Backend> programs;
    if (s.Method() == AudioMethod::Copy)
        return programs;
    const TEncoderType codec = s.SelectedEncoder;
    if (EffectsStageRuns(s.Effects))
        programs << Backend::sox;
    if (LossyWavStageRuns(codec, s.Codec))
        programs << Backend::lossywav;
    if (s.Method() == AudioMethod::Merge)
        return programs;
    if (codec == etFLACCL && !s.Codec.FLACCLUseMarletBtn)
        programs << Backend::flac;
    // Whether the scanner runs for a lossless source is decided per entry; a lossy one may need it.
    // The built-in scanner of encode mode takes the place of the codec's own gain program.
    const bool builtIn = s.Method() == AudioMethod::Encode && s.Program.RGScanBtn;
    // The probe passes a placeholder output and false for both lossless flags, so the per-entry
    // FLAC and WavPack skips never remove the program here.
    if (const auto rg = ReplayGainCommandFor(codec, s.Program, QStringLiteral("/"), false, false);
        rg && !builtIn)
        programs << rg->Program;
    return programs;
}

// The same set as LossyWavApplies, plus AIFF and WAV.
bool IsLosslessTarget(TEncoderType codec, const CodecSettings& c)
{
    switch (codec) {
    case etFFmpegALAC:
    case etFLAC:
    case etFLACCL:
    case etAPE:
    case etTAK:
    case etTTA:
    case etAIFF:
    case etWAV:
        return true;
    case etWavPack:
        return c.WavPackMethodList == 0;
    default:
        return false;
    }
}

qint64 ExpectedOutputMs(const TFileEntry& entry, const ConversionSettings& s)
{
    const bool cue = entry.Tags.EntryKind == QLatin1String("cue");
    const bool copy = s.Method() == AudioMethod::Copy;
    // Matches CutSwitches: copy mode passes no don't-trim honouring, so a trimmed entry is cut
    // there even when DontTrimBtn is set.
    const bool cut = cue || (entry.isTrimmed() && (copy || !s.Program.DontTrimBtn));
    qint64 ms = cut ? entry.EndMs.toLongLong() - entry.StartMs.toLongLong() : entry.DurationMs.toLongLong();
    if (!copy && EffectsStageRuns(s.Effects)) {
        bool ok = false;
        const double speed = WithDecimalPoint(s.Effects.SpeedEdit).toDouble(&ok);
        // A speed of 150 shortens 60000 ms to 40000. A speed of 100, 0 or less, or unreadable text
        // leaves the length unchanged. The text is read without trimming or a fallback, unlike
        // SpeedFactor.
        if (ok && speed > 0 && speed != 100)
            ms = qint64(double(ms) * 100.0 / speed);
    }
    return ms;
}
