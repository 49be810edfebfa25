#pragma once

#include "core/coverservice.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class THttpFetch;
struct HttpFetchResult;
struct ProgramSettings;
struct TCDDBAlbum;

/// What cover to fetch and how to store it.
struct TDownloadParams {
    QString Artist; ///< the album artist (the CDDB album's DiscArtist)
    QString Album; ///< the album title (DiscTitle)
    bool ResizeCover = false;
    qint32 Width = 300;
    qint32 Height = 300;
};

/// Fetches an album cover from the cover service: the album information request, then the
/// extra-large image it names, saved to OutputPath (resized when asked). Runs in the background and
/// ends with finished(); State() is 1 while it runs, then 2 (saved) or 3 (failed, ErrorCode() says
/// why). The key is sent only in the request and never logged; only a usable key (32 lower-case
/// hexadecimal digits) is sent at all. The image must be JPEG or PNG and at most 16 MiB; it is
/// written only when it is complete and valid.
class TArtworkDownloader : public QObject {
    Q_OBJECT
public:
    explicit TArtworkDownloader(TDownloadParams params, QObject* parent = nullptr);
    ~TArtworkDownloader() override;

    QString OutputPath; ///< the file the image is saved to; set before Start
    QString ServiceAddress = QStringLiteral("https://ws.audioscrobbler.com"); ///< "lastfmserver"
    QString ApiKey; ///< "lastfmkey"
    /// With a MusicBrainz release id the front cover of that release comes from the Cover Art
    /// Archive at CoverArchiveAddress instead (no key, no album information step); the size cap
    /// and the image check are the same.
    QString ReleaseId;
    QString CoverArchiveAddress = QStringLiteral("https://coverartarchive.org"); ///< "coverarchiveserver"
    int TimeoutMs = 20000;

    /// State 1, then the requests. finished() follows exactly once, also when the key is unusable.
    void Start();

    [[nodiscard]] quint8 State() const { return m_state; }
    [[nodiscard]] CoverError ErrorCode() const { return m_error; }
    [[nodiscard]] QString ErrorText() const { return CoverErrorText(m_error, m_lastError); }
    [[nodiscard]] const QString& LastError() const { return m_lastError; }
    [[nodiscard]] const QString& ImageUrl() const { return m_imageUrl; }
    [[nodiscard]] const TDownloadParams& Params() const { return m_params; }

signals:
    void finished();

private:
    void startImage(const QUrl& url);
    void onInfo(const HttpFetchResult& r);
    void onImage(const HttpFetchResult& r);
    void end(CoverError error);

    TDownloadParams m_params;
    QNetworkAccessManager m_manager;
    THttpFetch* m_fetch;
    quint8 m_state = 0;
    CoverError m_error = CoverError::Ok;
    QString m_lastError;
    QString m_imageUrl;
    bool m_imageStep = false;
};

/// The cover to fetch for a disc's album, sized as the settings say.
[[nodiscard]] TDownloadParams CoverDownloadParams(const ProgramSettings& program, const TCDDBAlbum& album);
/// Points a downloader at the cover source: the Cover Art Archive for a MusicBrainz release (a
/// non-empty release id), else the cover service with the settings' address and key.
void SetCoverSource(TArtworkDownloader& downloader, const ProgramSettings& program, const QString& releaseId);
