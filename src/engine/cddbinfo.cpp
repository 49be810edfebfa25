/*
 * Runs a CDDB lookup as two HTTP requests over one THttpFetch: the query with the disc id and
 * table of contents, then, when the answer is a match code with at least one match, a read of the
 * first match's category and id. The fetch's finished handler dispatches by m_step, which Lookup
 * and onQuery set before each request and end() or Abort return to Idle. end() stores the query
 * code and emits finished(); the read step always reports the query's code and leaves failures in
 * m_error and an empty album. CddbLookupMessage turns that outcome into the user's message.
 */
#include "engine/cddbinfo.h"

#include "core/riptracks.h"
#include "engine/httpfetch.h"

TCDDBInfo::TCDDBInfo(QObject* parent)
    : QObject(parent)
    , m_fetch(new THttpFetch(&m_manager, this))
{
    UseSystemProxy(m_manager);
    connect(m_fetch, &THttpFetch::finished, this, [this](const HttpFetchResult& r) {
        // A result arriving while Idle, after Abort or end, is dropped.
        if (m_step == Step::Query)
            onQuery(r);
        else if (m_step == Step::Read)
            onRead(r);
    });
}

TCDDBInfo::~TCDDBInfo() { Abort(); }

bool TCDDBInfo::IsBusy() const { return m_step != Step::Idle; }

CddbClientInfo TCDDBInfo::clientInfo() const
{
    return CddbClientInfo { Server, Email, ApplicationName, ApplicationVersion };
}

bool TCDDBInfo::Lookup(const TCdToc& toc)
{
    // Refusing while busy keeps the step and the results of the running lookup intact.
    if (IsBusy())
        return false;
    // Everything an earlier lookup left is cleared so the getters never mix two lookups.
    m_album = TCDDBAlbum {};
    m_matches.clear();
    m_error.clear();
    m_queryCode = 0;
    m_discId = CddbDiscId(toc);
    m_queryData = CddbQueryData(toc);
    m_fetch->MaxBytes = MaxAnswerBytes;
    m_fetch->TimeoutMs = TimeoutMs;
    m_fetch->UserAgent = ApplicationName;
    m_step = Step::Query;
    const QString url
        = BuildCddbUrl(clientInfo(), QStringLiteral("query"), m_discId + QLatin1Char(' ') + m_queryData);
    if (url.isEmpty() || !m_fetch->Start(QUrl(url, QUrl::StrictMode))) {
        m_error = QStringLiteral("The CDDB server setting is not an http or https address");
        // Reported from the event loop, so that finished() never comes before Lookup returns.
        QMetaObject::invokeMethod(
            this, [this] { end(kFetchFailed); }, Qt::QueuedConnection);
    }
    // True even when the start failed: that failure still arrives through finished().
    return true;
}

void TCDDBInfo::Abort()
{
    // Going Idle makes end() and the fetch handler ignore anything still pending, so no finished()
    // follows.
    m_fetch->Abort();
    m_step = Step::Idle;
}

void TCDDBInfo::end(int code)
{
    // After Abort or an earlier end the step is Idle, so a queued end() from Lookup emits nothing.
    if (m_step == Step::Idle)
        return;
    m_step = Step::Idle;
    m_queryCode = code;
    emit finished(code);
}

void TCDDBInfo::onQuery(const HttpFetchResult& r)
{
    if (!r.Ok) {
        m_error = r.Error;
        end(kFetchFailed);
        return;
    }
    const int code = ParseQueryResponse(DecodeCddbBody(r.Body, r.ContentType), m_matches);
    m_queryCode = code;
    // A non-match code, or a match code with no match lines, ends the lookup with that code and an
    // empty album.
    if (!IsCddbMatchCode(code) || m_matches.isEmpty()) {
        end(code);
        return;
    }
    // Only the first of several matches is read.
    const auto match = ParseCddbMatch(m_matches.first());
    if (!match) {
        m_error = QStringLiteral("The CDDB server's match has no valid category and disc id");
        end(code);
        return;
    }
    m_step = Step::Read;
    const QString url = BuildCddbUrl(
        clientInfo(), QStringLiteral("read"), match->Category + QLatin1Char(' ') + match->DiscId);
    if (!m_fetch->Start(QUrl(url, QUrl::StrictMode))) {
        m_error = QStringLiteral("The CDDB read could not be sent");
        end(code);
    }
}

void TCDDBInfo::onRead(const HttpFetchResult& r)
{
    // The read keeps reporting the query's code; a failed read shows only through LastError and
    // the empty album.
    const int code = m_queryCode;
    if (!r.Ok) {
        m_error = r.Error;
        end(code);
        return;
    }
    const QString text = DecodeCddbBody(r.Body, r.ContentType);
    // The read answers "210 category discid" and the record, ended by "."; anything else (an
    // error code) leaves the album empty.
    const QStringList lines = SplitCddbLines(text);
    // Leading blank lines are skipped to reach the status line.
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty())
        ++first;
    // A first line beginning with a digit is taken as a status code and must be 210; a body
    // without such a line is parsed as a record directly.
    if (first < lines.size() && lines[first].size() >= 3 && lines[first][0].isDigit()) {
        if (!lines[first].startsWith(QLatin1String("210"))) {
            m_error = QStringLiteral("The CDDB server did not send the record: ") + lines[first].left(200);
            end(code);
            return;
        }
    }
    m_album = ParseXmcd(text);
    // A record without tracks is noted in LastError but still ends normally with the query code.
    if (m_album.TrackCount == 0)
        m_error = QStringLiteral("The CDDB record holds no track titles");
    end(code);
}

QString CddbLookupMessage(const TCDDBInfo& cddb)
{
    const int code = cddb.LastQueryCode();
    const TCDDBAlbum album = cddb.GetAlbum();
    // For example a query answered 202 for disc 1a02bc03 gives "No CDDB match for disc 1a02bc03
    // (202); the tracks keep their default titles."
    if (LookupHasAlbum(code, album))
        return {};
    const QString keep = QStringLiteral("; the tracks keep their default titles.");
    const QString disc = QStringLiteral(" for disc ") + cddb.GetDiscId();
    if (code == TCDDBInfo::kFetchFailed)
        return QStringLiteral("The CDDB server could not be asked") + disc + QStringLiteral(": ")
            + cddb.LastError() + keep;
    if (code == TCDDBInfo::kEmptyAnswer)
        return QStringLiteral("The CDDB server gave an empty answer") + disc + keep;
    if (code == 202)
        return QStringLiteral("No CDDB match") + disc + QStringLiteral(" (202)") + keep;
    // A match code here means the query matched but no album came out, so the match parsing or the
    // read failed; LastError says why when it is set.
    if (IsCddbMatchCode(code))
        return QStringLiteral("The CDDB record") + disc + QStringLiteral(" could not be read")
            + (cddb.LastError().isEmpty() ? QString() : QStringLiteral(": ") + cddb.LastError()) + keep;
    if (code == 500)
        return QStringLiteral("The CDDB server's answer") + disc + QStringLiteral(" was not understood (500)")
            + keep;
    // Any other code, such as 403, is shown as its number.
    return QStringLiteral("The CDDB server answered ") + QString::number(code) + disc + keep;
}
