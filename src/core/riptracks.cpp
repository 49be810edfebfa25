/*
 * Turns a disc's table of contents and an optional CDDB album into rip-list rows, and formats the
 * texts shown while those rows are ripped. BuildTrackRows asks LookupHasAlbum once and fills each
 * row from the album or from the unknown tag. The progress caption later reads the tags back
 * through TrackNumberOf, so a track number the user edited shows there. ParseTrackChoice turns a
 * typed choice of tracks into sorted disc track numbers.
 */
#include "core/riptracks.h"

#include "core/commontypes.h"

#include <QSet>
#include <algorithm>

bool LookupHasAlbum(int lookupCode, const TCDDBAlbum& album)
{
    // A match code with an empty title list counts as no album, so its rows get the unknown tag
    // just as after a failed lookup.
    return IsCddbMatchCode(lookupCode) && !album.TrackTitles.isEmpty();
}

QList<TTrackInfo> BuildTrackRows(
    const TCdToc& toc, int lookupCode, const TCDDBAlbum& album, const QString& ripFolder)
{
    const QString unknown = QString::fromLatin1(kUnknownTag);
    const bool hasAlbum = LookupHasAlbum(lookupCode, album);
    QString folder = ripFolder;
    // Trailing slashes are dropped so the WAV path has one separator: "/rip//" becomes "/rip" and
    // track 3 gets "/rip/3.wav"; the size check keeps a lone "/".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);

    QList<TTrackInfo> rows;
    for (qsizetype i = 0; i < toc.Tracks.size(); ++i) {
        const TCdTrack& t = toc.Tracks[i];
        TTrackInfo row;
        TTrackTagInfo& tags = row.TagInfo;
        const auto albumValue = [&](const QString& v) { return hasAlbum ? v : unknown; };
        // Titles need the title list to reach this track, and artists also need the artist list,
        // so a record with fewer artists than titles leaves the later artists unknown.
        const bool inRecord = hasAlbum && i < album.TrackTitles.size();
        // Blank entries become the unknown tag; other entries are kept untrimmed.
        const auto orUnknown = [&](const QString& v) { return v.trimmed().isEmpty() ? unknown : v; };
        tags.Title = inRecord ? orUnknown(album.TrackTitles[i]) : unknown;
        tags.Artist = inRecord && i < album.TrackArtists.size() ? orUnknown(album.TrackArtists[i]) : unknown;
        tags.Album = albumValue(album.DiscTitle);
        tags.TrackNo = QString::number(t.Number);
        tags.AlbumArtist = albumValue(album.DiscArtist);
        tags.Date = albumValue(album.Year);
        tags.Genre = albumValue(album.Genre);
        tags.Comment = hasAlbum ? album.Comment : QString();
        tags.MusicBrainzAlbumId = hasAlbum ? album.MusicBrainzAlbumId : QString();
        // The disc number needs a positive value; a total of zero or less stays empty beside it.
        if (hasAlbum && album.DiscNumber > 0) {
            tags.DiscNo = QString::number(album.DiscNumber);
            tags.DiscTotal = album.DiscTotal > 0 ? QString::number(album.DiscTotal) : QString();
        }
        // Leftover frames are dropped: with F = kCdFramesPerSecond, 180×F + 10 sectors give 180
        // seconds.
        row.DurationSeconds = t.Sectors() / kCdFramesPerSecond;
        row.WavPath = folder + QLatin1Char('/') + QString::number(t.Number) + QStringLiteral(".wav");
        row.State = RipState::Waiting;
        row.Selected = t.Audio;
        row.DiscTrack = t.Number;
        row.FirstSector = t.Start;
        row.LastSector = t.Last;
        row.Audio = t.Audio;
        rows << row;
    }
    return rows;
}

QString CdDurationText(int sectors)
{
    // Negative counts read as zero, and minutes do not wrap: 61×60×F + 2×F + 5 sectors give
    // 61:02:05.
    const int s = std::max(0, sectors);
    const int frames = s % kCdFramesPerSecond;
    const int seconds = (s / kCdFramesPerSecond) % 60;
    const int minutes = s / kCdFramesPerSecond / 60;
    return TwoDigits(minutes) + QLatin1Char(':') + TwoDigits(seconds) + QLatin1Char(':') + TwoDigits(frames);
}

int RipTotalPercent(int itemPercent, int rippedCount, int selectedCount)
{
    if (selectedCount <= 0)
        return 0;
    // Each term truncates on its own: item 50% with 1 of 4 ripped gives 12 + 25 = 37.
    return itemPercent / selectedCount + rippedCount * 100 / selectedCount;
}

QString RipStatusText(int itemPercent, int rippedCount, int selectedCount)
{
    return QStringLiteral("Ripping to wav [%1/%2] | Progress: [%3%/%4%]")
        .arg(rippedCount)
        .arg(selectedCount)
        .arg(itemPercent)
        .arg(RipTotalPercent(itemPercent, rippedCount, selectedCount));
}

QString RipStateText(RipState state)
{
    switch (state) {
    case RipState::Waiting:
        return QStringLiteral("Waiting");
    case RipState::Ripping:
        return QStringLiteral("Ripping");
    case RipState::Ripped:
        return QStringLiteral("Ripped");
    case RipState::Error:
        return QStringLiteral("Ripping error");
    }
    return {};
}

int TrackNumberOf(const TTrackInfo& track)
{
    bool ok = false;
    const int n = track.TagInfo.TrackNo.trimmed().toInt(&ok);
    // A TrackNo of " 07 " gives 7; text that is not a number, or a negative one, falls back to the
    // disc track.
    return ok && n >= 0 ? n : track.DiscTrack;
}

QString RipProgressCaption(const TTrackInfo& track)
{
    const TTrackTagInfo& t = track.TagInfo;
    return TwoDigits(TrackNumberOf(track)) + QStringLiteral(" - ") + t.Album + QStringLiteral(" - ")
        + t.Artist + QStringLiteral(" - ") + t.Title;
}

bool ParseTrackChoice(const QString& text, QList<int>& tracks, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        tracks.clear();
        return false;
    };
    const auto number = [](const QString& s, int& out) {
        bool ok = false;
        out = s.trimmed().toInt(&ok);
        return ok && out >= 1 && out <= 99;
    };
    // seen drops repeats while the first-seen order is kept until the sort: "5,1-3,2" collects
    // 5,1,2,3 and returns 1,2,3,5.
    QSet<int> seen;
    tracks.clear();
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QString p = part.trimmed();
        // Empty text, a doubled comma or a trailing comma each make an empty item; every failure
        // also clears tracks.
        if (p.isEmpty())
            return fail(QStringLiteral("empty item in \"") + text + QLatin1Char('"'));
        int from = 0;
        int to = 0;
        const qsizetype dash = p.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            if (!number(p, from))
                return fail(
                    QStringLiteral("\"") + p + QStringLiteral("\" is not a track number from 1 to 99"));
            to = from;
        } else if (!number(p.left(dash), from) || !number(p.mid(dash + 1), to) || to < from) {
            return fail(
                QStringLiteral("\"") + p + QStringLiteral("\" is not a range of track numbers such as 3-5"));
        }
        for (int n = from; n <= to; ++n)
            if (!seen.contains(n)) {
                seen.insert(n);
                tracks << n;
            }
    }
    std::sort(tracks.begin(), tracks.end());
    return true;
}
