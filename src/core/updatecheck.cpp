/*
 * Builds the addresses of the update files and reads what they return. Both address functions
 * return only addresses that IsWebLink accepts. UpdateTextLines turns an answer's bytes into
 * lines. ReadVersionFile takes the single line of the version file as a release number, or records
 * why it could not, which describe puts into words.
 */
#include "core/updatecheck.h"

#include "core/branding.h"
#include "tags/toolkit/text.h"

#include <QUrl>

QString UpdateBaseAddress(const QString& updateUrlSetting, const QString& homePageLink)
{
    // A setting of only blanks counts as unset. IsWebLink checks the untrimmed address; trimming
    // happens only on return.
    const QString base = updateUrlSetting.trimmed().isEmpty() ? homePageLink : updateUrlSetting;
    return IsWebLink(base) ? base.trimmed() : QString();
}

QString UpdateFileAddress(const QString& base, const QString& fileName)
{
    const QString b = base.trimmed();
    if (!IsWebLink(b))
        return {};
    // The file name goes after the path, before a query or fragment the address may carry.
    QUrl url(b);
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + fileName);
    return url.toString(QUrl::FullyEncoded);
}

QStringList UpdateTextLines(const QByteArray& body)
{
    QByteArray bytes = body;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const auto span = ondrel::tags::ByteSpan(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    const std::string utf8 = ondrel::tags::utf8OrCp1252(span);
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));

    QStringList lines;
    QString line;
    // open is what stops a final line break from adding an empty line: "a\n" gives [a], "a\n\n"
    // gives [a, ""], and an empty body gives no line.
    bool open = false; // characters (or nothing) after the last line break
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            open = false;
            // CR LF counts as one break; a lone CR or LF is one break each, so CR CR gives two
            // lines.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            continue;
        }
        line += c;
        open = true;
    }
    if (open)
        lines << line;
    return lines;
}

QString VersionFileReading::describe() const
{
    switch (Error) {
    case VersionFileError::None:
        return QStringLiteral("release %1").arg(Release.value_or(0));
    case VersionFileError::Empty:
        return QStringLiteral("the version file is empty");
    case VersionFileError::NotOneLine:
        return QStringLiteral("the version file does not hold exactly one line");
    case VersionFileError::NotANumber:
        break;
    }
    // At most 40 characters are shown, with control characters as ? and "..." added when the line
    // was longer.
    QString shown = Line.left(40);
    for (QChar& c : shown)
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u'?';
    return QStringLiteral("the version file does not hold a release number: \"%1\"%2")
        .arg(shown, Line.size() > 40 ? QStringLiteral("...") : QString());
}

VersionFileReading ReadVersionFile(const QByteArray& body, VersionReading how)
{
    VersionFileReading r;
    // Checked before splitting, which would give no line and so would be reported as NotOneLine
    // instead.
    if (body.isEmpty()) {
        r.Error = VersionFileError::Empty;
        return r;
    }
    const QStringList lines = UpdateTextLines(body);
    if (lines.size() != 1) {
        r.Error = VersionFileError::NotOneLine;
        return r;
    }
    r.Line = lines.first();
    QString digits = r.Line;
    bool negative = false;
    // Only WholeNumber trims blanks and takes a sign; under DigitsOnly, " 5" or "+5" fails in the
    // digit loop below.
    if (how == VersionReading::WholeNumber) {
        digits = digits.trimmed();
        if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
            negative = digits.startsWith(u'-');
            digits.remove(0, 1);
        }
    }
    // The digit check runs first, so toLongLong only decides the range: twenty nines overflow
    // qint64 and end as NotANumber.
    bool ok = !digits.isEmpty();
    for (const QChar c : digits)
        ok = ok && c >= u'0' && c <= u'9';
    qint64 value = 0;
    if (ok)
        value = digits.toLongLong(&ok);
    if (!ok) {
        r.Error = VersionFileError::NotANumber;
        return r;
    }
    // A negative WholeNumber stays negative, and IsNewerRelease treats it as no newer release;
    // "-0" gives 0.
    r.Release = negative ? -value : value;
    return r;
}
