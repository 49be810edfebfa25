/*
 * Checks for updates with one network manager, set to the system proxy, shared by two THttpFetch
 * objects: one for the version file and one for the what's-new file, each with its own size cap.
 * CheckVersion and FetchWhatsNew build the address with UpdateFileAddress, cancel any earlier
 * transfer of the same kind, and start. The fetchers' finished signals lead to versionFetched and
 * whatsNewFetched, which turn each result into one signal and, for answers not taken, a log line.
 * The reading mode given to CheckVersion is stored until its answer arrives.
 */
#include "engine/updatecheck.h"

#include "engine/logs.h"

#include <QNetworkAccessManager>
#include <QUrl>

TUpdateCheck::TUpdateCheck(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // Both fetchers use this manager, so the proxy setting applies to both.
    UseSystemProxy(*m_network);
    m_version = new THttpFetch(m_network, this);
    m_version->MaxBytes = kMaxVersionFileBytes;
    m_whatsNew = new THttpFetch(m_network, this);
    m_whatsNew->MaxBytes = kMaxWhatsNewFileBytes;
    for (THttpFetch* f : { m_version, m_whatsNew }) {
        f->TimeoutMs = 20000;
        f->MaxRedirects = 5;
        f->UserAgent = QStringLiteral("Ondrel update check");
    }
    connect(m_version, &THttpFetch::finished, this, &TUpdateCheck::versionFetched);
    connect(m_whatsNew, &THttpFetch::finished, this, &TUpdateCheck::whatsNewFetched);
}

// Transfers are aborted before the fetchers, which are children of this object, are destroyed.
TUpdateCheck::~TUpdateCheck() { Abort(); }

void TUpdateCheck::SetTimeoutMs(int ms)
{
    m_version->TimeoutMs = ms;
    m_whatsNew->TimeoutMs = ms;
}

bool TUpdateCheck::CheckVersion(const QString& base, VersionReading how)
{
    const QString address = UpdateFileAddress(base, QString::fromLatin1(kVersionFileName));
    if (address.isEmpty()) {
        WriteLog(LogMain, QStringLiteral("Update check: the update address is not an http or https address"));
        return false;
    }
    // A new check replaces one still running, so only the latest request gives an answer.
    m_version->Abort();
    m_reading = how;
    // If Start returns false, no transfer is running.
    return m_version->Start(QUrl(address));
}

bool TUpdateCheck::FetchWhatsNew(const QString& base)
{
    const QString address = UpdateFileAddress(base, QString::fromLatin1(kWhatsNewFileName));
    // Unlike CheckVersion, a bad address here is not written to the log.
    if (address.isEmpty())
        return false;
    m_whatsNew->Abort();
    return m_whatsNew->Start(QUrl(address));
}

void TUpdateCheck::Abort()
{
    m_version->Abort();
    m_whatsNew->Abort();
}

bool TUpdateCheck::IsBusy() const { return m_version->IsBusy() || m_whatsNew->IsBusy(); }

void TUpdateCheck::versionFetched(const HttpFetchResult& result)
{
    QString reason;
    if (!result.Ok) {
        reason = QStringLiteral("no version file: ") + result.Error;
    } else {
        // m_reading is the mode of the last CheckVersion call.
        const VersionFileReading reading = ReadVersionFile(result.Body, m_reading);
        // A release number is reported without a log line. Every other outcome below is logged and
        // ends in versionIgnored.
        if (reading.Release) {
            emit versionRead(*reading.Release);
            return;
        }
        reason = reading.describe();
    }
    WriteLog(LogMain, QStringLiteral("Update check: ") + reason + QStringLiteral("; ignored."));
    emit versionIgnored(reason);
}

void TUpdateCheck::whatsNewFetched(const HttpFetchResult& result)
{
    if (!result.Ok) {
        WriteLog(LogMain, QStringLiteral("Update check: no what's new file: ") + result.Error);
        emit whatsNewRead({}, result.Error);
        return;
    }
    QStringList lines = UpdateTextLines(result.Body);
    // A list of blank lines says nothing.
    bool blank = true;
    for (const QString& l : lines)
        blank = blank && l.trimmed().isEmpty();
    if (blank) {
        lines.clear();
        WriteLog(LogMain, QStringLiteral("Update check: the what's new file is empty"));
        emit whatsNewRead({}, QStringLiteral("the what's new file is empty"));
        return;
    }
    // An empty error text marks success.
    emit whatsNewRead(lines, {});
}
