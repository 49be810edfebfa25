/*
 * Runs a disc title lookup as a small state machine over two child clients, one for a CDDB server
 * and one for MusicBrainz, whose finished signals are routed to mbDone and cddbDone. Lookup
 * derives the source order from the settings and starts the first step. Each done handler ignores
 * a signal that does not match m_step, records a message when its source gave nothing, and then
 * either moves on to CDDB or calls end, which emits finished. The accessors then choose between
 * the selected MusicBrainz release and the CDDB album.
 */
#include "engine/disclookup.h"

#include "core/programsettings.h"
#include "core/riptracks.h"
#include "engine/cddbinfo.h"
#include "engine/musicbrainzinfo.h"

#include <QCoreApplication>

TDiscLookup::TDiscLookup(QObject* parent)
    : QObject(parent)
    , m_cddb(new TCDDBInfo(this))
    , m_mb(new TMusicBrainzInfo(this))
{
    connect(m_cddb, &TCDDBInfo::finished, this, &TDiscLookup::cddbDone);
    connect(m_mb, &TMusicBrainzInfo::finished, this, &TDiscLookup::mbDone);
}

TDiscLookup::~TDiscLookup() { Abort(); }

bool TDiscLookup::Lookup(const TCdToc& toc, const ProgramSettings& program)
{
    if (IsBusy())
        return false;
    m_toc = toc;
    m_messages.clear();
    m_chosen = -1;
    m_cddbAsked = false;
    const int source = program.CDMetadataSourceList;
    // 1 selects MusicBrainz and 2 selects both; any other value, including one out of range, falls
    // back to CDDB.
    m_source = source == 1 ? DiscMetadataSource::MusicBrainz
        : source == 2      ? DiscMetadataSource::Both
                           : DiscMetadataSource::Cddb;
    m_cddb->Server = program.CDServerEdit;
    m_cddb->Email = program.CDEmailEdit;
    m_mb->Server = program.MusicBrainzServer;
    const QString version = QCoreApplication::applicationVersion();
    m_mb->UserAgent = MusicBrainzUserAgent(QStringLiteral("Ondrel"),
        version.isEmpty() ? QStringLiteral("1") : version, program.MusicBrainzContact);
    if (m_source == DiscMetadataSource::Cddb) {
        askCddb();
        return true;
    }
    m_step = Step::MusicBrainz;
    m_mb->Lookup(toc);
    return true;
}

void TDiscLookup::askCddb()
{
    m_step = Step::Cddb;
    m_cddbAsked = true;
    m_cddb->Lookup(m_toc);
}

void TDiscLookup::Abort()
{
    m_cddb->Abort();
    m_mb->Abort();
    m_step = Step::Idle;
}

void TDiscLookup::mbDone()
{
    // A finished signal that arrives after Abort, or while the CDDB step runs, is dropped here.
    if (m_step != Step::MusicBrainz)
        return;
    if (!m_mb->Releases().isEmpty()) {
        // The first release is taken at once; ChooseRelease can change it later.
        m_chosen = 0;
        end();
        return;
    }
    const bool cddbNext = m_source == DiscMetadataSource::Both;
    m_messages << MusicBrainzLookupMessage(*m_mb, cddbNext);
    if (cddbNext) {
        askCddb();
        return;
    }
    end();
}

void TDiscLookup::cddbDone()
{
    if (m_step != Step::Cddb)
        return;
    if (const QString message = CddbLookupMessage(*m_cddb); !message.isEmpty())
        m_messages << message;
    end();
}

void TDiscLookup::end()
{
    m_step = Step::Idle;
    emit finished();
}

const QList<TMbRelease>& TDiscLookup::Releases() const { return m_mb->Releases(); }

void TDiscLookup::ChooseRelease(int index)
{
    if (index >= 0 && index < Releases().size())
        m_chosen = index;
}

QString TDiscLookup::ReleaseId() const
{
    return m_chosen >= 0 && m_chosen < Releases().size() ? Releases()[m_chosen].Id : QString();
}

TCDDBAlbum TDiscLookup::Album() const
{
    if (m_chosen >= 0 && m_chosen < Releases().size())
        return AlbumOfRelease(Releases()[m_chosen]);
    // m_cddbAsked tells a CDDB query that gave nothing apart from CDDB never having been asked; in
    // the second case the album is empty.
    return m_cddbAsked ? m_cddb->GetAlbum() : TCDDBAlbum {};
}

int TDiscLookup::LookupCode() const
{
    if (m_chosen >= 0 && m_chosen < Releases().size())
        return 200;
    // With no release and no CDDB query, the lookup counts as a failed fetch.
    return m_cddbAsked ? m_cddb->LastQueryCode() : TCDDBInfo::kFetchFailed;
}

QString TDiscLookup::AlbumSource() const
{
    if (!ReleaseId().isEmpty())
        return QStringLiteral("MusicBrainz");
    return LookupHasAlbum(LookupCode(), Album()) ? QStringLiteral("CDDB") : QString();
}

QString TDiscLookup::DiscId() const { return m_cddbAsked ? m_cddb->GetDiscId() : m_mb->DiscId(); }
