/*
 * Maps the fields of each settings struct to sections and keys of settings.ini through static
 * tables of member pointers, and loads, checks and saves them generically. Each table row names a
 * control, where it is stored, its kind and the member it fills. loadFields replaces a stored
 * value that fails its kind's check with the struct's default and can report the change;
 * saveFields writes the rows back. The same tables build the catalogue that findSetting, listItems
 * and the --set overrides search, so one new row makes a setting loadable, savable and settable.
 * Per-codec command lines come from custom.ini instead.
 */
#include "core/settingsstore.h"

#include "core/codeclist.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Field tables: one row per control of a window, with where and how it is stored.

template <class S> struct Field {
    // The control's name, used as the second half of the catalogue name and in correction
    // messages.
    const char* control = nullptr;
    QString section; ///< empty: not stored
    QString key;
    SettingKind kind = SettingKind::Text;
    // The helpers set one member pointer per row, chosen by kind: b for Bool, i for List, Bar and
    // Integer, s for Text, Number and Folder; loadFields and saveFields dereference only the one
    // the kind selects.
    bool S::*b = nullptr;
    int S::*i = nullptr;
    QString S::*s = nullptr;
    // Item texts of a List; loading and --set accept only an index into them.
    QStringList items;
    // Bounds of a Bar: a loaded value is clamped to them, and --set rejects values outside them.
    int min = 0;
    int max = 0;
    // Copied into the catalogue for isSecretSetting; programFields sets it by control name.
    bool secret = false;
    /// Settings without a control: written only when they differ from the default or are already
    /// in the file, so that a built-in value is not copied into every settings file.
    bool writeWhenSet = false;
};

// Builds the common part of a row; the typed helpers below add the member pointer and the items or
// range their kind needs.
template <class S>
Field<S> makeField(const char* control, const char* section, const char* key, SettingKind kind)
{
    Field<S> f;
    f.control = control;
    f.section = QString::fromLatin1(section);
    f.key = QString::fromLatin1(key);
    f.kind = kind;
    return f;
}

template <class S> Field<S> boolField(const char* control, const char* section, const char* key, bool S::*m)
{
    Field<S> f = makeField<S>(control, section, key, SettingKind::Bool);
    f.b = m;
    return f;
}

template <class S>
Field<S> listField(const char* control, const char* section, const char* key, int S::*m, QStringList items)
{
    Field<S> f = makeField<S>(control, section, key, SettingKind::List);
    f.i = m;
    f.items = std::move(items);
    return f;
}

template <class S>
Field<S> barField(const char* control, const char* section, const char* key, int S::*m, int min, int max)
{
    Field<S> f = makeField<S>(control, section, key, SettingKind::Bar);
    f.i = m;
    f.min = min;
    f.max = max;
    return f;
}

template <class S> Field<S> intField(const char* control, const char* section, const char* key, int S::*m)
{
    Field<S> f = makeField<S>(control, section, key, SettingKind::Integer);
    f.i = m;
    return f;
}

template <class S>
Field<S> textField(const char* control, const char* section, const char* key, QString S::*m, SettingKind kind)
{
    Field<S> f = makeField<S>(control, section, key, kind);
    f.s = m;
    return f;
}

// Item texts for a run of numbers: numbered(1, 16) gives "1" to "16", so item n stands for the
// number n + 1, which matches processCountItemFor.
QStringList numbered(int from, int to)
{
    QStringList out;
    for (int n = from; n <= to; ++n)
        out += QString::number(n);
    return out;
}

// Shared by the program's and the main window's post-encode lists, so items 3 to 5 mean the same
// in both for isSessionEndingAction.
const QStringList& postEncodeItems()
{
    static const QStringList items { "Do nothing", "Close", "Open output folder", "Shutdown PC", "Restart PC",
        "Log Off" };
    return items;
}

// Section names; kSettings and kLower differ only in case and appear as separate sections in the
// catalogue.
constexpr const char* kSettings = "Settings";
constexpr const char* kLower = "settings";
constexpr const char* kSox = "sox";
constexpr const char* kTak = "tak";
constexpr const char* kSeetings = "seetings";
constexpr const char* kCmd = "cmd";

using K = SettingKind;
using PS = ProgramSettings;
using CS = CodecSettings;
using ES = EffectsSettings;
using MS = MainState;

const std::vector<Field<PS>>& programFields()
{
    // Built in a lambda so that, once the list exists, a pass can set secret and writeWhenSet by
    // control name.
    static const std::vector<Field<PS>> f = [] {
        // Settings.Post is also the key of the main window's PostEncodeList, so both fields share
        // one stored value and each save writes its own value over it.
        std::vector<Field<PS>> v {
            boolField<PS>("CheckUpdateBtn", kSettings, "Update", &PS::CheckUpdateBtn),
            textField<PS>("TempEdit", kSettings, "Temp", &PS::TempEdit, K::Folder),
            boolField<PS>("PlayWavBtn", kSettings, "playwav", &PS::PlayWavBtn),
            boolField<PS>("RevertDefBtn", kSettings, "deleteinvalidoutput", &PS::RevertDefBtn),
            boolField<PS>("FolderSuffixBtn", kSettings, "FolderSuf", &PS::FolderSuffixBtn),
            boolField<PS>("ClrListAfterEncodeBtn", kSettings, "clrafter", &PS::ClrListAfterEncodeBtn),
            boolField<PS>("LogEnableBtn", kSettings, "keeplogs", &PS::LogEnableBtn),
            boolField<PS>("DontTrimBtn", kSettings, "trimming", &PS::DontTrimBtn),
            boolField<PS>("DecodeBtn", kSettings, "decode", &PS::DecodeBtn),
            boolField<PS>("FolderStructBtn", kSettings, "folder", &PS::FolderStructBtn),
            listField<PS>("FolderStructList", kSettings, "folder3", &PS::FolderStructList,
                { "Full folder tree", "Only one parent folder", "Custom folder tree",
                    "Custom folder depth" }),
            textField<PS>("DirDepthEdit", kSettings, "dirdepth", &PS::DirDepthEdit, K::Number),
            textField<PS>("CustomFolderEdit", kSettings, "folderstr", &PS::CustomFolderEdit, K::Text),
            textField<PS>("CustomFileNameEdit", kSettings, "filenamestr", &PS::CustomFileNameEdit, K::Text),
            boolField<PS>("FileNameAlwaysBtn", kSettings, "filenamealways", &PS::FileNameAlwaysBtn),
            listField<PS>("PostEncode2List", kSettings, "Post", &PS::PostEncode2List, postEncodeItems()),
            listField<PS>("ProcessCountList", kSettings, "Process", &PS::ProcessCountList, numbered(1, 16)),
            listField<PS>(
                "AACExtList", kSettings, "AAC", &PS::AACExtList, { "M4A", "M4B", "AAC", "MP4", "M4R" }),
            listField<PS>("OverWriteList", kSettings, "skiplist", &PS::OverWriteList,
                { "Add index to new files", "Skip it", "Overwrite it" }),
            boolField<PS>("VerifyOutputsBtn", kSettings, "verifyoutputs", &PS::VerifyOutputsBtn),
            boolField<PS>("VerifyLosslessBtn", kSettings, "verifylossless", &PS::VerifyLosslessBtn),
            boolField<PS>("WatchdogBtn", kSettings, "watchdog", &PS::WatchdogBtn),
            textField<PS>("WatchdogEdit", kSettings, "watchdogtime", &PS::WatchdogEdit, K::Number),
            boolField<PS>("FreeSlotsBtn", kSettings, "freeslots", &PS::FreeSlotsBtn),
            boolField<PS>("ResumeBtn", kSettings, "resume", &PS::ResumeBtn),
            boolField<PS>("FastRouteBtn", kSettings, "fastroute", &PS::FastRouteBtn),
            boolField<PS>("ArtworkBtn", kSettings, "artwork", &PS::ArtworkBtn),
            listField<PS>("ArtworkList", kSettings, "artworklist", &PS::ArtworkList,
                { "Extract artwork to output folder", "Embed artwork to output file" }),
            listField<PS>("ArtworkPriortyList", kSettings, "artworkpri", &PS::ArtworkPriortyList,
                { "Embedded artwork first", "External artwork first" }),
            boolField<PS>("ArtworkSuffixBtn", kSettings, "ArtWorkSuf", &PS::ArtworkSuffixBtn),
            boolField<PS>("Artwork2Btn", kSettings, "artwork2", &PS::Artwork2Btn),
            boolField<PS>("TagsBtn", kSettings, "Tags", &PS::TagsBtn),
            boolField<PS>("ToolTagBtn", kSettings, "tooltag", &PS::ToolTagBtn),
            boolField<PS>("TagLossPreviewBtn", kSettings, "taglosspreview", &PS::TagLossPreviewBtn),
            boolField<PS>("ResizeArtworkbtn", kSettings, "resizeart", &PS::ResizeArtworkbtn),
            textField<PS>("WidthEdit", kSettings, "artw", &PS::WidthEdit, K::Number),
            textField<PS>("HeightEdit", kSettings, "arth", &PS::HeightEdit, K::Number),
            boolField<PS>("ReplayGainBtn", kSettings, "RG", &PS::ReplayGainBtn),
            barField<PS>("ReplayGainBar", kSettings, "RGvalue", &PS::ReplayGainBar, 750, 1000),
            boolField<PS>("RGAutoLowerBtn", kSettings, "RGlow", &PS::RGAutoLowerBtn),
            boolField<PS>("RGLToLBtn", kSettings, "l2l", &PS::RGLToLBtn),
            boolField<PS>("RGScanBtn", kSettings, "rgscan", &PS::RGScanBtn),
            boolField<PS>("IgnoreCueBtn", kSettings, "ignorecue", &PS::IgnoreCueBtn),
            listField<PS>("FileLenghtList", kSettings, "filelength1", &PS::FileLenghtList,
                { "Add all files", "Don't add files longer than:", "Don't add files shorter than:" }),
            textField<PS>("FileLengthEdit", kSettings, "filelength2", &PS::FileLengthEdit, K::Number),
            textField<PS>("FileExtFilterEdit", kSettings, "extfilter", &PS::FileExtFilterEdit, K::Text),
            boolField<PS>("UseMediaInfoBtn", kSettings, "mediainfo", &PS::UseMediaInfoBtn),
            boolField<PS>("CDJitterBtn", kSettings, "jitter", &PS::CDJitterBtn),
            boolField<PS>("CDParanoidBtn", kSettings, "cdparanoid", &PS::CDParanoidBtn),
            textField<PS>("CDEmailEdit", kSettings, "cdemail", &PS::CDEmailEdit, K::Text),
            textField<PS>("CDServerEdit", kSettings, "cdserver", &PS::CDServerEdit, K::Text),
            boolField<PS>("CDDownloadCoverBtn", kSettings, "cdcover", &PS::CDDownloadCoverBtn),
            listField<PS>("CDMetadataSourceList", kSettings, "cdmetasource", &PS::CDMetadataSourceList,
                { "CDDB", "MusicBrainz", "Both" }),
            boolField<PS>("CDAccurateRipBtn", kSettings, "accuraterip", &PS::CDAccurateRipBtn),
            textField<PS>("CDReadOffsetEdit", kSettings, "cdreadoffset", &PS::CDReadOffsetEdit, K::Number),
            boolField<PS>("AlwaysTopBtn", kSettings, "ontop", &PS::AlwaysTopBtn),
            boolField<PS>("ShowExtraColumnsBtn", kSettings, "extracol", &PS::ShowExtraColumnsBtn),
            boolField<PS>("ShowTextToolbarBtn", kSettings, "toolbartext", &PS::ShowTextToolbarBtn),
            listField<PS>("SettingsPage", kSettings, "Settings", &PS::SettingsPage,
                { "General", "Encoding", "Artwork & Tags", "ReplayGain", "File Adding", "CD Ripper",
                    "Interface" }),
            textField<PS>("LastFmKey", kLower, "lastfmkey", &PS::LastFmKey, K::Text),
            textField<PS>("LastFmServer", kLower, "lastfmserver", &PS::LastFmServer, K::Text),
            textField<PS>("UpdateUrl", kLower, "updateurl", &PS::UpdateUrl, K::Text),
            textField<PS>("MusicBrainzServer", kLower, "mbserver", &PS::MusicBrainzServer, K::Text),
            textField<PS>("MusicBrainzContact", kLower, "mbcontact", &PS::MusicBrainzContact, K::Text),
            textField<PS>(
                "CoverArchiveServer", kLower, "coverarchiveserver", &PS::CoverArchiveServer, K::Text),
            textField<PS>("AccurateRipServer", kLower, "arserver", &PS::AccurateRipServer, K::Text),
        };
        // Flags are matched by control name, so renaming a control in the list above without
        // renaming it here silently drops its flag.
        for (auto& x : v) {
            const QString c = QString::fromLatin1(x.control);
            if (c == "CDEmailEdit" || c == "LastFmKey")
                x.secret = true;
            // These server, key, update and contact settings have no control on the settings pages
            // and are written only once set or already present; see saveFields.
            if (c == "LastFmKey" || c == "LastFmServer" || c == "UpdateUrl" || c == "MusicBrainzServer"
                || c == "MusicBrainzContact" || c == "CoverArchiveServer" || c == "AccurateRipServer")
                x.writeWhenSet = true;
        }
        return v;
    }();
    return f;
}

const std::vector<Field<CS>>& codecFields()
{
    // Bar ranges here also feed derived texts: FDKVBRBar 1 to 5 picks the FDKVBRBitEdit band,
    // MPCQualityBar 0 to 1000 is shown in hundredths by MPCQualityEdit, and LameVBRBar 0 to 900
    // sets the LAME edit in LoadCodecSettings.
    static const std::vector<Field<CS>> f {
        listField<CS>("FDKProfileList", kSettings, "FDKProfile", &CS::FDKProfileList,
            { "MPEG-4 AAC LC", "MPEG-4 HE-AAC (SBR)", "MPEG-4 HE-AAC v2 (SBR+PS)", "MPEG-4 AAC LD",
                "MPEG-4 AAC ELD", "MPEG-2 AAC LC", "MPEG-2 HE-AAC (SBR)", "MPEG-2 HE-AAC v2 (SBR+PS)" }),
        listField<CS>("FDKGaplessList", kSettings, "FDKGapp", &CS::FDKGaplessList,
            { "iTunSMPB", "ISO standard (edts + sgpd)", "Both" }),
        listField<CS>("FDKMethodList", kSettings, "DFKMethod", &CS::FDKMethodList, { "CBR", "VBR" }),
        textField<CS>("FDKBitrateEdit", kSettings, "FDKBitrate", &CS::FDKBitrateEdit, K::Number),
        barField<CS>("FDKVBRBar", kSettings, "FDKVBR", &CS::FDKVBRBar, 1, 5),
        textField<CS>("FAACBitrateEdit", kSettings, "FAACBitrate", &CS::FAACBitrateEdit, K::Number),
        listField<CS>("FHGMethodList", kSettings, "FHGEncode", &CS::FHGMethodList, { "CBR", "VBR" }),
        textField<CS>("FHGQualityEdit", kSettings, "FHGQuality", &CS::FHGQualityEdit, K::Number),
        textField<CS>("FHGBitrateEdit", kSettings, "FHGBitrate", &CS::FHGBitrateEdit, K::Number),
        listField<CS>(
            "FHGProfileList", kSettings, "FHGProfile", &CS::FHGProfileList, { "Auto", "LC", "HE", "HEV2" }),
        listField<CS>(
            "NeroMethodList", kSettings, "NeroEncode", &CS::NeroMethodList, { "Quality", "Bitrate", "CBR" }),
        textField<CS>("NeroQualityEdit", kSettings, "NeroQuality2", &CS::NeroQualityEdit, K::Number),
        textField<CS>("NeroBitrateEdit", kSettings, "NeroBitrate", &CS::NeroBitrateEdit, K::Number),
        listField<CS>("NeroProfileList", kSettings, "NeroProfile", &CS::NeroProfileList,
            { "Auto", "LC", "HE", "HEv2" }),
        listField<CS>("QaacEncodeMethodList", kSettings, "QaacEncode", &CS::QaacEncodeMethodList,
            { "ABR", "TVBR", "CVBR", "CBR" }),
        textField<CS>("QaacvQualityEdit", kSettings, "QaacQuality", &CS::QaacvQualityEdit, K::Number),
        textField<CS>("QaacBitrateEdit", kSettings, "QaacBitrate", &CS::QaacBitrateEdit, K::Number),
        listField<CS>("QaacQualityList", kSettings, "QaacProfile", &CS::QaacQualityList, { "0", "1", "2" }),
        boolField<CS>("QaacHEBtn", kSettings, "QaacHE", &CS::QaacHEBtn),
        boolField<CS>("QaacNoDelayBtn", kSettings, "QaacND", &CS::QaacNoDelayBtn),
        listField<CS>(
            "AftenEncodeList", kSettings, "AftenEncode", &CS::AftenEncodeList, { "Quality", "CBR" }),
        textField<CS>("AftenQualityEdit", kSettings, "AftenQuality", &CS::AftenQualityEdit, K::Number),
        textField<CS>("AftenBitrateEdit", kSettings, "AftenBitrate", &CS::AftenBitrateEdit, K::Number),
        boolField<CS>("AftenDialogBtn", kLower, "aftendlg2", &CS::AftenDialogBtn),
        textField<CS>("AftenDialogEdit", kSettings, "AfternDlg", &CS::AftenDialogEdit, K::Number),
        listField<CS>(
            "LameEncodeList", kSettings, "LAmeEncode", &CS::LameEncodeList, { "CBR", "ABR", "VBR" }),
        textField<CS>("LameVBREdit", kSettings, "LameVBR2", &CS::LameVBREdit, K::Number),
        barField<CS>("LameVBRBar", kLower, "LameQBar", &CS::LameVBRBar, 0, 900),
        textField<CS>("LameBitrateEdit", kSettings, "LameBit", &CS::LameBitrateEdit, K::Number),
        textField<CS>("LameQualityEdit", kSettings, "LameQ", &CS::LameQualityEdit, K::Number),
        listField<CS>("LameTagList", kSettings, "LameTag", &CS::LameTagList,
            { "Create Both", "Id3v1 Only", "Id3v2 Only" }),
        boolField<CS>("LameUseMarletBtn", kLower, "lamemarlet", &CS::LameUseMarletBtn),
        listField<CS>("LameChannelList", kLower, "lamechannel", &CS::LameChannelList,
            { "Auto", "Simple stereo", "Joint stereo", "Forced MS stereo", "Dual mono", "Mono", "Left only",
                "Right only" }),
        barField<CS>("MPCQualityBar", kSettings, "MPC", &CS::MPCQualityBar, 0, 1000),
        listField<CS>("OggencodeList", kSettings, "OggEncode", &CS::OggencodeList, { "Quality", "Bitrate" }),
        textField<CS>("OggQualityEdit", kSettings, "OggQuality", &CS::OggQualityEdit, K::Number),
        textField<CS>("OggBitrateEdit", kSettings, "OggBitrate", &CS::OggBitrateEdit, K::Number),
        boolField<CS>("OggManagedBitrateBtn", kSettings, "OggManaged", &CS::OggManagedBitrateBtn),
        textField<CS>("OggMinBitrateEdit", kSettings, "OggMin", &CS::OggMinBitrateEdit, K::Number),
        textField<CS>("OggMaxBitrateEdit", kSettings, "OggMax", &CS::OggMaxBitrateEdit, K::Number),
        boolField<CS>("OggUseMarletBtn", kLower, "OggTag", &CS::OggUseMarletBtn),
        listField<CS>("OpusEncodeMethodList", kSettings, "OpusEnc", &CS::OpusEncodeMethodList,
            { "VBR", "CVBR", "CBR" }),
        textField<CS>("OpusBitrateEdit", kSettings, "OpusBitrate", &CS::OpusBitrateEdit, K::Number),
        textField<CS>("OpusCompEdit", kSettings, "OpusQuality", &CS::OpusCompEdit, K::Number),
        boolField<CS>("OpusUseMarletBtn", kLower, "OpusTag", &CS::OpusUseMarletBtn),
        listField<CS>("WMAMethodList", kSettings, "WMAMethod", &CS::WMAMethodList, { "Quality", "Bitrate" }),
        listField<CS>("WMAQualityList", kSettings, "WMAQaulity", &CS::WMAQualityList,
            { "10", "25", "50", "75", "90", "98" }),
        textField<CS>("WMABitrateEdit", kSettings, "WMABitrate", &CS::WMABitrateEdit, K::Number),
        listField<CS>("WMACodecList", kSettings, "WMACodec", &CS::WMACodecList,
            { "Standard", "Professional", "Lossless", "Voice" }),
        listField<CS>("FLACCompList", kSettings, "FlacComp", &CS::FLACCompList,
            { "0 - Worst", "1", "2", "3", "4", "5 - Default", "6", "7", "8 - Best" }),
        boolField<CS>("FLACEMSBtn", kSettings, "FlacEMS", &CS::FLACEMSBtn),
        boolField<CS>("FLACUseMarletBtn", kLower, "flactag", &CS::FLACUseMarletBtn),
        boolField<CS>("FLACVerifyBtn", kLower, "flacverify", &CS::FLACVerifyBtn),
        listField<CS>("FLACCLLevelList", kLower, "flaccllvl", &CS::FLACCLLevelList, numbered(0, 11)),
        boolField<CS>("FLACCLUseMarletBtn", kLower, "flaccltag", &CS::FLACCLUseMarletBtn),
        listField<CS>("MACLevelList", kSettings, "MAC", &CS::MACLevelList,
            { "Fast", "Normal", "High", "Extra", "Insane" }),
        listField<CS>("TAKPresetList", kTak, "takpreset", &CS::TAKPresetList,
            { "0 - Fastest", "1", "2", "3", "4 - Strongest" }),
        boolField<CS>("TAKMd5Btn", kTak, "md5", &CS::TAKMd5Btn),
        boolField<CS>("TAKVerifyBtn", kTak, "verify", &CS::TAKVerifyBtn),
        listField<CS>("TAKLevelList", kTak, "level", &CS::TAKLevelList, { "None", "Extra", "Max" }),
        listField<CS>(
            "WavPackMethodList", kSettings, "WPMethod", &CS::WavPackMethodList, { "Lossless", "Hybrid" }),
        textField<CS>("WavPackBitrateEdit", kLower, "WPBitrate", &CS::WavPackBitrateEdit, K::Number),
        boolField<CS>("WavPackCorrectionBtn", kSettings, "WPCorrect", &CS::WavPackCorrectionBtn),
        boolField<CS>("WavPackExtraBtn", kSettings, "WPExtra", &CS::WavPackExtraBtn),
        listField<CS>(
            "BitDepthList", kSettings, "Depth", &CS::BitDepthList, { "Original", "16", "24", "32" }),
        listField<CS>(
            "ChannelList", kSox, "Channel", &CS::ChannelList, { "Original", "Mono", "Stereo", "5.1" }),
        listField<CS>("SampleList", kSox, "Sample", &CS::SampleList,
            { "Original", "48000", "44100", "32000", "22050", "11025", "8000", "96000", "192000" }),
        listField<CS>("LossyWAVQualityList", kLower, "lossywav", &CS::LossyWAVQualityList,
            { "Don't use", "Insane", "Extreme", "High", "Standart", "Economic", "Portable",
                "Extraportable" }),
        boolField<CS>("LossyWAVEncoderOptBtn", kLower, "lossyextra", &CS::LossyWAVEncoderOptBtn),
    };
    return f;
}

const std::vector<Field<ES>>& effectsFields()
{
    // All effects rows live in the sox section.
    static const std::vector<Field<ES>> f {
        boolField<ES>("EnableBtn", kSox, "Enable", &ES::EnableBtn),
        boolField<ES>("VolumeBtn", kSox, "Vol", &ES::VolumeBtn),
        textField<ES>("VolumeEdit", kSox, "VolEdit2", &ES::VolumeEdit, K::Number),
        boolField<ES>("NormBtn", kSox, "Norm", &ES::NormBtn),
        boolField<ES>("ThreadBtn", kSox, "Thread", &ES::ThreadBtn),
        boolField<ES>("GuardBtn", kSox, "guard", &ES::GuardBtn),
        textField<ES>("SpeedEdit", kSox, "speed", &ES::SpeedEdit, K::Number),
    };
    return f;
}

const std::vector<Field<CustomTags>>& customTagFields()
{
    // The custom and merge tag switches share the control name UseValuesBtn; their keys differ,
    // and the window prefix in the catalogue keeps their names apart.
    static const std::vector<Field<CustomTags>> f {
        boolField<CustomTags>("UseValuesBtn", kLower, "customtag", &CustomTags::UseValuesBtn),
    };
    return f;
}

const std::vector<Field<MergeTags>>& mergeTagFields()
{
    static const std::vector<Field<MergeTags>> f {
        boolField<MergeTags>("UseValuesBtn", kLower, "mergetag", &MergeTags::UseValuesBtn),
    };
    return f;
}

// List texts of the codec list, so a stored codec index is checked against the number of items
// codecListItems gives.
QStringList codecItemTexts()
{
    QStringList out;
    for (const CodecListItem& c : codecListItems())
        out += QString::fromLatin1(c.ListText);
    return out;
}

const std::vector<Field<MS>>& mainFields()
{
    // ProfilesList is a plain integer with no range check here; resolveProfileIndex checks it once
    // the preset count is known.
    static const std::vector<Field<MS>> f {
        textField<MS>("DirectoryEdit", kSettings, "OutDir", &MS::DirectoryEdit, K::Folder),
        listField<MS>("AudioCodecList", kSettings, "Codec", &MS::AudioCodecList, codecItemTexts()),
        listField<MS>("AudioMethodList", kSettings, "AudioMethod", &MS::AudioMethodList,
            { "Encode Audio", "Copy Audio", "Merge Audio" }),
        boolField<MS>("SameAsSourceBtn", kSettings, "SameAsSource", &MS::SameAsSourceBtn),
        textField<MS>("LastFolder", kSettings, "LastDir", &MS::LastFolder, K::Folder),
        listField<MS>("PostEncodeList", kSettings, "Post", &MS::PostEncodeList, postEncodeItems()),
        barField<MS>("VolumeBar", kLower, "volume", &MS::VolumeBar, 0, 100),
        intField<MS>("ProfilesList", kLower, "profile2", &MS::ProfilesList),
        listField<MS>(
            "EncodeModePages", kSeetings, "modesliderindex", &MS::EncodeModePages, { "Presets", "Codecs" }),
    };
    return f;
}

// ---------------------------------------------------------------------------------------------
// Generic reading and writing over a field table.

QString quoted(const QString& s) { return u'"' + s + u'"'; }

template <class S>
void loadFields(const std::vector<Field<S>>& fields, const IniDocument& ini, S& out, QStringList* corrections)
{
    // A default-built struct supplies the fallback for every row, so defaults live only in the
    // struct's member initialisers.
    const S d {};
    for (const Field<S>& f : fields) {
        if (f.section.isEmpty())
            continue;
        const QString& sec = f.section;
        const QString& key = f.key;
        // Messages are built only when the caller passes a list; with null, corrections are silent
        // but the fallback still applies.
        auto correct = [&](const QString& why, const QString& used) {
            if (corrections)
                *corrections += QStringLiteral("Setting %1 (section \"%2\", key \"%3\") %4; using %5.")
                                    .arg(QString::fromLatin1(f.control), sec, key, why, used);
        };
        switch (f.kind) {
        case K::Bool:
            out.*f.b = ini.readBool(sec, key, d.*f.b);
            break;
        case K::List: {
            // An index outside the list is replaced by the default and reported: FolderStructList
            // has 4 items, so a stored 7 gives "holds item 7, outside its list of 4" and the
            // default item.
            const int v = ini.readInteger(sec, key, d.*f.i);
            if (v >= 0 && v < f.items.size()) {
                out.*f.i = v;
            } else {
                out.*f.i = d.*f.i;
                correct(QStringLiteral("holds item %1, outside its list of %2").arg(v).arg(f.items.size()),
                    QStringLiteral("item %1").arg(d.*f.i));
            }
            break;
        }
        case K::Bar:
            // Bars are clamped without a correction: a stored ReplayGainBar of 1200 loads as 1000
            // and one of 500 as 750.
            out.*f.i = std::clamp(ini.readInteger(sec, key, d.*f.i), f.min, f.max);
            break;
        case K::Integer:
            // Integers are taken as read, with no range check.
            out.*f.i = ini.readInteger(sec, key, d.*f.i);
            break;
        case K::Text:
            out.*f.s = ini.readString(sec, key, d.*f.s);
            break;
        case K::Number: {
            // A value such as "12a", "1e3" or an empty string fails looksLikeNumber and falls back
            // to the default with a correction.
            const QString v = ini.readString(sec, key, d.*f.s);
            if (looksLikeNumber(v)) {
                out.*f.s = v;
            } else {
                out.*f.s = d.*f.s;
                correct(QStringLiteral("holds %1, which is not a number").arg(quoted(v)), quoted(d.*f.s));
            }
            break;
        }
        case K::Folder: {
            // The stored text may keep the ~ form; only the expanded absolute folder reaches the
            // struct, and a relative path falls back to the default.
            const QString v = ini.readString(sec, key, d.*f.s);
            if (const auto expanded = expandFolderSetting(v)) {
                out.*f.s = *expanded;
            } else {
                out.*f.s = d.*f.s;
                correct(QStringLiteral("holds %1, which is not an absolute folder").arg(quoted(v)),
                    quoted(d.*f.s));
            }
            break;
        }
        }
    }
}

template <class S> void saveFields(const std::vector<Field<S>>& fields, IniDocument& ini, const S& in)
{
    // The default struct is needed only to test writeWhenSet rows.
    const S d {};
    for (const Field<S>& f : fields) {
        if (f.section.isEmpty())
            continue;
        const QString& sec = f.section;
        const QString& key = f.key;
        switch (f.kind) {
        // Booleans and the integer kinds are written every time, even when they equal their
        // defaults.
        case K::Bool:
            ini.writeBool(sec, key, in.*f.b);
            break;
        case K::List:
        case K::Bar:
        case K::Integer:
            ini.writeInteger(sec, key, in.*f.i);
            break;
        case K::Text:
        case K::Number:
        case K::Folder:
            // A writeWhenSet row is skipped only while it holds its default and the file lacks the
            // key. Once the key exists it is written on every save, so going back to the default
            // overwrites the older value instead of leaving it in the file.
            if (f.writeWhenSet && in.*f.s == d.*f.s && !ini.hasKey(sec, key))
                break;
            ini.writeString(sec, key, in.*f.s);
            break;
        }
    }
}

// Catalogue names take the form "Window.Control", for example "SettingsForm.ProcessCountList",
// which is what listItems looks up.
template <class S>
void addToCatalogue(QList<SettingInfo>& out, const char* window, const std::vector<Field<S>>& fields)
{
    for (const Field<S>& f : fields) {
        if (f.section.isEmpty())
            continue;
        SettingInfo info;
        // The window prefix is what keeps rows with the same control name in different tables
        // distinct.
        info.Name = QString::fromLatin1(window) + u'.' + QString::fromLatin1(f.control);
        info.Section = f.section;
        info.Key = f.key;
        info.Kind = f.kind;
        info.Items = f.items;
        info.Min = f.min;
        info.Max = f.max;
        info.Secret = f.secret;
        out += info;
    }
}

// ---------------------------------------------------------------------------------------------
// Files.

IniDocument readIni(const QString& path, QStringList* corrections)
{
    // A missing file is the normal first start and is not reported; any other read error adds one
    // correction, and the document read returned is used as it is.
    IniFileError err = IniFileError::None;
    IniDocument doc = IniFile(path).read(&err);
    if (err != IniFileError::None && err != IniFileError::Missing && corrections)
        *corrections += QStringLiteral("Cannot read %1 (%2); using the values at first start.")
                            .arg(QDir::toNativeSeparators(path), iniFileErrorText(err));
    return doc;
}

template <class S, class SaveFn> IniFileError updateIni(const QString& path, const S& s, SaveFn save)
{
    // The save function edits the document IniFile::update hands over, and the update's result is
    // what each Save…(dataFolder) returns.
    return IniFile(path).update([&](IniDocument& doc) { save(doc, s); });
}

// Items 3 to 5 of postEncodeItems are the shutdown, restart and log-off actions.
bool isSessionEndingAction(int item) { return item >= 3 && item <= 5; }

} // namespace

// -------------------------------------------------------------------------------------------------

QString ProgramSettings::ReplayGainEdit() const { return shortestDecimal(ReplayGainBar, 10); }

bool isUsableLastFmKey(const QString& key)
{
    // Requires exactly 32 lower-case hexadecimal digits, so an empty key or one with upper-case
    // digits fails.
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re.match(key).hasMatch();
}

QString CodecSettings::FDKVBRBitEdit() const
{
    static const char* const bands[] = { "32 kbps/channel", "40 kbps/channel", "48-56 kbps/channel",
        "64 kbps/channel", "80-96 kbps/channel" };
    // Positions 1 to 5 pick a band, for example 3 gives "48-56 kbps/channel"; any other position
    // gives an empty text.
    if (FDKVBRBar < 1 || FDKVBRBar > 5)
        return {};
    return QString::fromLatin1(bands[FDKVBRBar - 1]);
}

// Bar positions read as hundredths: 550 shows "5.5" and 1000 shows "10".
QString CodecSettings::MPCQualityEdit() const { return shortestDecimal(MPCQualityBar, 100); }

const QList<SettingInfo>& settingsCatalogue()
{
    // Built once on first use. The order program, codec, effects, tag, merge, main decides which
    // entry findSetting returns when a section and key appear twice, as Settings.Post does (the
    // program's entry).
    static const QList<SettingInfo> all = [] {
        QList<SettingInfo> out;
        addToCatalogue(out, "SettingsForm", programFields());
        addToCatalogue(out, "CodecSettingsForm", codecFields());
        addToCatalogue(out, "FiltersForm", effectsFields());
        addToCatalogue(out, "TagForm", customTagFields());
        addToCatalogue(out, "MergeTagForm", mergeTagFields());
        addToCatalogue(out, "MainForm", mainFields());
        return out;
    }();
    return all;
}

std::optional<SettingInfo> findSetting(const QString& section, const QString& key)
{
    // Section and key match ignoring case, so "settings.temp" finds the Settings section's Temp
    // key; the first match in catalogue order is returned.
    for (const SettingInfo& s : settingsCatalogue())
        if (s.Section.compare(section, Qt::CaseInsensitive) == 0
            && s.Key.compare(key, Qt::CaseInsensitive) == 0)
            return s;
    return std::nullopt;
}

bool isSecretSetting(const QString& section, const QString& key)
{
    const auto s = findSetting(section, key);
    return s && s->Secret;
}

QStringList listItems(const QString& name)
{
    // Looks up by full catalogue name, not by section and key; an unknown name, or one that is not
    // a List, gives an empty list.
    for (const SettingInfo& s : settingsCatalogue())
        if (s.Kind == SettingKind::List && s.Name == name)
            return s.Items;
    return {};
}

QString listItemText(const QString& name, int index)
{
    const QStringList items = listItems(name);
    // An index outside the list, or an unknown name, gives an empty text.
    return index >= 0 && index < items.size() ? items[index] : QString();
}

bool looksLikeNumber(const QString& text)
{
    // Accepts an optional sign with digits and one point or comma, including "5." and ",5";
    // rejects the empty string, blanks, exponents and a second separator.
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    return re.match(text).hasMatch();
}

QString shortestDecimal(int position, int divisor)
{
    // A divisor of zero or less cannot scale, so the position is shown whole.
    if (divisor <= 0)
        return QString::number(position);
    // Widening to 64 bits lets the sign be removed even from the most negative int.
    const qint64 p = position;
    const bool negative = p < 0;
    const qint64 a = negative ? -p : p;
    QString out = QString::number(a / divisor);
    qint64 rest = a % divisor;
    if (rest != 0) {
        int width = 0;
        // The fraction width counts the factors of ten in the divisor: 100 gives 2, so a rest of 5
        // is padded to "05" and 5/100 shows "0.05".
        for (qint64 d = divisor; d > 1; d /= 10)
            ++width;
        QString frac = QString::number(rest).rightJustified(width, u'0');
        // Trailing zeros go: 1230/100 gives "12.3", 1200/100 has no rest and gives "12", and
        // -1234/100 gives "-12.34".
        while (frac.endsWith(u'0'))
            frac.chop(1);
        out += u'.' + frac;
    }
    return negative ? u'-' + out : out;
}

std::optional<QString> expandFolderSetting(const QString& folder)
{
    // Only a bare ~ or a ~/ prefix is expanded, so "~/Music" becomes the home folder + "/Music";
    // "~user" and relative paths give no value, which the loaders and --set treat as invalid.
    if (folder == u'~')
        return QDir::homePath();
    if (folder.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + folder.mid(1);
    if (folder.startsWith(u'/'))
        return folder;
    return std::nullopt;
}

QString settingsIniPath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("settings.ini"));
}

QString customIniPath(const QString& dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("custom.ini"));
}

// ---- Program settings ----------------------------------------------------------------------------

ProgramSettings LoadProgramSettings(const IniDocument& ini, QStringList* corrections)
{
    ProgramSettings s;
    loadFields(programFields(), ini, s, corrections);
    // Reset without a correction, so a stored shutdown, restart or log-off never takes effect
    // merely by loading the settings.
    if (isSessionEndingAction(s.PostEncode2List))
        s.PostEncode2List = 0;
    return s;
}

void SaveProgramSettings(IniDocument& ini, const ProgramSettings& s) { saveFields(programFields(), ini, s); }

// Each group's dataFolder overload reads settings.ini itself; LoadAllSettings reads it once for
// all groups.
ProgramSettings LoadProgramSettings(const QString& dataFolder, QStringList* corrections)
{
    return LoadProgramSettings(readIni(settingsIniPath(dataFolder), corrections), corrections);
}

IniFileError SaveProgramSettings(const QString& dataFolder, const ProgramSettings& s)
{
    return updateIni(settingsIniPath(dataFolder), s,
        [](IniDocument& d, const ProgramSettings& x) { SaveProgramSettings(d, x); });
}

// ---- Codec settings ------------------------------------------------------------------------------

CodecSettings LoadCodecSettings(const IniDocument& ini, QStringList* corrections)
{
    CodecSettings s;
    // Defaults for the Nero, LAME and Qaac checks below, which run after the generic load has
    // already checked each field on its own.
    const CodecSettings d;
    loadFields(codecFields(), ini, s, corrections);

    // The Nero bar takes the stored quality text as a whole number; a new position rewrites the
    // edit, as the bar's display rule does.
    bool ok = false;
    // The Nero edit has already passed looksLikeNumber, but "2.5" still fails here because it must
    // convert as a whole number; on failure both edit and bar go back to their defaults.
    const int nero = s.NeroQualityEdit.toInt(&ok);
    if (!ok) {
        if (corrections)
            *corrections += QStringLiteral(
                "Setting NeroQualityEdit (section \"Settings\", key \"NeroQuality2\") holds "
                "\"%1\", which is not a whole number; using \"%2\".")
                                .arg(s.NeroQualityEdit, d.NeroQualityEdit);
        s.NeroQualityEdit = d.NeroQualityEdit;
        s.NeroQualityBar = d.NeroQualityBar;
    } else {
        // A whole number is clamped to 0 to 100, and the edit is rewritten only when the bar left
        // its default, so "0150" loads as bar 100 with edit "100" unless 100 is the default bar. A
        // value whose bar equals the default keeps its stored text.
        s.NeroQualityBar = std::clamp(nero, 0, 100);
        if (s.NeroQualityBar != d.NeroQualityBar)
            s.NeroQualityEdit = QString::number(s.NeroQualityBar);
    }

    // The LAME edit keeps its stored text unless the stored bar position moves the bar.
    if (s.LameVBRBar != d.LameVBRBar)
        s.LameVBREdit = shortestDecimal(s.LameVBRBar, 100);

    // Item 1 of the Qaac method list is TVBR; combined with HE the switch is turned off and the
    // change reported.
    if (s.QaacHEBtn && s.QaacEncodeMethodList == 1) {
        s.QaacHEBtn = false;
        if (corrections)
            *corrections
                += QStringLiteral("TVBR is not available with HE AAC mode: HE AAC mode is turned off.");
    }
    return s;
}

void SaveCodecSettings(IniDocument& ini, const CodecSettings& s) { saveFields(codecFields(), ini, s); }

CodecSettings LoadCodecSettings(const QString& dataFolder, QStringList* corrections)
{
    return LoadCodecSettings(readIni(settingsIniPath(dataFolder), corrections), corrections);
}

IniFileError SaveCodecSettings(const QString& dataFolder, const CodecSettings& s)
{
    return updateIni(settingsIniPath(dataFolder), s,
        [](IniDocument& d, const CodecSettings& x) { SaveCodecSettings(d, x); });
}

// ---- Custom options ------------------------------------------------------------------------------

CustomOptions LoadCustomOptions(const IniDocument& ini)
{
    CustomOptions c;
    // Each codec item's command line is read from the cmd section of custom.ini by its CustomKey
    // into the slot of its Item; a missing key leaves an empty text.
    for (const CodecListItem& item : codecListItems())
        c.Items[std::size_t(item.Item)]
            = ini.readString(QString::fromLatin1(kCmd), QString::fromLatin1(item.CustomKey), {});
    return c;
}

void SaveCustomOptions(IniDocument& ini, const CustomOptions& c)
{
    // Every codec item's key is written, empty ones included.
    for (const CodecListItem& item : codecListItems())
        ini.writeString(
            QString::fromLatin1(kCmd), QString::fromLatin1(item.CustomKey), c.Items[std::size_t(item.Item)]);
}

CustomOptions LoadCustomOptions(const QString& dataFolder, QStringList* corrections)
{
    // Only a read error of custom.ini can add a correction; the command lines themselves are not
    // checked.
    return LoadCustomOptions(readIni(customIniPath(dataFolder), corrections));
}

IniFileError SaveCustomOptions(const QString& dataFolder, const CustomOptions& c)
{
    return updateIni(customIniPath(dataFolder), c,
        [](IniDocument& d, const CustomOptions& x) { SaveCustomOptions(d, x); });
}

// ---- Effects -------------------------------------------------------------------------------------

EffectsSettings LoadEffectsSettings(const IniDocument& ini, QStringList* corrections)
{
    EffectsSettings s;
    loadFields(effectsFields(), ini, s, corrections);
    return s;
}

void SaveEffectsSettings(IniDocument& ini, const EffectsSettings& s) { saveFields(effectsFields(), ini, s); }

EffectsSettings LoadEffectsSettings(const QString& dataFolder, QStringList* corrections)
{
    return LoadEffectsSettings(readIni(settingsIniPath(dataFolder), corrections), corrections);
}

IniFileError SaveEffectsSettings(const QString& dataFolder, const EffectsSettings& s)
{
    return updateIni(settingsIniPath(dataFolder), s,
        [](IniDocument& d, const EffectsSettings& x) { SaveEffectsSettings(d, x); });
}

// ---- Custom and merge tags -----------------------------------------------------------------------

CustomTags LoadCustomTags(const IniDocument& ini)
{
    CustomTags s;
    // The tag tables hold only Bool rows, which never produce corrections, so none are collected.
    loadFields(customTagFields(), ini, s, nullptr);
    return s;
}

void SaveCustomTags(IniDocument& ini, const CustomTags& s) { saveFields(customTagFields(), ini, s); }

CustomTags LoadCustomTags(const QString& dataFolder, QStringList* corrections)
{
    return LoadCustomTags(readIni(settingsIniPath(dataFolder), corrections));
}

IniFileError SaveCustomTags(const QString& dataFolder, const CustomTags& s)
{
    return updateIni(
        settingsIniPath(dataFolder), s, [](IniDocument& d, const CustomTags& x) { SaveCustomTags(d, x); });
}

MergeTags LoadMergeTags(const IniDocument& ini)
{
    MergeTags s;
    loadFields(mergeTagFields(), ini, s, nullptr);
    return s;
}

void SaveMergeTags(IniDocument& ini, const MergeTags& s) { saveFields(mergeTagFields(), ini, s); }

MergeTags LoadMergeTags(const QString& dataFolder, QStringList* corrections)
{
    return LoadMergeTags(readIni(settingsIniPath(dataFolder), corrections));
}

IniFileError SaveMergeTags(const QString& dataFolder, const MergeTags& s)
{
    return updateIni(
        settingsIniPath(dataFolder), s, [](IniDocument& d, const MergeTags& x) { SaveMergeTags(d, x); });
}

// ---- Main window state ---------------------------------------------------------------------------

MainState LoadMainWindowState(const IniDocument& ini, QStringList* corrections)
{
    MainState s;
    loadFields(mainFields(), ini, s, corrections);
    // Same reset for the main window's list, which shares its stored key with PostEncode2List.
    if (isSessionEndingAction(s.PostEncodeList))
        s.PostEncodeList = 0;
    return s;
}

void SaveMainWindowState(IniDocument& ini, const MainState& s) { saveFields(mainFields(), ini, s); }

MainState LoadMainWindowState(const QString& dataFolder, QStringList* corrections)
{
    return LoadMainWindowState(readIni(settingsIniPath(dataFolder), corrections), corrections);
}

IniFileError SaveMainWindowState(const QString& dataFolder, const MainState& s)
{
    return updateIni(settingsIniPath(dataFolder), s,
        [](IniDocument& d, const MainState& x) { SaveMainWindowState(d, x); });
}

// No presets give -1; a stored index outside 0 to presetCount - 1 falls back to the first preset,
// so a stored 5 with 3 presets gives 0.
int resolveProfileIndex(int stored, int presetCount)
{
    if (presetCount <= 0)
        return -1;
    return stored >= 0 && stored < presetCount ? stored : 0;
}

// ---- Everything at once --------------------------------------------------------------------------

AllSettings LoadAllSettings(
    const IniDocument& settingsIni, const IniDocument& customIni, QStringList* corrections)
{
    // Corrections are appended in this order: program, codec, effects, then main window; custom
    // options, tags and merge tags add none.
    AllSettings a;
    a.Program = LoadProgramSettings(settingsIni, corrections);
    a.Codec = LoadCodecSettings(settingsIni, corrections);
    a.Custom = LoadCustomOptions(customIni);
    a.Effects = LoadEffectsSettings(settingsIni, corrections);
    a.Tags = LoadCustomTags(settingsIni);
    a.Merge = LoadMergeTags(settingsIni);
    a.Main = LoadMainWindowState(settingsIni, corrections);
    return a;
}

AllSettings LoadAllSettings(const QString& dataFolder, QStringList* corrections)
{
    // Each file is read once, and the settings document is shared by every group; read errors of
    // either file are reported.
    const IniDocument settings = readIni(settingsIniPath(dataFolder), corrections);
    const IniDocument custom = readIni(customIniPath(dataFolder), corrections);
    return LoadAllSettings(settings, custom, corrections);
}

// ---- One-run overrides ---------------------------------------------------------------------------

bool applySetOverride(
    IniDocument& settingsIni, const QString& sectionDotKey, const QString& value, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The first dot splits section from key, so "a.b.c" looks for key "b.c"; no dot, a leading dot
    // or a trailing dot is rejected.
    const qsizetype dot = sectionDotKey.indexOf(u'.');
    if (dot <= 0 || dot == sectionDotKey.size() - 1)
        return fail(QStringLiteral("--set needs Section.Key=Value, not \"%1\"").arg(sectionDotKey));
    const QString section = sectionDotKey.left(dot);
    const QString key = sectionDotKey.mid(dot + 1);
    // Only catalogued settings can be set; the lookup ignores case, and the write below uses the
    // catalogue's own spelling.
    const auto info = findSetting(section, key);
    if (!info)
        return fail(QStringLiteral("unknown setting \"%1\" (no key \"%2\" in section \"%3\" of settings.ini)")
                        .arg(sectionDotKey, key, section));

    const QString name = info->Section + u'.' + info->Key;
    bool isInt = false;
    // Converted once for the integer kinds; the other kinds ignore n.
    const int n = value.toInt(&isInt);
    switch (info->Kind) {
    // Bool and Integer accept any whole number, so a Bool may be set to 2.
    case K::Bool:
    case K::Integer:
        if (!isInt)
            return fail(QStringLiteral("%1 needs a whole number, not \"%2\"").arg(name, value));
        break;
    case K::List:
        // A list of 4 items accepts 0 to 3; the message quotes the last valid index.
        if (!isInt || n < 0 || n >= info->Items.size())
            return fail(QStringLiteral("%1 needs an item number from 0 to %2, not \"%3\"")
                            .arg(name)
                            .arg(info->Items.size() - 1)
                            .arg(value));
        break;
    case K::Bar:
        // For example ReplayGainBar accepts 750 to 1000, the same bounds loading clamps to.
        if (!isInt || n < info->Min || n > info->Max)
            return fail(QStringLiteral("%1 needs a whole number from %2 to %3, not \"%4\"")
                            .arg(name)
                            .arg(info->Min)
                            .arg(info->Max)
                            .arg(value));
        break;
    case K::Number:
        if (!looksLikeNumber(value))
            return fail(QStringLiteral("%1 needs a number, not \"%2\"").arg(name, value));
        break;
    case K::Folder:
        // Checked through its expansion but stored as typed, so "~/x" stays "~/x" and is expanded
        // when loaded.
        if (!expandFolderSetting(value))
            return fail(QStringLiteral("%1 needs an absolute folder, not \"%2\"").arg(name, value));
        break;
    case K::Text:
        // Text may be empty but may not hold CR or LF.
        if (value.contains(u'\n') || value.contains(u'\r'))
            return fail(QStringLiteral("%1 cannot hold a line break").arg(name));
        break;
    }
    // Every kind is written as a string, in the catalogue's section and key spelling; a refused
    // write fails the override.
    if (!settingsIni.writeString(info->Section, info->Key, value))
        return fail(QStringLiteral("%1 cannot be set").arg(name));
    return true;
}

bool applySetArgument(IniDocument& settingsIni, const QString& assignment, QString* error)
{
    // Splits at the first '=', so the value may itself contain '=': "Settings.Temp=/a=b" sets
    // "/a=b"; an empty value after '=' is passed on and checked by kind.
    const qsizetype eq = assignment.indexOf(u'=');
    if (eq < 0) {
        if (error)
            *error = QStringLiteral("--set needs Section.Key=Value, not \"%1\"").arg(assignment);
        return false;
    }
    return applySetOverride(settingsIni, assignment.left(eq), assignment.mid(eq + 1), error);
}
