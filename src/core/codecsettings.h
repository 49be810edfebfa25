#pragma once

#include "core/commontypes.h"

#include <QString>
#include <array>

/// The codec settings window's values. Field names are the window's control names; a list is
/// its item index, a spin edit or edit the text as typed, a track bar its position, a check box a
/// bool. Default values are the values at first start. Stored in settings.ini (see
/// settingsstore.h for sections and keys); the custom options live apart, in custom.ini.
struct CodecSettings {
    // FDKAAC
    int FDKProfileList = 0; ///< 8 profiles, "MPEG-4 AAC LC" first
    int FDKGaplessList = 0; ///< iTunSMPB, ISO standard, both
    int FDKMethodList = 0; ///< CBR, VBR
    QString FDKBitrateEdit = QStringLiteral("128");
    int FDKVBRBar = 3; ///< 1 to 5
    // FFMpeg AAC
    QString FAACBitrateEdit = QStringLiteral("128"); ///< editable list: free text
    // FHGAAC
    int FHGMethodList = 0; ///< CBR, VBR
    QString FHGQualityEdit = QStringLiteral("6"); ///< 1 to 6
    QString FHGBitrateEdit = QStringLiteral("128"); ///< 8 to 576
    int FHGProfileList = 0; ///< Auto, LC, HE, HEV2
    // NeroAAC
    int NeroMethodList = 0; ///< Quality, Bitrate, CBR
    int NeroQualityBar = 50; ///< 0 to 100, stored through NeroQualityEdit
    QString NeroQualityEdit = QStringLiteral("50");
    QString NeroBitrateEdit = QStringLiteral("128");
    int NeroProfileList = 0; ///< Auto, LC, HE, HEv2
    // QAAC
    int QaacEncodeMethodList = 0; ///< ABR, TVBR, CVBR, CBR
    QString QaacvQualityEdit = QStringLiteral("64"); ///< 0 to 127
    QString QaacBitrateEdit = QStringLiteral("128");
    int QaacQualityList = 2; ///< "0", "1", "2"
    bool QaacHEBtn = false; ///< never together with TVBR
    bool QaacNoDelayBtn = false;
    // AC3
    int AftenEncodeList = 0; ///< Quality, CBR
    int AftenQualityBar = 240; ///< 0 to 1023, not stored: the edit holds the value
    QString AftenQualityEdit = QStringLiteral("240");
    QString AftenBitrateEdit = QStringLiteral("320");
    bool AftenDialogBtn = false;
    QString AftenDialogEdit = QStringLiteral("-31"); ///< -31 to -1
    // LAME
    int LameEncodeList = 2; ///< CBR, ABR, VBR
    int LameVBRBar = 200; ///< 0 to 900
    QString LameVBREdit = QStringLiteral("2"); ///< the bar position / 100
    QString LameBitrateEdit = QStringLiteral("128");
    QString LameQualityEdit = QStringLiteral("3"); ///< 0 to 9
    int LameTagList = 0; ///< both, ID3v1 only, ID3v2 only
    bool LameUseMarletBtn = true;
    int LameChannelList = 0; ///< 8 channel modes, "Auto" first
    // MPC
    int MPCQualityBar = 500; ///< 0 to 1000
    // Ogg Vorbis
    int OggencodeList = 0; ///< Quality, Bitrate
    QString OggQualityEdit = QStringLiteral("6"); ///< -2 to 10
    QString OggBitrateEdit = QStringLiteral("128");
    bool OggManagedBitrateBtn = false;
    QString OggMinBitrateEdit = QStringLiteral("112");
    QString OggMaxBitrateEdit = QStringLiteral("160");
    bool OggUseMarletBtn = false;
    // Opus
    int OpusEncodeMethodList = 0; ///< VBR, CVBR, CBR
    QString OpusBitrateEdit = QStringLiteral("128"); ///< 0 to 512
    QString OpusCompEdit = QStringLiteral("8"); ///< 0 to 10
    bool OpusUseMarletBtn = false;
    // WMA
    int WMAMethodList = 1; ///< Quality, Bitrate
    int WMAQualityList = 3; ///< "10", "25", "50", "75", "90", "98"
    QString WMABitrateEdit = QStringLiteral("128");
    int WMACodecList = 0; ///< Standard, Professional, Lossless, Voice
    // dcaenc (not stored: every start begins at 1504)
    int DCABitrateBar = 1504; ///< 32 to 4096
    QString DCABitrateEdit = QStringLiteral("1504");
    // FLAC
    int FLACCompList = 5; ///< item n is level n (0 to 8)
    bool FLACEMSBtn = false;
    bool FLACUseMarletBtn = true;
    bool FLACVerifyBtn = false;
    // FLACCL
    int FLACCLLevelList = 7; ///< item n is level n (0 to 11)
    bool FLACCLUseMarletBtn = true;
    // Monkey's Audio
    int MACLevelList = 1; ///< Fast, Normal, High, Extra, Insane
    // TAK
    int TAKPresetList = 4; ///< 0 to 4
    bool TAKMd5Btn = false;
    bool TAKVerifyBtn = false;
    int TAKLevelList = 0; ///< None, Extra, Max
    // WavPack
    int WavPackMethodList = 0; ///< Lossless, Hybrid
    QString WavPackBitrateEdit = QStringLiteral("256"); ///< 24 to 9600
    bool WavPackCorrectionBtn = true;
    bool WavPackExtraBtn = true;
    // Decoder options (every codec) and lossyWAV
    int BitDepthList = 0; ///< Original, 16, 24, 32
    int ChannelList = 0; ///< Original, Mono, Stereo, 5.1
    int SampleList = 0; ///< Original, 48000, 44100, 32000, 22050, 11025, 8000, 96000, 192000
    int LossyWAVQualityList = 0; ///< "Don't use", then seven qualities
    bool LossyWAVEncoderOptBtn = false;

    /// What the read-only edits show.
    [[nodiscard]] QString FDKVBREdit() const { return QString::number(FDKVBRBar); }
    [[nodiscard]] QString FDKVBRBitEdit() const;
    [[nodiscard]] QString MPCQualityEdit() const;

    bool operator==(const CodecSettings&) const = default;
};

/// The free options text of every codec list item, appended after one blank behind the codec's
/// own switches (custom.ini, section "cmd", one key per item). Free text, never checked.
struct CustomOptions {
    std::array<QString, kTargetCodecCount> Items;

    /// The text of a codec list item; empty for an item outside 0 to 20.
    [[nodiscard]] QString at(int item) const
    {
        return item >= 0 && item < kTargetCodecCount ? Items[std::size_t(item)] : QString();
    }
    bool operator==(const CustomOptions&) const = default;
};
