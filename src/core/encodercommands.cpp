/*
 * Turns the conversion settings into command-line text for each target encoder. EncoderSwitches
 * picks one helper per encoder, which maps the codec form's list indices and edit texts to
 * switches, and EncoderOptions adds the custom options. EncoderCommandLine places tags, options
 * and the quoted input and output in the order each program wants. BuildEncoderCommand and
 * EntryCommand then package the line into a TBackendCommand with its program path, status and
 * parser argument. Edit texts are inserted as written.
 */
#include "core/encodercommands.h"

#include "core/codeclist.h"
#include "core/commandline.h"
#include "core/settingsstore.h"

#include <array>

using enum TEncoderType;

namespace {

// One item of a fixed list of switches; nothing for an index outside the list.
template <std::size_t N> QString pick(const std::array<const char*, N>& items, int index)
{
    // An index outside 0..N-1 yields an empty string, so an out-of-range list index drops that
    // switch instead of failing.
    return index >= 0 && index < int(N) ? QString::fromLatin1(items[std::size_t(index)]) : QString();
}

// The text between the quotes of a quoted part.

bool overwrite(const ConversionSettings& s)
{
    // FLAC, TAK, WavPack and MPC add their own overwrite switch when this holds.
    return existingOutput(s.Program.OverWriteList) == ExistingOutput::Overwrite;
}
bool lossyWavExtra(const ConversionSettings& s)
{
    // The lossyWAV block-size switches are added only when a lossyWAV quality past the first item
    // is chosen and its encoder option is on.
    return s.Codec.LossyWAVQualityList > 0 && s.Codec.LossyWAVEncoderOptBtn;
}

QString fdkSwitches(const CodecSettings& c)
{
    // Method 0 is CBR with the bitrate edit, and any other method uses the VBR bar. Method 0 with
    // "256" gives " -m 0 -b 256", and profile index 2 then appends " -p 29".
    QString s = c.FDKMethodList == 0 ? " -m 0 -b " + c.FDKBitrateEdit : " -m " + QString::number(c.FDKVBRBar);
    s += pick(std::array { " -p 2", " -p 5", " -p 29", " -p 23", " -p 39", " -p 129", " -p 132", " -p 156" },
        c.FDKProfileList);
    s += " -G " + QString::number(c.FDKGaplessList) + " --moov-before-mdat --ignorelength ";
    return s;
}

QString fhgSwitches(const CodecSettings& c)
{
    // CBR adds a profile switch; VBR takes only the quality edit.
    if (c.FHGMethodList == 0)
        return " --cbr " + c.FHGBitrateEdit
            + pick(std::array { " --profile auto", " --profile lc", " --profile he", " --profile hev2" },
                c.FHGProfileList);
    return " --vbr " + c.FHGQualityEdit;
}

QString neroSwitches(const CodecSettings& c)
{
    QString s;
    switch (c.NeroMethodList) {
    case 0:
        s = " -q " + shortestDecimal(c.NeroQualityBar, 100);
        break;
    case 1:
        // Appending "000" turns an edit of "128" into "128000". Profile index 0 adds nothing.
        s = " -br " + c.NeroBitrateEdit + "000";
        break;
    case 2:
        s = " -cbr " + c.NeroBitrateEdit + "000";
        break;
    default:
        break;
    }
    if (c.NeroProfileList >= 1)
        s += pick(std::array { "", " -lc", " -he", " -hev2" }, c.NeroProfileList);
    return s;
}

QString qaacSwitches(const CodecSettings& c)
{
    QString s;
    // An unknown method gives no rate switch, only the HE and no-delay flags.
    switch (c.QaacEncodeMethodList) {
    case 0:
        s = " --abr " + c.QaacBitrateEdit;
        break;
    case 1:
        s = " --tvbr " + c.QaacvQualityEdit;
        break;
    case 2:
        s = " --cvbr " + c.QaacBitrateEdit;
        break;
    case 3:
        s = " --cbr " + c.QaacBitrateEdit;
        break;
    default:
        break;
    }
    if (c.QaacHEBtn)
        s += " --he";
    if (c.QaacNoDelayBtn)
        s += " --no-delay";
    return s;
}

QString ac3Switches(const CodecSettings& c)
{
    QString s;
    if (c.AftenEncodeList == 0)
        s = " -q:a " + c.AftenQualityEdit;
    else if (c.AftenEncodeList == 1)
        s = " -b:a " + c.AftenBitrateEdit + "000";
    if (c.AftenDialogBtn)
        s += " -dialnorm " + c.AftenDialogEdit;
    return s;
}

QString lameSwitches(const CodecSettings& c, const QString& tags)
{
    QString s;
    switch (c.LameEncodeList) {
    case 0:
        s = " --cbr -b " + c.LameBitrateEdit;
        break;
    case 1:
        s = " --abr " + c.LameBitrateEdit;
        break;
    case 2:
        // WithDecimalPoint turns a comma into a point, so a VBR value of "2,5" is written as "-V
        // 2.5".
        s = " -V " + WithDecimalPoint(c.LameVBREdit);
        break;
    default:
        break;
    }
    // Tags sit between the rate switch and the quality switch, which is why EncoderCommandLine
    // passes them here for LAME only.
    s += tags;
    s += " --nohist  -q " + c.LameQualityEdit;
    if (c.LameTagList == 1)
        s += " --id3v1-only ";
    else if (c.LameTagList == 2)
        s += " --id3v2-only ";
    // Index 0 adds no channel switch; indices 1 to 7 pick the -m modes.
    if (c.LameChannelList >= 1)
        s += pick(std::array { "", " -m s ", " -m j ", " -m f ", " -m d ", " -m m ", " -m l ", " -m r " },
            c.LameChannelList);
    return s;
}

QString mpcSwitches(const ConversionSettings& s)
{
    // A comma in the quality likewise becomes a point. --overwrite follows the existing-output
    // setting.
    QString t = " --quality " + WithDecimalPoint(s.Codec.MPCQualityEdit()) + " --unicode ";
    if (overwrite(s))
        t += " --overwrite ";
    return t;
}

QString oggSwitches(const CodecSettings& c)
{
    if (c.OggencodeList == 0)
        return " -q " + c.OggQualityEdit;
    // Bitrate mode uses either --managed or explicit minimum and maximum rates. Any method past 1
    // gives no switches.
    if (c.OggencodeList == 1)
        return " -b " + c.OggBitrateEdit
            + (c.OggManagedBitrateBtn ? QStringLiteral(" --managed ")
                                      : " -m " + c.OggMinBitrateEdit + " -M " + c.OggMaxBitrateEdit);
    return {};
}

QString opusSwitches(const CodecSettings& c)
{
    // An out-of-range method leaves out the mode switch, while --comp and --bitrate are always
    // written.
    return pick(std::array { " --vbr ", " --cvbr ", " --hard-cbr " }, c.OpusEncodeMethodList) + " --comp "
        + c.OpusCompEdit + " --bitrate " + c.OpusBitrateEdit;
}

QString wmaSwitches(const CodecSettings& c)
{
    QString s;
    if (c.WMAMethodList == 0)
        s = " --quality "
            + listItemText(QStringLiteral("CodecSettingsForm.WMAQualityList"), c.WMAQualityList);
    else if (c.WMAMethodList == 1)
        s = " --bitrate " + c.WMABitrateEdit;
    s += pick(
        std::array { " --codec std ", " --codec pro ", " --codec lsl ", " --codec voice " }, c.WMACodecList);
    return s;
}

QString flacSwitches(const ConversionSettings& s)
{
    const CodecSettings& c = s.Codec;
    // FLACCompList is used directly as the level digit, so index 5 gives " -5".
    QString t = " -" + QString::number(c.FLACCompList);
    if (c.FLACEMSBtn)
        t += " -e ";
    if (overwrite(s))
        t += " -f";
    if (lossyWavExtra(s))
        t += " -b 512 --keep-foreign-metadata ";
    if (c.FLACVerifyBtn)
        t += " --verify ";
    return t;
}

QString macSwitches(const CodecSettings& c)
{
    return pick(std::array { " -c1000", " -c2000", " -c3000", " -c4000", " -c5000" }, c.MACLevelList);
}

QString takSwitches(const ConversionSettings& s)
{
    const CodecSettings& c = s.Codec;
    // The quoted blank stands in the program-name position.
    QString t = "\" \" -e -p" + QString::number(c.TAKPresetList);
    // The level suffix joins the preset: preset 3 with level 1 gives "-p3e ", and level 0 gives
    // "-p3" alone.
    if (c.TAKLevelList == 1)
        t += "e ";
    else if (c.TAKLevelList == 2)
        t += "m ";
    if (overwrite(s))
        t += " -overwrite";
    if (lossyWavExtra(s))
        t += " -fsl512 ";
    if (c.TAKMd5Btn)
        t += " -md5 ";
    if (c.TAKVerifyBtn)
        t += " -v ";
    return t;
}

QString wavPackSwitches(const ConversionSettings& s)
{
    const CodecSettings& c = s.Codec;
    QString t;
    // Method 0 writes only a blank. Method 1 adds the bitrate, plus -c when the correction box is
    // on. Any other method adds neither.
    if (c.WavPackMethodList == 0)
        t = " ";
    else if (c.WavPackMethodList == 1)
        t = " -b" + c.WavPackBitrateEdit + (c.WavPackCorrectionBtn ? QStringLiteral(" -c ") : QString());
    t += " -h ";
    if (c.WavPackExtraBtn)
        t += " -x ";
    if (overwrite(s))
        t += " -y ";
    if (lossyWavExtra(s))
        t += " --blocksize=512 --merge-blocks ";
    return t;
}

} // namespace

QString CustomOptionsFor(TEncoderType codec, const CustomOptions& custom)
{
    // The result is empty when codecItemForEncoder finds no item for the encoder.
    const auto item = codecItemForEncoder(codec);
    return item ? custom.at(*item) : QString();
}

QString WithDecimalPoint(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

QString EncoderSwitches(TEncoderType codec, const ConversionSettings& s, const QString& tags)
{
    const CodecSettings& c = s.Codec;
    // etFFmpegALAC, etFLACCL, etTTA, etAIFF, etDCA and other unlisted types get no switches.
    // EncoderCommandLine builds their lines from codec settings and custom options itself.
    switch (codec) {
    case etFDKAAC:
        return fdkSwitches(c);
    case etFFMpegAAC:
        return " -b:a " + c.FAACBitrateEdit + "000";
    case etFHGAAC:
        return fhgSwitches(c);
    case etNeroAAC:
        return neroSwitches(c);
    case etQAAC:
        return qaacSwitches(c);
    case etFFMpegAC3:
        return ac3Switches(c);
    case etLAME:
        return lameSwitches(c, tags);
    case etMPC:
        return mpcSwitches(s);
    case etOgg:
        return oggSwitches(c);
    case etOpus:
        return opusSwitches(c);
    case etWMA:
        return wmaSwitches(c);
    case etFLAC:
        return flacSwitches(s);
    case etAPE:
        return macSwitches(c);
    case etTAK:
        return takSwitches(s);
    case etWavPack:
        return wavPackSwitches(s);
    default:
        return {};
    }
}

QString EncoderOptions(TEncoderType codec, const ConversionSettings& s, const QString& tags)
{
    // A blank separates switches from custom options even when either part is empty.
    return EncoderSwitches(codec, s, tags) + " " + CustomOptionsFor(codec, s.Custom);
}

QString EncoderCommandLine(TEncoderType codec, const ConversionSettings& s, const EncoderCommandParts& p)
{
    const QString& tags = p.Tags;
    // p.In and p.Out pass through QuoteArg, and each case below then wraps them in double quotes.
    const QString in = QuoteArg(p.In);
    const QString out = QuoteArg(p.Out);
    const QString custom = CustomOptionsFor(codec, s.Custom);
    // opts() passes no tags, so each case puts p.Tags where its program expects them. LAME calls
    // EncoderOptions with the tags instead, because its tags sit inside the switches.
    auto opts = [&] { return EncoderOptions(codec, s); };
    switch (codec) {
    case etFDKAAC:
        return tags + opts() + " \"" + in + "\" -o \"" + out + "\"";
    case etFFMpegAAC:
        return tags + " -y -i \"" + in + "\" " + opts() + " \"" + out + "\"";
    case etFHGAAC:
        return tags + opts() + " \"" + in + "\" \"" + out + "\"";
    case etNeroAAC:
        return tags + opts() + " -if \"" + in + "\" -of \"" + out + "\"";
    case etQAAC:
        return opts() + tags + " --ignorelength --rate keep \"" + in + "\" -o \"" + out + "\"";
    case etFFMpegAC3:
        // The AC3 line takes no tags.
        return " -y -i \"" + in + "\" " + opts() + " -acodec ac3 \"" + out + "\"";
    case etLAME:
        return EncoderOptions(codec, s, tags) + "  \"" + in + "\" -o \"" + out + "\"";
    case etMPC:
        return opts() + tags + " \"" + in + "\" \"" + out + "\"";
    case etOgg:
        return opts() + tags + "  \"" + in + "\" -o \"" + out + "\"";
    case etOpus:
        return opts() + tags + " \"" + in + "\" \"" + out + "\"";
    case etWMA:
        return opts() + tags + " \"" + in + "\" \"" + out + "\"";
    case etFFmpegALAC:
        // Options must stand before the output file: ffmpeg ignores what follows the last output.
        return " -y -i \"" + in + "\" -c:a alac -vn " + tags + " " + custom + " \"" + out + "\"";
    case etFLAC:
        return opts() + tags + "  \"" + in + "\" -o \"" + out + "\"";
    case etFLACCL:
        return " -" + QString::number(s.Codec.FLACCLLevelList) + " \"" + in + "\" -o \"" + out + "\"" + " "
            + custom;
    case etAPE:
        // The APE and TAK lines put their options after the output file.
        return tags + " \"" + in + "\" \"" + out + "\" " + opts();
    case etTAK:
        return opts() + tags + " \"" + in + "\" \"" + out + "\" ";
    case etTTA:
        return tags + " -e \"" + in + "\" -o \"" + out + "\" " + " " + custom;
    case etWavPack:
        // wavpack 5 reads every further plain argument as one more input: the output needs -o.
        return opts() + tags + " \"" + in + "\" -o \"" + out + "\"";
    case etAIFF:
        // Reads the decoded file like every other encoder, so trimming, effects and the chosen
        // track reach the output; options stand before the output file.
        return " -y -i \"" + in + "\" -f aiff " + tags + " " + custom + " \"" + out + "\"";
    case etDCA:
        return " -i \"" + in + "\" -o \"" + out + "\" -b " + s.Codec.DCABitrateEdit + " " + custom;
    default:
        return {};
    }
}

QString EncoderParserArgument(TEncoderType codec, const QString& durationSeconds)
{
    // These eight types get the duration in seconds as their parser argument; every other type
    // gets "1".
    switch (codec) {
    case etFFMpegAAC:
    case etNeroAAC:
    case etFFMpegAC3:
    case etOpus:
    case etFFmpegALAC:
    case etFLACCL:
    case etAIFF:
    case etDCA:
        return durationSeconds;
    default:
        return QStringLiteral("1");
    }
}

std::optional<TBackendCommand> BuildEncoderCommand(TEncoderType codec, const ConversionSettings& settings,
    const EncoderCommandParts& parts, const BackendPaths& backends, const EntryCommandFields& fields,
    const QString& deleteAfter)
{
    // WAV and any type outside the target-codec range get no command.
    if (codec == etWAV || ordinal(codec) < 0 || ordinal(codec) >= kTargetCodecCount)
        return std::nullopt;
    TBackendCommand c;
    c.CommandLine = EncoderCommandLine(codec, settings, parts);
    // ProgramPath stays empty when the type maps to no backend program.
    if (const auto program = BackendPaths::programForType(codec))
        c.ProgramPath = backends.path(*program);
    c.SourcePath = fields.SourcePath;
    c.EncoderType = codec;
    c.ParserArgument = EncoderParserArgument(codec, fields.DurationSeconds);
    c.StatusText = QStringLiteral("Encoding");
    c.FileIndex = fields.FileIndex;
    c.DeleteAfter = deleteAfter;
    c.Caption = fields.Caption;
    // PartialOutput keeps the output path as given in parts, before QuoteArg and the added quotes.
    c.PartialOutput = parts.Out;
    return c;
}

TBackendCommand EntryCommand(const EntryCommandFields& f, const QString& program, const QString& line,
    TEncoderType type, const QString& parserArgument, const QString& status)
{
    // Unlike BuildEncoderCommand, this leaves DeleteAfter and PartialOutput at their defaults.
    TBackendCommand c;
    c.CommandLine = line;
    c.ProgramPath = program;
    c.SourcePath = f.SourcePath;
    c.EncoderType = type;
    c.ParserArgument = parserArgument;
    c.StatusText = status;
    c.FileIndex = f.FileIndex;
    c.Caption = f.Caption;
    return c;
}
