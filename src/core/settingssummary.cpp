/*
 * Builds the encoding summary for a job. BuildSettingsSummary turns AllSettings and the selected
 * encoder into a tree of SummaryNode rows: general options first, then a ReplayGain node, then an
 * Audio node holding the lossyWAV, encoder, bit depth and effects rows. SettingsSummaryLogLines
 * flattens that tree into indented log text, adds the temp and output folders, and frames it with
 * header lines. List values are shown as their item texts, looked up by window and control name
 * through listItemText.
 */
#include "core/settingssummary.h"

#include "core/listpositions.h"
#include "core/pipelinecommands.h"

namespace {

// Booleans print as "True" or "False", never as 1/0.
QString yesNo(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// An index outside the named codec list gives an empty item text, so the row then ends right after
// its label.
QString codecList(const char* control, int index)
{
    return listItemText(QStringLiteral("CodecSettingsForm.") + QLatin1String(control), index);
}

QString settingsList(const char* control, int index)
{
    return listItemText(QStringLiteral("SettingsForm.") + QLatin1String(control), index);
}

// A leaf has no children and starts collapsed; the braces fill Text, Children and Expanded in that
// order.
SummaryNode leaf(const QString& text) { return SummaryNode { text, {}, false }; }

// For example, cbr("320") gives "CBR: 320 kbps".
QString cbr(const QString& edit) { return "CBR: " + edit + " kbps"; }

// Gives the rows of one encoder. Each listed type starts with an "Encoder: ..." row, and a
// method-list index picks which edit is shown. For example, LameEncodeList 0 is CBR, 1 is ABR and
// any other index is VBR.
QList<SummaryNode> encoderRows(TEncoderType t, const CodecSettings& c)
{
    using T = TEncoderType;
    QList<SummaryNode> r;
    auto add = [&](const QString& s) { r << leaf(s); };
    switch (t) {
    case T::etFDKAAC:
        add("Encoder: FDKAAC");
        add("Profile: " + codecList("FDKProfileList", c.FDKProfileList));
        add("Bitrate: " + c.FDKBitrateEdit);
        add("Gapless: " + codecList("FDKGaplessList", c.FDKGaplessList));
        break;
    case T::etFFMpegAAC:
        add("Encoder: FFMpeg AAC");
        add("Bitrate: " + c.FAACBitrateEdit + " kbps");
        break;
    case T::etFHGAAC:
        add("Encoder: FHG AAC");
        // FHG method 0 shows a CBR bitrate and a profile; any other method shows only the VBR
        // quality.
        if (c.FHGMethodList == 0) {
            add(cbr(c.FHGBitrateEdit));
            add("Profile: " + codecList("FHGProfileList", c.FHGProfileList));
        } else {
            add("VBR: " + c.FHGQualityEdit);
        }
        break;
    case T::etNeroAAC:
        add("Encoder: Nero AAC");
        // Nero method 0 shows the quality, 1 shows ABR and any other index shows CBR; the profile
        // row follows in all three cases.
        if (c.NeroMethodList == 0)
            add("Quality: " + c.NeroQualityEdit);
        else if (c.NeroMethodList == 1)
            add("ABR: " + c.NeroBitrateEdit + " kbps");
        else
            add(cbr(c.NeroBitrateEdit));
        add("Profile: " + codecList("NeroProfileList", c.NeroProfileList));
        break;
    case T::etQAAC:
        add("Encoder: QAAC");
        // TVBR reads the quality edit, while ABR, CVBR and the default CBR all read the same
        // bitrate edit.
        switch (c.QaacEncodeMethodList) {
        case 0:
            add("ABR: " + c.QaacBitrateEdit + " kbps");
            break;
        case 1:
            add("TVBR: " + c.QaacvQualityEdit);
            break;
        case 2:
            add("CVBR: " + c.QaacBitrateEdit + " kbps");
            break;
        default:
            add(cbr(c.QaacBitrateEdit));
        }
        add("Encoding quality: " + codecList("QaacQualityList", c.QaacQualityList));
        add("HE AAC mode: " + yesNo(c.QaacHEBtn));
        break;
    case T::etFFMpegAC3:
        add("Encoder: FFMpeg AC3");
        // AC3 method 0 shows the quality; any other index shows a CBR bitrate.
        add(c.AftenEncodeList == 0 ? "Quality: " + c.AftenQualityEdit : cbr(c.AftenBitrateEdit));
        break;
    case T::etLAME:
        add("Encoder: Lame");
        if (c.LameEncodeList == 0)
            add(cbr(c.LameBitrateEdit));
        else if (c.LameEncodeList == 1)
            add("ABR: " + c.LameBitrateEdit + " kbps");
        else
            add("VBR: " + c.LameVBREdit);
        add("Algorithm quality: " + c.LameQualityEdit);
        break;
    case T::etMPC:
        add("Encoder: MPC");
        // The MPC quality is obtained through a member call, not read from a stored field.
        add("Quality: " + c.MPCQualityEdit());
        break;
    case T::etOgg:
        add("Encoder: Ogg Vorbis");
        if (c.OggencodeList == 0) {
            add("Quality: " + c.OggQualityEdit);
        } else {
            add("Bitrate: " + c.OggBitrateEdit + " kbps");
            add("Managed bitrate: " + yesNo(c.OggManagedBitrateBtn));
        }
        break;
    case T::etOpus:
        add("Encoder: Opus");
        // Only the VBR row carries "kbps"; the CVBR and CBR rows show the bare bitrate text.
        if (c.OpusEncodeMethodList == 0)
            add("VBR: " + c.OpusBitrateEdit + " kbps");
        else if (c.OpusEncodeMethodList == 1)
            add("CVBR: " + c.OpusBitrateEdit);
        else
            add("CBR: " + c.OpusBitrateEdit);
        add("Complexity: " + c.OpusCompEdit);
        break;
    case T::etWMA:
        add("Encoder: WMAEncoder");
        add(c.WMAMethodList == 0 ? "Quality: " + codecList("WMAQualityList", c.WMAQualityList)
                                 : "Bitrate: " + c.WMABitrateEdit);
        add("Codec: " + codecList("WMACodecList", c.WMACodecList));
        break;
    case T::etFFmpegALAC:
        add("Encoder: ALAC");
        break;
    case T::etFLAC:
        add("Encoder: FLAC");
        // FLAC and FLACCL print the list index itself as the level, not an item text: FLACCompList
        // 5 gives "Compression Level: 5".
        add("Compression Level: " + QString::number(c.FLACCompList));
        add("Exhaustive model search: " + yesNo(c.FLACEMSBtn));
        break;
    case T::etFLACCL:
        add("Encoder: FLACCL");
        add("Compression Level: " + QString::number(c.FLACCLLevelList));
        break;
    case T::etAPE:
        add("Encoder: Monkey's Audio");
        add("Compression Level: " + codecList("MACLevelList", c.MACLevelList));
        break;
    case T::etTAK:
        add("Encoder: TAK");
        add("Preset: " + codecList("TAKPresetList", c.TAKPresetList));
        break;
    case T::etTTA:
        add("Encoder: TTA");
        break;
    case T::etWavPack:
        add("Encoder: WavPack");
        if (c.WavPackMethodList == 0) {
            add("Lossless");
        } else {
            add("Hybrid: " + c.WavPackBitrateEdit + " kbps");
            add("Create correction file: " + yesNo(c.WavPackCorrectionBtn));
        }
        add("Extra encode processing: " + yesNo(c.WavPackExtraBtn));
        break;
    case T::etAIFF:
        add("Encoder: AIFF");
        break;
    case T::etWAV:
        add("Encoder: Wav");
        break;
    case T::etDCA:
        add("Encoder: dcaenc");
        add("Bitrate: " + c.DCABitrateEdit);
        break;
    // A type without a case adds no rows, so the Audio node then holds only the lossyWAV, bit
    // depth and effects rows.
    default:
        break;
    }
    return r;
}

// Writes the node, then its children depth-first. The indent comes from the shape below the node,
// not from its depth. A node without children gets eight spaces and "-". A node whose first child
// has children gets "+" at column zero. Any other parent gets four spaces and "+". For example, an
// Audio node whose first child is a leaf prints as "    +Audio".
void appendLines(const SummaryNode& n, QStringList& out)
{
    if (n.Children.isEmpty())
        out << "        -" + n.Text;
    else if (!n.Children.first().Children.isEmpty())
        out << "+" + n.Text;
    else
        out << "    +" + n.Text;
    for (const auto& c : n.Children)
        appendLines(c, out);
}

} // namespace

// A child row appears only when the check box or method that enables it is set.
QList<SummaryNode> BuildSettingsSummary(const AllSettings& s, TEncoderType selected)
{
    const ProgramSettings& p = s.Program;
    QList<SummaryNode> tree;
    // The list index counts from zero, so index 0 means one process.
    tree << leaf("Number of processes: " + QString::number(p.ProcessCountList + 1));
    tree << leaf("Copy tags: " + yesNo(p.TagsBtn));
    tree << leaf("Use custom tags: " + yesNo(s.Tags.UseValuesBtn));
    tree << leaf("Enable artwork: " + yesNo(p.ArtworkBtn));
    tree << leaf("Overwrite mode: " + settingsList("OverWriteList", p.OverWriteList));
    // A non-zero ArtworkList means embedded artwork. Index 0 means copying artwork, and only then
    // is the external-artwork switch shown.
    if (p.ArtworkList != 0) {
        tree << leaf("Embedded artwork to output: True");
    } else {
        tree << leaf("Copy artwork to output: True");
        tree << leaf("Copy external artwork: " + yesNo(p.Artwork2Btn));
    }
    tree << leaf("Add encoder suffix: " + yesNo(p.FolderSuffixBtn));
    tree << leaf("Same as source: " + yesNo(s.Main.SameAsSourceBtn));
    if (p.FolderStructBtn)
        tree << leaf("File name method: " + settingsList("FolderStructList", p.FolderStructList));

    // With ReplayGain off, this node has no children and prints as a plain "-" row.
    SummaryNode rg = leaf("Enable ReplayGain: " + yesNo(p.ReplayGainBtn));
    if (p.ReplayGainBtn) {
        rg.Children << leaf("Target dB value: " + p.ReplayGainEdit() + "dB");
        rg.Children << leaf("Lower dB to prevent clipping: " + yesNo(p.RGAutoLowerBtn));
        // The scanner row is added only when RGScanBtn is set, so it always reads "True".
        if (p.RGScanBtn)
            rg.Children << leaf("Compute with the built-in scanner: " + yesNo(p.RGScanBtn));
        rg.Expanded = true;
    }
    tree << rg;

    SummaryNode audio { "Audio", {}, true };
    // The Copy and Merge audio methods give a single row and skip the encoder, bit depth and
    // effects rows.
    if (audioMethod(s.Main.AudioMethodList) == AudioMethod::Copy) {
        audio.Children << leaf("Copying audio");
    } else if (audioMethod(s.Main.AudioMethodList) == AudioMethod::Merge) {
        audio.Children << leaf("No audio");
    } else {
        const CodecSettings& c = s.Codec;
        // The lossyWAV rows come before the encoder rows, and only when LossyWavApplies holds for
        // the selected encoder and its settings.
        if (LossyWavApplies(selected, c)) {
            audio.Children << leaf(
                "lossyWAV quality: " + codecList("LossyWAVQualityList", c.LossyWAVQualityList));
            audio.Children << leaf("Using extra options for lossWAV: " + yesNo(c.LossyWAVEncoderOptBtn));
        }
        audio.Children << encoderRows(selected, c);
        audio.Children << leaf("Bit Depth: " + codecList("BitDepthList", c.BitDepthList));
        SummaryNode effects { "Effects", {}, false };
        const EffectsSettings& f = s.Effects;
        // With effects off, Effects holds one "Disabled" row and stays collapsed.
        if (!f.EnableBtn) {
            effects.Children << leaf("Disabled");
        } else {
            effects.Children << leaf("Change volume: " + yesNo(f.VolumeBtn));
            if (f.VolumeBtn)
                effects.Children << leaf("Volume: " + f.VolumeEdit);
            // The sample rate and channels are read from the codec settings even though they are
            // listed under Effects.
            effects.Children << leaf("Samplerate: " + codecList("SampleList", c.SampleList));
            effects.Children << leaf("Channels: " + codecList("ChannelList", c.ChannelList));
            effects.Children << leaf("Normalize: " + yesNo(f.NormBtn));
            effects.Children << leaf("Guard against clipping: " + yesNo(f.GuardBtn));
            effects.Children << leaf("Speed: " + f.SpeedEdit + "%");
            effects.Expanded = true;
        }
        audio.Children << effects;
    }
    tree << audio;
    return tree;
}

QStringList SettingsSummaryLogLines(const QList<SummaryNode>& tree, const AllSettings& s)
{
    // The block opens with an empty line and a header line and closes with the same pair.
    QStringList out { "", "----Encoding Summary----" };
    for (const auto& n : tree)
        appendLines(n, out);
    out << "Temp: " + s.Program.TempEdit;
    // When output goes beside the source, the directory edit is not printed.
    out << (s.Main.SameAsSourceBtn ? QStringLiteral("Output: Same as source")
                                   : "Output: " + s.Main.DirectoryEdit);
    out << "----Encoding Summary----"
        << "";
    return out;
}
