#pragma once

#include "core/commontypes.h"
#include "core/tagtypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// The tag-info file handed to `tagger`: INI text in UTF-8 with a byte-order mark and CR LF line
/// ends, section "taginfo" (key "type") then section "tag". The object holds the sections in memory;
/// UpdateFile writes the whole file.
class TTagInfoFile {
public:
    explicit TTagInfoFile(QString path);

    /// Sets key in section, replacing the value of an existing key (names compare without regard
    /// to case) or appending a new line at the end of the section; a new section goes last. Every
    /// character below 32 in the value (CR and LF included) becomes a blank, so that a value can
    /// never add a line of its own.
    void WriteString(const QString& section, const QString& key, const QString& value);
    /// "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);

    /// The value stored for key, or an empty text.
    [[nodiscard]] QString ReadString(const QString& section, const QString& key) const;
    [[nodiscard]] bool HasKey(const QString& section, const QString& key) const;

    /// The file's bytes: EF BB BF, then the sections with CR LF line ends.
    [[nodiscard]] QByteArray toBytes() const;
    /// Writes the file (WriteScratchFile: whole or not at all). False with a reason in error when
    /// it could not be written.
    [[nodiscard]] bool UpdateFile(QString* error = nullptr) const;

    [[nodiscard]] const QString& FileName() const { return m_path; }

private:
    struct Section {
        QString Name;
        QList<QPair<QString, QString>> Values;
    };
    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;

    QString m_path;
    QList<Section> m_sections;
};

/// The settings the writers read (program settings window).
struct TagInfoSettings {
    bool TagsBtn = true; ///< "Copy tags from source"
    bool ToolTagBtn = true; ///< "Write tag tool when possible"
    bool RGLToLBtn = true; ///< "Copy to lossless output from lossless source"
    bool ArtworkBtn = false; ///< "Enable artwork"
    int ArtworkList = 0; ///< 1 = "Embed artwork to output file"
};

/// The tag values of one ripped CD track (the rip list's track record).
struct TagInfoTrackValues {
    QString Title;
    QString Artist;
    QString Album;
    QString TrackNo;
    QString AlbumArtist;
    QString Date;
    QString Genre;
    QString Comment;
    QString CoverPath;
    QString DiscNo; ///< set only when the disc's lookup gave its place in a set
    QString DiscTotal;
    QString MusicBrainzAlbumId; ///< the MusicBrainz release the disc was found as, or empty
};

/// The merge tag window's values.
struct MergeTagFormValues {
    QString TitleEdit;
    QString ArtistEdit = " ";
    QString AlbumEdit = " ";
    QString GenreEdit = " ";
    QString DateEdit = "2014";
    QString ArtworkPathEdit;
};

/// The tag-info file of list entry (or rip track) index: the temporary folder, then index and
/// "tag.txt" ("3tag.txt").
[[nodiscard]] QString TagInfoFileName(const QString& tempFolder, int index);
/// "mergetag.txt" in the temporary folder.
[[nodiscard]] QString MergeTagInfoFileName(const QString& tempFolder);

/// The "type" word for an output kind ("mp4", "id3v2", ...); empty for kinds that `tagger` does
/// not tag (`etMPC`, `etFFMpegAC3`, `etAIFF`, `etDCA` and the non-codec kinds).
[[nodiscard]] QString TagInfoType(TEncoderType kind);
/// The merge writer's mapping: as TagInfoType, except that `etMPC` gives "apev2" and `etWAV` none.
[[nodiscard]] QString MergeTagInfoType(TEncoderType kind);
/// The "tool" value for an encoder kind; `etFFmpegALAC` gives "FFMpeg" for converted files and
/// "RefALAC" for ripped tracks and merges. Empty for ordinals 21 and above (no "tool" key).
[[nodiscard]] QString TagInfoTool(TEncoderType kind, bool ripOrMerge);

/// Writes the "tag" section for one converted file and stores the file. The caller has written
/// "type". `values` carries the entry's tag record with the custom artist, album, genre and date
/// already put in; coverPath is the image prepared for the file (used only when artwork is
/// embedded). Returns whether the file was stored.
bool WriteTagInfoForFile(TTagInfoFile& file, TEncoderType kind, const TTagInfo& values,
    const QString& coverPath, const TagInfoSettings& settings, QString* error = nullptr);
/// What WriteTagInfoForFile writes into the "tag" section, without storing the file.
void FillTagInfoForFile(TTagInfoFile& file, TEncoderType kind, const TTagInfo& values,
    const QString& coverPath, const TagInfoSettings& settings);

/// Writes the "tag" section for one ripped CD track and stores the file. trackRowCount is the
/// number of rows of the rip track list ("TrackTotal").
bool WriteTagInfoForTrack(TTagInfoFile& file, TEncoderType kind, int trackRowCount,
    const TagInfoTrackValues& track, const TagInfoSettings& settings, QString* error = nullptr);

/// Creates "mergetag.txt" in tempFolder with "type" and the "tag" section of a merged output and
/// stores it.
bool WriteMergeTagInfo(const QString& tempFolder, TEncoderType kind, const MergeTagFormValues& merge,
    const TagInfoSettings& settings, QString* error = nullptr);
