/*
 * Holds the frame identifier helpers and the text codec for ID3v2 frame contents. decodeStrings,
 * decodeJoined and readTerminated all split with findTerminator and convert each piece with
 * decodeOne. The bigEndian flag is passed by reference, so a byte-order mark on one UTF-16 string
 * also sets how the strings after it in the same call are read.
 */
#include "tags/id3v2/id3v2frame.h"

#include "tags/toolkit/text.h"

namespace ondrel::tags {

bool ID3v2IDByteValid(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool TID3v2Frame::IDValid() const
{
    for (auto c : ID) {
        if (!ID3v2IDByteValid(c))
            return false;
    }
    return true;
}

std::string TID3v2Frame::IDText() const
{
    std::string s;
    // Stops at the first invalid byte, so an unmapped 2.2 identifier stored as X, Y, Z, 0 yields
    // "XYZ" while IDValid is false for it.
    for (auto c : ID) {
        if (!ID3v2IDByteValid(c))
            break;
        s += char(c);
    }
    return s;
}

void TID3v2Frame::ClearFormatFlags()
{
    Compression = false;
    Encryption = false;
    Unsynchronisation = false;
    DataLengthIndicator = false;
    EncryptionMethod = 0;
    DataLength = 0;
}

std::array<std::uint8_t, 4> ID3v2FrameID(std::string_view text)
{
    std::array<std::uint8_t, 4> id {};
    std::size_t i = 0;
    // Each character is decoded as a whole code point and only its low byte is kept; "TX" gives T,
    // X, 0, 0, and characters past the fourth are ignored.
    for (std::size_t k = 0; k < 4 && i < text.size(); ++k)
        id[k] = std::uint8_t(nextCodePoint(text, i) & 0xFF);
    return id;
}

namespace id3text {

    namespace {

        std::uint8_t normalise(std::uint8_t encoding) { return encoding > 3 ? 0 : encoding; }

        bool wide(std::uint8_t encoding) { return encoding == 1 || encoding == 2; }

        // Position of the next terminator at or after pos (aligned to the string start for UTF-16), or npos.
        std::size_t findTerminator(std::uint8_t encoding, ByteSpan b, std::size_t pos)
        {
            if (wide(encoding)) {
                // Steps two bytes at a time from pos, so in 41 00 00 01 the middle 00 00 spans two
                // characters and is not a terminator.
                for (std::size_t i = pos; i + 1 < b.size(); i += 2) {
                    if (b[i] == 0 && b[i + 1] == 0)
                        return i;
                }
                return std::string::npos;
            }
            for (std::size_t i = pos; i < b.size(); ++i) {
                if (b[i] == 0)
                    return i;
            }
            return std::string::npos;
        }

        std::string decodeOne(std::uint8_t encoding, ByteSpan b, bool& bigEndian)
        {
            switch (encoding) {
            case 1:
                // Only a byte-order mark changes bigEndian; with no mark in any string, encoding 1
                // is read little-endian from the caller's false start value.
                if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF)
                    bigEndian = true;
                else if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE)
                    bigEndian = false;
                return utf16ToUtf8(b, bigEndian);
            case 2:
                return utf16ToUtf8(b, true);
            case 3:
                return sanitizeUtf8(b);
            default:
                return latin1ToUtf8(b);
            }
        }

    } // namespace

    std::vector<std::string> decodeStrings(std::uint8_t encoding, ByteSpan b)
    {
        // An unknown encoding becomes 0 before the terminator width is chosen, so encoding 7
        // splits on single zero bytes like Latin-1.
        encoding = normalise(encoding);
        const std::size_t term = wide(encoding) ? 2 : 1;
        // One terminator at the very end is dropped (for UTF-16 only when it sits on a character boundary).
        if (b.size() >= term && b[b.size() - 1] == 0
            && (term == 1 || (b[b.size() - 2] == 0 && b.size() % 2 == 0)))
            b = b.first(b.size() - term);
        std::vector<std::string> out;
        bool bigEndian = encoding == 2;
        std::size_t pos = 0;
        // At least one string always comes out. Latin-1 "a\0b\0" loses its last 0 and splits into
        // "a" and "b"; "a\0\0" gives "a" and ""; an empty run gives one "".
        while (true) {
            const std::size_t t = findTerminator(encoding, b, pos);
            if (t == std::string::npos) {
                out.push_back(decodeOne(encoding, b.subspan(pos), bigEndian));
                break;
            }
            out.push_back(decodeOne(encoding, b.subspan(pos, t - pos), bigEndian));
            pos = t + term;
        }
        return out;
    }

    std::string decodeJoined(std::uint8_t encoding, ByteSpan bytes)
    {
        std::string s;
        const auto parts = decodeStrings(encoding, bytes);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i)
                s += "\r\n";
            s += parts[i];
        }
        return s;
    }

    std::string readTerminated(std::uint8_t encoding, ByteSpan b, std::size_t& pos)
    {
        encoding = normalise(encoding);
        // A pos at or past the end is clamped to b.size(), so callers can still take subspan(pos)
        // afterwards.
        if (pos >= b.size()) {
            pos = b.size();
            return {};
        }
        bool bigEndian = encoding == 2;
        const std::size_t t = findTerminator(encoding, b, pos);
        if (t == std::string::npos) {
            auto s = decodeOne(encoding, b.subspan(pos), bigEndian);
            pos = b.size();
            return s;
        }
        auto s = decodeOne(encoding, b.subspan(pos, t - pos), bigEndian);
        pos = t + (wide(encoding) ? 2 : 1);
        return s;
    }

    Bytes removeUnsync(ByteSpan b)
    {
        Bytes out;
        out.reserve(b.size());
        for (std::size_t i = 0; i < b.size(); ++i) {
            out.push_back(b[i]);
            // Only the single 00 that follows an FF is dropped: FF 00 00 becomes FF 00, and an FF
            // at the very end is kept.
            if (b[i] == 0xFF && i + 1 < b.size() && b[i + 1] == 0x00)
                ++i;
        }
        return out;
    }

} // namespace id3text

} // namespace ondrel::tags
