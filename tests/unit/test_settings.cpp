// The settings model: first-start values, exact keys, round trips through settings.ini and
// custom.ini, the checks applied on load, one-run overrides, the codec list and the codec line.
#include "core/codeclist.h"
#include "core/codecsummary.h"
#include "core/controlcaptions.h"
#include "core/settingsstore.h"

#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace {

// Builds an IniDocument from text the same way a file is read, through its UTF-8 bytes.
IniDocument parse(const QString& text) { return IniDocument::parse(text.toUtf8()); }

// True when any line contains the text; used where a correction is only known to name a file.
bool mentions(const QStringList& lines, const QString& what)
{
    return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(what); });
}

// Sets every ProgramSettings field away from its first-start value, so a round trip that drops or
// swaps a key shows up as a difference.
ProgramSettings changedProgramSettings()
{
    ProgramSettings s;
    s.CheckUpdateBtn = false;
    s.TempEdit = "/var/tmp/ondrel test/";
    s.PlayWavBtn = false;
    s.RevertDefBtn = false;
    s.FolderSuffixBtn = false;
    s.ClrListAfterEncodeBtn = true;
    s.LogEnableBtn = true;
    s.DontTrimBtn = true;
    s.DecodeBtn = true;
    s.FolderStructBtn = false;
    s.FolderStructList = 3;
    s.DirDepthEdit = "4";
    s.CustomFolderEdit = "  {artist}\\{album} ";
    s.CustomFileNameEdit = "\"{track} - {title}\"";
    s.PostEncode2List = 2;
    // The first-start value depends on the processor count, so 10 is chosen when it happens to be
    // 9 and 9 otherwise, which always differs from it.
    s.ProcessCountList = s.ProcessCountList == 9 ? 10 : 9;
    s.AACExtList = 4;
    s.OverWriteList = 2;
    s.ArtworkBtn = true;
    s.ArtworkList = 1;
    s.ArtworkPriortyList = 1;
    s.ArtworkSuffixBtn = true;
    s.Artwork2Btn = true;
    s.TagsBtn = false;
    s.ToolTagBtn = false;
    s.ResizeArtworkbtn = true;
    s.WidthEdit = "500";
    s.HeightEdit = "600";
    s.ReplayGainBtn = true;
    s.ReplayGainBar = 955;
    s.RGAutoLowerBtn = false;
    s.RGLToLBtn = false;
    s.RGScanBtn = true;
    s.IgnoreCueBtn = true;
    s.FileLenghtList = 2;
    s.FileLengthEdit = "60";
    s.FileExtFilterEdit = "mp3;wma";
    s.UseMediaInfoBtn = true;
    s.CDJitterBtn = true;
    s.CDParanoidBtn = true;
    // The non-ASCII character checks that UTF-8 text survives the file.
    s.CDEmailEdit = QString::fromUtf8("m\xC3\xBCller@example.org");
    s.CDServerEdit = "https://cddb.example.org/cddb.cgi";
    s.CDDownloadCoverBtn = false;
    s.AlwaysTopBtn = true;
    s.ShowExtraColumnsBtn = false;
    s.ShowTextToolbarBtn = false;
    s.SettingsPage = 6;
    // A 32-character lowercase hex key, the only form isUsableLastFmKey accepts in
    // SecretsAndAddresses, so the load keeps it.
    s.LastFmKey = "0123456789abcdef0123456789abcdef";
    s.LastFmServer = "https://covers.example.org";
    s.UpdateUrl = "https://example.org/ondrel/";
    return s;
}

// Sets every CodecSettings field changed, with values the load checks keep unchanged, so
// RoundTripThroughTheFiles expects no corrections.
CodecSettings changedCodecSettings()
{
    CodecSettings c;
    c.FDKProfileList = 7;
    c.FDKGaplessList = 2;
    c.FDKMethodList = 1;
    c.FDKBitrateEdit = "96";
    c.FDKVBRBar = 5;
    c.FAACBitrateEdit = "256";
    c.FHGMethodList = 1;
    c.FHGQualityEdit = "4";
    c.FHGBitrateEdit = "192";
    c.FHGProfileList = 3;
    c.NeroMethodList = 2;
    c.NeroQualityBar = 70;
    c.NeroQualityEdit = "70";
    c.NeroBitrateEdit = "160";
    c.NeroProfileList = 2;
    c.QaacEncodeMethodList = 2;
    c.QaacvQualityEdit = "91";
    c.QaacBitrateEdit = "224";
    c.QaacQualityList = 0;
    // HE is set together with method 2; with method 1 (TVBR) the load would clear it and report a
    // correction.
    c.QaacHEBtn = true;
    c.QaacNoDelayBtn = true;
    c.AftenEncodeList = 1;
    c.AftenQualityEdit = "300";
    c.AftenBitrateEdit = "448";
    c.AftenDialogBtn = true;
    c.AftenDialogEdit = "-20";
    c.LameEncodeList = 0;
    // The bar position and the edit text agree: 245 on a bar divided by 100 reads "2.45", as
    // shortestDecimal shows in TextHelpers.
    c.LameVBRBar = 245;
    c.LameVBREdit = "2.45";
    c.LameBitrateEdit = "320";
    c.LameQualityEdit = "0";
    c.LameTagList = 2;
    c.LameUseMarletBtn = false;
    c.LameChannelList = 7;
    c.MPCQualityBar = 650;
    c.OggencodeList = 1;
    // looksLikeNumber accepts a decimal comma, so this value passes the load unchanged.
    c.OggQualityEdit = "-1,5";
    c.OggBitrateEdit = "200";
    c.OggManagedBitrateBtn = true;
    c.OggMinBitrateEdit = "150";
    c.OggMaxBitrateEdit = "250";
    c.OggUseMarletBtn = true;
    c.OpusEncodeMethodList = 2;
    c.OpusBitrateEdit = "96";
    c.OpusCompEdit = "10";
    c.OpusUseMarletBtn = true;
    c.WMAMethodList = 0;
    c.WMAQualityList = 5;
    c.WMABitrateEdit = "192";
    c.WMACodecList = 3;
    c.FLACCompList = 8;
    c.FLACEMSBtn = true;
    c.FLACUseMarletBtn = false;
    c.FLACVerifyBtn = true;
    c.FLACCLLevelList = 11;
    c.FLACCLUseMarletBtn = false;
    c.MACLevelList = 4;
    c.TAKPresetList = 0;
    c.TAKMd5Btn = true;
    c.TAKVerifyBtn = true;
    c.TAKLevelList = 2;
    c.WavPackMethodList = 1;
    c.WavPackBitrateEdit = "384";
    c.WavPackCorrectionBtn = false;
    c.WavPackExtraBtn = false;
    c.BitDepthList = 3;
    c.ChannelList = 3;
    c.SampleList = 8;
    c.LossyWAVQualityList = 7;
    c.LossyWAVEncoderOptBtn = true;
    return c;
}

/// A struct as settings.ini text, so that a failing comparison shows which key differs.
template <class S, class Save> std::string iniText(const S& s, Save save)
{
    // Saves into a fresh document and serializes it, so comparing two strings shows the exact key
    // line that differs when a test fails.
    IniDocument ini;
    save(ini, s);
    return ini.serialize().toStdString();
}

MainState changedMainState()
{
    MainState m;
    // The blanks and the non-ASCII character in the output folder check that such text survives
    // encoding in the file.
    m.DirectoryEdit = QString::fromUtf8("/srv/music out/\xE2\x82\xAC/");
    m.AudioCodecList = 13;
    m.AudioMethodList = 2;
    m.SameAsSourceBtn = true;
    m.LastFolder = "/home/someone/in";
    m.PostEncodeList = 2; // one key with the settings window's list, which mirrors it
    m.VolumeBar = 80;
    m.ProfilesList = 4;
    m.EncodeModePages = 1;
    return m;
}

} // namespace

TEST(Settings, FirstStartValues)
{
    // Loading two empty documents must give a default-constructed AllSettings, so the first-start
    // values are the struct's own and loading adds nothing to them.
    const AllSettings a = LoadAllSettings(IniDocument(), IniDocument());
    EXPECT_EQ(a, AllSettings {});

    // Program settings: nothing filtered, artwork off, nothing after a job, ReplayGain off at 89,
    // one process per logical processor.
    const ProgramSettings& p = a.Program;
    EXPECT_EQ(p.FileLenghtList, 0);
    EXPECT_EQ(p.FileLengthEdit, "1800");
    EXPECT_FALSE(p.ArtworkBtn);
    EXPECT_EQ(p.PostEncode2List, 0);
    EXPECT_FALSE(p.ReplayGainBtn);
    EXPECT_EQ(p.ReplayGainEdit(), "89");
    // The first-start process count follows the machine's logical processors, kept within 1 to 16.
    EXPECT_EQ(p.processCount(), std::clamp(QThread::idealThreadCount(), 1, 16));
    EXPECT_TRUE(p.TempEdit.startsWith('/'));
    EXPECT_TRUE(p.TempEdit.endsWith("/Ondrel/tmp/"));
    EXPECT_TRUE(p.CDServerEdit.startsWith("https://"));

    // Codec settings: LAME VBR 2 quality 3; AC3 quality 240 / 320; WMA by bitrate with 75.
    const CodecSettings& c = a.Codec;
    EXPECT_EQ(c.LameEncodeList, 2);
    EXPECT_EQ(c.LameVBREdit, "2");
    EXPECT_EQ(c.LameQualityEdit, "3");
    EXPECT_EQ(c.AftenEncodeList, 0);
    EXPECT_EQ(c.AftenQualityEdit, "240");
    EXPECT_EQ(c.AftenBitrateEdit, "320");
    EXPECT_EQ(c.WMAMethodList, 1);
    // WMAQualityList holds a list index; listItemText turns it into the text the control shows.
    EXPECT_EQ(listItemText("CodecSettingsForm.WMAQualityList", c.WMAQualityList), "75");
    EXPECT_EQ(c.DCABitrateEdit, "1504");
    // These two are member functions computed from other fields, not stored values.
    EXPECT_EQ(c.FDKVBRBitEdit(), "48-56 kbps/channel");
    EXPECT_EQ(c.MPCQualityEdit(), "5");

    // Effects off, clipping guard on, volume and speed 100.
    EXPECT_FALSE(a.Effects.EnableBtn);
    EXPECT_TRUE(a.Effects.GuardBtn);
    EXPECT_EQ(a.Effects.VolumeEdit, "100");
    EXPECT_EQ(a.Effects.SpeedEdit, "100");

    // Custom tags: one blank and 2014.
    EXPECT_EQ(a.Tags.ArtistEdit, " ");
    EXPECT_EQ(a.Tags.DateEdit, "2014");
    EXPECT_FALSE(a.Merge.UseValuesBtn);

    // Main window: lame, encode, volume 50, the presets page, output to DocumentsFolder.
    EXPECT_EQ(a.Main.AudioCodecList, 6);
    EXPECT_EQ(a.Main.AudioMethodList, 0);
    EXPECT_EQ(a.Main.VolumeBar, 50);
    EXPECT_EQ(a.Main.ModeSelectionList(), 0);
    // The output folder starts at the documents folder helper, which ends in the program's own
    // folder.
    EXPECT_EQ(a.Main.DirectoryEdit, settingsdefaults::defaultDocumentsFolder());
    EXPECT_TRUE(a.Main.DirectoryEdit.endsWith("/Ondrel/"));
    // Every custom option text is empty at first start.
    for (const QString& text : a.Custom.Items)
        EXPECT_TRUE(text.isEmpty());
}

TEST(Settings, ProcessCountFromProcessors)
{
    // processCountItemFor turns a processor count into a list index: the count minus one, clamped
    // to 0..15. For example, 8 processors give index 7, and 128 give 15, the last item; counts of
    // 1 or less give 0.
    const int cases[][2]
        = { { -1, 0 }, { 0, 0 }, { 1, 0 }, { 2, 1 }, { 8, 7 }, { 16, 15 }, { 17, 15 }, { 128, 15 } };
    for (const auto& c : cases)
        EXPECT_EQ(settingsdefaults::processCountItemFor(c[0]), c[1]) << c[0];
}

TEST(Settings, RoundTripThroughTheFiles)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // This nested folder does not exist yet, so the saves must create it.
    const QString data = tmp.filePath("data/Ondrel");

    AllSettings a;
    a.Program = changedProgramSettings();
    a.Codec = changedCodecSettings();
    a.Codec.QaacEncodeMethodList = 2; // HE AAC is allowed outside TVBR
    // Every third codec keeps an empty option; the others get text with blanks and quotes around
    // it, which must come back exactly.
    for (int i = 0; i < kTargetCodecCount; ++i)
        a.Custom.Items[std::size_t(i)] = i % 3 == 0 ? QString() : QString(" --opt%1 \"x y\" ").arg(i);
    a.Effects = { true, true, "150", true, true, false, "97.5" };
    a.Tags.UseValuesBtn = true;
    a.Merge.UseValuesBtn = true;
    a.Main = changedMainState();

    ASSERT_EQ(SaveProgramSettings(data, a.Program), IniFileError::None);
    ASSERT_EQ(SaveCodecSettings(data, a.Codec), IniFileError::None);
    ASSERT_EQ(SaveCustomOptions(data, a.Custom), IniFileError::None);
    ASSERT_EQ(SaveEffectsSettings(data, a.Effects), IniFileError::None);
    ASSERT_EQ(SaveCustomTags(data, a.Tags), IniFileError::None);
    ASSERT_EQ(SaveMergeTags(data, a.Merge), IniFileError::None);
    ASSERT_EQ(SaveMainWindowState(data, a.Main), IniFileError::None);

    QStringList corrections;
    // Loads from the folder, reading settings.ini and custom.ini together; values the saves wrote
    // must not produce any correction.
    const AllSettings back = LoadAllSettings(data, &corrections);
    EXPECT_TRUE(corrections.isEmpty()) << corrections.join('\n').toStdString();
    EXPECT_EQ(back.Program, a.Program);
    // The same values are compared again as INI text, so a failure names the differing key instead
    // of only saying that the structs differ.
    EXPECT_EQ(
        iniText(back.Program, [](IniDocument& d, const ProgramSettings& x) { SaveProgramSettings(d, x); }),
        iniText(a.Program, [](IniDocument& d, const ProgramSettings& x) { SaveProgramSettings(d, x); }));
    EXPECT_EQ(back.Codec, a.Codec);
    EXPECT_EQ(iniText(back.Codec, [](IniDocument& d, const CodecSettings& x) { SaveCodecSettings(d, x); }),
        iniText(a.Codec, [](IniDocument& d, const CodecSettings& x) { SaveCodecSettings(d, x); }));
    EXPECT_EQ(back.Custom, a.Custom);
    EXPECT_EQ(back.Effects, a.Effects);
    EXPECT_EQ(back.Tags, a.Tags);
    EXPECT_EQ(back.Merge, a.Merge);
    EXPECT_EQ(back.Main, a.Main);

    // Each window's own loader reads the same.
    EXPECT_EQ(LoadProgramSettings(data), a.Program);
    EXPECT_EQ(LoadCodecSettings(data), a.Codec);
    EXPECT_EQ(LoadCustomOptions(data), a.Custom);
    EXPECT_EQ(LoadEffectsSettings(data), a.Effects);
    EXPECT_EQ(LoadCustomTags(data).UseValuesBtn, true);
    EXPECT_EQ(LoadMergeTags(data).UseValuesBtn, true);
    EXPECT_EQ(LoadMainWindowState(data), a.Main);

    // Saving the same values twice gives the same file.
    const QByteArray once = testutil::readFile(settingsIniPath(data));
    ASSERT_EQ(SaveCodecSettings(data, a.Codec), IniFileError::None);
    ASSERT_EQ(SaveProgramSettings(data, a.Program), IniFileError::None);
    EXPECT_EQ(testutil::readFile(settingsIniPath(data)), once);
}

TEST(Settings, TheValuesThatAreNotStored)
{
    CodecSettings c = changedCodecSettings();
    // The AC3 quality bar and both DCA values are set here only to show that they are not stored.
    c.AftenQualityBar = 800;
    c.DCABitrateBar = 2000;
    c.DCABitrateEdit = "2000";
    IniDocument ini;
    SaveCodecSettings(ini, c);
    const CodecSettings back = LoadCodecSettings(ini);
    // The AC3 bar comes back at its first-start 240, while its edit keeps the stored "300".
    EXPECT_EQ(back.AftenQualityBar, 240);
    EXPECT_EQ(back.AftenQualityEdit, "300"); // the edit, which builders read, keeps its text
    // Neither DCA value is stored; both come back at 1504.
    EXPECT_EQ(back.DCABitrateBar, 1504);
    EXPECT_EQ(back.DCABitrateEdit, "1504");

    // Among the custom tags, the switch is stored, so it reads back true, but the artist text is
    // not: it reads back as the first-start single blank.
    CustomTags t;
    t.UseValuesBtn = true;
    t.ArtistEdit = "Someone";
    IniDocument tags;
    SaveCustomTags(tags, t);
    EXPECT_EQ(LoadCustomTags(tags).ArtistEdit, " ");
    EXPECT_TRUE(LoadCustomTags(tags).UseValuesBtn);
}

TEST(Settings, ExactSectionsAndKeys)
{
    // The stored files are read by older and newer versions alike: every key where it belongs.
    IniDocument ini;
    // Saving the first-start values writes every key, since the exact count below needs each one
    // to be present.
    SaveProgramSettings(ini, ProgramSettings {});
    SaveCodecSettings(ini, CodecSettings {});
    SaveEffectsSettings(ini, EffectsSettings {});
    SaveCustomTags(ini, CustomTags {});
    SaveMergeTags(ini, MergeTags {});
    SaveMainWindowState(ini, MainState {});
    // Section spellings differ in case on purpose. hasKey ignores case, as
    // SectionAndKeyCaseDoNotMatter shows, so "settings", "Settings" and "SETTINGS" all name one
    // section.
    const char* expected[][2] = {
        { "Settings", "Update" },
        { "Settings", "Temp" },
        { "Settings", "playwav" },
        { "Settings", "deleteinvalidoutput" },
        { "Settings", "FolderSuf" },
        { "Settings", "clrafter" },
        { "Settings", "keeplogs" },
        { "Settings", "trimming" },
        { "Settings", "decode" },
        { "Settings", "folder" },
        { "Settings", "folder3" },
        { "Settings", "dirdepth" },
        { "Settings", "folderstr" },
        { "Settings", "filenamestr" },
        { "Settings", "filenamealways" },
        { "Settings", "Post" },
        { "Settings", "Process" },
        { "Settings", "AAC" },
        { "Settings", "skiplist" },
        { "Settings", "artwork" },
        { "Settings", "artworklist" },
        { "Settings", "artworkpri" },
        { "Settings", "ArtWorkSuf" },
        { "Settings", "artwork2" },
        { "Settings", "Tags" },
        { "Settings", "tooltag" },
        { "Settings", "resizeart" },
        { "Settings", "artw" },
        { "Settings", "arth" },
        { "Settings", "RG" },
        { "Settings", "RGvalue" },
        { "Settings", "RGlow" },
        { "Settings", "l2l" },
        { "Settings", "rgscan" },
        { "Settings", "ignorecue" },
        { "Settings", "filelength1" },
        { "Settings", "filelength2" },
        { "Settings", "extfilter" },
        { "Settings", "mediainfo" },
        { "Settings", "jitter" },
        { "Settings", "cdparanoid" },
        { "Settings", "cdemail" },
        { "Settings", "cdserver" },
        { "Settings", "cdcover" },
        { "Settings", "cdmetasource" },
        { "Settings", "accuraterip" },
        { "Settings", "cdreadoffset" },
        { "Settings", "ontop" },
        { "Settings", "extracol" },
        { "Settings", "toolbartext" },
        { "Settings", "Settings" },
        { "Settings", "FDKProfile" },
        { "Settings", "FDKGapp" },
        { "Settings", "DFKMethod" },
        { "Settings", "FDKBitrate" },
        { "Settings", "FDKVBR" },
        { "Settings", "FAACBitrate" },
        { "Settings", "FHGEncode" },
        { "Settings", "FHGQuality" },
        { "Settings", "FHGBitrate" },
        { "Settings", "FHGProfile" },
        { "Settings", "NeroEncode" },
        { "Settings", "NeroQuality2" },
        { "Settings", "NeroBitrate" },
        { "Settings", "NeroProfile" },
        { "Settings", "QaacEncode" },
        { "Settings", "QaacQuality" },
        { "Settings", "QaacBitrate" },
        { "Settings", "QaacProfile" },
        { "Settings", "QaacHE" },
        { "Settings", "QaacND" },
        { "Settings", "AftenEncode" },
        { "Settings", "AftenQuality" },
        { "Settings", "AftenBitrate" },
        { "settings", "aftendlg2" },
        { "Settings", "AfternDlg" },
        { "Settings", "LAmeEncode" },
        { "settings", "LameQBar" },
        { "Settings", "LameVBR2" },
        { "Settings", "LameBit" },
        { "Settings", "LameQ" },
        { "Settings", "LameTag" },
        { "settings", "lamemarlet" },
        { "settings", "lamechannel" },
        { "Settings", "MPC" },
        { "Settings", "OggEncode" },
        { "Settings", "OggQuality" },
        { "Settings", "OggBitrate" },
        { "Settings", "OggManaged" },
        { "Settings", "OggMin" },
        { "Settings", "OggMax" },
        { "settings", "OggTag" },
        { "Settings", "OpusEnc" },
        { "Settings", "OpusBitrate" },
        { "Settings", "OpusQuality" },
        { "settings", "OpusTag" },
        { "Settings", "WMAMethod" },
        { "Settings", "WMAQaulity" },
        { "Settings", "WMABitrate" },
        { "Settings", "WMACodec" },
        { "Settings", "FlacComp" },
        { "Settings", "FlacEMS" },
        { "settings", "flactag" },
        { "settings", "flacverify" },
        { "settings", "flaccllvl" },
        { "settings", "flaccltag" },
        { "Settings", "MAC" },
        { "tak", "takpreset" },
        { "tak", "md5" },
        { "tak", "verify" },
        { "tak", "level" },
        { "Settings", "WPMethod" },
        { "settings", "WPBitrate" },
        { "Settings", "WPCorrect" },
        { "Settings", "WPExtra" },
        { "Settings", "Depth" },
        { "sox", "Channel" },
        { "sox", "Sample" },
        { "settings", "lossywav" },
        { "settings", "lossyextra" },
        { "sox", "Enable" },
        { "sox", "Vol" },
        { "sox", "VolEdit2" },
        { "sox", "Norm" },
        { "sox", "Thread" },
        { "sox", "guard" },
        { "sox", "speed" },
        { "settings", "customtag" },
        { "settings", "mergetag" },
        { "Settings", "OutDir" },
        { "Settings", "Codec" },
        { "Settings", "AudioMethod" },
        { "Settings", "SameAsSource" },
        { "Settings", "LastDir" },
        { "settings", "volume" },
        { "settings", "profile2" },
        { "seetings", "modesliderindex" },
        // The checks and scheduling switches of the "Encoding" page.
        { "Settings", "verifyoutputs" },
        { "Settings", "verifylossless" },
        { "Settings", "watchdog" },
        { "Settings", "watchdogtime" },
        { "Settings", "freeslots" },
        { "Settings", "resume" },
        { "Settings", "fastroute" },
        // The tag-loss preview before a job.
        { "Settings", "taglosspreview" },
    };
    // Each expected section and key must be present after the saves.
    for (const auto& e : expected)
        EXPECT_TRUE(ini.hasKey(e[0], e[1])) << e[0] << "." << e[1];
    // "seetings" is a section of its own; nothing else is written there or anywhere else.
    EXPECT_EQ(ini.sections(), QStringList({ "Settings", "tak", "sox", "seetings" }));
    // The index must not appear in the main section, where a case-insensitive lookup of "settings"
    // would find it.
    EXPECT_FALSE(ini.hasKey("settings", "modesliderindex"));
    EXPECT_EQ(ini.keys("seetings"), QStringList({ "modesliderindex" }));
    // The keys are summed over all sections, and the total must equal the list's length, which
    // proves that no key outside the list is written.
    int stored = 0;
    for (const QString& s : ini.sections())
        stored += int(ini.keys(s).size());
    EXPECT_EQ(stored, int(std::size(expected)));
    // Built-in addresses and keys without a control stay out of the file while unchanged.
    EXPECT_FALSE(ini.hasKey("settings", "lastfmkey"));
    EXPECT_FALSE(ini.hasKey("settings", "lastfmserver"));
    EXPECT_FALSE(ini.hasKey("settings", "updateurl"));
    // Server and contact keys with no control are not written while they keep their built-in
    // values.
    for (const char* key : { "mbserver", "mbcontact", "coverarchiveserver", "arserver" })
        EXPECT_FALSE(ini.hasKey("settings", key)) << key;
}

TEST(Settings, SectionAndKeyCaseDoNotMatter)
{
    for (const char* header : { "[settings]", "[Settings]", "[SETTINGS]" }) {
        // Lowercase, uppercase and mixed keys under each header spelling must all be read, in
        // [settings], [SOX] and [TAK] alike.
        const IniDocument ini = parse(QString("%1\nlameq=5\nLAMEENCODE=0\nwmaqaulity=1\n[SOX]\nsample=2\n"
                                              "[TAK]\nTAKPRESET=1\n")
                                          .arg(header));
        const CodecSettings c = LoadCodecSettings(ini);
        EXPECT_EQ(c.LameQualityEdit, "5") << header;
        EXPECT_EQ(c.LameEncodeList, 0) << header;
        EXPECT_EQ(c.WMAQualityList, 1) << header;
        EXPECT_EQ(c.SampleList, 2) << header;
        EXPECT_EQ(c.TAKPresetList, 1) << header;
    }
    // "seetings" and "settings" are two sections.
    EXPECT_EQ(LoadMainWindowState(parse("[settings]\nmodesliderindex=1\n")).EncodeModePages, 0);
    // An uppercase "SEETINGS" is still the "seetings" section, so the index is read.
    EXPECT_EQ(LoadMainWindowState(parse("[SEETINGS]\nModeSliderIndex=1\n")).EncodeModePages, 1);
}

TEST(Settings, LoadChecksAndCorrections)
{
    // The expected result of the "~" forms below.
    const QString home = QDir::homePath();
    // Default-constructed structs give the first-start values that a corrected key must fall back
    // to.
    const ProgramSettings pd;
    const CodecSettings cd;
    const MainState md;
    struct Case {
        const char* file;
        std::function<bool(const AllSettings&)> check;
        const char* correction; ///< a word the correction names; nullptr: silent
    };
    const Case cases[] = {
        // Numbers that reach a command line must look like numbers.
        { "[Settings]\nLameBit=12a", [&](const AllSettings& a) { return a.Codec.LameBitrateEdit == "128"; },
            "LameBitrateEdit" },
        { "[Settings]\nOpusBitrate=", [&](const AllSettings& a) { return a.Codec.OpusBitrateEdit == "128"; },
            "OpusBitrateEdit" },
        { "[Settings]\nOggQuality=-1,5",
            [&](const AllSettings& a) { return a.Codec.OggQualityEdit == "-1,5"; }, nullptr },
        { "[sox]\nVolEdit2=1e3", [&](const AllSettings& a) { return a.Effects.VolumeEdit == "100"; },
            "VolumeEdit" },
        { "[sox]\nspeed=97.5", [&](const AllSettings& a) { return a.Effects.SpeedEdit == "97.5"; }, nullptr },
        { "[Settings]\nartw=$(reboot)", [&](const AllSettings& a) { return a.Program.WidthEdit == "300"; },
            "WidthEdit" },
        { "[Settings]\nAfternDlg=-20", [&](const AllSettings& a) { return a.Codec.AftenDialogEdit == "-20"; },
            nullptr },
        // Unreadable list numbers give the first-start value silently; indexes outside the list
        // are corrected and said.
        { "[Settings]\nProcess=abc",
            [&](const AllSettings& a) { return a.Program.ProcessCountList == pd.ProcessCountList; },
            nullptr },
        { "[Settings]\nProcess=-1",
            [&](const AllSettings& a) { return a.Program.ProcessCountList == pd.ProcessCountList; },
            "ProcessCountList" },
        { "[Settings]\nProcess=16",
            [&](const AllSettings& a) { return a.Program.ProcessCountList == pd.ProcessCountList; },
            "ProcessCountList" },
        { "[Settings]\nProcess=15", [&](const AllSettings& a) { return a.Program.processCount() == 16; },
            nullptr },
        { "[Settings]\nskiplist=-1", [&](const AllSettings& a) { return a.Program.OverWriteList == 0; },
            "OverWriteList" },
        { "[Settings]\nCodec=21", [&](const AllSettings& a) { return a.Main.AudioCodecList == 6; },
            "AudioCodecList" },
        { "[Settings]\nCodec=-1", [&](const AllSettings& a) { return a.Main.AudioCodecList == 6; },
            "AudioCodecList" },
        { "[Settings]\nWMAQaulity=6", [&](const AllSettings& a) { return a.Codec.WMAQualityList == 3; },
            "WMAQualityList" },
        { "[Settings]\nSettings=7", [&](const AllSettings& a) { return a.Program.SettingsPage == 0; },
            "SettingsPage" },
        // Track bars keep their range.
        { "[Settings]\nRGvalue=2000", [&](const AllSettings& a) { return a.Program.ReplayGainBar == 1000; },
            nullptr },
        { "[Settings]\nMPC=-5", [&](const AllSettings& a) { return a.Codec.MPCQualityBar == 0; }, nullptr },
        // The session-ending post-encode actions are not restored.
        { "[Settings]\nPost=3",
            [&](const AllSettings& a) {
                // Post=3 is a session-ending action, so both the settings window's list and the
                // main window's list return to 0, with no correction reported.
                return a.Program.PostEncode2List == 0 && a.Main.PostEncodeList == 0;
            },
            nullptr },
        { "[Settings]\nPost=4", [&](const AllSettings& a) { return a.Main.PostEncodeList == 0; }, nullptr },
        { "[Settings]\nPost=5", [&](const AllSettings& a) { return a.Program.PostEncode2List == 0; },
            nullptr },
        { "[Settings]\nPost=2",
            [&](const AllSettings& a) {
                // Post=2 (open the output folder) is kept, and the one key fills both lists.
                return a.Program.PostEncode2List == 2 && a.Main.PostEncodeList == 2;
            },
            nullptr },
        // Folders: "~/" is the home folder, anything else relative is refused.
        { "[Settings]\nTemp=~/ondrel tmp/",
            [&](const AllSettings& a) { return a.Program.TempEdit == home + "/ondrel tmp/"; }, nullptr },
        { "[Settings]\nTemp=tmp/x", [&](const AllSettings& a) { return a.Program.TempEdit == pd.TempEdit; },
            "TempEdit" },
        { "[Settings]\nTemp=", [&](const AllSettings& a) { return a.Program.TempEdit == pd.TempEdit; },
            "TempEdit" },
        { "[Settings]\nTemp=|rm -rf", [&](const AllSettings& a) { return a.Program.TempEdit == pd.TempEdit; },
            "TempEdit" },
        { "[Settings]\nOutDir=~", [&](const AllSettings& a) { return a.Main.DirectoryEdit == home; },
            nullptr },
        { "[Settings]\nOutDir=-out",
            [&](const AllSettings& a) { return a.Main.DirectoryEdit == md.DirectoryEdit; }, "DirectoryEdit" },
        { "[Settings]\nLastDir=~user/x",
            [&](const AllSettings& a) { return a.Main.LastFolder == md.LastFolder; }, "LastFolder" },
        // The codec window's restore rules.
        { "[settings]\nLameQBar=245\n[Settings]\nLameVBR2=9",
            [&](const AllSettings& a) { return a.Codec.LameVBRBar == 245 && a.Codec.LameVBREdit == "2.45"; },
            nullptr },
        { "[Settings]\nLameVBR2=3.5", [&](const AllSettings& a) { return a.Codec.LameVBREdit == "3.5"; },
            nullptr },
        { "[Settings]\nNeroQuality2=070",
            [&](const AllSettings& a) {
                // A leading zero is accepted without comment: "070" reads as 70 on the bar and
                // "70" in the edit.
                return a.Codec.NeroQualityBar == 70 && a.Codec.NeroQualityEdit == "70";
            },
            nullptr },
        { "[Settings]\nNeroQuality2=50.5",
            [&](const AllSettings& a) {
                // A fraction is cut to the whole number 50 and reported as a NeroQualityEdit
                // correction.
                return a.Codec.NeroQualityBar == 50 && a.Codec.NeroQualityEdit == "50";
            },
            "NeroQualityEdit" },
        { "[Settings]\nNeroQuality2=250",
            [&](const AllSettings& a) {
                // A value past the bar's range is clamped to 100 without a correction.
                return a.Codec.NeroQualityBar == 100 && a.Codec.NeroQualityEdit == "100";
            },
            nullptr },
        { "[Settings]\nQaacEncode=1\nQaacHE=1",
            [&](const AllSettings& a) { return a.Codec.QaacEncodeMethodList == 1 && !a.Codec.QaacHEBtn; },
            "TVBR" },
        { "[Settings]\nQaacEncode=0\nQaacHE=1", [&](const AllSettings& a) { return a.Codec.QaacHEBtn; },
            nullptr },
        // A preset index is kept as stored; the preset list decides.
        { "[settings]\nprofile2=40", [&](const AllSettings& a) { return a.Main.ProfilesList == 40; },
            nullptr },
    };
    // Each case loads only its own fragment, with an empty custom.ini, so every other key stays at
    // its first-start value and any correction comes from the fragment alone.
    for (const Case& c : cases) {
        QStringList corrections;
        const AllSettings a = LoadAllSettings(parse(QString::fromUtf8(c.file)), IniDocument(), &corrections);
        EXPECT_TRUE(c.check(a)) << c.file;
        // A correction word means exactly one correction, and it must contain that word; a null
        // word means the load stays silent.
        if (c.correction) {
            ASSERT_EQ(corrections.size(), 1) << c.file;
            EXPECT_TRUE(corrections.first().contains(QLatin1String(c.correction)))
                << c.file << " -> " << corrections.first().toStdString();
        } else {
            EXPECT_TRUE(corrections.isEmpty()) << c.file << " -> " << corrections.join(" | ").toStdString();
        }
    }
    // resolveProfileIndex keeps an index that fits a list of the given size and otherwise falls
    // back to 0, or to -1 when the list is empty. For example, 40 with 5 presets gives 0, and 3
    // stays 3.
    EXPECT_EQ(resolveProfileIndex(40, 5), 0);
    EXPECT_EQ(resolveProfileIndex(3, 5), 3);
    EXPECT_EQ(resolveProfileIndex(-1, 5), 0);
    EXPECT_EQ(resolveProfileIndex(0, 0), -1);
}

TEST(Settings, UnreadableFileIsReported)
{
    QTemporaryDir tmp;
    // A folder named settings.ini cannot be read as a file. The load must say so, naming the file,
    // and still return the first-start values.
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("settings.ini")));
    QStringList corrections;
    EXPECT_EQ(LoadAllSettings(tmp.path(), &corrections), AllSettings {});
    EXPECT_TRUE(mentions(corrections, "settings.ini"));
    // A missing file is the first start: nothing to say.
    corrections.clear();
    // A folder that does not exist gives the first-start values and no correction at all.
    EXPECT_EQ(LoadAllSettings(tmp.filePath("nowhere"), &corrections), AllSettings {});
    EXPECT_TRUE(corrections.isEmpty());
}

TEST(Settings, SaveKeepsUnknownKeysAndOrder)
{
    QTemporaryDir tmp;
    const QString file = settingsIniPath(tmp.path());
    // Before the save, the file has CRLF line ends, a comment, an unknown key and an unknown
    // section.
    ASSERT_TRUE(testutil::writeFile(
        file, "; my notes\r\n[Settings]\r\nfuture=keep\r\nLAMEQ=1\r\n\r\n[Plugins]\r\nz=1\r\na=2\r\n"));
    CodecSettings c;
    c.LameQualityEdit = "4";
    ASSERT_EQ(SaveCodecSettings(tmp.path(), c), IniFileError::None);
    const QByteArray text = testutil::readFile(file);
    // After the save, the lines end in LF, the comment and the unknown key stay first, and the
    // existing key keeps its own spelling, LAMEQ, with the new value.
    EXPECT_TRUE(text.startsWith("; my notes\n[Settings]\nfuture=keep\nLAMEQ=4\n")) << text.constData();
    EXPECT_TRUE(text.contains("\n[Plugins]\nz=1\na=2\n")) << text.constData();
    EXPECT_LT(text.indexOf("LAMEQ"), text.indexOf("[Plugins]"));
    EXPECT_LT(text.indexOf("LameBit="), text.indexOf("[Plugins]")); // new keys join their section
}

TEST(Settings, CustomOptions)
{
    QTemporaryDir tmp;
    // An absent key reads as empty; a hand-written file in any case is read.
    ASSERT_TRUE(testutil::writeFile(customIniPath(tmp.path()), "[CMD]\nFLACCL=--gpu 1\nLame= -q 0 \n"));
    // Keys are found whatever their case, and the hand-written value comes back trimmed: " -q 0 "
    // reads as "-q 0".
    CustomOptions c = LoadCustomOptions(tmp.path());
    // at() takes a codec item number: 14 and 6 are the items whose keys the file names.
    EXPECT_EQ(c.at(14), "--gpu 1");
    EXPECT_EQ(c.at(6), "-q 0");
    EXPECT_EQ(c.at(0), "");
    // Item numbers outside the list, 21 and -1, read as empty instead of failing.
    EXPECT_EQ(c.at(21), "");
    EXPECT_EQ(c.at(-1), "");

    // All 21 keys are written; text is kept exactly, blanks included.
    c.Items[20] = "  -rf64 auto ";
    ASSERT_EQ(SaveCustomOptions(tmp.path(), c), IniFileError::None);
    // The raw file is read back to count the keys in the cmd section: exactly one per codec item,
    // each under its catalogue name.
    const IniDocument ini = IniFile(customIniPath(tmp.path())).read();
    EXPECT_EQ(ini.keys("cmd").size(), kTargetCodecCount);
    for (const CodecListItem& item : codecListItems())
        EXPECT_TRUE(ini.hasKey("cmd", QString::fromLatin1(item.CustomKey))) << item.CustomKey;
    EXPECT_EQ(LoadCustomOptions(tmp.path()), c);
}

TEST(Settings, SecretsAndAddresses)
{
    // isSecretSetting matches the section and the key in any case.
    EXPECT_TRUE(isSecretSetting("SETTINGS", "LastFmKey"));
    EXPECT_TRUE(isSecretSetting("settings", "cdemail"));
    EXPECT_FALSE(isSecretSetting("Settings", "cdserver"));
    EXPECT_FALSE(isSecretSetting("Settings", "LameBit"));
    EXPECT_FALSE(isSecretSetting("Settings", "nosuchkey"));
    // Exactly two catalogue entries are secret, the two matched above.
    int secrets = 0;
    for (const SettingInfo& s : settingsCatalogue())
        secrets += s.Secret ? 1 : 0;
    EXPECT_EQ(secrets, 2);

    struct KeyCase {
        const char* key;
        bool usable;
    };
    // A usable key is exactly 32 lowercase hex characters. Upper case, one character short or
    // long, an empty key and an inner blank are all refused.
    const KeyCase keys[]
        = { { "0123456789abcdef0123456789abcdef", true }, { "0123456789ABCDEF0123456789abcdef", false },
              { "0123456789abcdef0123456789abcde", false }, { "0123456789abcdef0123456789abcdef0", false },
              { "", false }, { "0123456789abcdef 123456789abcdef", false } };
    for (const KeyCase& k : keys)
        EXPECT_EQ(isUsableLastFmKey(k.key), k.usable) << k.key;

    // A key the user has set is kept; an address set by hand is read.
    ProgramSettings p;
    // A key set by the user is written under settings.lastfmkey and read back unchanged.
    p.LastFmKey = "0123456789abcdef0123456789abcdef";
    IniDocument ini;
    SaveProgramSettings(ini, p);
    EXPECT_EQ(ini.readString("settings", "lastfmkey", {}), p.LastFmKey);
    // An address that is present in the file is read, even though saving the first-start values
    // leaves it out.
    EXPECT_EQ(LoadProgramSettings(parse("[settings]\nupdateurl=https://x.example/\n")).UpdateUrl,
        "https://x.example/");

    // Override errors name the key, never a secret value.
    QString error;
    IniDocument image;
    // The value holds a line break, so the override is refused; the error names the key but not
    // the value.
    EXPECT_FALSE(applySetOverride(image, "settings.lastfmkey", "top\nsecret", &error));
    EXPECT_FALSE(error.contains("secret"));
    EXPECT_TRUE(error.contains("lastfmkey"));
}

TEST(Settings, OneRunOverrides)
{
    IniDocument image = parse("[Settings]\nProcess=0\nLameBit=128\n");
    // A copy kept to show at the end that the accepted overrides did change the image.
    const IniDocument before = image;
    struct Case {
        const char* assignment;
        bool ok;
    };
    const Case cases[] = {
        { "Settings.Process=3", true },
        { "settings.lamebit=192", true },
        { "SOX.Enable=1", true },
        { "seetings.modesliderindex=1", true },
        { "Settings.Temp=~/scratch", true },
        { "settings.lastfmkey=0123456789abcdef0123456789abcdef", true },
        { "tak.takpreset=2", true },
        { "Settings.Process=16", false },
        { "Settings.Process=abc", false },
        { "Settings.LameBit=fast", false },
        { "Settings.RGvalue=100", false },
        { "Settings.Temp=relative", false },
        { "Settings.NoSuchKey=1", false },
        { "seetings.Process=1", false },
        { "Process=1", false },
        { "Settings.=1", false },
        { "Settings.Process", false },
    };
    // Each assignment first runs on a copy. A refused one must leave the copy equal to the image
    // and give an error text; refused forms include values out of range or not numeric, a relative
    // folder, an unknown key, a key in the wrong section, and a missing section, key or "=".
    for (const Case& c : cases) {
        IniDocument copy = image;
        QString error;
        EXPECT_EQ(applySetArgument(copy, c.assignment, &error), c.ok) << c.assignment;
        if (!c.ok) {
            EXPECT_EQ(copy, image) << c.assignment;
            EXPECT_FALSE(error.isEmpty()) << c.assignment;
        }
    }
    // Then every accepted assignment is applied in order to the one image, and a load must show
    // all of them.
    for (const Case& c : cases) {
        if (c.ok) {
            ASSERT_TRUE(applySetArgument(image, c.assignment));
        }
    }
    const AllSettings a = LoadAllSettings(image, IniDocument());
    EXPECT_EQ(a.Program.ProcessCountList, 3);
    EXPECT_EQ(a.Codec.LameBitrateEdit, "192");
    EXPECT_TRUE(a.Effects.EnableBtn);
    EXPECT_EQ(a.Main.EncodeModePages, 1);
    // The stored "~/scratch" is turned into a path under the home folder on load.
    EXPECT_EQ(a.Program.TempEdit, QDir::homePath() + "/scratch");
    EXPECT_EQ(a.Codec.TAKPresetList, 2);
    EXPECT_NE(image, before);
    // The existing key was changed in place, not added twice.
    EXPECT_EQ(image.serialize().count("LameBit="), 1);
}

TEST(Settings, CodecList)
{
    const auto& items = codecListItems();
    ASSERT_EQ(items.size(), std::size_t(kTargetCodecCount));
    for (int i = 0; i < kTargetCodecCount; ++i) {
        const CodecListItem& c = items[std::size_t(i)];
        EXPECT_EQ(c.Item, i);
        // Item order follows the encoder enum up to item 10. Item 11 is DCA, and every later item
        // maps to the ordinal one below it; for example, item 12 maps to ordinal 11.
        const int expected = i <= 10 ? i : i == 11 ? ordinal(TEncoderType::etDCA) : i - 1;
        EXPECT_EQ(ordinal(c.Encoder), expected) << i;
        EXPECT_EQ(codecItemForEncoder(c.Encoder), i);
        EXPECT_EQ(encoderForCodecItem(i), c.Encoder);
        EXPECT_TRUE(QString::fromLatin1(c.Caption).startsWith("Settings for  ")) << c.Caption;
        // Custom keys are matched whatever their case.
        EXPECT_EQ(codecItemForCustomKey(QString::fromLatin1(c.CustomKey).toUpper()), i);
    }
    EXPECT_EQ(QString::fromLatin1(items[6].ListText), "[Lossy] [*.mp3] Lame");
    EXPECT_EQ(QString::fromLatin1(items[11].CustomKey), "dcaenc");
    EXPECT_EQ(QString::fromLatin1(items[12].CustomKey), "alac2");
    EXPECT_EQ(QString::fromLatin1(items[15].Caption), "Settings for  Monkey's Audio");
    EXPECT_EQ(listItemText("MainForm.AudioCodecList", 20), "[Uncompressed] [*.wav] WAV");
    // Items outside 0..20 have no encoder, and Sox has no codec item, so these optionals are
    // empty.
    EXPECT_FALSE(encoderForCodecItem(21));
    EXPECT_FALSE(encoderForCodecItem(-1));
    EXPECT_FALSE(codecItemForEncoder(TEncoderType::etSox));
    // "mp3" is a file extension, not a custom key.
    EXPECT_FALSE(codecItemForCustomKey("mp3"));
}

TEST(Settings, CodecSummaryLine)
{
    using enum TEncoderType;
    struct Case {
        TEncoderType encoder;
        std::function<void(CodecSettings&)> change;
        const char* part;
    };
    // Leaves the first-start settings, so the expected part shows the defaults, such as LAME's
    // "VBR: 2".
    const auto none = [](CodecSettings&) {};
    const Case cases[] = {
        { etFDKAAC, none, "Bitrate: 128 kbps" },
        { etFDKAAC,
            [](CodecSettings& c) {
                c.FDKMethodList = 1;
                c.FDKVBRBar = 4;
            },
            "VBR:4" },
        { etFFMpegAAC, [](CodecSettings& c) { c.FAACBitrateEdit = "256"; }, "Bitrate: 256 kbps" },
        { etFHGAAC, none, "CBR: 128 kbps" },
        { etFHGAAC, [](CodecSettings& c) { c.FHGMethodList = 1; }, "VBR: 6" },
        { etNeroAAC, none, "Quality: 50" },
        { etNeroAAC, [](CodecSettings& c) { c.NeroMethodList = 1; }, "ABR: 128 kbps" },
        { etNeroAAC, [](CodecSettings& c) { c.NeroMethodList = 2; }, "CBR: 128 kbps" },
        { etQAAC, none, "ABR: 128 kbps" },
        { etQAAC, [](CodecSettings& c) { c.QaacEncodeMethodList = 1; }, "TVBR: 64" },
        { etQAAC, [](CodecSettings& c) { c.QaacEncodeMethodList = 2; }, "CVBR: 128 kbps" },
        { etQAAC, [](CodecSettings& c) { c.QaacEncodeMethodList = 3; }, "CBR: 128 kbps" },
        { etFFMpegAC3, none, "Quality: 240" },
        { etFFMpegAC3, [](CodecSettings& c) { c.AftenEncodeList = 1; }, "CBR: 320 kbps" },
        { etLAME, none, "VBR: 2" },
        { etLAME, [](CodecSettings& c) { c.LameEncodeList = 0; }, "CBR: 128 kbps" },
        { etLAME, [](CodecSettings& c) { c.LameEncodeList = 1; }, "ABR: 128 kbps" },
        { etMPC, [](CodecSettings& c) { c.MPCQualityBar = 575; }, "Quality: 5.75" },
        { etOgg, none, "Quality: 6" },
        { etOgg, [](CodecSettings& c) { c.OggencodeList = 1; }, "Bitrate: 128 kbps" },
        { etOpus, none, "VBR: 128 kbps" },
        { etOpus, [](CodecSettings& c) { c.OpusEncodeMethodList = 1; }, "CVBR: 128 kbps" },
        { etOpus, [](CodecSettings& c) { c.OpusEncodeMethodList = 2; }, "CBR: 128 kbps" },
        { etWMA, none, "Bitrate: 128 kbps" },
        { etWMA, [](CodecSettings& c) { c.WMAMethodList = 0; }, "Quality: 75" },
        { etDCA, none, "Bitrate: 1504 kbps" },
        { etFFmpegALAC, none, "No options" },
        { etTTA, none, "No options" },
        { etAIFF, none, "No options" },
        { etWAV, none, "No options" },
        { etFLAC, none, "Comp. Level: 5" },
        { etFLACCL, none, "Comp. Level: 7" },
        { etAPE, none, "Comp. Level: Normal" },
        { etTAK, none, "Preset: 4 - Strongest" },
        { etWavPack, none, "Lossless" },
        { etWavPack, [](CodecSettings& c) { c.WavPackMethodList = 1; }, "Hybrid: 256 kbps" },
        { etSox, none, "" },
    };
    // Each case starts from the first-start settings, applies its change, and compares only the
    // codec's own part of the line.
    for (const Case& c : cases) {
        CodecSettings s;
        c.change(s);
        EXPECT_EQ(codecSummaryPart(s, c.encoder), QString::fromLatin1(c.part)) << c.part;
    }

    CodecSettings s;
    // The full line joins sample rate, channels, bit depth and the codec part with " | ".
    EXPECT_EQ(ShowCodecSummary(s, etLAME),
        "Sample rate: Original | Channels: Original | Bit depth: Original | VBR: 2");
    // List indexes 2, 3 and 1 show as 44100, 5.1 and 16 in the line below.
    s.SampleList = 2;
    s.ChannelList = 3;
    s.BitDepthList = 1;
    EXPECT_EQ(
        ShowCodecSummary(s, etFLAC), "Sample rate: 44100 | Channels: 5.1 | Bit depth: 16 | Comp. Level: 5");
    // The method decides: copying on the converter page names no codec; on the CD page it does.
    EXPECT_EQ(UpdateCodecInfo(0, 0, s, etFLAC), ShowCodecSummary(s, etFLAC));
    EXPECT_EQ(UpdateCodecInfo(2, 0, s, etFLAC), ShowCodecSummary(s, etFLAC));
    EXPECT_EQ(UpdateCodecInfo(1, 0, s, etFLAC), QString("Copying audio"));
    EXPECT_EQ(UpdateCodecInfo(1, 1, s, etFLAC), ShowCodecSummary(s, etFLAC));
    // A method index of -1 gives no text at all.
    EXPECT_EQ(UpdateCodecInfo(-1, 0, s, etFLAC), std::nullopt);
}

TEST(Settings, TextHelpers)
{
    // shortestDecimal divides the position by the divisor and drops trailing zeros. For example,
    // 895/10 gives "89.5", 200/100 gives "2", 5/100 gives "0.05" with its leading zero kept, and
    // -5/100 gives "-0.05".
    const std::tuple<int, int, const char*> decimals[] = { { 890, 10, "89" }, { 895, 10, "89.5" },
        { 245, 100, "2.45" }, { 250, 100, "2.5" }, { 200, 100, "2" }, { 5, 100, "0.05" }, { 0, 100, "0" },
        { 1000, 100, "10" }, { -31, 1, "-31" }, { -5, 100, "-0.05" } };
    for (const auto& [pos, div, text] : decimals)
        EXPECT_EQ(shortestDecimal(pos, div), QString::fromLatin1(text)) << pos << "/" << div;

    // looksLikeNumber allows an optional sign, digits and at most one point or comma, even with
    // digits on one side only. It refuses blanks, exponents, hex, a lone sign and digits of
    // another script.
    const std::pair<const char*, bool> numbers[] = { { "128", true }, { "-31", true }, { "+5", true },
        { "2.45", true }, { "2,45", true }, { ".5", true }, { "5.", true }, { "", false }, { " 128", false },
        { "1.2.3", false }, { "1,2.3", false }, { "12a", false }, { "1e3", false }, { "-", false },
        { "0x10", false }, { "١٢", false } };
    for (const auto& [text, ok] : numbers)
        EXPECT_EQ(looksLikeNumber(QString::fromUtf8(text)), ok) << text;

    // expandFolderSetting keeps absolute paths, turns a leading "~" into the home folder, and
    // gives nothing for a relative or empty path.
    EXPECT_EQ(expandFolderSetting("/abs/"), QString("/abs/"));
    EXPECT_EQ(expandFolderSetting("~/x"), QDir::homePath() + "/x");
    EXPECT_EQ(expandFolderSetting("~"), QDir::homePath());
    EXPECT_EQ(expandFolderSetting("x/y"), std::nullopt);
    EXPECT_EQ(expandFolderSetting(""), std::nullopt);

    // The post-encode list: items 3 to 5 are the session-ending actions that the load does not
    // restore.
    EXPECT_EQ(listItems("SettingsForm.PostEncode2List"),
        QStringList({ "Do nothing", "Close", "Open output folder", "Shutdown PC", "Restart PC", "Log Off" }));
    EXPECT_EQ(listItemText("CodecSettingsForm.SampleList", 8), "192000");
    // An index past the end of the list gives empty text.
    EXPECT_EQ(listItemText("CodecSettingsForm.SampleList", 9), "");
    EXPECT_TRUE(listItems("CodecSettingsForm.Nothing").isEmpty());

    // isSafeFolderName refuses empty names, names starting with a dot or a blank, a slash, ".."
    // and a control character.
    EXPECT_TRUE(settingsdefaults::isSafeFolderName("Ondrel Pro 2.0"));
    for (const char* bad : { "", ".hidden", "a/b", "..", "a\b", " lead" })
        EXPECT_FALSE(settingsdefaults::isSafeFolderName(QString::fromLatin1(bad))) << bad;
}

// Every key of the model has an entry in the caption table: a text and a window to find it in, or
// a plain word on why no control shows it. The windows themselves are checked in the GUI tests.
TEST(Settings, EveryKeyHasACaptionOrSaysWhyNot)
{
    // Each catalogue entry needs a caption. It has either a text and a window, or no text, with a
    // note on why no control shows it and no place.
    for (const SettingInfo& s : settingsCatalogue()) {
        SCOPED_TRACE(s.Name.toStdString());
        const auto c = controlCaption(s.Name);
        ASSERT_TRUE(c.has_value());
        if (c->Text.isEmpty()) {
            EXPECT_FALSE(c->Note.isEmpty());
            EXPECT_TRUE(captionPlace(*c).isEmpty());
        } else {
            EXPECT_TRUE(c->Note.isEmpty());
            EXPECT_FALSE(c->Window.isEmpty());
        }
    }
    // An unknown name gives no caption and an empty text.
    EXPECT_FALSE(controlCaption("SettingsForm.NoSuchControl").has_value());
    EXPECT_EQ(captionText("SettingsForm.NoSuchControl"), QString());

    const auto rg = controlCaption("SettingsForm.RGScanBtn");
    ASSERT_TRUE(rg);
    EXPECT_EQ(rg->Text, "Compute with the built-in scanner");
    // captionPlace joins the window, the page and, when there is one, the group, separated by
    // commas.
    EXPECT_EQ(captionPlace(*rg), "window: Settings, page: ReplayGain");
    const auto verify = controlCaption("SettingsForm.VerifyOutputsBtn");
    ASSERT_TRUE(verify);
    EXPECT_EQ(captionPlace(*verify), "window: Settings, page: Encoding, group: Checks and scheduling");
    // A codec's page is named as its window's caption names the codec.
    const auto lame = controlCaption("CodecSettingsForm.LameVBRBar");
    ASSERT_TRUE(lame);
    // The codec page is named "MP3", as the codec window's caption names the codec, not after the
    // LAME field prefix.
    EXPECT_EQ(captionPlace(*lame), "window: Codec Options, page: MP3");
    EXPECT_EQ(controlCaption("CodecSettingsForm.MACLevelList")->Page, "Monkey's Audio");

    // withoutAccelerator removes a single "&" and turns "&&" into "&", so "A &&& B" becomes "A &
    // B"; a lone "&" at the end stays.
    const std::pair<const char*, const char*> accelerators[] = { { "&Output folder:", "Output folder:" },
        { "Settings &Type:", "Settings Type:" }, { "Artwork && Tags", "Artwork & Tags" },
        { "A &&& B", "A & B" }, { "plain", "plain" }, { "end &", "end &" }, { "", "" } };
    for (const auto& [text, shown] : accelerators)
        EXPECT_EQ(withoutAccelerator(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;
}
