/*
 * Builds the tag-info files that `tagger` reads in memory, then writes them to the temporary
 * folder. TTagInfoFile keeps its sections as ordered key/value lists, so the file keeps the order
 * of first writes, while a later WriteString of the same key replaces the value in place. Three
 * writers fill the "tag" section: one for a converted file, one for a ripped CD track and one for
 * a merge. Each is gated by the same TagInfoSettings and ends with UpdateFile, which serialises
 * through toBytes. The type and tool helpers map an encoder kind to the words written under "type"
 * and "tool".
 */
#include "core/taginfofile.h"

#include "core/scratchfile.h"

#include <QDir>
#include <array>

namespace {

// Replaces each character below 32 with a space, one for one, so the value keeps its length and
// can never break the line it is written on.
QString blankControls(const QString& value)
{
    QString out = value;
    for (QChar& c : out)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    return out;
}

const QString kTagSection = QStringLiteral("tag");

} // namespace

TTagInfoFile::TTagInfoFile(QString path)
    : m_path(std::move(path))
{
}

// Linear search; the first section whose name matches without regard to case wins, so "Tag" and
// "tag" are the same section.
TTagInfoFile::Section* TTagInfoFile::findSection(const QString& name)
{
    for (auto& s : m_sections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TTagInfoFile::Section* TTagInfoFile::findSection(const QString& name) const
{
    for (const auto& s : m_sections)
        if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

void TTagInfoFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    Section* s = findSection(section);
    if (!s) {
        m_sections.append(Section { section, {} });
        s = &m_sections.last();
    }
    const QString clean = blankControls(value);
    // An existing key keeps its place and its first spelling; only the value changes, so writing
    // "title" after "Title" still yields a "Title=" line.
    for (auto& kv : s->Values) {
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0) {
            kv.second = clean;
            return;
        }
    }
    s->Values.append({ key, clean });
}

void TTagInfoFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TTagInfoFile::ReadString(const QString& section, const QString& key) const
{
    if (const Section* s = findSection(section))
        for (const auto& kv : s->Values)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
                return kv.second;
    return {};
}

bool TTagInfoFile::HasKey(const QString& section, const QString& key) const
{
    if (const Section* s = findSection(section))
        for (const auto& kv : s->Values)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QByteArray TTagInfoFile::toBytes() const
{
    QString text;
    // Sections are separated by a blank line, with none before the first:
    // "[taginfo]\r\ntype=mp4\r\n\r\n[tag]\r\n...".
    for (int i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        if (i > 0)
            text += QStringLiteral("\r\n");
        text += QLatin1Char('[') + s.Name + QStringLiteral("]\r\n");
        for (const auto& kv : s.Values)
            text += kv.first + QLatin1Char('=') + kv.second + QStringLiteral("\r\n");
    }
    // The UTF-8 byte-order mark goes before the text; values need no escaping because WriteString
    // has already turned their line ends into blanks.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

bool TTagInfoFile::UpdateFile(QString* error) const { return WriteScratchFile(m_path, toBytes(), error); }

QString TagInfoFileName(const QString& tempFolder, int index)
{
    return QDir(tempFolder).filePath(QString::number(index) + QStringLiteral("tag.txt"));
}

QString MergeTagInfoFileName(const QString& tempFolder)
{
    return QDir(tempFolder).filePath(QStringLiteral("mergetag.txt"));
}

QString TagInfoType(TEncoderType kind)
{
    // Kinds sharing a tag format share one word: the five AAC kinds give "mp4", the four APEv2
    // kinds "apev2". Any kind not listed reaches default and gives an empty word.
    switch (kind) {
    case TEncoderType::etFDKAAC:
    case TEncoderType::etFFMpegAAC:
    case TEncoderType::etFHGAAC:
    case TEncoderType::etNeroAAC:
    case TEncoderType::etQAAC:
        return QStringLiteral("mp4");
    case TEncoderType::etFFmpegALAC:
        return QStringLiteral("alac");
    case TEncoderType::etLAME:
        return QStringLiteral("id3v2");
    case TEncoderType::etOgg:
    case TEncoderType::etOpus:
        return QStringLiteral("ogg");
    case TEncoderType::etFLAC:
    case TEncoderType::etFLACCL:
        return QStringLiteral("flac");
    case TEncoderType::etAPE:
    case TEncoderType::etTAK:
    case TEncoderType::etTTA:
    case TEncoderType::etWavPack:
        return QStringLiteral("apev2");
    case TEncoderType::etWMA:
        return QStringLiteral("wma");
    case TEncoderType::etWAV:
        return QStringLiteral("wav");
    default:
        return {};
    }
}

QString MergeTagInfoType(TEncoderType kind)
{
    // MPC is answered here because TagInfoType has no case for it; WAV is cut out so a merge to
    // WAV writes no type.
    if (kind == TEncoderType::etMPC)
        return QStringLiteral("apev2");
    if (kind == TEncoderType::etWAV)
        return {};
    return TagInfoType(kind);
}

QString TagInfoTool(TEncoderType kind, bool ripOrMerge)
{
    // Indexed by the kind's ordinal, so the order must follow TEncoderType's first
    // kTargetCodecCount values; several kinds share one tool name.
    static constexpr std::array<const char*, kTargetCodecCount> kTools = { "FDKAAC", "FFMpeg", "FHGAAC",
        "NeroAAC", "QAAC", "FFMpeg", "Lame", "MPC", "OggEnc2", "OpusEnc", "WMAEncode", "FFMpeg", "FLAC",
        "FLACCL", "MAC", "TAKc", "TTAenc", "WavPack", "FFMpeg", "FFMpeg", "dcaenc" };
    const int i = ordinal(kind);
    // Ordinals outside the table give an empty tool, which writeTool turns into no "tool" key
    // rather than an empty one.
    if (i < 0 || i >= kTargetCodecCount)
        return {};
    if (kind == TEncoderType::etFFmpegALAC && ripOrMerge)
        return QStringLiteral("RefALAC");
    return QString::fromLatin1(kTools[std::size_t(i)]);
}

namespace {

void writeTool(TTagInfoFile& file, TEncoderType kind, bool ripOrMerge)
{
    const QString tool = TagInfoTool(kind, ripOrMerge);
    if (!tool.isEmpty())
        file.WriteString(kTagSection, QStringLiteral("tool"), tool);
}

// Embedding needs both the artwork switch and list entry 1; any other combination leads to an
// empty Cover value.
bool embedsArtwork(const TagInfoSettings& s) { return s.ArtworkBtn && s.ArtworkList == 1; }

} // namespace

bool WriteTagInfoForFile(TTagInfoFile& file, TEncoderType kind, const TTagInfo& values,
    const QString& coverPath, const TagInfoSettings& settings, QString* error)
{
    FillTagInfoForFile(file, kind, values, coverPath, settings);
    return file.UpdateFile(error);
}

void FillTagInfoForFile(TTagInfoFile& file, TEncoderType kind, const TTagInfo& v, const QString& coverPath,
    const TagInfoSettings& settings)
{
    const QString& t = kTagSection;
    if (settings.TagsBtn) {
        file.WriteString(t, "Title", v.Title);
        file.WriteString(t, "Artist", v.Artist);
        file.WriteString(t, "Album", v.Album);
        file.WriteString(t, "Genre", v.Genre);
        file.WriteString(t, "Date", v.Date);
        file.WriteString(t, "TrackNo", v.TrackNo);
        file.WriteString(t, "TrackTotal", v.TrackTotal);
        // writetag is written whichever way the setting goes, but tool only when it is on.
        file.WriteBool(t, "writetag", settings.ToolTagBtn);
        if (settings.ToolTagBtn)
            writeTool(file, kind, false);
        // Ogg writes DiscNo as "n/total" only when both parts are set (DiscNo "1" and DiscTotal
        // "2" give "1/2") and writes no DiscTotal key. Other kinds get both keys, even when empty.
        if (kind == TEncoderType::etOgg) {
            // Vorbis comments carry the disc as one "n/total" value.
            if (!v.DiscNo.isEmpty() && !v.DiscTotal.isEmpty())
                file.WriteString(t, "DiscNo", v.DiscNo + QLatin1Char('/') + v.DiscTotal);
        } else {
            file.WriteString(t, "DiscNo", v.DiscNo);
            file.WriteString(t, "DiscTotal", v.DiscTotal);
        }
        file.WriteString(t, "Comment", v.Comment);
        file.WriteString(t, "AlbumArtist", v.AlbumArtist);
        file.WriteString(t, "Composer", v.Composer);
        file.WriteString(t, "NameSort", v.TitleSort);
        file.WriteString(t, "ArtistSort", v.ArtistSort);
        file.WriteString(t, "AlbumArtistSort", v.AlbumArtistSort);
        file.WriteString(t, "AlbumSort", v.AlbumSort);
        if (!v.MusicBrainzAlbumId.isEmpty())
            file.WriteString(t, "MusicBrainzAlbumId", v.MusicBrainzAlbumId);
        // ReplayGain values are copied only from a lossless source with the setting on; otherwise
        // the four keys are still written, empty.
        const bool rg = v.LosslessSource && settings.RGLToLBtn;
        file.WriteString(t, "REPLAYGAIN_ALBUM_GAIN", rg ? v.ReplayGain.AlbumGain : QString());
        file.WriteString(t, "REPLAYGAIN_ALBUM_PEAK", rg ? v.ReplayGain.AlbumPeak : QString());
        file.WriteString(t, "REPLAYGAIN_TRACK_GAIN", rg ? v.ReplayGain.TrackGain : QString());
        file.WriteString(t, "REPLAYGAIN_TRACK_PEAK", rg ? v.ReplayGain.TrackPeak : QString());
    }
    // Cover is written even when TagsBtn is off, and is empty unless artwork is embedded.
    file.WriteString(t, "Cover", embedsArtwork(settings) ? coverPath : QString());
}

bool WriteTagInfoForTrack(TTagInfoFile& file, TEncoderType kind, int trackRowCount,
    const TagInfoTrackValues& track, const TagInfoSettings& settings, QString* error)
{
    const QString& t = kTagSection;
    if (settings.TagsBtn) {
        file.WriteString(t, "Title", track.Title);
        file.WriteString(t, "Artist", track.Artist);
        file.WriteString(t, "Album", track.Album);
        file.WriteString(t, "Genre", track.Genre);
        file.WriteString(t, "Date", track.Date);
        file.WriteString(t, "TrackNo", track.TrackNo);
        file.WriteString(t, "TrackTotal", QString::number(trackRowCount));
        file.WriteBool(t, "writetag", settings.ToolTagBtn);
        if (settings.ToolTagBtn)
            writeTool(file, kind, true);
        file.WriteString(t, "Comment", track.Comment);
        // These keys are first written empty so they sit in the section in a fixed order. When a
        // disc number is known, AlbumArtist is then overwritten in place and keeps its position.
        for (const char* key : { "AlbumArtist", "Composer", "NameSort", "ArtistSort", "AlbumArtistSort",
                 "AlbumSort", "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK", "REPLAYGAIN_TRACK_GAIN",
                 "REPLAYGAIN_TRACK_PEAK" })
            file.WriteString(t, QLatin1String(key), QString());
        // A disc looked up on MusicBrainz knows its album artist and its place in a set of discs;
        // two discs' tracks of one number stay apart.
        if (!track.DiscNo.isEmpty()) {
            file.WriteString(t, "AlbumArtist", track.AlbumArtist);
            file.WriteString(t, "DiscNo", track.DiscNo);
            file.WriteString(t, "DiscTotal", track.DiscTotal);
        }
        if (!track.MusicBrainzAlbumId.isEmpty())
            file.WriteString(t, "MusicBrainzAlbumId", track.MusicBrainzAlbumId);
    }
    // A ripped track always carries its cover path, whatever the artwork settings say.
    file.WriteString(t, "Cover", track.CoverPath);
    return file.UpdateFile(error);
}

bool WriteMergeTagInfo(const QString& tempFolder, TEncoderType kind, const MergeTagFormValues& merge,
    const TagInfoSettings& settings, QString* error)
{
    // A fresh object, so the file holds only what this call writes; "taginfo" precedes "tag"
    // because it is written first.
    TTagInfoFile file(MergeTagInfoFileName(tempFolder));
    const QString type = MergeTagInfoType(kind);
    // For kinds with no merge type, no "taginfo" section is written at all.
    if (!type.isEmpty())
        file.WriteString(QStringLiteral("taginfo"), QStringLiteral("type"), type);
    const QString& t = kTagSection;
    if (settings.TagsBtn) {
        file.WriteString(t, "Title", merge.TitleEdit);
        file.WriteString(t, "Artist", merge.ArtistEdit);
        file.WriteString(t, "Album", merge.AlbumEdit);
        file.WriteString(t, "Genre", merge.GenreEdit);
        file.WriteString(t, "Date", merge.DateEdit);
        file.WriteBool(t, "writetag", settings.ToolTagBtn);
        if (settings.ToolTagBtn)
            writeTool(file, kind, true);
    }
    // Cover takes the merge window's artwork path under the same embed test used for converted
    // files.
    file.WriteString(t, "Cover", embedsArtwork(settings) ? merge.ArtworkPathEdit : QString());
    return file.UpdateFile(error);
}
