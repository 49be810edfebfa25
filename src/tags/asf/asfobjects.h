#pragma once
// The objects of an ASF header that the attribute editor reads and writes, after the Advanced
// Systems Format document, revision 01.20.03: every object is a 16-byte GUID, a 64-bit
// little-endian size (header included) and its data. The Header Object (3.1) holds the header
// objects; the Header Extension Object (3.4) holds further objects, among them the Metadata (4.7),
// Metadata Library (4.8) and Padding (3.18) objects.

#include "tags/asf/wmatag.h"
#include "tags/toolkit/bytes.h"
#include "tags/toolkit/source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::tags::asf {

using Guid = std::array<std::uint8_t, 16>;

/// A GUID from its text form's fields: the first three are stored little-endian, the last eight
/// bytes in order.
constexpr Guid makeGuid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d)
{
    Guid g {};
    for (int i = 0; i < 4; ++i)
        g[std::size_t(i)] = std::uint8_t(a >> (8 * i));
    g[4] = std::uint8_t(b);
    g[5] = std::uint8_t(b >> 8);
    g[6] = std::uint8_t(c);
    g[7] = std::uint8_t(c >> 8);
    for (int i = 0; i < 8; ++i)
        g[std::size_t(8 + i)] = std::uint8_t(d >> (56 - 8 * i));
    return g;
}

constexpr Guid kHeaderObject = makeGuid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr Guid kDataObject = makeGuid(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr Guid kFileProperties = makeGuid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365);
constexpr Guid kHeaderExtension = makeGuid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365);
constexpr Guid kContentDescription = makeGuid(0x75B22633, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
constexpr Guid kExtendedContentDescription = makeGuid(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850);
constexpr Guid kMetadata = makeGuid(0xC5F8CBEA, 0x5BAF, 0x4877, 0x8467AA8C44FA4CCA);
constexpr Guid kMetadataLibrary = makeGuid(0x44231C94, 0x9498, 0x49D1, 0xA1411D134E457054);
constexpr Guid kPadding = makeGuid(0x1806D474, 0xCADF, 0x4509, 0xA4BA9AABCB96AAE8);

constexpr std::size_t kHeaderObjectSize = 30;
constexpr std::size_t kObjectHeaderSize = 24;
constexpr std::size_t kHeaderExtensionHeaderSize = 46;

bool guidAt(ByteSpan b, std::size_t pos, const Guid& g);

/// One object inside a buffer.
struct Object {
    Guid guid {};
    std::size_t offset = 0;
    std::size_t size = 0;
    [[nodiscard]] std::size_t end() const { return offset + size; }
    [[nodiscard]] std::size_t data() const { return offset + kObjectHeaderSize; }
    [[nodiscard]] bool is(const Guid& g) const { return guid == g; }
};

void putObjectHeader(ByteWriter& w, const Guid& g, std::uint64_t size);
Bytes makeObject(const Guid& g, ByteSpan body);

/// The whole Header Object at the start of a source; false when the source does not begin with
/// one or its size does not fit the source.
bool readHeaderObject(const ByteSource& src, Bytes& header);

/// The objects of a Header Object and of its Header Extension, each at least 24 bytes and inside
/// its parent.
struct HeaderObjects {
    std::vector<Object> top;
    std::optional<std::size_t> extension; ///< index in top
    std::vector<Object> extChildren;
    bool protectedContent = false; ///< a content encryption object is present

    /// header is the whole Header Object.
    bool parse(ByteSpan header);
};

/// An attribute value in the file's form: the file's type number and bytes.
struct FileValue {
    std::uint16_t type = 0;
    Bytes value;
};

/// A value read from the file (Extended Content Description, or a Metadata record when
/// inMetadata) in the system's form.
TWMATagFrame frameFromFile(std::string name, std::uint16_t asfType, ByteSpan value, std::uint16_t language);
/// The file form of a frame's value for the Extended Content Description (library false) or the
/// Metadata Library; nothing for a type the file cannot hold there.
std::optional<FileValue> fileValueOf(const TWMATagFrame& f, bool library);

/// UTF-16LE text without its terminating 0 characters, as UTF-8.
std::string utf16Text(ByteSpan b);
/// UTF-8 as UTF-16LE with a terminating 0 character.
Bytes utf16z(std::string_view s);
/// A string value as the system keeps it: UTF-16LE ending in one 0 character.
Bytes normaliseString(ByteSpan b);

/// A WM/Picture value: picture type, MIME type and description (0-terminated UTF-16LE), image.
struct PictureParts {
    std::uint8_t type = 0;
    Bytes mime; ///< UTF-16LE with terminator
    Bytes description;
    ByteSpan image;

    /// The system's layout (see TWMATag::SetPictureAttribute).
    static std::optional<PictureParts> decodeSystem(ByteSpan v);
    [[nodiscard]] Bytes encodeSystem() const;
    /// The file's layout: type, image length (32-bit), MIME, description, image.
    static std::optional<PictureParts> decodeFile(ByteSpan v);
    [[nodiscard]] Bytes encodeFile() const;
};

/// Content Description (3.10): the lengths of Title, Author, Copyright, Description and Rating,
/// then the five UTF-16LE texts.
struct ContentDescription {
    static constexpr std::array<std::string_view, 5> kNames
        = { "Title", "Author", "Copyright", "Description", "Rating" };
    std::array<std::optional<Bytes>, 5> Slots; ///< the texts as written (UTF-16LE with terminator)

    /// Appends a frame for each non-empty text; false when the object is damaged.
    static bool parse(ByteSpan body, std::vector<TWMATagFrame>& out);
    /// Nothing when no slot holds a text.
    [[nodiscard]] Bytes render() const;
    /// Takes the frame into its slot when it is one of the five texts and the slot is free.
    bool take(const TWMATagFrame& f);
};

/// Extended Content Description (3.11): a count, then per attribute its name length and name,
/// value type, value length and value (all lengths 16-bit).
struct ExtendedContentDescription {
    ByteWriter Records;
    std::uint16_t Count = 0;

    static bool parse(ByteSpan body, std::vector<TWMATagFrame>& out);
    /// Nothing when it holds no attribute.
    [[nodiscard]] Bytes render() const;
    /// Adds the frame when its value and name fit; false otherwise.
    bool take(const TWMATagFrame& f, const Bytes& name);
};

/// Metadata (4.7) and Metadata Library (4.8): a count, then per record its language index (reserved
/// in Metadata), stream number, name length, type, value length (32-bit), name and value.
struct MetadataRecords {
    explicit MetadataRecords(bool library)
        : Library(library)
    {
    }

    bool Library = false;
    std::vector<ByteSpan> Kept; ///< the records of other streams, as read
    ByteWriter Records; ///< new stream 0 records
    std::size_t Count = 0; ///< Kept plus the new records

    /// Stream 0 records become frames (when frames is given); the others are kept.
    bool parse(ByteSpan body, std::vector<TWMATagFrame>* frames);
    [[nodiscard]] Bytes render() const;
    /// Adds a stream 0 record for the frame when the file has room for it; false otherwise.
    bool take(const TWMATagFrame& f, const Bytes& name);
};

/// Every stream 0 attribute of a parsed header, in the order Content Description, Extended Content
/// Description, Metadata, Metadata Library. False when one of these objects is damaged.
bool readAttributes(ByteSpan header, const HeaderObjects& objects, std::vector<TWMATagFrame>& out);

/// The Header Extension object around children and padding bytes of Padding object; its reserved
/// fields are copied from old when there is one. tooLarge is set when the data passes 32 bits.
Bytes renderHeaderExtension(ByteSpan header, const Object* old, const std::vector<Bytes>& children,
    std::uint64_t padding, bool& tooLarge);

/// Stores the new file size in File Properties (3.2) unless its broadcast flag says the field is
/// not valid; false when the header's objects cannot be listed.
bool patchFileSize(Bytes& header, std::uint64_t fileSize);

} // namespace ondrel::tags::asf
