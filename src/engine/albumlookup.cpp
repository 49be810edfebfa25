/*
 * Groups file-list entries into albums and looks the albums up one at a time through a single
 * TMusicBrainzInfo. Lookup builds m_albums and queues next. next starts the request for the album
 * at m_current, or records why it cannot. The info's finished signal lands in answered, which
 * fills the entries, asks for a full release lookup, or emits chooseRelease and waits for Choose.
 * Every path leads back to next, which emits finished after the last album, and m_busy gates each
 * step so that late answers after Abort are ignored.
 */
#include "engine/albumlookup.h"

#include "engine/musicbrainzinfo.h"

#include <QMetaObject>
#include <algorithm>

TAlbumLookup::TAlbumLookup(QObject* parent)
    : QObject(parent)
    , m_info(new TMusicBrainzInfo(this))
{
    connect(m_info, &TMusicBrainzInfo::finished, this, &TAlbumLookup::answered);
}

TAlbumLookup::~TAlbumLookup() { Abort(); }

bool TAlbumLookup::Lookup(const QList<Entry>& entries)
{
    if (m_busy || entries.isEmpty())
        return false;
    m_albums.clear();
    m_filled.clear();
    m_messages.clear();
    for (const Entry& e : entries) {
        const TTagInfo& t = e.second;
        Album key;
        // Lower-casing makes ids that differ only in case group together. A value that is not a
        // MusicBrainz id falls back to title and artist.
        key.ReleaseId = t.MusicBrainzAlbumId.trimmed().toLower();
        if (!IsMusicBrainzId(key.ReleaseId)) {
            key.ReleaseId.clear();
            key.Title = t.Album.trimmed();
            // The album artist, or the track artist when the album artist is blank.
            key.Artist = (t.AlbumArtist.trimmed().isEmpty() ? t.Artist : t.AlbumArtist).trimmed();
        }
        // An entry with an id matches only that id. An entry without one matches only id-less
        // albums with the same trimmed title and artist, so it never joins an id group, even for
        // the same album.
        auto same = [&key](const Album& a) {
            return key.ReleaseId.isEmpty()
                ? a.ReleaseId.isEmpty() && a.Title == key.Title && a.Artist == key.Artist
                : a.ReleaseId == key.ReleaseId;
        };
        // New albums are appended, so albums keep the order of their first entry.
        auto it = std::find_if(m_albums.begin(), m_albums.end(), same);
        if (it == m_albums.end()) {
            m_albums.append(key);
            it = m_albums.end() - 1;
        }
        it->Entries.append(e);
    }
    m_info->Server = Server;
    m_info->UserAgent = UserAgent;
    m_info->TimeoutMs = TimeoutMs;
    m_info->RequestGapMs = RequestGapMs;
    m_busy = true;
    m_choosing = false;
    // Starts at -1 so that the first next() moves to index 0.
    m_current = -1;
    // From the event loop, so that finished() never comes before Lookup returns.
    QMetaObject::invokeMethod(this, &TAlbumLookup::next, Qt::QueuedConnection);
    return true;
}

void TAlbumLookup::Abort()
{
    m_info->Abort();
    m_busy = false;
    m_choosing = false;
}

void TAlbumLookup::next()
{
    if (!m_busy)
        return;
    // An album with neither id nor title gets a message and the loop moves on without a request.
    // If every album is like that, finished is emitted from this same queued call.
    while (++m_current < m_albums.size()) {
        const Album& a = m_albums[m_current];
        if (!a.ReleaseId.isEmpty()) {
            m_info->LookupRelease(a.ReleaseId);
            return;
        }
        if (!a.Title.isEmpty()) {
            m_info->SearchReleases(a.Title, a.Artist);
            return;
        }
        m_messages << QStringLiteral(
            "%1 file(s) without a MusicBrainz release id or an album title were left "
            "as they are.")
                          .arg(a.Entries.size());
    }
    m_busy = false;
    emit finished();
}

void TAlbumLookup::skip(const QString& why)
{
    const Album& a = m_albums[m_current];
    const QString name = a.ReleaseId.isEmpty() ? QStringLiteral("\"%1\"").arg(a.Title)
                                               : QStringLiteral("release ") + a.ReleaseId;
    m_messages << name + QStringLiteral(": ") + why;
    next();
}

void TAlbumLookup::answered()
{
    if (!m_busy)
        return;
    // Release lookups and searches share this answer path; whether the album's ReleaseId is set
    // tells which one was asked.
    Album& a = m_albums[m_current];
    const QList<TMbRelease> releases = m_info->Releases();
    // No release back means the request failed or found nothing; the info's LastError is the
    // reason recorded.
    if (releases.isEmpty()) {
        skip(m_info->LastError());
        return;
    }
    if (!a.ReleaseId.isEmpty()) {
        fill(releases);
        return;
    }
    // A search: one release is the album; of several, the user chooses.
    if (releases.size() == 1) {
        // A single hit is taken without asking and then looked up in full. That answer returns
        // here with ReleaseId set, so it goes to fill.
        a.ReleaseId = releases.first().Id;
        m_info->LookupRelease(a.ReleaseId);
        return;
    }
    // m_choosing makes Choose act only while a choice is pending; an early or repeated Choose is
    // ignored.
    m_choosing = true;
    emit chooseRelease(a.Title, releases);
}

void TAlbumLookup::Choose(int index)
{
    if (!m_busy || !m_choosing)
        return;
    m_choosing = false;
    const QList<TMbRelease>& releases = m_info->Releases();
    // An index out of range, such as -1, leaves the album unfilled with a message.
    if (index < 0 || index >= releases.size()) {
        skip(QStringLiteral("no release was chosen"));
        return;
    }
    const QString id = releases[index].Id;
    // Storing the chosen id on the album routes the following answer to fill.
    m_albums[m_current].ReleaseId = id;
    m_info->LookupRelease(id);
}

void TAlbumLookup::fill(const QList<TMbRelease>& media)
{
    // Each entry's tags from when the lookup started are filled from the release answer, and the
    // row number is kept.
    for (const Entry& e : std::as_const(m_albums[m_current].Entries))
        m_filled.append({ e.first, TagsOfRelease(e.second, media) });
    next();
}
