/*
 * Parses and rebuilds the ASF header objects that carry tags, and converts their values to and
 * from TWMATagFrame. HeaderObjects::parse lists the top-level objects of a header read by
 * readHeaderObject, together with the children of its first Header Extension. readAttributes then
 * turns Content Description, Extended Content Description, Metadata and Metadata Library records
 * into frames through frameFromFile. Writing runs the other way: each attribute object's take
 * accepts the frames whose value fileValueOf can express there and refuses the rest, render builds
 * the object, and renderHeaderExtension wraps child objects. patchFileSize writes a new file size
 * into a header's File Properties object.
 */
#include "tags/asf/asfobjects.h"

#include "tags/toolkit/text.h"

#include <algorithm>
#include <limits>

namespace ondrel::tags::asf {

namespace {

    // The reserved GUID is written into a newly built Header Extension; the three encryption GUIDs
    // only mark content as protected.
    constexpr Guid kHeaderExtensionReserved = makeGuid(0xABD3D211, 0xA9BA, 0x11CF, 0x8EE600C00C205365);
    constexpr Guid kContentEncryption = makeGuid(0x2211B3FB, 0xBD23, 0x11D2, 0xB4B700A0C955FC6E);
    constexpr Guid kExtendedContentEncryption = makeGuid(0x298AE614, 0x2622, 0x4C17, 0xB935DAE07EE9289C);
    constexpr Guid kAdvancedContentEncryption = makeGuid(0x43058533, 0x6981, 0x49E6, 0x9B74AD12CB86D58C);

    // Data types as the file numbers them.
    constexpr std::uint16_t asfUnicode = 0;
    constexpr std::uint16_t asfBytes = 1;
    constexpr std::uint16_t asfBool = 2;
    constexpr std::uint16_t asfDword = 3;
    constexpr std::uint16_t asfQword = 4;
    constexpr std::uint16_t asfWord = 5;
    constexpr std::uint16_t asfGuid = 6;

    /// Types a file holds that the system's numbering has no name for keep the file's number above this.
    constexpr int kForeignType = 0x100;

    /// Lists the objects in buf[begin, end): each at least 24 bytes and inside the range.
    bool listObjects(ByteSpan buf, std::size_t begin, std::size_t end, std::vector<Object>& out)
    {
        // The objects must fill the range exactly. A leftover shorter than an object header, a
        // size below the header size, or a size reaching past end fails the whole list, and out
        // may then hold a partial list.
        out.clear();
        std::size_t pos = begin;
        while (pos < end) {
            if (end - pos < kObjectHeaderSize)
                return false;
            Object o;
            std::copy_n(buf.begin() + std::ptrdiff_t(pos), 16, o.guid.begin());
            const std::uint64_t size = readU64le(buf.data() + pos + 16);
            // Comparing against end - pos keeps pos + size from overflowing.
            if (size < kObjectHeaderSize || size > end - pos)
                return false;
            o.offset = pos;
            o.size = std::size_t(size);
            out.push_back(o);
            pos += o.size;
        }
        return true;
    }

    /// Reads a 0-terminated UTF-16LE string at r (terminator included in the result); false without one.
    bool readUtf16z(ByteReader& r, Bytes& out)
    {
        const std::size_t start = r.pos();
        const ByteSpan all = r.data();
        // Steps two bytes at a time from start, so the terminator must sit on a character
        // boundary, and a 0 pair straddling two characters is not taken for it. On failure the
        // reader stays where it was.
        for (std::size_t p = start; p + 1 < all.size(); p += 2) {
            if (all[p] == 0 && all[p + 1] == 0) {
                out.assign(all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(p + 2));
                r.seek(p + 2);
                return true;
            }
        }
        return false;
    }

    bool isPictureName(std::string_view name) { return name == "WM/Picture"; }

    /// Fixed-size values take exactly their size in the file.
    Bytes fixedSize(const Bytes& b, std::size_t n)
    {
        // Shorter data is padded with zeros and longer data is cut. For example, two bytes given
        // for a DWORD become four, with the last two zero.
        Bytes out(n, 0);
        std::copy_n(b.begin(), std::min(n, b.size()), out.begin());
        return out;
    }

    /// The type numbers of the system and of the file for values that are stored as they are.
    struct PlainType {
        int system;
        std::uint16_t file;
    };
    // Types whose bytes pass through unchanged. frameFromFile maps file numbers through this
    // table, and fileValueOf's switch mirrors it.
    constexpr PlainType kPlainTypes[]
        = { { wmaDWORD, asfDword }, { wmaQWORD, asfQword }, { wmaWORD, asfWord }, { wmaGUID, asfGuid } };

} // namespace

bool guidAt(ByteSpan b, std::size_t pos, const Guid& g)
{
    // pos is checked first so that size - pos cannot wrap.
    return pos <= b.size() && b.size() - pos >= 16
        && std::equal(g.begin(), g.end(), b.begin() + std::ptrdiff_t(pos));
}

void putObjectHeader(ByteWriter& w, const Guid& g, std::uint64_t size)
{
    w.bytes(g);
    w.u64le(size);
}

// The size field counts the object header plus the body.
Bytes makeObject(const Guid& g, ByteSpan body)
{
    ByteWriter w;
    putObjectHeader(w, g, kObjectHeaderSize + body.size());
    w.bytes(body);
    return w.take();
}

// Reads the fixed start of the header object, then reads the whole object once its size is known
// to lie within the source and to fit in size_t. Fails when the source does not begin with the
// header object.
bool readHeaderObject(const ByteSource& src, Bytes& header)
{
    Bytes head;
    if (!src.readAt(0, kHeaderObjectSize, head) || !guidAt(head, 0, kHeaderObject))
        return false;
    const std::uint64_t size = readU64le(head.data() + 16);
    if (size < kHeaderObjectSize || size > src.size() || size > std::numeric_limits<std::size_t>::max())
        return false;
    return src.readAt(0, std::size_t(size), header);
}

bool HeaderObjects::parse(ByteSpan header)
{
    // The size field must equal the span exactly, so extra bytes after the header make parsing
    // fail.
    if (header.size() < kHeaderObjectSize || !guidAt(header, 0, kHeaderObject)
        || readU64le(header.data() + 16) != header.size())
        return false;
    if (!listObjects(header, kHeaderObjectSize, header.size(), top))
        return false;
    for (std::size_t i = 0; i < top.size(); ++i) {
        const Object& o = top[i];
        if (o.is(kContentEncryption) || o.is(kExtendedContentEncryption))
            protectedContent = true;
        // Only the first Header Extension is read; any later ones stay in top, but their children
        // are not listed.
        if (!o.is(kHeaderExtension) || extension)
            continue;
        if (o.size < kHeaderExtensionHeaderSize)
            return false;
        // The 32-bit data size sits after the 24-byte object header and the 18 bytes that
        // renderHeaderExtension copies unchanged, which puts it at offset 42 of the object.
        const std::uint32_t dataSize = readU32le(header.data() + o.offset + 42);
        // dataSize must fit inside the object and the children must fill exactly that many bytes;
        // any bytes after them inside the object are not examined.
        if (dataSize > o.size - kHeaderExtensionHeaderSize
            || !listObjects(header, o.offset + kHeaderExtensionHeaderSize,
                o.offset + kHeaderExtensionHeaderSize + dataSize, extChildren))
            return false;
        extension = i;
        protectedContent = protectedContent
            || std::any_of(extChildren.begin(), extChildren.end(),
                [](const Object& c) { return c.is(kAdvancedContentEncryption); });
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Values

std::string utf16Text(ByteSpan b)
{
    // An odd last byte is dropped and trailing 0 pairs are stripped before conversion, so stored
    // terminators never reach the text.
    std::size_t n = b.size() & ~std::size_t(1);
    while (n >= 2 && b[n - 1] == 0 && b[n - 2] == 0)
        n -= 2;
    return utf16ToUtf8(b.first(n), false);
}

Bytes utf16z(std::string_view s)
{
    // The terminator is added here; utf16Text strips it again when reading.
    Bytes b = utf8ToUtf16(s, false, false);
    b.push_back(0);
    b.push_back(0);
    return b;
}

// Drops an odd last byte and appends a terminator unless the value already ends in one; empty
// input becomes just the terminator. Example: 5 bytes ending in a nonzero byte become 4 bytes plus
// 2 zero bytes.
Bytes normaliseString(ByteSpan b)
{
    Bytes out(b.begin(), b.begin() + std::ptrdiff_t(b.size() & ~std::size_t(1)));
    if (out.size() < 2 || out[out.size() - 1] != 0 || out[out.size() - 2] != 0) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// File layout: a type byte, a 32-bit image length, the MIME type and the description as terminated
// UTF-16, then the image. Bytes after the image are ignored.
std::optional<PictureParts> PictureParts::decodeFile(ByteSpan v)
{
    ByteReader r(v);
    PictureParts p;
    p.type = r.u8();
    const std::uint32_t len = r.u32le();
    // The length is checked against what remains after both strings, so the image cannot reach
    // past the value.
    if (!r.ok() || !readUtf16z(r, p.mime) || !readUtf16z(r, p.description) || len > r.remaining())
        return std::nullopt;
    p.image = r.bytes(len);
    return p;
}

// System layout: a 17-byte fixed part (MIME offset, type, description offset, image length, image
// offset), followed by the strings and the image at those offsets. The MIME offset must be exactly
// 17, and the offsets must not go backwards.
std::optional<PictureParts> PictureParts::decodeSystem(ByteSpan v)
{
    ByteReader r(v);
    const std::uint32_t mimeAt = r.u32le();
    PictureParts p;
    p.type = r.u8();
    const std::uint32_t descAt = r.u32le();
    const std::uint32_t len = r.u32le();
    const std::uint32_t dataAt = r.u32le();
    if (!r.ok() || mimeAt != 17 || descAt < mimeAt || dataAt < descAt || dataAt > v.size()
        || len > v.size() - dataAt)
        return std::nullopt;
    // The readers are cut at descAt and dataAt, so each string must find its terminator before the
    // next offset.
    ByteReader m(v.first(descAt));
    m.seek(mimeAt);
    ByteReader d(v.first(dataAt));
    d.seek(descAt);
    if (!readUtf16z(m, p.mime) || !readUtf16z(d, p.description))
        return std::nullopt;
    p.image = v.subspan(dataAt, len);
    return p;
}

// The strings keep the terminators that readUtf16z included, so the offsets add their stored
// sizes. Example: a 10-character MIME type takes 22 bytes, giving descAt 39; an empty description
// of 2 bytes then gives dataAt 41.
Bytes PictureParts::encodeSystem() const
{
    ByteWriter w;
    const auto descAt = std::uint32_t(17 + mime.size());
    const auto dataAt = std::uint32_t(descAt + description.size());
    w.u32le(17);
    w.u8(type);
    w.u32le(descAt);
    w.u32le(std::uint32_t(image.size()));
    w.u32le(dataAt);
    w.bytes(mime);
    w.bytes(description);
    w.bytes(image);
    return w.take();
}

Bytes PictureParts::encodeFile() const
{
    ByteWriter w;
    w.u8(type);
    w.u32le(std::uint32_t(image.size()));
    w.bytes(mime);
    w.bytes(description);
    w.bytes(image);
    return w.take();
}

// Starts from the foreign number so that any type not handled by the table or the cases below
// survives a round trip: file type 7 becomes 0x107, and fileValueOf writes it back as 7.
TWMATagFrame frameFromFile(std::string name, std::uint16_t asfType, ByteSpan value, std::uint16_t language)
{
    TWMATagFrame f;
    f.Name = std::move(name);
    f.Language = language;
    f.Data.assign(value.begin(), value.end());
    f.AttributeType = kForeignType + asfType;
    for (const auto& t : kPlainTypes) {
        if (t.file == asfType)
            f.AttributeType = t.system;
    }
    if (asfType == asfUnicode) {
        f.AttributeType = wmaString;
        f.Data = normaliseString(value);
    } else if (asfType == asfBytes) {
        f.AttributeType = wmaBinary;
        // A picture is converted to the system layout only when it decodes; otherwise its bytes
        // are kept as read.
        if (isPictureName(f.Name))
            if (const auto pic = PictureParts::decodeFile(value))
                f.Data = pic->encodeSystem();
    } else if (asfType == asfBool) {
        // Four bytes in the Extended Content Description, two in the Metadata objects.
        std::uint32_t v = 0;
        // Up to four bytes are read little-endian, and the result is stored as a four-byte 0 or 1,
        // whatever its size in the file.
        for (std::size_t i = 0; i < value.size() && i < 4; ++i)
            v |= std::uint32_t(value[i]) << (8 * i);
        f.AttributeType = wmaBool;
        f.Data.assign(4, 0);
        writeU32le(f.Data.data(), v != 0 ? 1 : 0);
    }
    return f;
}

// library selects the forms used by the Metadata objects: a two-byte boolean instead of four
// bytes, and GUID values, which the Extended Content Description cannot carry. Returns nothing for
// a type that has no file number.
std::optional<FileValue> fileValueOf(const TWMATagFrame& f, bool library)
{
    FileValue v;
    switch (f.AttributeType) {
    case wmaString:
        return FileValue { asfUnicode, normaliseString(f.Data) };
    case wmaBinary:
        v = { asfBytes, f.Data };
        // A picture that does not decode in the system layout is written as its raw bytes.
        if (isPictureName(f.Name))
            if (const auto pic = PictureParts::decodeSystem(f.Data))
                v.value = pic->encodeFile();
        return v;
    case wmaBool: {
        // Any nonzero byte makes the value true.
        const bool on = std::any_of(f.Data.begin(), f.Data.end(), [](std::uint8_t b) { return b != 0; });
        v = { asfBool, Bytes(library ? 2 : 4, 0) };
        v.value[0] = on ? 1 : 0;
        return v;
    }
    case wmaDWORD:
        return FileValue { asfDword, fixedSize(f.Data, 4) };
    case wmaQWORD:
        return FileValue { asfQword, fixedSize(f.Data, 8) };
    case wmaWORD:
        return FileValue { asfWord, fixedSize(f.Data, 2) };
    case wmaGUID:
        if (!library)
            return std::nullopt;
        return FileValue { asfGuid, fixedSize(f.Data, 16) };
    default:
        // Only numbers produced by frameFromFile's foreign offset map back to a file type.
        if (f.AttributeType < kForeignType || f.AttributeType > kForeignType + 0xFFFF)
            return std::nullopt;
        return FileValue { std::uint16_t(f.AttributeType - kForeignType), f.Data };
    }
}

// ---------------------------------------------------------------------------------------------
// Attribute objects

bool ContentDescription::parse(ByteSpan body, std::vector<TWMATagFrame>& out)
{
    // Five 16-bit lengths come first, then the five strings in the same order as kNames; empty
    // strings produce no frame. A body that is too short fails, possibly after earlier frames have
    // already been appended.
    ByteReader r(body);
    std::array<std::uint16_t, 5> lengths {};
    for (auto& l : lengths)
        l = r.u16le();
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const ByteSpan v = r.bytes(lengths[i]);
        if (!r.ok())
            return false;
        if (lengths[i] > 0)
            out.push_back(frameFromFile(std::string(kNames[i]), asfUnicode, v, 0));
    }
    return true;
}

bool ContentDescription::take(const TWMATagFrame& f)
{
    // Accepts only a language-neutral text frame whose name is one of kNames and whose slot is
    // still free, so the first such frame wins. The 16-bit length field limits the value to 0xFFFF
    // bytes.
    const auto slot = std::find(kNames.begin(), kNames.end(), f.Name);
    if (slot == kNames.end() || f.AttributeType != wmaString || f.Language != 0)
        return false;
    auto& s = Slots[std::size_t(slot - kNames.begin())];
    Bytes v = normaliseString(f.Data);
    if (s || v.size() > 0xFFFF)
        return false;
    s = std::move(v);
    return true;
}

Bytes ContentDescription::render() const
{
    // When every slot is empty, no object is written at all.
    if (std::none_of(Slots.begin(), Slots.end(), [](const auto& s) { return s.has_value(); }))
        return {};
    ByteWriter w;
    for (const auto& s : Slots)
        w.u16le(s ? std::uint16_t(s->size()) : 0);
    for (const auto& s : Slots)
        if (s)
            w.bytes(*s);
    return makeObject(kContentDescription, w.buffer());
}

bool ExtendedContentDescription::parse(ByteSpan body, std::vector<TWMATagFrame>& out)
{
    // Each record holds a name length, the name, a type, a value length and the value, with all
    // lengths 16-bit. Names lose their terminator through utf16Text, and frames get language 0.
    ByteReader r(body);
    const std::uint16_t count = r.u16le();
    for (std::uint16_t i = 0; i < count; ++i) {
        const ByteSpan name = r.bytes(r.u16le());
        const std::uint16_t type = r.u16le();
        const ByteSpan value = r.bytes(r.u16le());
        if (!r.ok())
            return false;
        out.push_back(frameFromFile(utf16Text(name), type, value, 0));
    }
    return true;
}

bool ExtendedContentDescription::take(const TWMATagFrame& f, const Bytes& name)
{
    // Refuses frames with a language, names or values beyond the 16-bit lengths, types fileValueOf
    // rejects without library (GUID among them), and any record once 65535 are held, because the
    // count is 16-bit.
    const auto v = fileValueOf(f, false);
    if (!v || f.Language != 0 || v->value.size() > 0xFFFF || name.size() > 0xFFFF || Count >= 0xFFFF)
        return false;
    Records.u16le(std::uint16_t(name.size()));
    Records.bytes(name);
    Records.u16le(v->type);
    Records.u16le(std::uint16_t(v->value.size()));
    Records.bytes(v->value);
    ++Count;
    return true;
}

Bytes ExtendedContentDescription::render() const
{
    if (Count == 0)
        return {};
    ByteWriter w;
    w.u16le(Count);
    w.bytes(Records.buffer());
    return makeObject(kExtendedContentDescription, w.buffer());
}

bool MetadataRecords::parse(ByteSpan body, std::vector<TWMATagFrame>* frames)
{
    ByteReader r(body);
    const std::uint16_t count = r.u16le();
    for (std::uint16_t i = 0; i < count; ++i) {
        // Record layout: language, stream, name length and type as 16-bit values, a 32-bit value
        // length, then name and value. Unlike the Extended Content Description, both lengths come
        // before the name and the value.
        const std::size_t start = r.pos();
        const std::uint16_t language = r.u16le(); // reserved (0) in the Metadata object
        const std::uint16_t stream = r.u16le();
        const std::uint16_t nameLength = r.u16le();
        const std::uint16_t type = r.u16le();
        const std::uint32_t dataLength = r.u32le();
        const ByteSpan name = r.bytes(nameLength);
        const ByteSpan value = r.bytes(dataLength);
        if (!r.ok())
            return false;
        // Records tied to a nonzero stream are kept byte for byte and written back by render. Only
        // whole-file records become frames, and they carry a language only in the Library object.
        if (stream != 0)
            Kept.push_back(r.data().subspan(start, r.pos() - start));
        else if (frames)
            frames->push_back(frameFromFile(utf16Text(name), type, value, Library ? language : 0));
    }
    // Count starts from the kept records, so take adds to them and render writes the total.
    Count = Kept.size();
    return r.ok();
}

bool MetadataRecords::take(const TWMATagFrame& f, const Bytes& name)
{
    // Limits: a 16-bit name length, a 32-bit value length, and at most 65535 records in all, kept
    // ones included.
    const auto v = fileValueOf(f, true);
    if (!v || name.size() > 0xFFFF || v->value.size() > 0xFFFFFFFFu || Count >= 0xFFFF)
        return false; // the file has no place for it
    Records.u16le(f.Language);
    Records.u16le(0); // stream 0: the whole file
    Records.u16le(std::uint16_t(name.size()));
    Records.u16le(v->type);
    Records.u32le(std::uint32_t(v->value.size()));
    Records.bytes(name);
    Records.bytes(v->value);
    ++Count;
    return true;
}

Bytes MetadataRecords::render() const
{
    ByteWriter w;
    // Kept records go first, then the taken ones. Unlike the other renderers, this one produces an
    // object even when there are no records.
    w.u16le(std::uint16_t(Count));
    for (const auto& r : Kept)
        w.bytes(r);
    w.bytes(Records.buffer());
    return makeObject(Library ? kMetadataLibrary : kMetadata, w.buffer());
}

// Only the first Content Description and the first Extended Content Description at the top level
// are read. Every Metadata object, and then every Metadata Library object, among the extension
// children is read, and frames come out in that order.
bool readAttributes(ByteSpan h, const HeaderObjects& objects, std::vector<TWMATagFrame>& out)
{
    auto body = [&h](const Object& o) { return h.subspan(o.data(), o.size - kObjectHeaderSize); };
    const auto first = [&objects](const Guid& g) {
        const auto it
            = std::find_if(objects.top.begin(), objects.top.end(), [&g](const Object& o) { return o.is(g); });
        return it == objects.top.end() ? nullptr : &*it;
    };
    if (const Object* cd = first(kContentDescription); cd && !ContentDescription::parse(body(*cd), out))
        return false;
    if (const Object* ecd = first(kExtendedContentDescription);
        ecd && !ExtendedContentDescription::parse(body(*ecd), out))
        return false;
    for (const bool library : { false, true }) {
        for (const auto& o : objects.extChildren) {
            // A fresh MetadataRecords is used for each object, only to parse it; the
            // stream-specific records it keeps are discarded here.
            MetadataRecords records(library);
            if (o.is(library ? kMetadataLibrary : kMetadata) && !records.parse(body(o), &out))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Header Extension and File Properties

Bytes renderHeaderExtension(ByteSpan header, const Object* old, const std::vector<Bytes>& children,
    std::uint64_t padding, bool& tooLarge)
{
    // padding is the size of the whole padding object, header included, so when it is nonzero it
    // must be at least the object header size.
    ByteWriter body;
    for (const auto& c : children)
        body.bytes(c);
    if (padding > 0) {
        putObjectHeader(body, kPadding, padding);
        body.zeros(std::size_t(padding - kObjectHeaderSize));
    }
    // tooLarge is only ever set here, never reset; the 32-bit data size field cannot express a
    // larger body.
    if (body.size() > 0xFFFFFFFFu)
        tooLarge = true;
    ByteWriter w;
    putObjectHeader(w, kHeaderExtension, kHeaderExtensionHeaderSize + body.size());
    // An existing extension's 18 bytes after its object header are copied as they were; a new
    // extension gets the reserved GUID and the value 6.
    if (old) {
        w.bytes(header.subspan(old->offset + kObjectHeaderSize, 18));
    } else {
        w.bytes(kHeaderExtensionReserved);
        w.u16le(6);
    }
    w.u32le(std::uint32_t(body.size()));
    w.bytes(body.buffer());
    return w.take();
}

// Lists the header's top-level objects afresh, so it works on a rebuilt header, and fails when
// they do not tile it. Each File Properties object with at least 80 body bytes whose flags at body
// offset 64 have bit 0 clear gets the size written at body offset 16; when bit 0 is set, the
// object is left alone.
bool patchFileSize(Bytes& header, std::uint64_t fileSize)
{
    std::vector<Object> top;
    if (!listObjects(header, kHeaderObjectSize, header.size(), top))
        return false;
    for (const auto& o : top) {
        if (!o.is(kFileProperties) || o.size < kObjectHeaderSize + 80)
            continue;
        std::uint8_t* p = header.data() + o.data();
        const std::uint32_t flags = readU32le(p + 64);
        if (!(flags & 1))
            writeU64le(p + 16, fileSize);
    }
    return true;
}

} // namespace ondrel::tags::asf
