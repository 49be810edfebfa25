#pragma once

#include "core/musicbrainz.h"
#include "core/tagtypes.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class TMusicBrainzInfo;

/// "Look up album" for entries of the file list: the entries are grouped into albums (by their
/// MusicBrainz release id tag, else by album title and album artist), each album is looked up on
/// MusicBrainz one after another (the release by its id; otherwise a search, with the user's
/// choice when it finds several releases), and the entries' tags are filled from the release
/// (TagsOfRelease). Runs in the background and ends with finished() exactly once; nothing waits.
class TAlbumLookup : public QObject {
    Q_OBJECT
public:
    using Entry = QPair<int, TTagInfo>; ///< a list row and the tags it had when the lookup started

    explicit TAlbumLookup(QObject* parent = nullptr);
    ~TAlbumLookup() override;

    QString Server = QStringLiteral("https://musicbrainz.org");
    QString UserAgent;
    int TimeoutMs = 20000;
    int RequestGapMs = 1000;

    /// Starts the lookup of the entries' albums. False while a lookup runs or when there is no entry.
    bool Lookup(const QList<Entry>& entries);
    /// Ends a running lookup without finished().
    void Abort();
    [[nodiscard]] bool IsBusy() const { return m_busy; }

    /// Answers chooseRelease(): the index of the chosen release, or -1 to leave that album as it is.
    void Choose(int index);

    /// The entries whose tags were filled, with their new tags (in the order of the albums).
    [[nodiscard]] const QList<Entry>& Filled() const { return m_filled; }
    /// One line for each album that was not filled, saying why.
    [[nodiscard]] const QStringList& Messages() const { return m_messages; }

signals:
    /// A search found several releases: which one is the album? Answer with Choose().
    void chooseRelease(const QString& album, const QList<TMbRelease>& releases);
    void finished();

private:
    struct Album {
        QString ReleaseId; ///< empty: searched for by Title and Artist
        QString Title;
        QString Artist;
        QList<Entry> Entries;
    };
    void next();
    void answered();
    void fill(const QList<TMbRelease>& media);
    void skip(const QString& why);

    TMusicBrainzInfo* m_info;
    QList<Album> m_albums;
    qsizetype m_current = -1;
    bool m_choosing = false;
    bool m_busy = false;
    QList<Entry> m_filled;
    QStringList m_messages;
};
