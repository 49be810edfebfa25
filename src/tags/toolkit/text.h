#pragma once

#include "tags/toolkit/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace ondrel::tags {

// All text inside the library is UTF-8 in std::string. These convert at the file edge.

/// ISO-8859-1 bytes to UTF-8 (ID3 text encoding 0).
std::string latin1ToUtf8(ByteSpan b);
/// Windows-1252 bytes to UTF-8 (the 8-bit fallback of APE and WAV INFO).
std::string cp1252ToUtf8(ByteSpan b);
/// The Windows-1252 bytes of a UTF-8 text, or nothing when a character has no byte there.
std::optional<Bytes> utf8ToCp1252(std::string_view s);
/// UTF-16 to UTF-8. With a BOM the BOM decides; without one, bigEndianDefault does. Unpaired
/// surrogates become U+FFFD. A trailing odd byte is ignored.
std::string utf16ToUtf8(ByteSpan b, bool bigEndianDefault = false);
/// True when b is well-formed UTF-8.
bool isValidUtf8(ByteSpan b);
/// UTF-8 when valid, else Windows-1252.
std::string utf8OrCp1252(ByteSpan b);
/// UTF-8 with invalid sequences replaced by U+FFFD.
std::string sanitizeUtf8(ByteSpan b);

/// UTF-8 to UTF-16 code units written as bytes; bom adds FF FE (little) or FE FF (big).
Bytes utf8ToUtf16(std::string_view s, bool bigEndian = false, bool bom = false);
/// UTF-8 to ISO-8859-1; characters outside it become '?'.
Bytes utf8ToLatin1(std::string_view s);
/// True when every character of s is in ISO-8859-1.
bool fitsLatin1(std::string_view s);

/// A byte count as shown beside binary values: below 1024 the number and " Byte", larger sizes
/// with two decimals in units of 1024 ("1.50 KB", "2.00 MB", ...).
std::string byteSizeText(std::uint64_t bytes);

/// Decodes one UTF-8 code point at s[i], advancing i; returns U+FFFD for a bad sequence.
char32_t nextCodePoint(std::string_view s, std::size_t& i);
void appendUtf8(std::string& out, char32_t cp);

inline std::string toString(ByteSpan b)
{
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}
inline ByteSpan asBytes(std::string_view s)
{
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

} // namespace ondrel::tags
