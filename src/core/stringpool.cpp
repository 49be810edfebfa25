#include "core/stringpool.h"

namespace {

// Texts joined piece by piece keep the spare room their buffer grew by (often as much again as
// the text): a text kept for the life of the list gives it back.
void fit(QString& text)
{
    if (text.isDetached() && text.capacity() > text.size())
        text.squeeze();
}

} // namespace

void TStringPool::Share(QString& text)
{
    if (text.isEmpty())
        return;
    const auto it = m_texts.constFind(text);
    if (it != m_texts.constEnd()) {
        text = *it;
    } else {
        fit(text);
        m_texts.insert(text);
    }
}

void ShareEntryTexts(TFileEntry& entry, TFileRow& row, TStringPool& pool)
{
    // Every field but those that are unique to one file.
    for (QString* text : { &entry.AudioTrackId, &entry.TrackCodecs, &entry.AudioCodec, &entry.StartMs })
        pool.Share(*text);
    TTagInfo& t = entry.Tags;
    for (QString* text : { &t.Artist, &t.Genre, &t.TrackNo, &t.Performer, &t.Date, &t.Composer, &t.Album,
             &t.Comment, &t.ArtistSort, &t.AlbumSort, &t.ComposerSort, &t.AlbumArtistSort, &t.TrackTotal,
             &t.AlbumArtist, &t.DiscNo, &t.DiscTotal, &t.EntryKind, &t.AlbumComposer, &t.FileArtist,
             &t.FileAlbum, &t.CoverKind, &t.ReplayGain.AlbumGain, &t.ReplayGain.AlbumPeak, &t.Reserved })
        pool.Share(*text);
    for (QString* text : { &row.Start, &row.Bitrate, &row.SampleRate, &row.Channels, &row.BitDepth })
        pool.Share(*text);
    for (QString* text :
        { &entry.SourcePath, &entry.AudioTrackLines, &entry.EndMs, &entry.DurationMs, &t.Title, &t.TitleSort,
            &t.FileTitle, &t.ReplayGain.TrackGain, &t.ReplayGain.TrackPeak, &row.Caption, &row.End })
        fit(*text);
}
