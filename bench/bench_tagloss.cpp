// Prints the time the tag-loss preview takes for a list of 20,000 fully tagged entries, per
// target: the window computes it on its own thread when Start is pressed.
#include "engine/tagloss.h"

#include <QElapsedTimer>
#include <cstdio>

int main()
{
    TFileEntry e;
    TTagInfo& t = e.Tags;
    t.Title = "Song";
    t.Artist = "Band";
    t.Album = "Record";
    t.Genre = "Rock";
    t.Date = "1999";
    t.Comment = "Nice";
    t.Performer = "Singer";
    t.Composer = "Writer";
    t.TrackNo = "03";
    t.TrackTotal = "12";
    t.DiscNo = "01";
    t.DiscTotal = "02";
    t.AlbumArtist = "Various";
    t.TitleSort = "Song";
    t.AlbumSort = "Record";
    t.AlbumArtistSort = "Various";
    t.ArtistSort = "Band";
    t.ReplayGain = { "-1 dB", "0.9", "-2 dB", "0.8" };
    t.CoverKind = "jpg";
    const QList<TFileEntry> entries(20000, e);
    for (const TEncoderType codec : { TEncoderType::etLAME, TEncoderType::etFDKAAC, TEncoderType::etOpus,
             TEncoderType::etFLAC, TEncoderType::etWAV }) {
        ConversionSettings s;
        s.SelectedEncoder = codec;
        QElapsedTimer timer;
        timer.start();
        const QList<TagLoss> losses = TagLossFor(entries, s);
        std::printf("%-10s %6lld ms for %lld entries (%lld lose something)\n",
            qPrintable(encoderTypeName(codec)), timer.elapsed(), static_cast<long long>(entries.size()),
            static_cast<long long>(losses.size()));
    }
    return 0;
}
