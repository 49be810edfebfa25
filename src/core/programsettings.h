#pragma once

#include "core/settingsdefaults.h"

#include <QString>

/// The program settings window's values (settings.ini, section "Settings"). Field names are the
/// window's control names; a check box is a bool, a list its item index, an edit or spin edit
/// the text as typed, a track bar its position. Default values are the values at first start.
struct ProgramSettings {
    // General
    bool CheckUpdateBtn = true; ///< "Update"
    QString TempEdit = settingsdefaults::defaultTempFolder(); ///< "Temp", always absolute
    bool PlayWavBtn = true; ///< "playwav"
    bool RevertDefBtn = true; ///< "deleteinvalidoutput" (stored only)

    // Encoding
    bool FolderSuffixBtn = true; ///< "FolderSuf"
    bool ClrListAfterEncodeBtn = false; ///< "clrafter"
    bool LogEnableBtn = false; ///< "keeplogs": checked means "Do not keep encoding logs"
    bool DontTrimBtn = false; ///< "trimming"
    bool DecodeBtn = false; ///< "decode" (stored only)
    bool FolderStructBtn = true; ///< "folder"
    int FolderStructList = 0; ///< "folder3": full tree, one parent, custom tree, custom depth
    QString DirDepthEdit = QStringLiteral("1"); ///< "dirdepth", spin at least 1
    QString CustomFolderEdit; ///< "folderstr"
    QString CustomFileNameEdit; ///< "filenamestr"
    /// "filenamealways": the file name pattern names the outputs in every folder structure (and
    /// without one), not only in the custom folder tree. Set by ondrel-cli --name.
    bool FileNameAlwaysBtn = false;
    /// "Post": nothing, close, open output folder, shutdown, restart, log off. The last three are
    /// never restored at start.
    int PostEncode2List = 0;
    /// "Process": item n means n + 1 processes (0 to 15).
    int ProcessCountList = settingsdefaults::defaultProcessCountItem();
    int AACExtList = 0; ///< "AAC": M4A, M4B, AAC, MP4, M4R
    int OverWriteList = 0; ///< "skiplist": add index, skip, overwrite
    /// "verifyoutputs": after a job, every output is probed and compared with its piece's length.
    bool VerifyOutputsBtn = true;
    /// "verifylossless": a lossless output of a lossless source must decode to the same samples.
    bool VerifyLosslessBtn = false;
    /// "watchdog" and "watchdogtime": a backend that prints nothing for that many seconds is ended.
    bool WatchdogBtn = true;
    QString WatchdogEdit = QStringLiteral("120");
    /// "freeslots": each process takes the next file when it is done, instead of a fixed share.
    bool FreeSlotsBtn = false;
    /// "resume": an entry whose output exists and passes the length check is skipped.
    bool ResumeBtn = false;
    /// "fastroute": each file is decoded straight into the encoder's input where that gives the same
    /// samples, and its tags and final name are written by the program itself.
    bool FastRouteBtn = false;

    // Artwork & Tags
    bool ArtworkBtn = false; ///< "artwork"
    int ArtworkList = 0; ///< "artworklist": extract, embed
    int ArtworkPriortyList = 0; ///< "artworkpri": embedded first, external first
    bool ArtworkSuffixBtn = false; ///< "ArtWorkSuf"
    bool Artwork2Btn = false; ///< "artwork2"
    bool TagsBtn = true; ///< "Tags"
    bool ToolTagBtn = true; ///< "tooltag"
    /// "taglosspreview": before a job, the tags and pictures the outputs will not carry are shown
    /// for confirmation (the preview's "Don't show again" clears it).
    bool TagLossPreviewBtn = true;
    bool ResizeArtworkbtn = false; ///< "resizeart"
    QString WidthEdit = QStringLiteral("300"); ///< "artw"
    QString HeightEdit = QStringLiteral("300"); ///< "arth"

    // ReplayGain
    bool ReplayGainBtn = false; ///< "RG"
    int ReplayGainBar = 890; ///< "RGvalue", 750 to 1000, tenths of a dB
    bool RGAutoLowerBtn = true; ///< "RGlow"
    bool RGLToLBtn = true; ///< "l2l"
    /// "rgscan": measure every output with the built-in EBU R128 scanner and write ReplayGain 2.0
    /// tags with `tagger`, in place of the codec's own gain program (only with ReplayGainBtn)
    bool RGScanBtn = false;

    // File Adding
    bool IgnoreCueBtn = false; ///< "ignorecue"
    int FileLenghtList = 0; ///< "filelength1": all, not longer than, not shorter than
    QString FileLengthEdit = QStringLiteral("1800"); ///< "filelength2", seconds
    QString FileExtFilterEdit; ///< "extfilter", extensions separated by ";"
    bool UseMediaInfoBtn = false; ///< "mediainfo"

    // CD Ripper
    bool CDJitterBtn = false; ///< "jitter"
    bool CDParanoidBtn = false; ///< "cdparanoid"
    QString CDEmailEdit = QString::fromLatin1(settingsdefaults::kCddbEmail); ///< "cdemail", never logged
    QString CDServerEdit = QString::fromLatin1(settingsdefaults::kCddbServer); ///< "cdserver"
    bool CDDownloadCoverBtn = true; ///< "cdcover"
    /// "cdmetasource": where a disc's titles come from: 0 the CDDB server, 1 MusicBrainz, 2 both
    /// (MusicBrainz first, the CDDB server when it has no release).
    int CDMetadataSourceList = 0;
    /// "accuraterip": verify ripped tracks against the AccurateRip database (off: the disc's ids
    /// go to a third party only when the user asks for it).
    bool CDAccurateRipBtn = false;
    /// "cdreadoffset": the drive's read offset in samples (-2940 to 2940); the ripped samples are
    /// shifted by it.
    QString CDReadOffsetEdit = QStringLiteral("0");

    // Interface
    bool AlwaysTopBtn = false; ///< "ontop"
    bool ShowExtraColumnsBtn = true; ///< "extracol"
    bool ShowTextToolbarBtn = true; ///< "toolbartext"

    /// "Settings": the page shown when the window was last closed (0 to 6).
    int SettingsPage = 0;

    // Settings without a control of the window (hand-edited or set with ondrel-cli --set).
    QString LastFmKey = QString::fromLatin1(settingsdefaults::kLastFmKey); ///< "lastfmkey", secret
    QString LastFmServer = QString::fromLatin1(settingsdefaults::kLastFmServer); ///< "lastfmserver"
    QString UpdateUrl = QString::fromLatin1(settingsdefaults::kUpdateUrl); ///< "updateurl"
    QString MusicBrainzServer = QString::fromLatin1(settingsdefaults::kMusicBrainzServer); ///< "mbserver"
    /// Who to reach about this client, sent in the User-Agent of MusicBrainz requests as the
    /// service asks ("mbcontact": an e-mail or web address; empty sends none).
    QString MusicBrainzContact; ///< "mbcontact"
    QString CoverArchiveServer
        = QString::fromLatin1(settingsdefaults::kCoverArchiveServer); ///< "coverarchiveserver"
    QString AccurateRipServer = QString::fromLatin1(settingsdefaults::kAccurateRipServer); ///< "arserver"

    /// The number of backend processes of a job (1 to 16).
    [[nodiscard]] int processCount() const { return ProcessCountList + 1; }
    /// What `ReplayGainEdit` shows: the bar position / 10 in its shortest form ("89", "89.5").
    [[nodiscard]] QString ReplayGainEdit() const;

    bool operator==(const ProgramSettings&) const = default;
};

/// True when a cover service key can be used: 32 lower-case hexadecimal digits.
bool isUsableLastFmKey(const QString& key);
