#pragma once

#include "core/cddb.h"
#include "core/musicbrainz.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TCDDBInfo;
class TMusicBrainzInfo;
struct ProgramSettings;

/// Where a disc's titles come from ("cdmetasource").
enum class DiscMetadataSource : int { Cddb = 0, MusicBrainz = 1, Both = 2 };

/// Looks a disc's titles up in the sources the settings name: the CDDB server, MusicBrainz, or
/// both (MusicBrainz first, the CDDB server only when MusicBrainz has no release). The rip page and
/// `ondrel-cli rip` use it alike. Runs in the background and ends with finished() exactly once.
class TDiscLookup : public QObject {
    Q_OBJECT
public:
    explicit TDiscLookup(QObject* parent = nullptr);
    ~TDiscLookup() override;

    /// Starts the lookup with the settings' sources and servers. False while a lookup runs.
    bool Lookup(const TCdToc& toc, const ProgramSettings& program);
    /// Ends a running lookup without finished().
    void Abort();
    [[nodiscard]] bool IsBusy() const { return m_step != Step::Idle; }

    /// The MusicBrainz releases that hold the disc (empty when MusicBrainz was not asked or had none).
    [[nodiscard]] const QList<TMbRelease>& Releases() const;
    /// Makes the release at index the album (the first one is chosen when the lookup ends).
    void ChooseRelease(int index);
    [[nodiscard]] int ChosenRelease() const { return m_chosen; }
    /// The chosen release's id, empty when the album did not come from MusicBrainz.
    [[nodiscard]] QString ReleaseId() const;

    /// The album the rows are built from, with the code BuildTrackRows takes: 200 for a
    /// MusicBrainz release, else the CDDB query code.
    [[nodiscard]] TCDDBAlbum Album() const;
    [[nodiscard]] int LookupCode() const;
    /// "MusicBrainz", "CDDB" or empty when no source gave an album.
    [[nodiscard]] QString AlbumSource() const;
    /// The CDDB disc id when the CDDB server was asked, else the MusicBrainz one.
    [[nodiscard]] QString DiscId() const;
    /// Why a source gave nothing, one line each (empty when the album was found at the first source).
    [[nodiscard]] const QStringList& Messages() const { return m_messages; }

signals:
    void finished();

private:
    void askCddb();
    void mbDone();
    void cddbDone();
    void end();

    TCDDBInfo* m_cddb;
    TMusicBrainzInfo* m_mb;
    enum class Step { Idle, MusicBrainz, Cddb } m_step = Step::Idle;
    TCdToc m_toc;
    DiscMetadataSource m_source = DiscMetadataSource::Cddb;
    bool m_cddbAsked = false;
    int m_chosen = -1;
    QStringList m_messages;
};
