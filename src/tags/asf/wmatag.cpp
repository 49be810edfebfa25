#include "tags/asf/wmatag.h"

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <new>
#include <optional>

namespace ondrel::tags {

// The layouts follow the Advanced Systems Format document, revision 01.20.03: every object is
// a 16-byte GUID, a 64-bit little-endian size (header included) and its data. The Header Object
// (3.1) holds the header objects; the Header Extension Object (3.4) holds further objects, among
// them the Metadata (4.7), Metadata Library (4.8) and Padding (3.18) objects.

namespace {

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
    constexpr Guid kHeaderExtensionReserved = makeGuid(0xABD3D211, 0xA9BA, 0x11CF, 0x8EE600C00C205365);
    constexpr Guid kContentDescription = makeGuid(0x75B22633, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
    constexpr Guid kExtendedContentDescription = makeGuid(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850);
    constexpr Guid kMetadata = makeGuid(0xC5F8CBEA, 0x5BAF, 0x4877, 0x8467AA8C44FA4CCA);
    constexpr Guid kMetadataLibrary = makeGuid(0x44231C94, 0x9498, 0x49D1, 0xA1411D134E457054);
    constexpr Guid kPadding = makeGuid(0x1806D474, 0xCADF, 0x4509, 0xA4BA9AABCB96AAE8);
    constexpr Guid kContentEncryption = makeGuid(0x2211B3FB, 0xBD23, 0x11D2, 0xB4B700A0C955FC6E);
    constexpr Guid kExtendedContentEncryption = makeGuid(0x298AE614, 0x2622, 0x4C17, 0xB935DAE07EE9289C);
    constexpr Guid kAdvancedContentEncryption = makeGuid(0x43058533, 0x6981, 0x49E6, 0x9B74AD12CB86D58C);

    constexpr std::size_t kHeaderObjectSize = 30;
    constexpr std::size_t kObjectHeaderSize = 24;
    constexpr std::size_t kHeaderExtensionHeaderSize = 46;
    constexpr std::uint64_t kPaddingAfterRewrite = 4096;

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

    constexpr std::array<std::string_view, 5> kContentDescriptionNames
        = { "Title", "Author", "Copyright", "Description", "Rating" };

    /// Entries that describe the encoding rather than the music: a save that does not name them keeps them.
    constexpr std::array<std::string_view, 16> kTechnicalNames = {
        "IsVBR",
        "VBRPeak",
        "BufferAverage",
        "WMFSDKVersion",
        "WMFSDKNeeded",
        "ASFLeakyBucketPairs",
        "DeviceConformanceTemplate",
        "WM/WMADRCPeakReference",
        "WM/WMADRCPeakTarget",
        "WM/WMADRCAverageReference",
        "WM/WMADRCAverageTarget",
        "PeakValue",
        "AverageLevel",
        "MediaFoundationVersion",
        "WM/EncodingTime",
        "WM/ContainerFormat",
    };

    bool isTechnical(std::string_view name)
    {
        return std::any_of(kTechnicalNames.begin(), kTechnicalNames.end(),
            [&](std::string_view t) { return equalsNoCase(t, name); });
    }

    std::uint64_t readU64le(const std::uint8_t* p)
    {
        return (std::uint64_t(readU32le(p + 4)) << 32) | readU32le(p);
    }

    void writeU64le(std::uint8_t* p, std::uint64_t v)
    {
        writeU32le(p, std::uint32_t(v));
        writeU32le(p + 4, std::uint32_t(v >> 32));
    }

    bool guidAt(ByteSpan b, std::size_t pos, const Guid& g)
    {
        return pos <= b.size() && b.size() - pos >= 16
            && std::equal(g.begin(), g.end(), b.begin() + std::ptrdiff_t(pos));
    }

    struct Object {
        Guid guid {};
        std::size_t offset = 0;
        std::size_t size = 0;
        [[nodiscard]] std::size_t end() const { return offset + size; }
        [[nodiscard]] std::size_t data() const { return offset + kObjectHeaderSize; }
        [[nodiscard]] bool is(const Guid& g) const { return guid == g; }
    };

    /// Lists the objects in buf[begin, end): each at least 24 bytes and inside the range.
    bool listObjects(ByteSpan buf, std::size_t begin, std::size_t end, std::vector<Object>& out)
    {
        out.clear();
        std::size_t pos = begin;
        while (pos < end) {
            if (end - pos < kObjectHeaderSize)
                return false;
            Object o;
            std::copy_n(buf.begin() + std::ptrdiff_t(pos), 16, o.guid.begin());
            const std::uint64_t size = readU64le(buf.data() + pos + 16);
            if (size < kObjectHeaderSize || size > end - pos)
                return false;
            o.offset = pos;
            o.size = std::size_t(size);
            out.push_back(o);
            pos += o.size;
        }
        return true;
    }

    struct ParsedHeader {
        std::vector<Object> top;
        std::optional<std::size_t> extension; ///< index in top
        std::vector<Object> extChildren;
        bool protectedContent = false;
    };

    /// Checks the Header Object and lists what it holds. header is the whole Header Object.
    bool parseHeader(ByteSpan header, ParsedHeader& out)
    {
        if (header.size() < kHeaderObjectSize || !guidAt(header, 0, kHeaderObject)
            || readU64le(header.data() + 16) != header.size())
            return false;
        if (!listObjects(header, kHeaderObjectSize, header.size(), out.top))
            return false;
        for (std::size_t i = 0; i < out.top.size(); ++i) {
            const Object& o = out.top[i];
            if (o.is(kContentEncryption) || o.is(kExtendedContentEncryption))
                out.protectedContent = true;
            if (!o.is(kHeaderExtension) || out.extension)
                continue;
            if (o.size < kHeaderExtensionHeaderSize)
                return false;
            const std::uint32_t dataSize = readU32le(header.data() + o.offset + 42);
            if (dataSize > o.size - kHeaderExtensionHeaderSize)
                return false;
            if (!listObjects(header, o.offset + kHeaderExtensionHeaderSize,
                    o.offset + kHeaderExtensionHeaderSize + dataSize, out.extChildren))
                return false;
            out.extension = i;
            for (const auto& c : out.extChildren)
                if (c.is(kAdvancedContentEncryption))
                    out.protectedContent = true;
        }
        return true;
    }

    /// UTF-16LE text without its terminating 0 characters, as UTF-8.
    std::string utf16Text(ByteSpan b)
    {
        std::size_t n = b.size() & ~std::size_t(1);
        while (n >= 2 && b[n - 1] == 0 && b[n - 2] == 0)
            n -= 2;
        return utf16ToUtf8(b.first(n), false);
    }

    /// UTF-8 as UTF-16LE with a terminating 0 character.
    Bytes utf16z(std::string_view s)
    {
        Bytes b = utf8ToUtf16(s, false, false);
        b.push_back(0);
        b.push_back(0);
        return b;
    }

    /// A string value as the system keeps it: UTF-16LE ending in one 0 character.
    Bytes normaliseString(ByteSpan b)
    {
        Bytes out(b.begin(), b.begin() + std::ptrdiff_t(b.size() & ~std::size_t(1)));
        if (out.size() < 2 || out[out.size() - 1] != 0 || out[out.size() - 2] != 0) {
            out.push_back(0);
            out.push_back(0);
        }
        return out;
    }

    /// The picture value of the file (type 8-bit, length 32-bit, MIME and description as 0-terminated
    /// UTF-16LE, bytes) in the system's layout; nullopt when it does not decode.
    struct PictureParts {
        std::uint8_t type = 0;
        Bytes mime; ///< UTF-16LE with terminator
        Bytes description;
        ByteSpan image;
    };

    /// Reads a 0-terminated UTF-16LE string at r (terminator included in the result); false without one.
    bool readUtf16z(ByteReader& r, Bytes& out)
    {
        const std::size_t start = r.pos();
        const ByteSpan all = r.data();
        for (std::size_t p = start; p + 1 < all.size(); p += 2) {
            if (all[p] == 0 && all[p + 1] == 0) {
                out.assign(all.begin() + std::ptrdiff_t(start), all.begin() + std::ptrdiff_t(p + 2));
                r.seek(p + 2);
                return true;
            }
        }
        return false;
    }

    std::optional<PictureParts> decodeFilePicture(ByteSpan v)
    {
        ByteReader r(v);
        PictureParts p;
        p.type = r.u8();
        const std::uint32_t len = r.u32le();
        if (!r.ok() || !readUtf16z(r, p.mime) || !readUtf16z(r, p.description) || len > r.remaining())
            return std::nullopt;
        p.image = r.bytes(len);
        return p;
    }

    std::optional<PictureParts> decodeSystemPicture(ByteSpan v)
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
        ByteReader m(v.first(descAt));
        m.seek(mimeAt);
        ByteReader d(v.first(dataAt));
        d.seek(descAt);
        if (!readUtf16z(m, p.mime) || !readUtf16z(d, p.description))
            return std::nullopt;
        p.image = v.subspan(dataAt, len);
        return p;
    }

    Bytes encodeSystemPicture(const PictureParts& p)
    {
        ByteWriter w;
        const auto descAt = std::uint32_t(17 + p.mime.size());
        const auto dataAt = std::uint32_t(descAt + p.description.size());
        w.u32le(17);
        w.u8(p.type);
        w.u32le(descAt);
        w.u32le(std::uint32_t(p.image.size()));
        w.u32le(dataAt);
        w.bytes(p.mime);
        w.bytes(p.description);
        w.bytes(p.image);
        return w.take();
    }

    Bytes encodeFilePicture(const PictureParts& p)
    {
        ByteWriter w;
        w.u8(p.type);
        w.u32le(std::uint32_t(p.image.size()));
        w.bytes(p.mime);
        w.bytes(p.description);
        w.bytes(p.image);
        return w.take();
    }

    bool isPictureName(std::string_view name) { return name == "WM/Picture"; }

    /// A value read from the file in the system's form.
    TWMATagFrame makeFrame(std::string name, std::uint16_t asfType, ByteSpan value, std::uint16_t language)
    {
        TWMATagFrame f;
        f.Name = std::move(name);
        f.Language = language;
        switch (asfType) {
        case asfUnicode:
            f.AttributeType = wmaString;
            f.Data = normaliseString(value);
            break;
        case asfBytes:
            f.AttributeType = wmaBinary;
            f.Data.assign(value.begin(), value.end());
            if (isPictureName(f.Name))
                if (const auto pic = decodeFilePicture(value))
                    f.Data = encodeSystemPicture(*pic);
            break;
        case asfBool: {
            // Four bytes in the Extended Content Description, two in the Metadata objects.
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < value.size() && i < 4; ++i)
                v |= std::uint32_t(value[i]) << (8 * i);
            f.AttributeType = wmaBool;
            f.Data.resize(4);
            writeU32le(f.Data.data(), v != 0 ? 1 : 0);
            break;
        }
        case asfDword:
            f.AttributeType = wmaDWORD;
            f.Data.assign(value.begin(), value.end());
            break;
        case asfQword:
            f.AttributeType = wmaQWORD;
            f.Data.assign(value.begin(), value.end());
            break;
        case asfWord:
            f.AttributeType = wmaWORD;
            f.Data.assign(value.begin(), value.end());
            break;
        case asfGuid:
            f.AttributeType = wmaGUID;
            f.Data.assign(value.begin(), value.end());
            break;
        default:
            f.AttributeType = kForeignType + asfType;
            f.Data.assign(value.begin(), value.end());
            break;
        }
        return f;
    }

    /// Reads the records of the Metadata (library false) or Metadata Library object. Every record of
    /// stream 0 becomes a frame; raw receives the byte range of every record of another stream.
    bool readMetadataRecords(ByteSpan h, const Object& o, bool library, std::vector<TWMATagFrame>* frames,
        std::vector<ByteSpan>* otherStreams)
    {
        ByteReader r(h.subspan(o.data(), o.size - kObjectHeaderSize));
        const std::uint16_t count = r.u16le();
        for (std::uint16_t i = 0; i < count; ++i) {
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
            if (stream != 0) {
                if (otherStreams)
                    otherStreams->push_back(r.data().subspan(start, r.pos() - start));
                continue;
            }
            if (frames)
                frames->push_back(makeFrame(utf16Text(name), type, value, library ? language : 0));
        }
        return r.ok();
    }

    /// Every stream 0 attribute of a parsed header, in the order Content Description, Extended Content
    /// Description, Metadata, Metadata Library. False when one of these objects is damaged.
    bool readAttributes(ByteSpan h, const ParsedHeader& ph, std::vector<TWMATagFrame>& out)
    {
        for (const auto& o : ph.top) {
            if (!o.is(kContentDescription))
                continue;
            ByteReader r(h.subspan(o.data(), o.size - kObjectHeaderSize));
            std::array<std::uint16_t, 5> lengths {};
            for (auto& l : lengths)
                l = r.u16le();
            for (std::size_t i = 0; i < lengths.size(); ++i) {
                const ByteSpan v = r.bytes(lengths[i]);
                if (!r.ok())
                    return false;
                if (lengths[i] > 0)
                    out.push_back(makeFrame(std::string(kContentDescriptionNames[i]), asfUnicode, v, 0));
            }
            break;
        }
        for (const auto& o : ph.top) {
            if (!o.is(kExtendedContentDescription))
                continue;
            ByteReader r(h.subspan(o.data(), o.size - kObjectHeaderSize));
            const std::uint16_t count = r.u16le();
            for (std::uint16_t i = 0; i < count; ++i) {
                const ByteSpan name = r.bytes(r.u16le());
                const std::uint16_t type = r.u16le();
                const ByteSpan value = r.bytes(r.u16le());
                if (!r.ok())
                    return false;
                out.push_back(makeFrame(utf16Text(name), type, value, 0));
            }
            break;
        }
        for (const bool library : { false, true })
            for (const auto& o : ph.extChildren)
                if (o.is(library ? kMetadataLibrary : kMetadata))
                    if (!readMetadataRecords(h, o, library, &out, nullptr))
                        return false;
        return true;
    }

    /// Fixed-size values take exactly their size in the file.
    Bytes fixedSize(const Bytes& b, std::size_t n)
    {
        Bytes out(n, 0);
        std::copy_n(b.begin(), std::min(n, b.size()), out.begin());
        return out;
    }

    /// Where a value goes and how it looks there.
    struct FileValue {
        std::uint16_t type = 0;
        Bytes value;
    };

    /// The file form of a frame's value for the Extended Content Description (library false) or the
    /// Metadata Library; nullopt for a type the file cannot hold there.
    std::optional<FileValue> fileValue(const TWMATagFrame& f, bool library)
    {
        FileValue v;
        switch (f.AttributeType) {
        case wmaString:
            v.type = asfUnicode;
            v.value = normaliseString(f.Data);
            break;
        case wmaBinary:
            v.type = asfBytes;
            v.value = f.Data;
            if (isPictureName(f.Name))
                if (const auto pic = decodeSystemPicture(f.Data))
                    v.value = encodeFilePicture(*pic);
            break;
        case wmaBool: {
            const bool on = std::any_of(f.Data.begin(), f.Data.end(), [](std::uint8_t b) { return b != 0; });
            v.type = asfBool;
            v.value.assign(library ? 2 : 4, 0);
            v.value[0] = on ? 1 : 0;
            break;
        }
        case wmaDWORD:
            v.type = asfDword;
            v.value = fixedSize(f.Data, 4);
            break;
        case wmaQWORD:
            v.type = asfQword;
            v.value = fixedSize(f.Data, 8);
            break;
        case wmaWORD:
            v.type = asfWord;
            v.value = fixedSize(f.Data, 2);
            break;
        case wmaGUID:
            if (!library)
                return std::nullopt;
            v.type = asfGuid;
            v.value = fixedSize(f.Data, 16);
            break;
        default:
            if (f.AttributeType < kForeignType || f.AttributeType > kForeignType + 0xFFFF)
                return std::nullopt;
            v.type = std::uint16_t(f.AttributeType - kForeignType);
            v.value = f.Data;
            break;
        }
        return v;
    }

    void putObjectHeader(ByteWriter& w, const Guid& g, std::uint64_t size)
    {
        w.bytes(g);
        w.u64le(size);
    }

    Bytes makeObject(const Guid& g, ByteSpan body)
    {
        ByteWriter w;
        putObjectHeader(w, g, kObjectHeaderSize + body.size());
        w.bytes(body);
        return w.take();
    }

    Bytes makePadding(std::uint64_t total)
    {
        ByteWriter w;
        putObjectHeader(w, kPadding, total);
        w.zeros(std::size_t(total - kObjectHeaderSize));
        return w.take();
    }

    struct HeaderPlan {
        int result = 3;
        bool inPlace = false;
        std::size_t oldHeaderSize = 0;
        Bytes header;
    };

    /// The whole Header Object at the start of a file; false when the file does not begin with
    /// one or its size does not fit the file.
    bool readHeaderObject(const TagFile& f, Bytes& header)
    {
        Bytes head;
        if (!f.readAt(0, kHeaderObjectSize, head) || !guidAt(head, 0, kHeaderObject))
            return false;
        const std::uint64_t size = readU64le(head.data() + 16);
        if (size < kHeaderObjectSize || size > f.size() || size > std::numeric_limits<std::size_t>::max())
            return false;
        return f.readAt(0, std::size_t(size), header);
    }

} // namespace

// ---------------------------------------------------------------------------------------------

std::string TWMATagFrame::GetText() const
{
    switch (AttributeType) {
    case wmaString:
        return utf16Text(Data);
    case wmaDWORD:
    case wmaBool:
        return Data.size() == 4 ? std::to_string(readU32le(Data.data())) : std::string();
    case wmaQWORD:
        return Data.size() == 8 ? std::to_string(readU64le(Data.data())) : std::string();
    case wmaWORD:
        return Data.size() == 2 ? std::to_string(unsigned(Data[0] | (Data[1] << 8))) : std::string();
    default:
        return {};
    }
}

TWMATag::TWMATag() = default;
TWMATag::~TWMATag() = default;

void TWMATag::Clear()
{
    m_frames.clear();
    m_loaded = false;
}

void TWMATag::renumber()
{
    for (std::size_t i = 0; i < m_frames.size(); ++i)
        m_frames[i]->Index = int(i);
}

TWMATagFrame* TWMATag::Attribute(std::size_t index) const
{
    return index < m_frames.size() ? m_frames[index].get() : nullptr;
}

int TWMATag::LoadFromFile(const std::string& path)
{
    Clear();
    m_fileName = path;
    try {
        TagFile f;
        const IoError e = f.open(path);
        if (e == IoError::NotFound)
            return 1;
        if (e != IoError::None)
            return 3;
        Bytes header;
        if (!readHeaderObject(f, header))
            return 3;
        return load(header, f.size());
    } catch (const std::exception&) {
        return 65535;
    }
}

int TWMATag::LoadFromBytes(ByteSpan data)
{
    try {
        Clear();
        if (data.size() < kHeaderObjectSize || !guidAt(data, 0, kHeaderObject))
            return 3;
        const std::uint64_t size = readU64le(data.data() + 16);
        if (size < kHeaderObjectSize || size > data.size())
            return 3;
        return load(data.first(std::size_t(size)), data.size());
    } catch (const std::exception&) {
        return 65535;
    }
}

int TWMATag::load(ByteSpan header, std::uint64_t /*fileSize*/)
{
    ParsedHeader ph;
    if (!parseHeader(header, ph))
        return 3;
    std::vector<TWMATagFrame> frames;
    if (!readAttributes(header, ph, frames))
        return 5;
    for (auto& f : frames)
        m_frames.push_back(std::make_unique<TWMATagFrame>(std::move(f)));
    renumber();
    m_loaded = !m_frames.empty();
    return 0;
}

namespace {

    /// Builds the new Header Object for a file whose Header Object is header and whose size is
    /// fileSize, with frames as its stream 0 attributes.
    HeaderPlan planHeader(ByteSpan header, std::uint64_t fileSize, ByteSpan afterHeader,
        const std::vector<std::unique_ptr<TWMATagFrame>>& frames)
    {
        HeaderPlan plan;
        plan.oldHeaderSize = header.size();
        ParsedHeader ph;
        if (!parseHeader(header, ph) || ph.protectedContent)
            return plan;
        // The Data Object must follow: it and the index objects behind it are copied unchanged.
        if (!guidAt(afterHeader, 0, kDataObject))
            return plan;
        std::vector<TWMATagFrame> existing;
        if (!readAttributes(header, ph, existing))
            return plan;
        std::vector<ByteSpan> keptMetadata, keptLibrary;
        for (const auto& o : ph.extChildren) {
            if (o.is(kMetadata) && !readMetadataRecords(header, o, false, nullptr, &keptMetadata))
                return plan;
            if (o.is(kMetadataLibrary) && !readMetadataRecords(header, o, true, nullptr, &keptLibrary))
                return plan;
        }

        // The new attribute list: the file's technical entries that the list does not name, then the
        // list without its pictures, then the pictures.
        std::vector<const TWMATagFrame*> order;
        for (const auto& e : existing)
            if (isTechnical(e.Name) && std::none_of(frames.begin(), frames.end(), [&](const auto& f) {
                    return equalsNoCase(f->Name, e.Name);
                }))
                order.push_back(&e);
        for (const bool pictures : { false, true })
            for (const auto& f : frames)
                if (isPictureName(f->Name) == pictures && !f->Data.empty() && !f->Name.empty())
                    order.push_back(f.get());

        std::array<std::optional<Bytes>, 5> cd;
        ByteWriter ecd, library;
        std::uint16_t ecdCount = 0;
        std::size_t libraryCount = keptLibrary.size();
        for (const auto* f : order) {
            // The five fields of the Content Description take their own names first.
            const auto cdSlot
                = std::find(kContentDescriptionNames.begin(), kContentDescriptionNames.end(), f->Name);
            if (cdSlot != kContentDescriptionNames.end() && f->AttributeType == wmaString
                && f->Language == 0) {
                auto& slot = cd[std::size_t(cdSlot - kContentDescriptionNames.begin())];
                const Bytes v = normaliseString(f->Data);
                if (!slot && v.size() <= 0xFFFF) {
                    slot = v;
                    continue;
                }
            }
            const Bytes name = utf16z(f->Name);
            const auto small = fileValue(*f, false);
            if (small && f->Language == 0 && small->value.size() <= 0xFFFF && name.size() <= 0xFFFF
                && ecdCount < 0xFFFF) {
                ecd.u16le(std::uint16_t(name.size()));
                ecd.bytes(name);
                ecd.u16le(small->type);
                ecd.u16le(std::uint16_t(small->value.size()));
                ecd.bytes(small->value);
                ++ecdCount;
                continue;
            }
            const auto large = fileValue(*f, true);
            if (!large || name.size() > 0xFFFF || large->value.size() > 0xFFFFFFFFu || libraryCount >= 0xFFFF)
                continue; // the file has no place for it
            library.u16le(f->Language);
            library.u16le(0); // stream 0: the whole file
            library.u16le(std::uint16_t(name.size()));
            library.u16le(large->type);
            library.u32le(std::uint32_t(large->value.size()));
            library.bytes(name);
            library.bytes(large->value);
            ++libraryCount;
        }

        Bytes cdObject, ecdObject;
        if (std::any_of(cd.begin(), cd.end(), [](const auto& s) { return s.has_value(); })) {
            ByteWriter w;
            for (const auto& s : cd)
                w.u16le(s ? std::uint16_t(s->size()) : 0);
            for (const auto& s : cd)
                if (s)
                    w.bytes(*s);
            cdObject = makeObject(kContentDescription, w.buffer());
        }
        if (ecdCount > 0) {
            ByteWriter w;
            w.u16le(ecdCount);
            w.bytes(ecd.buffer());
            ecdObject = makeObject(kExtendedContentDescription, w.buffer());
        }

        // The Header Extension's children: Metadata keeps only other streams' records, the Metadata
        // Library gets the large values; padding is laid out anew below.
        std::vector<Bytes> extChildren;
        bool libraryPlaced = false;
        auto libraryObject = [&] {
            ByteWriter w;
            w.u16le(std::uint16_t(libraryCount));
            for (const auto& r : keptLibrary)
                w.bytes(r);
            w.bytes(library.buffer());
            return makeObject(kMetadataLibrary, w.buffer());
        };
        for (const auto& o : ph.extChildren) {
            if (o.is(kPadding))
                continue;
            if (o.is(kMetadata)) {
                if (keptMetadata.empty())
                    continue;
                ByteWriter w;
                w.u16le(std::uint16_t(keptMetadata.size()));
                for (const auto& r : keptMetadata)
                    w.bytes(r);
                extChildren.push_back(makeObject(kMetadata, w.buffer()));
                continue;
            }
            if (o.is(kMetadataLibrary)) {
                if (!libraryPlaced && libraryCount > 0)
                    extChildren.push_back(libraryObject());
                libraryPlaced = true;
                continue;
            }
            extChildren.emplace_back(
                header.begin() + std::ptrdiff_t(o.offset), header.begin() + std::ptrdiff_t(o.end()));
        }
        if (!libraryPlaced && libraryCount > 0)
            extChildren.push_back(libraryObject());

        // Top-level objects in their order; new description objects go right after File Properties.
        const bool haveExtension = ph.extension.has_value();
        bool extensionTooLarge = false;
        auto render = [&](std::uint64_t padding) {
            // The file's Header Extension keeps its reserved fields; a file without one gets one when
            // the library or padding needs a home.
            auto extension = [&](const Object* old) {
                ByteWriter body;
                for (const auto& c : extChildren)
                    body.bytes(c);
                if (padding > 0)
                    body.bytes(makePadding(padding));
                if (body.size() > 0xFFFFFFFFu)
                    extensionTooLarge = true;
                ByteWriter w;
                putObjectHeader(w, kHeaderExtension, kHeaderExtensionHeaderSize + body.size());
                if (old) {
                    w.bytes(header.subspan(old->offset + kObjectHeaderSize, 18));
                } else {
                    w.bytes(kHeaderExtensionReserved);
                    w.u16le(6);
                }
                w.u32le(std::uint32_t(body.size()));
                w.bytes(body.buffer());
                return w.take();
            };
            const bool newExtension = !haveExtension && (libraryCount > 0 || padding > 0);
            bool extensionPlaced = !newExtension;
            std::vector<Bytes> objects;
            bool cdPlaced = cdObject.empty();
            bool ecdPlaced = ecdObject.empty();
            auto placeDescriptions = [&] {
                if (!cdPlaced)
                    objects.push_back(cdObject);
                if (!ecdPlaced)
                    objects.push_back(ecdObject);
                cdPlaced = ecdPlaced = true;
            };
            for (std::size_t i = 0; i < ph.top.size(); ++i) {
                const Object& o = ph.top[i];
                if (o.is(kContentDescription)) {
                    if (!cdPlaced)
                        objects.push_back(cdObject);
                    cdPlaced = true;
                    continue;
                }
                if (o.is(kExtendedContentDescription)) {
                    if (!ecdPlaced)
                        objects.push_back(ecdObject);
                    ecdPlaced = true;
                    continue;
                }
                if (o.is(kPadding))
                    continue;
                if (haveExtension && i == *ph.extension) {
                    objects.push_back(extension(&o));
                    continue;
                }
                objects.emplace_back(
                    header.begin() + std::ptrdiff_t(o.offset), header.begin() + std::ptrdiff_t(o.end()));
                if (o.is(kFileProperties)) {
                    if (!extensionPlaced)
                        objects.push_back(extension(nullptr));
                    extensionPlaced = true;
                    placeDescriptions();
                }
            }
            if (!extensionPlaced)
                objects.push_back(extension(nullptr));
            placeDescriptions();

            ByteWriter w;
            std::uint64_t total = kHeaderObjectSize;
            for (const auto& o : objects)
                total += o.size();
            w.bytes(kHeaderObject);
            w.u64le(total);
            w.u32le(std::uint32_t(objects.size()));
            w.bytes(header.subspan(28, 2)); // the two reserved bytes
            for (const auto& o : objects)
                w.bytes(o);
            return w.take();
        };

        plan.header = render(0);
        const std::size_t needed = plan.header.size();
        if (needed == header.size()) {
            plan.inPlace = true;
        } else if (needed + kObjectHeaderSize <= header.size()) {
            plan.header = render(header.size() - needed);
            plan.inPlace = plan.header.size() == header.size();
            // Without a Header Extension the padding brings one along.
            if (!plan.inPlace && needed + kObjectHeaderSize + kHeaderExtensionHeaderSize <= header.size()) {
                plan.header = render(header.size() - needed - kHeaderExtensionHeaderSize);
                plan.inPlace = plan.header.size() == header.size();
            }
        }
        if (!plan.inPlace)
            plan.header = render(kPaddingAfterRewrite);
        if (extensionTooLarge)
            return plan;

        // File Properties: the file size changes with the header (unless the broadcast flag says the
        // field is not valid).
        const std::int64_t delta = std::int64_t(plan.header.size()) - std::int64_t(header.size());
        std::vector<Object> newTop;
        if (!listObjects(plan.header, kHeaderObjectSize, plan.header.size(), newTop))
            return plan;
        for (const auto& o : newTop) {
            if (!o.is(kFileProperties) || o.size < kObjectHeaderSize + 80)
                continue;
            std::uint8_t* p = plan.header.data() + o.data();
            const std::uint32_t flags = readU32le(p + 64);
            if (!(flags & 1))
                writeU64le(p + 16, std::uint64_t(std::int64_t(fileSize) + delta));
        }
        plan.result = 0;
        return plan;
    }

} // namespace

int TWMATag::SaveToFile(const std::string& path)
{
    m_fileName = path;
    try {
        TagFile f;
        const IoError e = f.open(path, true);
        if (e == IoError::NotFound)
            return 1;
        if (e == IoError::ReadOnly || e == IoError::Locked)
            return 6;
        if (e != IoError::None)
            return 3;
        Bytes header;
        if (!readHeaderObject(f, header))
            return 3;
        const std::uint64_t size = header.size();
        const Bytes next = f.readSome(size, 16);
        const HeaderPlan plan = planHeader(header, f.size(), next, m_frames);
        if (plan.result != 0)
            return plan.result;
        if (plan.inPlace)
            return f.writeAt(0, plan.header) == IoError::None ? 0 : 6;
        const std::uint64_t rest = f.size() - size;
        const IoError w = rewriteFile(
            path, [&](RewriteSink& sink) { return sink.write(plan.header) && sink.copyFrom(f, size, rest); });
        return w == IoError::None ? 0 : 6;
    } catch (const std::exception&) {
        return 65535;
    }
}

int TWMATag::SaveToBytes(Bytes& data)
{
    try {
        if (data.size() < kHeaderObjectSize || !guidAt(data, 0, kHeaderObject))
            return 3;
        const std::uint64_t size = readU64le(data.data() + 16);
        if (size < kHeaderObjectSize || size > data.size())
            return 3;
        const ByteSpan all(data);
        const HeaderPlan plan
            = planHeader(all.first(std::size_t(size)), data.size(), all.subspan(std::size_t(size)), m_frames);
        if (plan.result != 0)
            return plan.result;
        Bytes out(plan.header);
        out.insert(out.end(), data.begin() + std::ptrdiff_t(size), data.end());
        data = std::move(out);
        return 0;
    } catch (const std::exception&) {
        return 65535;
    }
}

// ---------------------------------------------------------------------------------------------

std::string TWMATag::GetText(std::string_view name) const
{
    for (const auto& f : m_frames)
        if (f->Name == name)
            return f->GetText();
    return {};
}

void TWMATag::SetTextValue(std::string_view name, std::string_view text)
{
    TWMATagFrame* found = nullptr;
    for (const auto& f : m_frames)
        if (equalsNoCase(f->Name, name)) {
            found = f.get();
            break;
        }
    if (text.empty()) {
        if (found)
            DeleteAttribute(std::size_t(found->Index));
        return;
    }
    if (!found)
        found = &AddAttribute(name);
    found->AttributeType = wmaString;
    found->Data = utf16z(text);
}

TWMATagFrame& TWMATag::AddAttribute(std::string_view name)
{
    auto f = std::make_unique<TWMATagFrame>();
    f->Name = std::string(name);
    f->Index = int(m_frames.size());
    m_frames.push_back(std::move(f));
    return *m_frames.back();
}

bool TWMATag::DeleteAttribute(std::size_t index)
{
    if (index >= m_frames.size())
        return false;
    m_frames.erase(m_frames.begin() + std::ptrdiff_t(index));
    renumber();
    return true;
}

std::size_t TWMATag::DeleteAttributes(std::string_view name)
{
    const auto before = m_frames.size();
    std::erase_if(m_frames, [&](const auto& f) { return equalsNoCase(f->Name, name); });
    renumber();
    return before - m_frames.size();
}

bool TWMATag::SetPictureAttribute(std::size_t index, ByteSpan image, std::string_view description,
    std::uint8_t pictureType, std::string_view mime)
{
    TWMATagFrame* f = Attribute(index);
    if (!f || image.empty() || image.size() > 0xFFFFFF00u)
        return false;
    std::string type = imageMime(sniffImage(image));
    if (type.empty())
        type = std::string(mime);
    PictureParts p;
    p.type = pictureType;
    p.mime = utf16z(type);
    p.description = utf16z(description);
    p.image = image;
    f->AttributeType = wmaBinary;
    f->Data = encodeSystemPicture(p);
    return true;
}

bool TWMATag::GetPictureAttribute(std::size_t index, Bytes& image, std::string& mime,
    std::string& description, std::uint8_t& pictureType) const
{
    const TWMATagFrame* f = Attribute(index);
    if (!f || f->AttributeType != wmaBinary)
        return false;
    const auto p = decodeSystemPicture(f->Data);
    if (!p)
        return false;
    image.assign(p->image.begin(), p->image.end());
    mime = utf16Text(p->mime);
    description = utf16Text(p->description);
    pictureType = p->type;
    return true;
}

std::string TWMATag::GetTrackNumber() const
{
    auto isNumber = [](const std::string& s) {
        return !s.empty() && s.size() <= 9
            && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string t = GetText("WM/TrackNumber");
    if (isNumber(t))
        return std::to_string(std::stoul(t));
    t = GetText("WM/Track");
    if (isNumber(t))
        return std::to_string(std::stoul(t) + 1);
    return {};
}

} // namespace ondrel::tags
