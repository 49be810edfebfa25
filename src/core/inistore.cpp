/*
 * Reads, edits and writes INI text while keeping every line of the file, so comments, blank lines
 * and layout survive a rewrite. parse splits the bytes into Line records: the original text, a
 * kind, the name and its case-folded form, the decoded value and the owning section. Lookups
 * compare the folded names. writeString either rewrites the text of an existing key line or
 * inserts a new line in the right section, and serialize joins all texts again. IniFile ties a
 * document to a path. read checks existence, type and size before parsing; write creates a missing
 * file as owner-only and then replaces its contents through rewriteFile.
 */
#include "core/inistore.h"

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

namespace tk = ondrel::tags;

// Only space and tab count as blanks. Any other whitespace stays part of names and values.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

/// Names compare without regard to case. Names in the document are folded once when they are
/// read; a name looked up is compared with them directly, which allocates nothing.
QString fold(const QString& name) { return name.toCaseFolded(); }

// The stored side is already folded, so a lookup compares against it directly without building a
// folded copy of the name being looked up.
bool matchesFolded(const QString& folded, QStringView name)
{
    return folded.size() == name.size() && QStringView(folded).compare(name, Qt::CaseInsensitive) == 0;
}

// Trims like trimBlanks but returns a view into s, which allocates nothing. The view is only valid
// while s lives.
QStringView trimmedView(const QString& s)
{
    QStringView v(s);
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.mid(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

// Lines are decoded one at a time. Valid UTF-8 is read as UTF-8 and anything else as Windows-1252,
// so a file mixing both encodings still reads every line.
QString decodeLine(const QByteArray& raw)
{
    const tk::ByteSpan span(reinterpret_cast<const std::uint8_t*>(raw.constData()), std::size_t(raw.size()));
    if (tk::isValidUtf8(span)) {
        // A U+FEFF at the start of a line is part of the text (QString::fromUtf8 would drop it).
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        return utf8(raw);
    }
    const std::string utf8 = tk::cp1252ToUtf8(span);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

/// UTF-8 byte order marks at the start, all of them: no line written back may begin the file
/// with one (it would be taken for a mark when read again).
QByteArray withoutUtf8Marks(const QByteArray& bytes)
{
    // Strips repeated marks. For example, bytes EF BB BF EF BB BF 61 give at = 6 and leave only
    // "a".
    qsizetype at = 0;
    while (
        bytes.size() - at >= 3 && bytes[at] == '\xEF' && bytes[at + 1] == '\xBB' && bytes[at + 2] == '\xBF')
        at += 3;
    return at == 0 ? bytes : bytes.mid(at);
}

/// The file's bytes as UTF-8 (or undecided 8-bit) text without byte order marks.
QByteArray withoutByteOrderMark(const QByteArray& bytes)
{
    // Text with a UTF-16 mark is converted whole to UTF-8. Any further marks are then stripped as
    // for UTF-8 input. Text without a mark passes through unchanged and is decoded line by line.
    const bool le = bytes.startsWith("\xFF\xFE");
    const bool be = bytes.startsWith("\xFE\xFF");
    if (le || be) {
        const tk::ByteSpan span(
            reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 2, std::size_t(bytes.size() - 2));
        const std::string utf8 = tk::utf16ToUtf8(span, be);
        return withoutUtf8Marks(QByteArray(utf8.data(), qsizetype(utf8.size())));
    }
    return withoutUtf8Marks(bytes);
}

// The value is passed through encodeValue, so the written line reads back as the same value.
QString keyLineText(const QString& name, const QString& value)
{
    return name + u'=' + IniDocument::encodeValue(value);
}

} // namespace

IniDocument IniDocument::parse(const QByteArray& bytes)
{
    IniDocument doc;
    const QByteArray text = withoutByteOrderMark(bytes);
    QString currentSection;
    bool inSection = false;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // A final line break adds no empty line, because start then equals n and the loop ends.
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != '\n' && text[end] != '\r')
            ++end;
        Line line;
        line.text = decodeLine(text.mid(start, end - start));
        const QString t = trimBlanks(line.text);
        // A header is trimmed text that starts with "[" and has a later "]". Anything after the
        // first "]" is ignored, so " [Audio] ;x" gives the section "Audio".
        if (t.startsWith(u'[') && t.indexOf(u']') > 0) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(t.mid(1, t.indexOf(u']') - 1));
            line.nameFold = fold(line.name);
            currentSection = line.name;
            // Keys seen before any header keep inSection false. findKey and keys never return
            // them.
            inSection = true;
        } else if (!t.isEmpty() && !t.startsWith(u';') && !t.startsWith(u'#') && t.contains(u'=')) {
            const qsizetype eq = t.indexOf(u'=');
            // The line is split at the first "=". "a = b = c" gives the name "a" and the raw value
            // " b = c".
            const QString name = trimBlanks(t.left(eq));
            if (!name.isEmpty()) {
                line.kind = LineKind::Key;
                line.name = name;
                line.nameFold = fold(name);
                line.value = decodeValue(t.mid(eq + 1));
                line.sectionName = currentSection;
                line.sectionFold = fold(currentSection);
                line.inSection = inSection;
            }
        }
        // Every line is kept, including comments and blank lines, so serialize reproduces the
        // layout.
        doc.m_lines.push_back(std::move(line));
        // One line end: CR LF, a lone CR or a lone LF.
        if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return doc;
}

// Every line ends with LF and the whole text is UTF-8, whatever the input encoding and line ends
// were. No byte order mark is written.
QByteArray IniDocument::serialize() const
{
    QString out;
    for (const Line& l : m_lines) {
        out += l.text;
        out += u'\n';
    }
    return out.toUtf8();
}

// Line breaks become blanks so the value stays on one line. Quotes are added where decodeValue
// would otherwise change the value: " x" becomes "\" x\"", and "\"a\"" becomes "\"\"a\"\"", which
// decodes back to "\"a\"".
QString IniDocument::encodeValue(const QString& value)
{
    QString v = value;
    for (QChar& c : v)
        if (c == u'\n' || c == u'\r')
            c = u' ';
    const bool edgeBlank = !v.isEmpty() && (isBlank(v.front()) || isBlank(v.back()));
    const bool quoted = v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\'');
    if (edgeBlank || quoted)
        return u'"' + v + u'"';
    return v;
}

// Strips one matching outer pair of quotes after trimming. "  'a b' " decodes to "a b".
QString IniDocument::decodeValue(const QString& raw)
{
    QString v = trimBlanks(raw);
    if (v.size() >= 2 && v.front() == v.back() && (v.front() == u'"' || v.front() == u'\''))
        v = v.mid(1, v.size() - 2);
    return v;
}

// Rejects names that would read back differently: a "]" would end the header early, a line break
// would split the line, and edge blanks would be trimmed away. An empty name passes.
bool IniDocument::isWritableSection(const QString& section)
{
    return !section.contains(u']') && !section.contains(u'\n') && !section.contains(u'\r')
        && trimBlanks(section) == section;
}

// A key must parse back as the same key. A leading "[", ";" or "#" would turn the line into a
// header or a comment, and an "=" would move the split point.
bool IniDocument::isWritableKey(const QString& key)
{
    const QString t = trimBlanks(key);
    return !t.isEmpty() && t == key && !key.contains(u'=') && !key.contains(u'\n') && !key.contains(u'\r')
        && !key.startsWith(u'[') && !key.startsWith(u';') && !key.startsWith(u'#');
}

// Returns the first matching key in document order. When a key repeats, reads and writeString both
// use the earliest one.
const IniDocument::Line* IniDocument::findKey(const QString& section, const QString& key) const
{
    const QStringView s = trimmedView(section);
    const QStringView k = trimmedView(key);
    for (const Line& l : m_lines)
        if (l.kind == LineKind::Key && l.inSection && matchesFolded(l.nameFold, k)
            && matchesFolded(l.sectionFold, s))
            return &l;
    return nullptr;
}

IniDocument::Line* IniDocument::findKey(const QString& section, const QString& key)
{
    // The cast is valid because this overload runs on a non-const object.
    return const_cast<Line*>(std::as_const(*this).findKey(section, key));
}

std::optional<QString> IniDocument::value(const QString& section, const QString& key) const
{
    if (const Line* l = findKey(section, key))
        return l->value;
    return std::nullopt;
}

QString IniDocument::readString(const QString& section, const QString& key, const QString& def) const
{
    return value(section, key).value_or(def);
}

// Accepts only an optional sign followed by digits. Empty text, a lone sign, blanks or any other
// character give def.
int IniDocument::readInteger(const QString& section, const QString& key, int def) const
{
    const std::optional<QString> v = value(section, key);
    if (!v)
        return def;
    const QString& s = *v;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    if (i == s.size())
        return def;
    qint64 result = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            return def;
        result = result * 10 + (s[i].unicode() - u'0');
        // The running value stops just above 2^32, past any int magnitude, so a long digit string
        // cannot overflow qint64. "-2147483648" still fits.
        if (result > qint64(1) << 32)
            return def;
    }
    if (negative)
        result = -result;
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
        return def;
    return int(result);
}

bool IniDocument::readBool(const QString& section, const QString& key, bool def) const
{
    // Any non-zero integer reads as true. Text such as "true" is not a number and falls back to
    // def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniDocument::writeString(const QString& section, const QString& key, const QString& value)
{
    // Returns false without changing anything when the section or key would not read back
    // unchanged.
    if (!isWritableSection(section) || !isWritableKey(key))
        return false;
    if (Line* l = findKey(section, key)) {
        // The stored value goes through the same encode and decode round trip as a reread file
        // would. The key's existing spelling is kept in the rewritten text.
        l->value = decodeValue(encodeValue(value));
        l->text = keyLineText(l->name, value);
        return true;
    }
    const QString sectionFold = fold(section);
    Line line;
    line.kind = LineKind::Key;
    line.name = key;
    line.nameFold = fold(key);
    line.value = decodeValue(encodeValue(value));
    line.text = keyLineText(key, value);
    line.inSection = true;

    // After the last key of the first section of that name, or right after its header.
    std::size_t header = m_lines.size();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == LineKind::Section && m_lines[i].nameFold == sectionFold) {
            header = i;
            break;
        }
    }
    // The new key goes after the section's last key, so trailing comments and blank lines stay
    // below it. With "[A]", "x=1", "", "[B]", a new key in A lands at index 2, before the blank
    // line.
    if (header < m_lines.size()) {
        line.sectionName = m_lines[header].name;
        line.sectionFold = sectionFold;
        std::size_t insertAt = header + 1;
        for (std::size_t i = header + 1; i < m_lines.size() && m_lines[i].kind != LineKind::Section; ++i)
            if (m_lines[i].kind == LineKind::Key)
                insertAt = i + 1;
        m_lines.insert(m_lines.begin() + std::ptrdiff_t(insertAt), std::move(line));
        return true;
    }
    // A missing section is appended at the end. A blank separator line is added first unless the
    // document is empty or already ends with a blank line.
    if (!m_lines.empty() && !trimBlanks(m_lines.back().text).isEmpty())
        m_lines.push_back(Line {});
    Line head;
    head.kind = LineKind::Section;
    head.name = section;
    head.nameFold = sectionFold;
    head.text = u'[' + section + u']';
    m_lines.push_back(std::move(head));
    line.sectionName = section;
    line.sectionFold = sectionFold;
    m_lines.push_back(std::move(line));
    return true;
}

bool IniDocument::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniDocument::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniDocument::hasSection(const QString& section) const
{
    const QStringView s = trimmedView(section);
    for (const Line& l : m_lines)
        if (l.kind == LineKind::Section && matchesFolded(l.nameFold, s))
            return true;
    return false;
}

bool IniDocument::hasKey(const QString& section, const QString& key) const
{
    return findKey(section, key) != nullptr;
}

QStringList IniDocument::sections() const
{
    QStringList out;
    QStringList seen;
    for (const Line& l : m_lines)
        if (l.kind == LineKind::Section && !seen.contains(l.nameFold)) {
            seen += l.nameFold;
            out += l.name;
        }
    return out;
}

QStringList IniDocument::keys(const QString& section) const
{
    // Keys are gathered from every header of that name. A repeated key is listed once, in its
    // first spelling.
    const QString s = fold(trimBlanks(section));
    QStringList out;
    QStringList seen;
    for (const Line& l : m_lines)
        if (l.kind == LineKind::Key && l.inSection && l.sectionFold == s && !seen.contains(l.nameFold)) {
            seen += l.nameFold;
            out += l.name;
        }
    return out;
}

IniDocument IniFile::read(IniFileError* error) const
{
    auto fail = [&](IniFileError e) {
        if (error)
            *error = e;
        return IniDocument {};
    };
    const QFileInfo info(m_path);
    // QFileInfo::exists follows links. A link whose target is missing is reported as ReadFailed,
    // not Missing.
    if (!info.exists())
        return fail(info.isSymLink() ? IniFileError::ReadFailed : IniFileError::Missing);
    if (!info.isFile())
        return fail(IniFileError::NotRegular);
    if (info.size() > kMaxIniFileSize)
        return fail(IniFileError::TooLarge);
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return fail(IniFileError::ReadFailed);
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray bytes = f.read(kMaxIniFileSize + 1);
    const bool failed = f.error() != QFileDevice::NoError;
    f.close();
    if (failed)
        return fail(IniFileError::ReadFailed);
    if (bytes.size() > kMaxIniFileSize)
        return fail(IniFileError::TooLarge);
    // The error is set to None only after a successful read. Parsing itself cannot fail.
    if (error)
        *error = IniFileError::None;
    return IniDocument::parse(bytes);
}

IniFileError IniFile::write(const IniDocument& doc) const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return IniFileError::CannotCreateFolder;
    const std::string path = QFile::encodeName(m_path).toStdString();
    // A file is created only when nothing exists at the path, not even a dangling link. O_EXCL
    // refuses to follow a link or reuse an existing file. EEXIST means the file appeared in the
    // meantime and is then rewritten like an existing one. Mode 0600 gives owner-only access.
    if (!info.exists() && !info.isSymLink()) {
        // A new file: created empty and private, then rewritten like an existing one.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return IniFileError::WriteFailed;
        if (fd >= 0)
            ::close(fd);
    } else if (info.exists() && !info.isFile()) {
        return IniFileError::NotRegular;
    }
    const QByteArray bytes = doc.serialize();
    // The whole serialized document is handed to the sink in one write. Any IoError other than
    // None becomes WriteFailed.
    const tk::IoError e = tk::rewriteFile(path, [&](tk::RewriteSink& sink) {
        return sink.write(tk::ByteSpan(
            reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    });
    return e == tk::IoError::None ? IniFileError::None : IniFileError::WriteFailed;
}

QString iniFileErrorText(IniFileError e)
{
    switch (e) {
    case IniFileError::None:
        return QStringLiteral("no error");
    case IniFileError::Missing:
        return QStringLiteral("the file does not exist");
    case IniFileError::NotRegular:
        return QStringLiteral("not a regular file");
    case IniFileError::TooLarge:
        return QStringLiteral("the file is too large");
    case IniFileError::ReadFailed:
        return QStringLiteral("the file cannot be read");
    case IniFileError::CannotCreateFolder:
        return QStringLiteral("the folder cannot be created");
    case IniFileError::WriteFailed:
        return QStringLiteral("the file cannot be written");
    }
    return {};
}
