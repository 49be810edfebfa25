/*
 * Reads the branding file, where each line is hexadecimal text that, unscrambled with the key
 * table, gives one line of INI text. ReadBrandingFile checks existence, kind and size, reads the
 * bytes and hands them to ParseBranding. ParseBranding splits the lines, unscrambles each one and
 * reads the SYSTEM section into TBranding. ScrambleBrandingText runs the same line split the other
 * way, and IsWebLink tests whether an address is an http or https URL with a host.
 */
#include "core/branding.h"

#include "core/inistore.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Gives the value of one hex digit in either case, e.g. 'b' and 'B' both give 11; -1 marks a
// non-hex character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Input a\r\nb\rc\n gives "a", "b" and "c". CR LF counts as one break, a final terminator adds no
// empty line, and empty input gives no lines.
QList<QByteArray> splitLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        lines << bytes.mid(start, i - start);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines << bytes.mid(start);
    return lines;
}

} // namespace

const std::array<std::uint8_t, 8>& BrandingKeyTable()
{
    static const std::array<std::uint8_t, 8> table { 0x4F, 0x9A, 0x23, 0xD1, 0x6C, 0xB5, 0x18, 0xE7 };
    return table;
}

std::optional<QByteArray> UnscrambleBrandingLine(const QByteArray& line)
{
    const auto& key = BrandingKeyTable();
    QByteArray out;
    out.reserve(line.size() / 2);
    // The test i + 1 < size stops before a lone last character, which is dropped. The key position
    // is the output length so far (i / 2), restarting at 0 on each line.
    for (qsizetype i = 0; i + 1 < line.size(); i += 2) {
        const int hi = hexValue(line[i]);
        const int lo = hexValue(line[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        const auto position = std::size_t(out.size()) % key.size();
        // E.g. the pair "3C" is 3 * 16 + 12 = 60 before the exclusive-or.
        out.append(char((hi * 16 + lo) ^ key[position]));
    }
    return out;
}

QByteArray ScrambleBrandingLine(const QByteArray& text)
{
    const auto& key = BrandingKeyTable();
    QByteArray out;
    out.reserve(text.size() * 2);
    static const char digits[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Uses the same key position as unscrambling, so scrambling a line and then unscrambling
        // it gives the line back.
        const auto b = std::uint8_t(std::uint8_t(text[i]) ^ key[std::size_t(i) % key.size()]);
        out.append(digits[b >> 4]);
        out.append(digits[b & 15]);
    }
    return out;
}

TBrandingResult ParseBranding(const QByteArray& bytes)
{
    TBrandingResult result;
    QByteArray ini;
    int number = 0;
    for (const QByteArray& line : splitLines(bytes)) {
        // Lines are counted from 1, blank ones included.
        ++number;
        const std::optional<QByteArray> plain = UnscrambleBrandingLine(line);
        if (!plain) {
            result.Error = BrandingError::BadHexPair;
            result.Line = number;
            result.Message = QStringLiteral("The branding file is damaged: line %1 is not hexadecimal text.")
                                 .arg(number);
            // The first bad line ends parsing. Branding stays unset, so a half-read file is never
            // used.
            return result;
        }
        ini += *plain;
        ini += '\n';
    }
    // Only the SYSTEM section is read; a key missing from it reads as the empty default.
    const IniDocument doc = IniDocument::parse(ini);
    const QString s = QStringLiteral("SYSTEM");
    auto get = [&](const char* key) { return doc.readString(s, QString::fromLatin1(key), QString()); };
    TBranding b;
    b.Name = get("Name");
    b.Version = get("Version");
    b.Copyright = get("Copyright");
    b.Skin = get("Skin");
    b.HelpContectLink = get("HelpContectLink");
    b.HelpHowTosTutorialVideosLink = get("HelpHowTosTutorialVideosLink");
    b.HelpHomePageLink = get("HelpHomePageLink");
    b.HelpMoreFreeToolsLink = get("HelpMoreFreeToolsLink");
    b.HelpCheckForUpdatesLink = get("HelpCheckForUpdatesLink");
    b.HelpSupportLink = get("HelpSupportLink");
    result.Branding = b;
    return result;
}

QByteArray ScrambleBrandingText(const QByteArray& iniText)
{
    QByteArray out;
    for (const QByteArray& line : splitLines(iniText))
        out += ScrambleBrandingLine(line) + "\r\n";
    return out;
}

TBrandingResult ReadBrandingFile(const QString& path)
{
    TBrandingResult result;
    auto fail = [&](BrandingError e, const QString& why) {
        result.Error = e;
        result.Message = QStringLiteral("Cannot read the branding file \"%1\": %2").arg(path, why);
        return result;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(BrandingError::Missing, QStringLiteral("no such file."));
    if (!info.isFile())
        return fail(BrandingError::NotRegular, QStringLiteral("it is not a regular file."));
    // Checked before opening, so an oversized file is never read into memory.
    if (info.size() > kMaxBrandingFileSize)
        return fail(
            BrandingError::TooLarge, QStringLiteral("it is larger than %1 bytes.").arg(kMaxBrandingFileSize));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(BrandingError::ReadFailed, f.errorString() + u'.');
    // Reading one byte past the limit catches a file that grew after the size check; the size is
    // tested again below.
    const QByteArray bytes = f.read(kMaxBrandingFileSize + 1);
    if (f.error() != QFileDevice::NoError)
        return fail(BrandingError::ReadFailed, f.errorString() + u'.');
    if (bytes.size() > kMaxBrandingFileSize)
        return fail(
            BrandingError::TooLarge, QStringLiteral("it is larger than %1 bytes.").arg(kMaxBrandingFileSize));
    result = ParseBranding(bytes);
    // ParseBranding's message has no path, so it is rebuilt here to name the file.
    if (result.Error == BrandingError::BadHexPair)
        result.Message
            = QStringLiteral("The branding file \"%1\" is damaged: line %2 is not hexadecimal text.")
                  .arg(path)
                  .arg(result.Line);
    return result;
}

bool IsWebLink(const QString& address)
{
    // The address is trimmed before parsing, and StrictMode rejects malformed addresses. The
    // scheme test ignores case, so "HTTPS:" passes.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
