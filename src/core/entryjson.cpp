/*
 * Turns a file entry, its tag record and a list row into JSON objects for output. FileEntryToJson
 * nests the object that TagInfoToJson builds under "Tags". FileRowToJson takes its member names
 * from the column captions instead of field names. Each call builds a new object from its
 * arguments, and the functions share no state.
 */
#include "core/entryjson.h"

QJsonObject TagInfoToJson(const TTagInfo& t)
{
    QJsonObject o;
    o.insert("Title", t.Title);
    o.insert("Artist", t.Artist);
    o.insert("Genre", t.Genre);
    o.insert("TrackNo", t.TrackNo);
    o.insert("Performer", t.Performer);
    o.insert("Date", t.Date);
    o.insert("Composer", t.Composer);
    o.insert("Album", t.Album);
    o.insert("Comment", t.Comment);
    o.insert("ArtistSort", t.ArtistSort);
    o.insert("AlbumSort", t.AlbumSort);
    o.insert("ComposerSort", t.ComposerSort);
    o.insert("AlbumArtistSort", t.AlbumArtistSort);
    o.insert("TitleSort", t.TitleSort);
    o.insert("TrackTotal", t.TrackTotal);
    o.insert("AlbumArtist", t.AlbumArtist);
    o.insert("DiscNo", t.DiscNo);
    o.insert("DiscTotal", t.DiscTotal);
    o.insert("EntryKind", t.EntryKind);
    o.insert("AlbumComposer", t.AlbumComposer);
    o.insert("FileArtist", t.FileArtist);
    o.insert("FileTitle", t.FileTitle);
    o.insert("FileAlbum", t.FileAlbum);
    o.insert("CoverKind", t.CoverKind);
    o.insert("MusicBrainzAlbumId", t.MusicBrainzAlbumId);
    // The four ReplayGain values go into a nested object, so a reader finds them under
    // "ReplayGain" and not as top-level members.
    QJsonObject rg;
    rg.insert("AlbumGain", t.ReplayGain.AlbumGain);
    rg.insert("AlbumPeak", t.ReplayGain.AlbumPeak);
    rg.insert("TrackGain", t.ReplayGain.TrackGain);
    rg.insert("TrackPeak", t.ReplayGain.TrackPeak);
    o.insert("ReplayGain", rg);
    o.insert("LosslessSource", t.LosslessSource);
    return o;
}

QJsonObject FileEntryToJson(const TFileEntry& e)
{
    QJsonObject o;
    o.insert("SourcePath", e.SourcePath);
    o.insert("AudioTrackId", e.AudioTrackId);
    o.insert("AudioTrackLines", e.AudioTrackLines);
    o.insert("TrackCodecs", e.TrackCodecs);
    o.insert("AudioCodec", e.AudioCodec);
    o.insert("StartMs", e.StartMs);
    o.insert("EndMs", e.EndMs);
    o.insert("DurationMs", e.DurationMs);
    o.insert("Tags", TagInfoToJson(e.Tags));
    return o;
}

QJsonObject FileRowToJson(const TFileRow& row, const TTagInfo& tags)
{
    QJsonObject o;
    // Columns are visited by index from 0 to kFileColumnCount - 1. QJsonObject::insert replaces an
    // existing member, so a caption that repeats keeps only the text of its last column.
    for (int c = 0; c < kFileColumnCount; ++c)
        o.insert(FileColumnCaption(c), FileColumnText(row, tags, c));
    // The image kind is stored as a plain integer because QJsonObject has no enum value.
    o.insert("Image", int(row.Image));
    return o;
}
