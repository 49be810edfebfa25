/*
 * Builds the main window's codec line from the codec settings window's values. codecSummaryPart
 * reads the selected kind's method index and formats the matching edit text or computed value.
 * ShowCodecSummary puts the decoder options in front of that part, using the lists' item texts.
 * UpdateCodecInfo chooses, from the audio method and the active page, between that summary, the
 * copy text and leaving the line unchanged. Values are shown as typed and are not checked to be
 * numbers.
 */
#include "core/codecsummary.h"

#include "core/settingsstore.h"

namespace {

// "Bitrate: " and "128" give "Bitrate: 128 kbps".
QString kbps(const QString& label, const QString& value) { return label + value + QStringLiteral(" kbps"); }

// The item text is looked up under the control's name prefixed with "CodecSettingsForm.", so the
// name passed must be the codec window's own control name.
QString itemText(const char* control, int index)
{
    return listItemText(QStringLiteral("CodecSettingsForm.") + QLatin1String(control), index);
}

} // namespace

QString codecSummaryPart(const CodecSettings& c, TEncoderType selected)
{
    using enum TEncoderType;
    switch (selected) {
    case etFDKAAC:
        // Index 0 is CBR and any other index takes the VBR text, which has no blank after the
        // colon ("VBR:3").
        return c.FDKMethodList == 0 ? kbps("Bitrate: ", c.FDKBitrateEdit) : "VBR:" + c.FDKVBREdit();
    case etFFMpegAAC:
        return kbps("Bitrate: ", c.FAACBitrateEdit);
    case etFHGAAC:
        return c.FHGMethodList == 0 ? kbps("CBR: ", c.FHGBitrateEdit) : "VBR: " + c.FHGQualityEdit;
    case etNeroAAC:
        switch (c.NeroMethodList) {
        case 0:
            return "Quality: " + c.NeroQualityEdit;
        case 1:
            return kbps("ABR: ", c.NeroBitrateEdit);
        case 2:
            return kbps("CBR: ", c.NeroBitrateEdit);
        }
        // A method index outside 0 to 2 falls out of the inner switch to an empty part, so the
        // codec line then ends with " | ".
        return {};
    case etQAAC:
        switch (c.QaacEncodeMethodList) {
        case 0:
            return kbps("ABR: ", c.QaacBitrateEdit);
        case 1:
            return "TVBR: " + c.QaacvQualityEdit;
        case 2:
            return kbps("CVBR: ", c.QaacBitrateEdit);
        case 3:
            return kbps("CBR: ", c.QaacBitrateEdit);
        }
        return {};
    case etFFMpegAC3:
        return c.AftenEncodeList == 0 ? "Quality: " + c.AftenQualityEdit : kbps("CBR: ", c.AftenBitrateEdit);
    case etLAME:
        switch (c.LameEncodeList) {
        case 0:
            return kbps("CBR: ", c.LameBitrateEdit);
        case 1:
            return kbps("ABR: ", c.LameBitrateEdit);
        case 2:
            // LameVBREdit holds the bar position divided by 100, so the default bar of 200 shows
            // "VBR: 2".
            return "VBR: " + c.LameVBREdit;
        }
        return {};
    case etMPC:
        return "Quality: " + c.MPCQualityEdit();
    case etOgg:
        return c.OggencodeList == 0 ? "Quality: " + c.OggQualityEdit : kbps("Bitrate: ", c.OggBitrateEdit);
    case etOpus:
        switch (c.OpusEncodeMethodList) {
        case 0:
            return kbps("VBR: ", c.OpusBitrateEdit);
        case 1:
            return kbps("CVBR: ", c.OpusBitrateEdit);
        case 2:
            return kbps("CBR: ", c.OpusBitrateEdit);
        }
        return {};
    case etWMA:
        // The quality is shown as the list's item text rather than its index, because the items
        // are percentages and not positions.
        return c.WMAMethodList == 0 ? "Quality: " + itemText("WMAQualityList", c.WMAQualityList)
                                    : kbps("Bitrate: ", c.WMABitrateEdit);
    case etDCA:
        return kbps("Bitrate: ", c.DCABitrateEdit);
    case etFFmpegALAC:
    case etTTA:
    case etAIFF:
    case etWAV:
        return QStringLiteral("No options");
    case etFLAC:
        // FLAC and FLACCL print the index itself because item n is level n; Monkey's Audio and TAK
        // go through the item text instead.
        return "Comp. Level: " + QString::number(c.FLACCompList);
    case etFLACCL:
        return "Comp. Level: " + QString::number(c.FLACCLLevelList);
    case etAPE:
        return "Comp. Level: " + itemText("MACLevelList", c.MACLevelList);
    case etTAK:
        return "Preset: " + itemText("TAKPresetList", c.TAKPresetList);
    case etWavPack:
        return c.WavPackMethodList == 0 ? QStringLiteral("Lossless") : kbps("Hybrid: ", c.WavPackBitrateEdit);
    // Kinds 21 to 33 are no target codec and give an empty part.
    default:
        return {};
    }
}

QString ShowCodecSummary(const CodecSettings& c, TEncoderType selected)
{
    // With every decoder list at index 0 and LAME on VBR, this gives "Sample rate: Original |
    // Channels: Original | Bit depth: Original | VBR: 2".
    return "Sample rate: " + itemText("SampleList", c.SampleList)
        + " | Channels: " + itemText("ChannelList", c.ChannelList)
        + " | Bit depth: " + itemText("BitDepthList", c.BitDepthList) + " | " + codecSummaryPart(c, selected);
}

std::optional<QString> UpdateCodecInfo(
    int audioMethod, int functionPage, const CodecSettings& c, TEncoderType selected)
{
    // Encode (0) and merge (2) always show the summary; copy (1) shows "Copying audio" only on the
    // converter page (0) and the summary on the CD ripper page; -1 or any other method gives
    // nullopt.
    switch (audioMethod) {
    case 0:
    case 2:
        return ShowCodecSummary(c, selected);
    case 1:
        if (functionPage == 0)
            return QStringLiteral("Copying audio");
        return ShowCodecSummary(c, selected);
    default:
        return std::nullopt;
    }
}
