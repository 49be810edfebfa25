#pragma once

#include "tags/toolkit/bytes.h"

#include <optional>
#include <string>
#include <vector>

namespace ondrel::tags {

/// One field of a Vorbis comment: "NAME=value".
struct VorbisField {
    std::string Name; ///< upper-cased when read
    Bytes Value; ///< the bytes after "=", as stored
};

/// The body of a Vorbis comment as FLAC's VORBIS_COMMENT block and the Ogg comment headers (Vorbis,
/// Opus, Theora) hold it: vendor length and vendor text, field count, then per field its length
/// and "NAME=value"; every number 32-bit little-endian. Signatures and the Vorbis framing bit are
/// the container's business.
class VorbisComment {
public:
    /// Reads a body from r. The vendor stays empty when its bytes are not there; with withFields
    /// false only the vendor is read. The count is trusted only as far as the bytes go, and a field
    /// without "=" is skipped. r is left after the last field read.
    void parse(ByteReader& r, bool withFields = true);
    /// Appends the body to w: the vendor, the count and the fields as they stand.
    void render(ByteWriter& w) const;

    std::optional<std::string> Vendor; ///< UTF-8 (or Windows-1252) decoded; nullopt when unreadable
    std::vector<VorbisField> Fields;
};

/// A field name that reads back as itself: not empty and without "=".
bool vorbisFieldNameValid(std::string_view name);

/// A value with its control characters other than CR and LF turned into blanks, as UTF-8 (or
/// Windows-1252 decoded when it is no valid UTF-8).
std::string vorbisPrintableText(ByteSpan value);

} // namespace ondrel::tags
