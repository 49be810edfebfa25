#pragma once

#include <QByteArray>
#include <QString>

// The cover service's texts: the album information request, the image address in its answer,
// and the check that a downloaded body is a picture. The HTTP side is TArtworkDownloader.

/// Result codes of a cover download; 0 to 3 are those of the rip page's message.
enum class CoverError : int {
    Ok = 0,
    NoResponse = 1, ///< "No response from last.fm"
    NoImage = 2, ///< "Couldn't find image"
    InvalidImage = 3, ///< "Downloaded image is invalid"
    Transfer = 4, ///< the request failed (no connection, an HTTP error, a time-out)
    NoKey = 5, ///< no usable key is set
};

/// The text of a result code; the transfer error adds its reason.
[[nodiscard]] QString CoverErrorText(CoverError code, const QString& lastError = QString());

/// The album information address: the service's address followed by
/// "/2.0/?method=album.getinfo&api_key=<key>&artist=<artist>&album=<album>", each value
/// percent-encoded in full (an "&" in a title stays inside its value). Empty when the address is
/// not http or https.
[[nodiscard]] QString BuildAlbumInfoUrl(
    const QString& serviceAddress, const QString& apiKey, const QString& artist, const QString& album);

/// The address of the extra-large image in an album information answer: the first line that,
/// trimmed, begins with `<image size="extralarge">`, with that tag and every "</image>" removed,
/// the XML character references undone and trimmed. Empty when no such line or an empty one.
/// The body is decoded as UTF-8 when it is valid (or has a byte order mark), else Windows-1252.
[[nodiscard]] QString ParseAlbumInfoImageUrl(const QByteArray& body);

/// True for an address that may be downloaded: http or https with a host.
[[nodiscard]] bool IsAllowedImageUrl(const QString& url);

/// The picture kinds a cover may have.
enum class CoverImageKind { None, Jpeg, Png };
/// The kind by the magic bytes at the start of the data.
[[nodiscard]] CoverImageKind CoverImageKindOf(const QByteArray& head);

/// The largest answer and image kept.
inline constexpr qint64 kAlbumInfoMaxBytes = 1 << 20;
inline constexpr qint64 kCoverImageMaxBytes = 16 << 20;
