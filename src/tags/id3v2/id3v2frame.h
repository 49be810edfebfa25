#pragma once

#include "tags/toolkit/bytes.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// One ID3v2 frame: a four-byte identifier, its content bytes and the flags of its version.
struct TID3v2Frame {
    std::array<std::uint8_t, 4> ID {};
    Bytes Data;

    bool TagAlterPreservation = false;
    bool FileAlterPreservation = false;
    bool ReadOnly = false;
    bool Grouping = false;
    bool Compression = false;
    bool Encryption = false;
    bool Unsynchronisation = false;
    bool DataLengthIndicator = false;
    std::uint8_t GroupIdentifier = 0;
    std::uint8_t EncryptionMethod = 0;
    std::uint32_t DataLength = 0;

    /// True when all four identifier bytes are A-Z or 0-9: only such frames are written.
    [[nodiscard]] bool IDValid() const;
    /// The identifier as text (the bytes up to the first one that is not valid).
    [[nodiscard]] std::string IDText() const;
    /// True when the content is stored compressed or encrypted and so cannot be decoded here.
    [[nodiscard]] bool Opaque() const { return Compression || Encryption; }
    /// Drops the format flags that describe how the old content was stored (compression, encryption,
    /// unsynchronisation, data length), for when new content replaces it.
    void ClearFormatFlags();
};

/// An identifier from text: the low bytes of the first four characters, a shorter text filled up
/// with 0 (which is not valid in an identifier).
std::array<std::uint8_t, 4> ID3v2FrameID(std::string_view text);
bool ID3v2IDByteValid(std::uint8_t c);

/// Text decoding of ID3v2 frame contents. Encoding byte: 0 ISO-8859-1, 1 UTF-16 with byte-order
/// mark, 2 UTF-16 big-endian, 3 UTF-8; a value above 3 counts as 0.
namespace id3text {

    /// Splits a text run into its strings: one terminator at the very end is dropped, the others
    /// separate strings. Each string is decoded to UTF-8.
    std::vector<std::string> decodeStrings(std::uint8_t encoding, ByteSpan bytes);
    /// The strings joined with CR LF.
    std::string decodeJoined(std::uint8_t encoding, ByteSpan bytes);
    /// Reads one terminated string starting at pos (the whole rest when no terminator follows) and
    /// moves pos past its terminator.
    std::string readTerminated(std::uint8_t encoding, ByteSpan bytes, std::size_t& pos);
    /// Undoes unsynchronisation: every FF 00 becomes FF.
    Bytes removeUnsync(ByteSpan bytes);

} // namespace id3text

} // namespace ondrel::tags
