/*
 * Turns the cover lookup into text work: BuildAlbumInfoUrl forms the album information request,
 * ParseAlbumInfoImageUrl pulls the extra-large image address out of the answer, IsAllowedImageUrl
 * vets that address before it is fetched, and CoverImageKindOf checks the first bytes of the
 * downloaded body. CoverErrorText gives each result code its message. No function keeps state, and
 * the answer is scanned line by line as text rather than parsed as XML.
 */
#include "core/coverservice.h"

#include "tags/toolkit/text.h"

#include <QStringList>
#include <QUrl>

namespace {

// toPercentEncoding with no exceptions encodes every byte outside the unreserved set, so "&", "=",
// "/" and blanks in a value cannot split the query: "AC/DC & Co" becomes "AC%2FDC%20%26%20Co".
QString encode(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

// Drops a leading UTF-8 byte order mark, then lets utf8OrCp1252 choose between UTF-8 and
// Windows-1252 for the rest.
QString decodeBody(const QByteArray& body)
{
    QByteArray bytes = body;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const auto span = ondrel::tags::ByteSpan(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    const std::string utf8 = ondrel::tags::utf8OrCp1252(span);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The five predefined entities and numeric character references; a reference to a control
// character stays as it is (an address holds none).
QString unescapeXml(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            out += text[i];
            continue;
        }
        // An entity must close within ten characters of its "&". Otherwise the "&" is copied as it
        // is and the scan goes on with the next character. The same happens for unknown names and
        // for code points refused below.
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        if (semi < 0 || semi - i > 10) {
            out += text[i];
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        QString replacement;
        if (name == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (name == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (name == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (name == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (name == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (name.startsWith(QLatin1Char('#')) && name.size() > 1) {
            bool ok = false;
            const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                ? name.mid(2).toUInt(&ok, 16)
                : name.mid(1).toUInt(&ok, 10);
            // Control characters, DEL, values past U+10FFFF and the surrogate range are refused,
            // so "&#9;" and "&#xD800;" stay literal.
            if (ok && code >= 0x20 && code != 0x7F && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t cp = code;
                replacement = QString::fromUcs4(&cp, 1);
            }
        }
        if (replacement.isEmpty()) {
            out += text[i];
            continue;
        }
        out += replacement;
        // Continuing after the semicolon means a replacement is never rescanned: "&amp;lt;" yields
        // "&lt;", not "<".
        i = semi;
    }
    return out;
}

} // namespace

QString CoverErrorText(CoverError code, const QString& lastError)
{
    switch (code) {
    case CoverError::Ok:
        return QStringLiteral("OK");
    case CoverError::NoResponse:
        return QStringLiteral("No response from last.fm");
    case CoverError::NoImage:
        return QStringLiteral("Couldn't find image");
    case CoverError::InvalidImage:
        return QStringLiteral("Downloaded image is invalid");
    case CoverError::Transfer:
        return lastError.isEmpty() ? QStringLiteral("Download failed")
                                   : QStringLiteral("Download failed: ") + lastError;
    case CoverError::NoKey:
        return QStringLiteral("No usable last.fm API key is set (32 lower-case hexadecimal digits)");
    }
    return {};
}

QString BuildAlbumInfoUrl(
    const QString& serviceAddress, const QString& apiKey, const QString& artist, const QString& album)
{
    // The address is trimmed, then refused unless it is a strict http or https URL with a host and
    // no query or fragment. Trailing slashes are cut so that "/2.0/" is not preceded by a doubled
    // slash.
    QString base = serviceAddress.trimmed();
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/2.0/?method=album.getinfo&api_key=") + encode(apiKey)
        + QStringLiteral("&artist=") + encode(artist) + QStringLiteral("&album=") + encode(album);
}

QString ParseAlbumInfoImageUrl(const QByteArray& body)
{
    static const QString open = QStringLiteral("<image size=\"extralarge\">");
    static const QString close = QStringLiteral("</image>");
    // Only the first kAlbumInfoMaxBytes (1 MiB) are decoded. The tag must open a line, so an
    // answer with the tag in mid-line gives an empty result.
    const QString text = decodeBody(body.left(kAlbumInfoMaxBytes));
    qsizetype start = 0;
    // Using <= lets a last line without a line break be checked. A CR LF pair yields an empty line
    // between its two characters, which matches nothing.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r'))
            ++end;
        const QString line = text.mid(start, end - start).trimmed();
        if (line.startsWith(open)) {
            QString url = line;
            url.remove(open);
            url.remove(close);
            return unescapeXml(url).trimmed();
        }
        start = end + 1;
    }
    return {};
}

bool IsAllowedImageUrl(const QString& url)
{
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !u.host().isEmpty();
}

CoverImageKind CoverImageKindOf(const QByteArray& head)
{
    // The JPEG start-of-image marker and the PNG signature are checked. Data shorter than a
    // signature gives None.
    if (head.size() >= 3 && head.startsWith("\xFF\xD8\xFF"))
        return CoverImageKind::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return CoverImageKind::Png;
    return CoverImageKind::None;
}
