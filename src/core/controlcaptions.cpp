/*
 * Holds one fixed table of the texts shown beside settings controls and builds from it, once, a
 * lookup from "Window.Control" names to ControlCaption values. Rows are written with three
 * helpers: shown for a control with a text and an optional page and group, codec for a codec
 * window control whose page comes from the codec list item's caption, and kept for a key no
 * control shows, which carries only a note. table() turns the rows into a hash on first use and
 * fills Window from the name's prefix; the public functions only read that hash.
 */
#include "core/controlcaptions.h"

#include "core/codeclist.h"

#include <QHash>

namespace {

// A row of the fixed table, made only through shown, codec or kept. A null text also leaves Window
// empty in the built caption, and a codecItem of 0 or more is used instead of page.
struct CaptionRow {
    const char* name;
    const char* text = nullptr; ///< nullptr: no control shows the key
    const char* page = nullptr;
    const char* group = nullptr;
    const char* note = nullptr;
    int codecItem = -1; ///< the codec window's page, by codec list item
};

// Rows for controls outside the codec window's pages: note stays null and codecItem stays -1, so
// page is taken as given.
constexpr CaptionRow shown(
    const char* name, const char* text, const char* page = nullptr, const char* group = nullptr)
{
    return CaptionRow { name, text, page, group, nullptr, -1 };
}

// Page and group stay null here; table() fills the page in from codecPage(item).
constexpr CaptionRow codec(int item, const char* name, const char* text)
{
    return CaptionRow { name, text, nullptr, nullptr, nullptr, item };
}

// With text null, the built caption has empty Text and Window, so captionText and captionPlace
// give empty strings for these keys.
constexpr CaptionRow kept(const char* name, const char* note)
{
    return CaptionRow { name, nullptr, nullptr, nullptr, note, -1 };
}

// One shared note for the keys that only the settings file or --set can change.
constexpr const char* kFileOnly = "no control: set in settings.ini or with --set";

// One row per control that shows a setting. A control without a text of its own (a list or a
// number beside a check box, a folder in a titled box) has the text it sits beside.
const CaptionRow kCaptionRows[] = {
    // The settings window.
    shown("SettingsForm.CheckUpdateBtn", "Check updates on start up", "General"),
    shown("SettingsForm.TempEdit", "Temp Folder:", "General"),
    shown("SettingsForm.PlayWavBtn", "Play a sound after encoding is done", "General"),
    shown("SettingsForm.RevertDefBtn", "Revert to default output folder if output folder doesn't exist",
        "General"),
    shown("SettingsForm.FolderSuffixBtn", "Add encoder suffix to created folders", "Encoding"),
    shown("SettingsForm.ClrListAfterEncodeBtn", "Clear file list after encoding", "Encoding"),
    shown("SettingsForm.LogEnableBtn", "Do not keep encoding logs", "Encoding"),
    shown("SettingsForm.DontTrimBtn", "Don't use trimming", "Encoding"),
    shown("SettingsForm.DecodeBtn", "Check if input needs decoding to wav", "Encoding"),
    shown("SettingsForm.FolderStructBtn", "Create folder structure in output", "Encoding"),
    shown("SettingsForm.FolderStructList", "Create folder structure in output", "Encoding"),
    shown("SettingsForm.DirDepthEdit", "Create folder structure in output", "Encoding"),
    shown("SettingsForm.CustomFolderEdit", "Custom output folder structure:", "Encoding"),
    shown("SettingsForm.CustomFileNameEdit", "Custom file name:", "Encoding"),
    kept("SettingsForm.FileNameAlwaysBtn",
        "no control: ondrel-cli --name sets it, so that the file name pattern names the outputs in every "
        "folder structure; or set it with --set"),
    shown("SettingsForm.PostEncode2List", "Post-Encode Action:", "Encoding"),
    shown("SettingsForm.ProcessCountList", "Number of processes:", "Encoding"),
    shown("SettingsForm.AACExtList", "AAC extension:", "Encoding"),
    shown("SettingsForm.OverWriteList", "If file exists at output:", "Encoding"),
    shown("SettingsForm.VerifyOutputsBtn", "Check each output's length after encoding", "Encoding",
        "Checks and scheduling"),
    shown("SettingsForm.VerifyLosslessBtn", "Verify lossless outputs", "Encoding", "Checks and scheduling"),
    shown("SettingsForm.WatchdogBtn", "End a program that shows no progress for", "Encoding",
        "Checks and scheduling"),
    shown("SettingsForm.WatchdogEdit", "End a program that shows no progress for", "Encoding",
        "Checks and scheduling"),
    shown("SettingsForm.FreeSlotsBtn", "Deal files to free processes", "Encoding", "Checks and scheduling"),
    shown(
        "SettingsForm.ResumeBtn", "Skip outputs that are already done", "Encoding", "Checks and scheduling"),
    shown("SettingsForm.FastRouteBtn", "Fast route", "Encoding", "Checks and scheduling"),
    shown("SettingsForm.ArtworkBtn", "Enable artwork", "Artwork & Tags", "Artwork"),
    shown("SettingsForm.ArtworkList", "Enable artwork", "Artwork & Tags", "Artwork"),
    shown("SettingsForm.ArtworkPriortyList", "Enable artwork", "Artwork & Tags", "Artwork"),
    shown("SettingsForm.ArtworkSuffixBtn",
        "Add file name to artwork (i.e. 1 - song - artist.jpg) when extracting embedded artwork",
        "Artwork & Tags", "Artwork"),
    shown("SettingsForm.Artwork2Btn", "Copy external artwork too", "Artwork & Tags", "Artwork"),
    shown("SettingsForm.ResizeArtworkbtn", "Resize artwork:", "Artwork & Tags", "Artwork"),
    shown("SettingsForm.WidthEdit", "Width:", "Artwork & Tags", "Artwork"),
    shown("SettingsForm.HeightEdit", "Height:", "Artwork & Tags", "Artwork"),
    shown("SettingsForm.TagsBtn", "Copy tags from source", "Artwork & Tags", "Tags"),
    shown("SettingsForm.ToolTagBtn", "Write tag tool when possible", "Artwork & Tags", "Tags"),
    shown("SettingsForm.TagLossPreviewBtn", "Before a job, show the tags the outputs will not carry",
        "Artwork & Tags", "Tags"),
    shown("SettingsForm.ReplayGainBtn", "Apply ReplayGain", "ReplayGain"),
    shown("SettingsForm.ReplayGainBar", "Target normal level (dB)", "ReplayGain"),
    shown("SettingsForm.RGAutoLowerBtn", "Auto lower to prevent clipping", "ReplayGain"),
    shown("SettingsForm.RGLToLBtn", "Copy to lossless output from lossless source", "ReplayGain"),
    shown("SettingsForm.RGScanBtn", "Compute with the built-in scanner", "ReplayGain"),
    shown("SettingsForm.IgnoreCueBtn", "Ignore cue sheets when adding files", "File Adding"),
    shown("SettingsForm.FileLenghtList", "File length filter:", "File Adding"),
    shown("SettingsForm.FileLengthEdit", "File length filter:", "File Adding"),
    shown("SettingsForm.FileExtFilterEdit", "Filter out audio types (seperated with \";\") (mp3;wma;wav)",
        "File Adding"),
    shown("SettingsForm.UseMediaInfoBtn", "Use MediaInfo to read tags from audio files", "File Adding"),
    shown("SettingsForm.CDJitterBtn", "Enable jitter detection", "CD Ripper"),
    shown("SettingsForm.CDParanoidBtn", "Paranoid mode", "CD Ripper"),
    shown("SettingsForm.CDMetadataSourceList", "Metadata source:", "CD Ripper"),
    shown("SettingsForm.CDEmailEdit", "User email:", "CD Ripper", "Freedb"),
    shown("SettingsForm.CDServerEdit", "Freedb server:", "CD Ripper", "Freedb"),
    shown("SettingsForm.CDDownloadCoverBtn", "Download album cover", "CD Ripper"),
    shown("SettingsForm.CDReadOffsetEdit", "Drive read offset (samples):", "CD Ripper"),
    shown("SettingsForm.CDAccurateRipBtn", "Verify ripped tracks with AccurateRip", "CD Ripper"),
    shown("SettingsForm.AlwaysTopBtn", "Always on top", "Interface"),
    shown("SettingsForm.ShowExtraColumnsBtn", "Show extra columns in file list", "Interface"),
    shown("SettingsForm.ShowTextToolbarBtn", "Show text in toolbar buttons", "Interface"),
    kept(
        "SettingsForm.SettingsPage", "kept state: the page the settings window opens on, the last one shown"),
    kept("SettingsForm.LastFmKey", kFileOnly),
    kept("SettingsForm.LastFmServer", kFileOnly),
    kept("SettingsForm.UpdateUrl", kFileOnly),
    kept("SettingsForm.MusicBrainzServer", kFileOnly),
    kept("SettingsForm.MusicBrainzContact", kFileOnly),
    kept("SettingsForm.CoverArchiveServer", kFileOnly),
    kept("SettingsForm.AccurateRipServer", kFileOnly),

    // The codec window, page by page.
    codec(0, "CodecSettingsForm.FDKProfileList", "Profile:"),
    codec(0, "CodecSettingsForm.FDKGaplessList", "Gapless:"),
    codec(0, "CodecSettingsForm.FDKMethodList", "Method:"),
    codec(0, "CodecSettingsForm.FDKBitrateEdit", "Bitrate:"),
    codec(0, "CodecSettingsForm.FDKVBRBar", "VBR:"),
    codec(1, "CodecSettingsForm.FAACBitrateEdit", "Bitrate:"),
    codec(2, "CodecSettingsForm.FHGMethodList", "Encoding Mode:"),
    codec(2, "CodecSettingsForm.FHGQualityEdit", "Quality:"),
    codec(2, "CodecSettingsForm.FHGBitrateEdit", "Bitrate:"),
    codec(2, "CodecSettingsForm.FHGProfileList", "Profile:"),
    codec(3, "CodecSettingsForm.NeroMethodList", "Encoding Method:"),
    codec(3, "CodecSettingsForm.NeroQualityBar", "Quality:"),
    codec(3, "CodecSettingsForm.NeroQualityEdit", "Quality:"),
    codec(3, "CodecSettingsForm.NeroBitrateEdit", "Bitrate:"),
    codec(3, "CodecSettingsForm.NeroProfileList", "Profile:"),
    codec(4, "CodecSettingsForm.QaacEncodeMethodList", "Encoding Mode:"),
    codec(4, "CodecSettingsForm.QaacvQualityEdit", "TVBR:"),
    codec(4, "CodecSettingsForm.QaacBitrateEdit", "Bitrate:"),
    codec(4, "CodecSettingsForm.QaacQualityList", "Encoding Quality:"),
    codec(4, "CodecSettingsForm.QaacHEBtn", "HE AAC mode"),
    codec(4, "CodecSettingsForm.QaacNoDelayBtn", "No delay"),
    codec(5, "CodecSettingsForm.AftenEncodeList", "Encoding Mode:"),
    codec(5, "CodecSettingsForm.AftenQualityBar", "Quality:"),
    codec(5, "CodecSettingsForm.AftenQualityEdit", "Quality:"),
    codec(5, "CodecSettingsForm.AftenBitrateEdit", "Bitrate:"),
    codec(5, "CodecSettingsForm.AftenDialogBtn", "Dialogue Normalization(dB):"),
    codec(5, "CodecSettingsForm.AftenDialogEdit", "Dialogue Normalization(dB):"),
    codec(6, "CodecSettingsForm.LameEncodeList", "Encoding Mode:"),
    codec(6, "CodecSettingsForm.LameVBRBar", "VBR:"),
    codec(6, "CodecSettingsForm.LameVBREdit", "VBR:"),
    codec(6, "CodecSettingsForm.LameBitrateEdit", "Bitrate:"),
    codec(6, "CodecSettingsForm.LameQualityEdit", "Algorithm quality:"),
    codec(6, "CodecSettingsForm.LameTagList", "Tags:"),
    codec(6, "CodecSettingsForm.LameUseMarletBtn", "Use Marlet"),
    codec(6, "CodecSettingsForm.LameChannelList", "Channels:"),
    codec(7, "CodecSettingsForm.MPCQualityBar", "Quality (0 - 10):"),
    codec(8, "CodecSettingsForm.OggencodeList", "Encoding Mode:"),
    codec(8, "CodecSettingsForm.OggQualityEdit", "Quality:"),
    codec(8, "CodecSettingsForm.OggBitrateEdit", "Bitrate:"),
    codec(8, "CodecSettingsForm.OggManagedBitrateBtn", "Managed bitrate"),
    codec(8, "CodecSettingsForm.OggMinBitrateEdit", "Minimum Bitrate:"),
    codec(8, "CodecSettingsForm.OggMaxBitrateEdit", "Maximum Bitrate:"),
    codec(8, "CodecSettingsForm.OggUseMarletBtn", "Use Marlet for tag writing"),
    codec(9, "CodecSettingsForm.OpusEncodeMethodList", "Encoding Method:"),
    codec(9, "CodecSettingsForm.OpusBitrateEdit", "Bitrate:"),
    codec(9, "CodecSettingsForm.OpusCompEdit", "Complexity:"),
    codec(9, "CodecSettingsForm.OpusUseMarletBtn", "Use Marlet for tag writing"),
    codec(10, "CodecSettingsForm.WMAMethodList", "Encoding Method:"),
    codec(10, "CodecSettingsForm.WMAQualityList", "Quality:"),
    codec(10, "CodecSettingsForm.WMABitrateEdit", "Bitrate:"),
    codec(10, "CodecSettingsForm.WMACodecList", "Codec:"),
    codec(11, "CodecSettingsForm.DCABitrateBar", "Bitrate:"),
    codec(11, "CodecSettingsForm.DCABitrateEdit", "Bitrate:"),
    codec(13, "CodecSettingsForm.FLACCompList", "Compression Lvl:"),
    codec(13, "CodecSettingsForm.FLACEMSBtn", "Exhaustive model search"),
    codec(13, "CodecSettingsForm.FLACUseMarletBtn", "Use Marlet for tagging"),
    codec(13, "CodecSettingsForm.FLACVerifyBtn", "Verify"),
    codec(14, "CodecSettingsForm.FLACCLLevelList", "Compression Level:"),
    codec(14, "CodecSettingsForm.FLACCLUseMarletBtn", "Use Marlet for tagging"),
    codec(15, "CodecSettingsForm.MACLevelList", "Compression Lvl:"),
    codec(16, "CodecSettingsForm.TAKPresetList", "Preset:"),
    codec(16, "CodecSettingsForm.TAKMd5Btn", "Add MD5 of the raw wave data"),
    codec(16, "CodecSettingsForm.TAKVerifyBtn", "Verify encoded frames (when encoding)"),
    codec(16, "CodecSettingsForm.TAKLevelList", "Evaluation level:"),
    codec(18, "CodecSettingsForm.WavPackMethodList", "Mode:"),
    codec(18, "CodecSettingsForm.WavPackBitrateEdit", "Bitrate:"),
    codec(18, "CodecSettingsForm.WavPackCorrectionBtn", "Create correction file"),
    codec(18, "CodecSettingsForm.WavPackExtraBtn", "Extra encode processing"),
    // Below the pages, the same for every codec.
    shown("CodecSettingsForm.BitDepthList", "Bit Depth:", nullptr, "Decoder Options"),
    shown("CodecSettingsForm.ChannelList", "Channels:", nullptr, "Decoder Options"),
    shown("CodecSettingsForm.SampleList", "Sampling rate:", nullptr, "Decoder Options"),
    shown("CodecSettingsForm.LossyWAVQualityList", "lossyWAV:"),
    shown("CodecSettingsForm.LossyWAVEncoderOptBtn", "Extra encoder options for lossyWAV"),

    // The effects window.
    shown("FiltersForm.EnableBtn", "Enable"),
    shown("FiltersForm.VolumeBtn", "Change Volume (%):"),
    shown("FiltersForm.VolumeEdit", "Change Volume (%):"),
    shown("FiltersForm.NormBtn", "Normalize", nullptr, "SoX"),
    shown("FiltersForm.ThreadBtn", "Multithreaded", nullptr, "SoX"),
    shown("FiltersForm.GuardBtn", "Guard against clipping", nullptr, "SoX"),
    shown("FiltersForm.SpeedEdit", "Speed (%):", nullptr, "SoX"),

    // The custom and merge tag windows.
    shown("TagForm.UseValuesBtn", "Applying custom tags to all files in the list"),
    shown("MergeTagForm.UseValuesBtn", "Write these tags to merged file"),

    // The main window.
    shown("MainForm.DirectoryEdit", "&Output folder:"),
    shown("MainForm.AudioCodecList", "&Codec:"),
    shown("MainForm.AudioMethodList", "&Method:"),
    shown("MainForm.SameAsSourceBtn", "Same as source"),
    kept("MainForm.LastFolder", "kept state: the folder files were last added from"),
    shown("MainForm.PostEncodeList", "&After encoding:"),
    shown("MainForm.VolumeBar", "Volume", "Converter"),
    shown("MainForm.ProfilesList", "&Presets:"),
    shown("MainForm.EncodeModePages", "Settings &Type:"),
};

// Maps a control name to its window by prefix. "CodecSettingsForm.X" does not start with
// "SettingsForm.", so the order of the entries only decides among prefixes that could both match.
const char* windowOf(const QString& name)
{
    static const struct {
        const char* prefix;
        const char* window;
    } windows[] = { { "SettingsForm.", "Settings" }, { "CodecSettingsForm.", "Codec Options" },
        { "FiltersForm.", "Audio Effects/Filters" }, { "TagForm.", "Tag Editor" },
        { "MergeTagForm.", "Merge Tag Editor" }, { "MainForm.", "main window" } };
    // The first matching prefix wins; a name with no listed prefix gets "", which leaves Window
    // empty.
    for (const auto& w : windows)
        if (name.startsWith(QLatin1String(w.prefix)))
            return w.window;
    return "";
}

/// "Settings for  MP3" gives "MP3".
QString codecPage(int item)
{
    // When codecListItem gives nothing for the item, the page stays empty.
    const auto c = codecListItem(item);
    if (!c)
        return {};
    QString caption = QString::fromLatin1(c->Caption);
    const QLatin1String lead("Settings for");
    // "Settings for  MP3" drops its 12-character lead and the trim removes both spaces, giving
    // "MP3"; a caption without the lead is kept whole.
    if (caption.startsWith(lead))
        caption = caption.mid(lead.size()).trimmed();
    return caption;
}

const QHash<QString, ControlCaption>& table()
{
    // A function-local static is initialised only once, even when the first calls come at the same
    // time, so the rows are converted on the first lookup and then only read.
    static const QHash<QString, ControlCaption> all = [] {
        QHash<QString, ControlCaption> out;
        for (const CaptionRow& r : kCaptionRows) {
            ControlCaption c;
            const QString name = QString::fromLatin1(r.name);
            // Window is filled only for rows with a text, which keeps the Window field empty for
            // kept keys as ControlCaption documents.
            if (r.text) {
                c.Text = QString::fromUtf8(r.text);
                c.Window = QString::fromLatin1(windowOf(name));
            }
            // A codec row's page comes from the codec list, and every other row takes the page it
            // was written with; a null page becomes an empty string.
            c.Page = r.codecItem >= 0 ? codecPage(r.codecItem) : QString::fromUtf8(r.page);
            c.Group = QString::fromUtf8(r.group);
            c.Note = QString::fromUtf8(r.note);
            // QHash::insert replaces an existing entry, so a name written twice in the table would
            // keep its later row.
            out.insert(name, c);
        }
        return out;
    }();
    return all;
}

} // namespace

// Returns a copy of the stored caption, so callers cannot change the table.
std::optional<ControlCaption> controlCaption(const QString& name)
{
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

// Empty both for an unknown name and for a kept key, since kept rows have no text.
QString captionText(const QString& name)
{
    const auto it = table().constFind(name);
    return it == table().constEnd() ? QString() : it->Text;
}

// Works in one pass: an '&' followed by another character is skipped and that character is kept.
// "&&" gives "&", "&O" gives "O", and a final '&' stays because nothing follows it, so "a&" gives
// "a&".
QString withoutAccelerator(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i; // "&&" is one '&'; "&x" is x
        out += text[i];
    }
    return out;
}

// "MainForm.VolumeBar" gives "window: main window, page: Converter"; a page or group is added only
// when it is not empty, while the window is always written once a text exists.
QString captionPlace(const ControlCaption& c)
{
    if (c.Text.isEmpty())
        return {};
    QString out = QStringLiteral("window: ") + c.Window;
    if (!c.Page.isEmpty())
        out += QStringLiteral(", page: ") + c.Page;
    if (!c.Group.isEmpty())
        out += QStringLiteral(", group: ") + c.Group;
    return out;
}
