/*
 * Converts text between the byte encodings found in tag files and the library's UTF-8 strings, and
 * formats byte counts for display. Decoding goes through appendUtf8, which encodes one code point
 * and writes U+FFFD in place of values UTF-8 cannot hold. Encoding back walks the input with
 * nextCodePoint, which relies on utf8SequenceLength to accept only well-formed sequences.
 * Malformed UTF-8 is read as U+FFFD, one per bad byte, so the readers here do not fail on broken
 * input. The one exception is utf8ToCp1252, which returns nothing when a character has no byte in
 * that encoding.
 */
#include "tags/toolkit/text.h"

#include <cstdio>

namespace ondrel::tags {

// Code points above U+10FFFF and surrogates cannot be encoded, so they become U+FFFD. The branches
// then pick one to four bytes by range. For example, U+00E9 takes the two-byte branch:
// 0xC0|(0xE9>>6) is 0xC3 and 0x80|(0xE9&0x3F) is 0xA9, giving C3 A9.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Each Latin-1 byte is its own code point, so the bytes go to appendUtf8 unchanged. The reserve is
// only a lower bound, because each byte from 0x80 up grows to two.
std::string latin1ToUtf8(ByteSpan b)
{
    std::string out;
    out.reserve(b.size());
    for (auto c : b)
        appendUtf8(out, c);
    return out;
}

// 0x80..0x9F of Windows-1252; 0 marks the five undefined bytes, which keep their Latin-1 meaning.
static constexpr char16_t kCp1252High[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };

// Bytes 0x80..0x9F are looked up in the table. A zero entry leaves the byte as its own code point,
// as does every byte outside that range.
std::string cp1252ToUtf8(ByteSpan b)
{
    std::string out;
    out.reserve(b.size());
    for (auto c : b) {
        char32_t cp = c;
        if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80])
            cp = kCp1252High[c - 0x80];
        appendUtf8(out, cp);
    }
    return out;
}

// ASCII and U+00A0..U+00FF map to the byte of the same value. Any other code point needs a reverse
// search of the table for its 0x80..0x9F byte. The search skips zero entries, so U+0081 finds no
// byte. One miss makes the whole result nullopt, and nothing partial is returned.
std::optional<Bytes> utf8ToCp1252(std::string_view s)
{
    Bytes out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t cp = nextCodePoint(s, i);
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(std::uint8_t(cp));
            continue;
        }
        bool found = false;
        for (std::size_t k = 0; k < 32 && !found; ++k) {
            if (kCp1252High[k] && kCp1252High[k] == cp) {
                out.push_back(std::uint8_t(0x80 + k));
                found = true;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return out;
}

// A leading byte order mark overrides bigEndianDefault and is skipped. A high surrogate followed
// by a low one is combined: D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = U+1F600.
std::string utf16ToUtf8(ByteSpan b, bool bigEndianDefault)
{
    bool be = bigEndianDefault;
    std::size_t i = 0;
    if (b.size() >= 2) {
        if (b[0] == 0xFF && b[1] == 0xFE) {
            be = false;
            i = 2;
        } else if (b[0] == 0xFE && b[1] == 0xFF) {
            be = true;
            i = 2;
        }
    }
    std::string out;
    out.reserve(b.size());
    auto unit = [&](std::size_t k) -> char16_t {
        return be ? char16_t((b[k] << 8) | b[k + 1]) : char16_t((b[k + 1] << 8) | b[k]);
    };
    // The test needs both bytes of a unit to be present, so a trailing odd byte is never read.
    while (i + 1 < b.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < b.size()) {
                const char32_t lo = unit(i);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    i += 2;
                    appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    continue;
                }
            }
            // A high surrogate with no low surrogate after it becomes U+FFFD. The unit after it is
            // not consumed and is read again on the next turn.
            u = 0xFFFD;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    return out;
}

// Returns the length of a well-formed sequence at s[i], or 0.
static std::size_t utf8SequenceLength(ByteSpan s, std::size_t i)
{
    const std::uint8_t c = s[i];
    if (c < 0x80)
        return 1;
    std::size_t len;
    char32_t min;
    char32_t cp;
    // The lead byte sets the length, the smallest code point that length may encode, and the
    // payload bits. Continuation bytes must each match 10xxxxxx.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as invalid.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, E0 80 80 decodes
    // to 0, which is below min 0x800. As a result, any non-zero length here is a sequence
    // nextCodePoint can decode.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isValidUtf8(ByteSpan b)
{
    for (std::size_t i = 0; i < b.size();) {
        const auto n = utf8SequenceLength(b, i);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

// A single invalid sequence makes the whole input decode as Windows-1252, so any valid UTF-8 parts
// of mixed input are reinterpreted too.
std::string utf8OrCp1252(ByteSpan b) { return isValidUtf8(b) ? toString(b) : cp1252ToUtf8(b); }

// Bad bytes are replaced one at a time, so a three-byte sequence cut to two bytes at the end gives
// two U+FFFD. Valid sequences are copied unchanged.
std::string sanitizeUtf8(ByteSpan b)
{
    std::string out;
    out.reserve(b.size());
    for (std::size_t i = 0; i < b.size();) {
        const auto n = utf8SequenceLength(b, i);
        if (!n) {
            appendUtf8(out, 0xFFFD);
            ++i;
        } else {
            out.append(reinterpret_cast<const char*>(b.data() + i), n);
            i += n;
        }
    }
    return out;
}

char32_t nextCodePoint(std::string_view s, std::size_t& i)
{
    const auto b = asBytes(s);
    const auto n = utf8SequenceLength(b, i);
    if (!n) {
        ++i;
        return 0xFFFD;
    }
    // 0x7F >> n keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for n = 2, 3 or 4, matching
    // utf8SequenceLength's masks. i always advances by at least one, so callers looping while i <
    // size always terminate.
    char32_t cp = n == 1 ? b[i] : (b[i] & (0x7F >> n));
    for (std::size_t k = 1; k < n; ++k)
        cp = (cp << 6) | (b[i + k] & 0x3F);
    i += n;
    return cp;
}

// Code points from U+10000 are split into a surrogate pair, the inverse of utf16ToUtf8. Bad UTF-8
// arrives here as U+FFFD. The BOM is U+FEFF written in the chosen byte order.
Bytes utf8ToUtf16(std::string_view s, bool bigEndian, bool bom)
{
    Bytes out;
    out.reserve(s.size() * 2 + 2);
    auto put = [&](char16_t u) {
        if (bigEndian) {
            out.push_back(std::uint8_t(u >> 8));
            out.push_back(std::uint8_t(u));
        } else {
            out.push_back(std::uint8_t(u));
            out.push_back(std::uint8_t(u >> 8));
        }
    };
    if (bom)
        put(0xFEFF);
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = nextCodePoint(s, i);
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            put(char16_t(0xD800 + (v >> 10)));
            put(char16_t(0xDC00 + (v & 0x3FF)));
        } else {
            put(char16_t(cp));
        }
    }
    return out;
}

Bytes utf8ToLatin1(std::string_view s)
{
    Bytes out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = nextCodePoint(s, i);
        // Each code point yields one byte, so é (C3 A9) becomes E9.
        out.push_back(cp < 0x100 ? std::uint8_t(cp) : std::uint8_t('?'));
    }
    return out;
}

bool fitsLatin1(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();)
        if (nextCodePoint(s, i) >= 0x100)
            return false;
    return true;
}

// Divides by 1024 until the value drops below 1024 or the largest unit is reached. For example,
// 1536 gives 1.5 and "1.50 KB", and 3·2^30 gives 3072 and then 3, printed as "3.00 GB".
std::string byteSizeText(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " Byte";
    static const char* const units[] = { "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB" };
    double v = double(bytes) / 1024.0;
    std::size_t unit = 0;
    while (v >= 1024.0 && unit + 1 < std::size(units)) {
        v /= 1024.0;
        ++unit;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %s", v, units[unit]);
    return buf;
}

} // namespace ondrel::tags
