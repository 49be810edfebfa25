/*
 * Drives one cover download through a single THttpFetch. With a release id, Start goes straight to
 * the image request; otherwise it sends the album information request, whose answer names the
 * image URL. The fetch's one finished handler routes each result by m_imageStep, so startImage
 * must set that flag before the image request is sent. Every path ends in end(), which moves state
 * 1 to 2 or 3 and emits finished() once. The image is checked for a known picture kind, written
 * whole to OutputPath and then, when asked, resized in place.
 */
#include "engine/artworkdownloader.h"

#include "core/cddb.h"
#include "core/musicbrainz.h"
#include "core/programsettings.h"
#include "engine/httpfetch.h"
#include "engine/imageresizer.h"

#include <QMetaObject>
#include <QSaveFile>

TArtworkDownloader::TArtworkDownloader(TDownloadParams params, QObject* parent)
    : QObject(parent)
    , m_params(std::move(params))
    , m_fetch(new THttpFetch(&m_manager, this))
{
    UseSystemProxy(m_manager);
    m_fetch->UserAgent = QStringLiteral("Ondrel");
    connect(m_fetch, &THttpFetch::finished, this, [this](const HttpFetchResult& r) {
        if (m_imageStep)
            onImage(r);
        else
            onInfo(r);
    });
}

TArtworkDownloader::~TArtworkDownloader() { m_fetch->Abort(); }

void TArtworkDownloader::end(CoverError error)
{
    // Only a running download can end, so a second end(), such as a queued one after a direct one,
    // changes nothing and finished() comes once per Start.
    if (m_state != 1)
        return;
    m_error = error;
    m_state = error == CoverError::Ok ? 2 : 3;
    emit finished();
}

void TArtworkDownloader::Start()
{
    // A Start while running is ignored; from state 0, 2 or 3 the run begins afresh with the error,
    // URL and step cleared.
    if (m_state == 1)
        return;
    m_state = 1;
    m_error = CoverError::Ok;
    m_lastError.clear();
    m_imageUrl.clear();
    m_imageStep = false;
    m_fetch->TimeoutMs = TimeoutMs;
    // The information answer gets its own byte cap; startImage replaces it with
    // kCoverImageMaxBytes for the picture.
    m_fetch->MaxBytes = kAlbumInfoMaxBytes;
    const auto later = [this](CoverError e) {
        // Reported from the event loop, so that finished() never comes before Start returns.
        QMetaObject::invokeMethod(
            this, [this, e] { end(e); }, Qt::QueuedConnection);
    };
    // A release id skips the key check and the information request: the archive URL is the image
    // URL itself.
    if (!ReleaseId.isEmpty()) {
        const auto url = CoverArtArchiveUrl(CoverArchiveAddress, ReleaseId);
        if (!url) {
            m_lastError = QStringLiteral("the cover archive's address or the release id is not usable");
            later(CoverError::Transfer);
            return;
        }
        m_imageUrl = url->toString();
        startImage(*url);
        return;
    }
    // An unusable key ends with NoKey before any request is made, so it never reaches the network.
    if (!isUsableLastFmKey(ApiKey)) {
        later(CoverError::NoKey);
        return;
    }
    const QString url = BuildAlbumInfoUrl(ServiceAddress, ApiKey, m_params.Artist, m_params.Album);
    // StrictMode makes a malformed address fail to parse instead of being repaired; an empty URL,
    // a bad parse and a refused start all end as Transfer.
    if (url.isEmpty() || !m_fetch->Start(QUrl(url, QUrl::StrictMode))) {
        m_lastError = QStringLiteral("the cover service's address is not an http or https address");
        later(CoverError::Transfer);
    }
}

void TArtworkDownloader::onInfo(const HttpFetchResult& r)
{
    if (!r.Ok) {
        m_lastError = r.Error;
        end(CoverError::Transfer);
        return;
    }
    // A successful but empty answer is reported as NoResponse, apart from transfer failures.
    if (r.Body.isEmpty()) {
        end(CoverError::NoResponse);
        return;
    }
    m_imageUrl = ParseAlbumInfoImageUrl(r.Body);
    if (m_imageUrl.isEmpty()) {
        end(CoverError::NoImage);
        return;
    }
    // The URL comes from the service's answer, so its scheme is checked before it is fetched.
    if (!IsAllowedImageUrl(m_imageUrl)) {
        m_lastError = QStringLiteral("the image address is not an http or https address");
        end(CoverError::Transfer);
        return;
    }
    startImage(QUrl(m_imageUrl, QUrl::StrictMode));
}

void TArtworkDownloader::startImage(const QUrl& url)
{
    m_imageStep = true;
    m_fetch->MaxBytes = kCoverImageMaxBytes;
    if (!m_fetch->Start(url)) {
        m_lastError = QStringLiteral("the image address is not an http or https address");
        // Reported from the event loop, so that finished() never comes before Start returns.
        QMetaObject::invokeMethod(
            this, [this] { end(CoverError::Transfer); }, Qt::QueuedConnection);
    }
}

void TArtworkDownloader::onImage(const HttpFetchResult& r)
{
    // A 404 means "no cover" only for the archive; for an image URL named by the information step
    // it is a transfer failure like any other error.
    if (!r.Ok && r.HttpStatus == 404 && !ReleaseId.isEmpty()) {
        end(CoverError::NoImage); // the archive has no front cover for the release
        return;
    }
    if (!r.Ok) {
        m_lastError = r.Error;
        end(CoverError::Transfer);
        return;
    }
    // The picture kind is recognised from the first 16 bytes; an empty or unrecognised body is
    // never saved.
    if (r.Body.isEmpty() || CoverImageKindOf(r.Body.left(16)) == CoverImageKind::None) {
        end(CoverError::InvalidImage);
        return;
    }
    // QSaveFile writes to a temporary file and replaces OutputPath only on commit, so a failed or
    // short write leaves any earlier file there untouched.
    QSaveFile file(OutputPath);
    if (OutputPath.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(r.Body) != r.Body.size()
        || !file.commit()) {
        m_lastError = QStringLiteral("cannot write ") + OutputPath;
        end(CoverError::Transfer);
        return;
    }
    if (m_params.ResizeCover) {
        // A picture that cannot be resized stays as it was downloaded.
        TImageResizer resizer(OutputPath, OutputPath);
        resizer.Width = m_params.Width;
        resizer.Height = m_params.Height;
        (void)resizer.Resize();
    }
    end(CoverError::Ok);
}

TDownloadParams CoverDownloadParams(const ProgramSettings& program, const TCDDBAlbum& album)
{
    // Width and height come from text settings; text that is not a number becomes 0 through toInt.
    return TDownloadParams { album.DiscArtist, album.DiscTitle, program.ResizeArtworkbtn,
        program.WidthEdit.toInt(), program.HeightEdit.toInt() };
}

void SetCoverSource(TArtworkDownloader& downloader, const ProgramSettings& program, const QString& releaseId)
{
    // Both sources are always set; in Start a non-empty ReleaseId decides which one is used.
    downloader.ServiceAddress = program.LastFmServer;
    downloader.ApiKey = program.LastFmKey;
    downloader.ReleaseId = releaseId;
    downloader.CoverArchiveAddress = program.CoverArchiveServer;
}
