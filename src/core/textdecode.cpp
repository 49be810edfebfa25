/*
 * Decodes file contents for display, and checks or escapes raw file-name bytes. DecodeTextBytes
 * picks UTF-16LE or UTF-8 from a leading byte order mark, else lets utf8OrCp1252 choose.
 * IsUtf8FileName and EscapedFileName both step through a name with utf8Length, which validates one
 * UTF-8 sequence at a time, so they agree on which bytes count as valid.
 */
#include "core/textdecode.h"

#include "tags/toolkit/text.h"

#include <QStringDecoder>
#include <cstdint>

QString DecodeTextBytes(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        // Stateless: an odd byte left at the end is not held back for a later call. The two mark
        // bytes are cut off before decoding.
        QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return utf16.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // Without a mark, the toolkit chooses between UTF-8 and Windows-1252 and hands back UTF-8
    // bytes, which fromUtf8 then reads.
    const auto span = ondrel::tags::ByteSpan(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    const std::string utf8 = ondrel::tags::utf8OrCp1252(span);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

namespace {

// The length of the valid UTF-8 sequence at b[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0.
int utf8Length(const QByteArray& b, qsizetype i)
{
    const auto at = [&b](qsizetype k) { return std::uint8_t(b[k]); };
    const std::uint8_t c = at(i);
    if (c < 0x80)
        return 1;
    // The lead byte gives the length and its payload bits: 110xxxxx means two bytes, 1110xxxx
    // three, 11110xxx four. A continuation byte (10xxxxxx) or anything from 0xF8 up is not a lead.
    int n = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the array is invalid; nothing past the end is read.
    if (i + n > b.size())
        return 0;
    for (int k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // kLeast[n] is the smallest code point that needs n bytes, so anything below it is an overlong
    // form: C0 80 decodes to 0, which is below 0x80, so the result is 0.
    static constexpr std::uint32_t kLeast[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

namespace {

// Qt's file name decoding drops a byte order mark at the start of a name.
bool startsWithBom(const QByteArray& name) { return name.startsWith("\xEF\xBB\xBF"); }

} // namespace

bool IsUtf8FileName(const QByteArray& name)
{
    if (startsWithBom(name))
        return false;
    // Steps one sequence at a time. A single invalid byte anywhere rejects the name; an empty name
    // passes.
    for (qsizetype i = 0; i < name.size();) {
        const int n = utf8Length(name, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

QString EscapedFileName(const QByteArray& name)
{
    QByteArray out;
    out.reserve(name.size() + 16);
    const auto escape = [&out](std::uint8_t c) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    // The three mark bytes form a valid sequence, but i < bom sends each of them to the escape
    // branch.
    const qsizetype bom = startsWithBom(name) ? 3 : 0;
    for (qsizetype i = 0; i < name.size();) {
        const auto c = std::uint8_t(name[i]);
        const int n = utf8Length(name, i);
        // An invalid byte is escaped alone and the walk resumes at the next byte, so valid text
        // after it is kept. The bytes c a f E9 give caf\xE9, because E9 claims three bytes that
        // are not there.
        if (n == 0 || i < bom || c < 0x20 || c == 0x7F || c == '\\') {
            escape(c);
            ++i;
        } else {
            out.append(name.constData() + i, n);
            i += n;
        }
    }
    return QString::fromUtf8(out);
}
