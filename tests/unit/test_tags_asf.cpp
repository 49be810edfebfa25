// TWMATag on ASF files built byte by byte: where attributes live, padding reuse and rewrites,
// pictures, value types, damaged and protected files.
#include "tags/asf/wmatag.h"
#include "tags/toolkit/text.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sys/stat.h>

using namespace ondrel::tags;

namespace {

using Guid = std::array<std::uint8_t, 16>;

// Builds the 16-byte identifier. The first three fields are written least significant byte first,
// and d is written most significant byte first. For example, d = 0x0102030405060708 fills bytes 8
// to 15 with 01 through 08.
Guid guid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::uint64_t d)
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

// Each object identifier is held in the byte order that guid() produces. layoutOf, has and the
// tests compare whole arrays against these constants.
const Guid kHeader = guid(0x75B22630, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
const Guid kData = guid(0x75B22636, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
const Guid kFileProps = guid(0x8CABDCA1, 0xA947, 0x11CF, 0x8EE400C00C205365);
const Guid kStreamProps = guid(0xB7DC0791, 0xA9B7, 0x11CF, 0x8EE600C00C205365);
const Guid kExtension = guid(0x5FBF03B5, 0xA92E, 0x11CF, 0x8EE300C00C205365);
const Guid kExtReserved = guid(0xABD3D211, 0xA9BA, 0x11CF, 0x8EE600C00C205365);
const Guid kCD = guid(0x75B22633, 0x668E, 0x11CF, 0xA6D900AA0062CE6C);
const Guid kECD = guid(0xD2D0A440, 0xE307, 0x11D2, 0x97F000A0C95EA850);
const Guid kMetadata = guid(0xC5F8CBEA, 0x5BAF, 0x4877, 0x8467AA8C44FA4CCA);
const Guid kLibrary = guid(0x44231C94, 0x9498, 0x49D1, 0xA1411D134E457054);
const Guid kPadding = guid(0x1806D474, 0xCADF, 0x4509, 0xA4BA9AABCB96AAE8);
const Guid kEncryption = guid(0x2211B3FB, 0xBD23, 0x11D2, 0xB4B700A0C955FC6E);
const Guid kSimpleIndex = guid(0x33000890, 0xE5B1, 0x11CF, 0x89F400A0C90349CB);

// Appends the low n bytes of v, least significant first, so le(b, 0x1234, 2) appends 34 12. Any
// bits above n bytes are dropped.
void le(Bytes& b, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// Reads n bytes at p as a little-endian number by starting at the highest byte and shifting each
// lower one in. Indexing is unchecked, so p + n must lie within b.
std::uint64_t getLe(const Bytes& b, std::size_t p, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | b[p + std::size_t(i)];
    return v;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Frames a body as an object: the GUID, then an 8-byte size that counts the 24 framing bytes as
// well as the body.
Bytes object(const Guid& g, const Bytes& body)
{
    Bytes b(g.begin(), g.end());
    le(b, body.size() + 24, 8);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The returned length includes the two-byte terminator, and every length field built from w16
// counts it too.
Bytes w16(std::string_view s)
{
    Bytes b = utf8ToUtf16(s);
    b.push_back(0);
    b.push_back(0);
    return b;
}

// Builds an Extended Content Description record: a 2-byte name length, the name, a 2-byte type, a
// 2-byte value length, then the value.
Bytes ecdRecord(std::string_view name, std::uint16_t type, const Bytes& value)
{
    Bytes b;
    const Bytes n = w16(name);
    le(b, n.size(), 2);
    b.insert(b.end(), n.begin(), n.end());
    le(b, type, 2);
    le(b, value.size(), 2);
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// The body starts with a 2-byte record count taken from the list size, followed by the records
// back to back.
Bytes ecd(std::initializer_list<Bytes> records)
{
    Bytes body;
    le(body, records.size(), 2);
    for (const auto& r : records)
        body.insert(body.end(), r.begin(), r.end());
    return object(kECD, body);
}

/// A Metadata (language 0) or Metadata Library record.
Bytes metaRecord(std::uint16_t language, std::uint16_t stream, std::string_view name, std::uint16_t type,
    const Bytes& value)
{
    // The field order differs from ecdRecord: language, stream, name length, type, then a value
    // length of 4 bytes rather than 2, and only then the name and value.
    Bytes b;
    const Bytes n = w16(name);
    le(b, language, 2);
    le(b, stream, 2);
    le(b, n.size(), 2);
    le(b, type, 2);
    le(b, value.size(), 4);
    b.insert(b.end(), n.begin(), n.end());
    b.insert(b.end(), value.begin(), value.end());
    return b;
}

// Builds the same count-prefixed body as ecd, but with the GUID passed in. This lets one helper
// build both the Metadata and the Metadata Library objects.
Bytes metaObject(const Guid& g, std::initializer_list<Bytes> records)
{
    Bytes body;
    le(body, records.size(), 2);
    for (const auto& r : records)
        body.insert(body.end(), r.begin(), r.end());
    return object(g, body);
}

// The two lengths are followed by six zero bytes, so only the title and author carry text.
Bytes cdObject(std::string_view title, std::string_view author)
{
    const Bytes t = w16(title), a = w16(author);
    Bytes body;
    le(body, t.size(), 2);
    le(body, a.size(), 2);
    le(body, 0, 6);
    body.insert(body.end(), t.begin(), t.end());
    body.insert(body.end(), a.begin(), a.end());
    return object(kCD, body);
}

// Writes a reserved GUID, a 2-byte value, a 4-byte size of the children, then the children.
// layoutOf reads the size at offset 42 (24 + 16 + 2) and the children at offset 46.
Bytes extension(const Bytes& children)
{
    Bytes body(kExtReserved.begin(), kExtReserved.end());
    le(body, 6, 2);
    le(body, children.size(), 4);
    body.insert(body.end(), children.begin(), children.end());
    return object(kExtension, body);
}

// total is the whole object size including its 24-byte frame, so it must be at least 24.
Bytes padding(std::size_t total) { return object(kPadding, Bytes(total - 24, 0)); }

// The body is 16 + 6×8 + 4×4 = 80 bytes, so the object is 104 bytes. This is why the first object
// passed to build starts at 30 + 104.
Bytes fileProperties()
{
    Bytes body(16, 0x11); // file id
    le(body, 0, 8); // file size, set by build()
    le(body, 0, 8);
    le(body, 1, 8); // packets
    le(body, 20000000, 8); // play duration 2 s
    le(body, 20000000, 8);
    le(body, 0, 8);
    le(body, 2, 4); // flags: seekable
    le(body, 100, 4);
    le(body, 100, 4);
    le(body, 128000, 4);
    return object(kFileProps, body);
}

/// The Data Object with one 100-byte packet and a Simple Index behind it.
Bytes dataAndIndex()
{
    // The bytes are fixed, so expectBodyIntact can rebuild them and compare them with whatever
    // follows a rewritten header.
    Bytes body(16, 0x22);
    le(body, 1, 8);
    le(body, 0x0101, 2);
    for (int i = 0; i < 100; ++i)
        body.push_back(std::uint8_t(i * 7));
    Bytes index(16, 0x33);
    le(index, 10000000, 8);
    le(index, 1, 4);
    le(index, 1, 4);
    le(index, 0, 4);
    le(index, 1, 2);
    return cat({ object(kData, body), object(kSimpleIndex, index) });
}

/// A whole file: the header objects given, the Data Object, an index; File Size filled in.
Bytes build(std::initializer_list<Bytes> objects)
{
    // File Properties always comes first and Stream Properties last, with the given objects in
    // between. The damage offsets in DamagedAndForeignFiles depend on this order.
    Bytes inner = fileProperties();
    for (const auto& o : objects)
        inner.insert(inner.end(), o.begin(), o.end());
    const Bytes stream = object(kStreamProps, Bytes(54, 0));
    inner.insert(inner.end(), stream.begin(), stream.end());
    Bytes file(kHeader.begin(), kHeader.end());
    // The header size counts its own 30 bytes (16 GUID + 8 size + 4 count + 2 reserved) plus all
    // inner objects.
    le(file, inner.size() + 30, 8);
    // The object count adds 2 for File Properties and Stream Properties.
    le(file, objects.size() + 2, 4);
    file.push_back(1);
    file.push_back(2);
    file.insert(file.end(), inner.begin(), inner.end());
    const Bytes tail = dataAndIndex();
    file.insert(file.end(), tail.begin(), tail.end());
    // The File Size field sits at 30 header bytes + 24 framing bytes + the 16-byte file id =
    // offset 70. It can only be filled after the data and index are appended.
    const std::size_t sizeField = 30 + 24 + 16;
    for (int i = 0; i < 8; ++i)
        file[sizeField + std::size_t(i)] = std::uint8_t(std::uint64_t(file.size()) >> (8 * i));
    return file;
}

// The header object's size, read at offset 16, is also the offset where the Data Object starts.
std::size_t headerSize(const Bytes& f) { return std::size_t(getLe(f, 16, 8)); }

/// Where objects sit: top level and inside the Header Extension.
struct Layout {
    // Each entry pairs an object's GUID with its declared size, in file order. ext lists only the
    // children of the Header Extension.
    std::vector<std::pair<Guid, std::size_t>> top, ext;
};

Layout layoutOf(const Bytes& f)
{
    Layout l;
    const std::size_t end = headerSize(f);
    // This first pass hops object by object using the declared sizes. It checks that the count
    // stored at offset 24 matches the number of objects actually found.
    EXPECT_EQ(
        getLe(f, 24, 4),
        0u +
            [&] {
                std::size_t n = 0;
                for (std::size_t p = 30; p < end; p += std::size_t(getLe(f, p + 16, 8)))
                    ++n;
                return n;
            }())
        << "object count";
    for (std::size_t p = 30; p < end;) {
        Guid g;
        std::copy_n(f.begin() + std::ptrdiff_t(p), 16, g.begin());
        const auto size = std::size_t(getLe(f, p + 16, 8));
        l.top.push_back({ g, size });
        if (g == kExtension) {
            // The Header Extension's data size sits after the 24-byte frame, the reserved GUID and
            // the 2-byte value. It must equal the object size minus 46.
            const auto dataSize = std::size_t(getLe(f, p + 42, 4));
            EXPECT_EQ(dataSize + 46, size);
            for (std::size_t q = p + 46; q < p + 46 + dataSize;) {
                Guid h;
                std::copy_n(f.begin() + std::ptrdiff_t(q), 16, h.begin());
                const auto s = std::size_t(getLe(f, q + 16, 8));
                l.ext.push_back({ h, s });
                q += s;
            }
        }
        p += size;
    }
    return l;
}

// Matches on the GUID alone and ignores the recorded size.
bool has(const std::vector<std::pair<Guid, std::size_t>>& list, const Guid& g)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == g; });
}

/// The Data Object and the index behind the header, byte for byte, and the File Size field.
void expectBodyIntact(const Bytes& after)
{
    // The size is checked with ASSERT first, so std::equal never reads past the end of a shorter
    // file. Any save that grows the header must also rewrite File Size at offset 70.
    const Bytes body = dataAndIndex();
    ASSERT_EQ(after.size() - headerSize(after), body.size());
    EXPECT_TRUE(std::equal(body.begin(), body.end(), after.begin() + std::ptrdiff_t(headerSize(after))));
    EXPECT_EQ(getLe(after, 30 + 24 + 16, 8), after.size()) << "File Properties File Size";
}

// Returns the first attribute whose name matches exactly, or null if none does. The pointer comes
// from the tag's own storage.
const TWMATagFrame* named(const TWMATag& t, std::string_view name)
{
    for (const auto& f : t.Attributes())
        if (f->Name == name)
            return f.get();
    return nullptr;
}

// The extra parentheses around the first iterator stop the line from parsing as a function
// declaration.
Bytes readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Truncating means a shorter buffer fully replaces the file, and an empty buffer leaves an empty
// file.
void writeAll(const std::string& path, const Bytes& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

Bytes dword(std::uint32_t v)
{
    Bytes b;
    le(b, v, 4);
    return b;
}

// A PNG signature followed by the start of an IHDR chunk. These leading bytes are what make the
// tag report image/png.
const Bytes kPng = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1, 2, 3 };

} // namespace

// Attributes are listed in the order Content Description, Extended Content Description, Metadata,
// then Library. The Metadata record for stream 1 (the 2-byte IsVBR) is left out, and the padding
// yields nothing.
TEST(AsfLoad, AttributesOfStreamZeroFromEveryObjectInOrder)
{
    const Bytes file = build({
        cdObject("Song", "Singer"),
        ecd({ ecdRecord("WM/AlbumTitle", 0, w16("Album")), ecdRecord("IsVBR", 2, dword(1)),
            ecdRecord("WM/Track", 3, dword(4)) }),
        extension(cat(
            { metaObject(kMetadata,
                  { metaRecord(0, 1, "IsVBR", 2, { 1, 0 }), metaRecord(0, 0, "WM/Mood", 0, w16("Calm")) }),
                metaObject(kLibrary,
                    { metaRecord(0, 0, "WM/MediaClassPrimaryID", 6, Bytes(16, 0xAB)),
                        metaRecord(0, 0, "WM/Flag", 2, { 1, 0 }) }),
                padding(500) })),
    });
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromBytes(file), wmaOk);
    EXPECT_TRUE(tag.Loaded());
    std::vector<std::string> names;
    for (const auto& f : tag.Attributes())
        names.push_back(f->Name);
    EXPECT_EQ(names,
        (std::vector<std::string> { "Title", "Author", "WM/AlbumTitle", "IsVBR", "WM/Track", "WM/Mood",
            "WM/MediaClassPrimaryID", "WM/Flag" }));
    EXPECT_EQ(tag.GetText("Title"), "Song");
    EXPECT_EQ(tag.GetText("WM/AlbumTitle"), "Album");
    EXPECT_EQ(tag.GetText("IsVBR"), "1");
    EXPECT_EQ(tag.GetText("WM/Track"), "4");
    // The stored value 4 is reported as track 5.
    EXPECT_EQ(tag.GetTrackNumber(), "5") << "WM/Track counts from 0";
    EXPECT_EQ(tag.GetText("title"), "") << "GetText compares names exactly";
    EXPECT_EQ(named(tag, "WM/MediaClassPrimaryID")->AttributeType, wmaGUID);
    // The Library's 2-byte boolean is widened to the 4-byte form.
    EXPECT_EQ(named(tag, "WM/Flag")->Data, (Bytes { 1, 0, 0, 0 })) << "a 2-byte BOOL becomes 4 bytes";
    EXPECT_EQ(named(tag, "IsVBR")->AttributeType, wmaBool);
    EXPECT_EQ(named(tag, "Title")->Data, w16("Song"));

    // WM/TrackNumber wins even though WM/Track is set after it, so the result is 7 rather than 2.
    TWMATag fresh;
    fresh.SetTextValue("WM/TrackNumber", "7");
    fresh.SetTextValue("WM/Track", "1");
    EXPECT_EQ(fresh.GetTrackNumber(), "7");
}

// For every damaged copy, loading from bytes and from a file gives the same code. Saving is always
// refused with wmaNotAsf, even for the wmaDamaged cases, and the file is left byte for byte
// unchanged.
TEST(AsfLoad, DamagedAndForeignFiles)
{
    const Bytes good = build({ ecd({ ecdRecord("WM/Genre", 0, w16("Jazz")) }) });
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        int code;
    };
    // The Extended Content Description is the first object passed to build, so it starts right
    // after the 30-byte header and the 104-byte File Properties object.
    const std::size_t ecdAt = 30 + 104;
    // Byte 21 is a high byte of the header size. ecdAt+16 is the low byte of the object's size
    // (set to 10, below 24), and ecdAt+17 = 0x10 adds 4096 to it. ecdAt+24 is the record count.
    // The last offset skips the count, the name length, the 18-byte "WM/Genre" name and the type,
    // landing on the high byte of the value length, which 0x7F turns into roughly 32,500.
    const Case cases[] = {
        { "not ASF", [](Bytes& b) { b[0] ^= 0xFF; }, wmaNotAsf },
        { "header larger than the file", [](Bytes& b) { b[21] = 0x10; }, wmaNotAsf },
        { "object below 24 bytes", [&](Bytes& b) { b[ecdAt + 16] = 10; }, wmaNotAsf },
        { "object past the header", [&](Bytes& b) { b[ecdAt + 17] = 0x10; }, wmaNotAsf },
        { "record count beyond the bytes", [&](Bytes& b) { b[ecdAt + 24] = 9; }, wmaDamaged },
        { "value length beyond the object", [&](Bytes& b) { b[ecdAt + 24 + 2 + 2 + 18 + 2 + 1] = 0x7F; },
            wmaDamaged },
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        Bytes bad = good;
        c.damage(bad);
        TWMATag tag;
        EXPECT_EQ(tag.LoadFromBytes(bad), c.code) << c.what;
        const std::string path = dir.filePath("bad.wma").toStdString();
        writeAll(path, bad);
        EXPECT_EQ(tag.LoadFromFile(path), c.code) << c.what;
        tag.SetTextValue("Title", "x");
        EXPECT_EQ(tag.SaveToFile(path), wmaNotAsf) << c.what;
        EXPECT_EQ(readAll(path), bad) << c.what;
    }
    TWMATag tag;
    EXPECT_EQ(tag.LoadFromFile(dir.filePath("missing.wma").toStdString()), wmaMissing);
}

// The tag was never loaded, yet the save keeps the technical attributes and the stream-1 record.
// Only the user attribute WM/AlbumArtist is removed.
TEST(AsfSave, FreshTagReplacesTheUserAttributesAndKeepsTheTechnicalOnes)
{
    const Bytes file = build({
        ecd({ ecdRecord("WMFSDKVersion", 0, w16("12.0")), ecdRecord("WM/AlbumArtist", 0, w16("Someone")),
            ecdRecord("IsVBR", 2, dword(1)) }),
        extension(
            cat({ metaObject(kMetadata, { metaRecord(0, 1, "DeviceConformanceTemplate", 0, w16("L1")) }),
                padding(2000) })),
    });
    TWMATag tag;
    tag.SetTextValue("Title", "Only title");
    Bytes after = file;
    ASSERT_EQ(tag.SaveToBytes(after), wmaOk);
    // The 2000 bytes of padding absorb the new Content Description, so the total size stays the
    // same.
    EXPECT_EQ(after.size(), file.size()) << "fits the padding";
    expectBodyIntact(after);

    TWMATag back;
    ASSERT_EQ(back.LoadFromBytes(after), wmaOk);
    EXPECT_EQ(back.GetText("Title"), "Only title");
    EXPECT_EQ(named(back, "WM/AlbumArtist"), nullptr);
    EXPECT_EQ(back.GetText("WMFSDKVersion"), "12.0");
    EXPECT_EQ(back.GetText("IsVBR"), "1");
    const Layout l = layoutOf(after);
    EXPECT_TRUE(has(l.top, kCD)) << "Title lives in the Content Description";
    EXPECT_TRUE(has(l.ext, kMetadata)) << "stream 1 records stay";
    EXPECT_TRUE(has(l.ext, kPadding));
}

// The lower-case name replaces Title in place (the count stays 2), and the empty value removes
// Author (the count drops to 1).
TEST(AsfSave, SetTextValueIgnoresCaseAndEmptyDeletes)
{
    TWMATag tag;
    ASSERT_EQ(tag.LoadFromBytes(build({ cdObject("Old", "Artist") })), wmaOk);
    tag.SetTextValue("title", "New");
    EXPECT_EQ(tag.Count(), 2u);
    EXPECT_EQ(tag.GetText("Title"), "New");
    tag.SetTextValue("AUTHOR", "");
    EXPECT_EQ(tag.Count(), 1u);
    EXPECT_EQ(named(tag, "Author"), nullptr);
}

TEST(AsfSave, PicturesRoundTripInTheSystemAndFileLayouts)
{
    TWMATag tag;
    auto& pic = tag.AddAttribute("WM/Picture");
    // The JPEG MIME type passed in is overridden, because the bytes begin with the PNG signature.
    ASSERT_TRUE(tag.SetPictureAttribute(std::size_t(pic.Index), kPng, "Cover", 3, "image/jpeg"));
    // Index 5 does not exist, and an empty image is also refused.
    EXPECT_FALSE(tag.SetPictureAttribute(5, kPng, "Cover", 3, "image/png"));
    EXPECT_FALSE(tag.SetPictureAttribute(std::size_t(pic.Index), {}, "Cover", 3, "image/png"));
    // The system's layout: offsets 17, description after the MIME text, length at 9.
    const Bytes& v = pic.Data;
    // The 17-byte fixed part is made of 4 + 1 + 4 + 4 + 4 bytes. The MIME text starts at 17, the
    // description at 17 + 20, and the image at 17 + 20 + 12.
    EXPECT_EQ(getLe(v, 0, 4), 17u);
    EXPECT_EQ(v[4], 3);
    EXPECT_EQ(getLe(v, 5, 4), 17u + w16("image/png").size()) << "the MIME type comes from the magic bytes";
    EXPECT_EQ(getLe(v, 9, 4), kPng.size());
    EXPECT_EQ(getLe(v, 13, 4), 17u + w16("image/png").size() + w16("Cover").size());

    // The only Header Extension child is padding, so the picture has to be written in the Extended
    // Content Description layout shown below.
    Bytes file = build({ extension(padding(100)) });
    ASSERT_EQ(tag.SaveToBytes(file), wmaOk);
    expectBodyIntact(file);
    // The file's layout: type, length, MIME, description, bytes, in the Extended Content Description.
    const Bytes expected
        = cat({ Bytes { 3 }, dword(std::uint32_t(kPng.size())), w16("image/png"), w16("Cover"), kPng });
    EXPECT_NE(std::search(file.begin(), file.end(), expected.begin(), expected.end()), file.end());

    TWMATag back;
    ASSERT_EQ(back.LoadFromBytes(file), wmaOk);
    ASSERT_EQ(back.Count(), 1u);
    Bytes image;
    std::string mime, description;
    std::uint8_t type = 0;
    ASSERT_TRUE(back.GetPictureAttribute(0, image, mime, description, type));
    EXPECT_EQ(image, kPng);
    EXPECT_EQ(mime, "image/png");
    EXPECT_EQ(description, "Cover");
    EXPECT_EQ(type, 3);
}

// The 200,000-byte picture, the GUID, the boolean and the 80,002-byte album title all land in a
// Metadata Library. The file had no Header Extension, so the save must create one.
TEST(AsfSave, LargeValuesAndGuidsGoToTheMetadataLibrary)
{
    // The leading FF D8 FF bytes are what make the picture read back as image/jpeg.
    Bytes big(200000, 0x5A);
    big[0] = 0xFF;
    big[1] = 0xD8;
    big[2] = 0xFF;
    TWMATag tag;
    auto& pic = tag.AddAttribute("WM/Picture");
    ASSERT_TRUE(tag.SetPictureAttribute(std::size_t(pic.Index), big, "", 3, "image/jpeg"));
    auto& id = tag.AddAttribute("WM/MediaClassPrimaryID");
    id.AttributeType = wmaGUID;
    id.Data = Bytes(16, 0x42);
    auto& flag = tag.AddAttribute("WM/IsCompilation");
    flag.AttributeType = wmaBool;
    flag.Data = dword(1);
    tag.SetTextValue("WM/AlbumTitle", std::string(40000, 'a')); // 80,002 bytes as UTF-16
    Bytes file = build({ cdObject("t", "a") });
    const std::size_t oldHeader = headerSize(file);
    ASSERT_EQ(tag.SaveToBytes(file), wmaOk);
    expectBodyIntact(file);
    // The picture and the title alone come to 280,002 bytes, so the header must grow by more than
    // this.
    EXPECT_GT(headerSize(file), oldHeader + 280000);
    const Layout l = layoutOf(file);
    EXPECT_TRUE(has(l.top, kExtension)) << "a Header Extension is made for the library";
    EXPECT_TRUE(has(l.ext, kLibrary));
    EXPECT_TRUE(has(l.ext, kPadding));

    TWMATag back;
    ASSERT_EQ(back.LoadFromBytes(file), wmaOk);
    EXPECT_TRUE(back.GetText("WM/AlbumTitle") == std::string(40000, 'a'));
    EXPECT_EQ(named(back, "WM/MediaClassPrimaryID")->Data, Bytes(16, 0x42));
    EXPECT_EQ(back.GetText("WM/IsCompilation"), "1");
    Bytes image;
    std::string mime, description;
    std::uint8_t type = 0;
    const auto* p = named(back, "WM/Picture");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(back.GetPictureAttribute(std::size_t(p->Index), image, mime, description, type));
    EXPECT_TRUE(image == big);
    EXPECT_EQ(mime, "image/jpeg");

    // A second save of the same attributes fits the padding the rewrite left.
    Bytes again = file;
    // The rewrite left enough padding for an identical second save to keep the same size.
    ASSERT_EQ(back.SaveToBytes(again), wmaOk);
    EXPECT_EQ(again.size(), file.size());
}

TEST(AsfSave, ProtectedAndUnwritableFilesStayUntouched)
{
    QTemporaryDir dir;
    TWMATag tag;
    tag.SetTextValue("Title", "x");

    // An Encryption object alone makes the file readable but not writable.
    const Bytes drm = build({ object(kEncryption, Bytes(16, 0)) });
    const std::string drmPath = dir.filePath("drm.wma").toStdString();
    writeAll(drmPath, drm);
    TWMATag reader;
    EXPECT_EQ(reader.LoadFromFile(drmPath), wmaOk) << "protected files still read";
    EXPECT_EQ(tag.SaveToFile(drmPath), wmaNotAsf);
    EXPECT_EQ(readAll(drmPath), drm);

    const std::string missing = dir.filePath("missing.wma").toStdString();
    EXPECT_EQ(tag.SaveToFile(missing), wmaMissing);
    // stat failing shows the refused save did not create the missing file.
    struct stat st { };
    EXPECT_NE(::stat(missing.c_str(), &st), 0);
    const std::string empty = dir.filePath("empty.wma").toStdString();
    writeAll(empty, {});
    EXPECT_EQ(tag.SaveToFile(empty), wmaNotAsf);
    EXPECT_TRUE(readAll(empty).empty());

    // The check is skipped when run as root, because mode 0444 would not stop root from writing.
    if (::geteuid() != 0) {
        const Bytes plain = build({});
        const std::string ro = dir.filePath("ro.wma").toStdString();
        writeAll(ro, plain);
        ::chmod(ro.c_str(), 0444);
        EXPECT_EQ(tag.SaveToFile(ro), wmaNotWritten);
        EXPECT_EQ(readAll(ro), plain);
    }
}

TEST(AsfSave, NumericTypesKeepTheirSizes)
{
    TWMATag tag;
    struct Value {
        const char* name;
        int type;
        Bytes data;
        const char* text;
    };
    // WORD 34 12 reads as 0x1234 = 4660. The QWORD has 1 in both 32-bit halves, giving 2^32 + 1 =
    // 4294967297. Binary data has no text.
    const Value values[] = {
        { "A", wmaDWORD, dword(70000), "70000" },
        { "B", wmaWORD, { 0x34, 0x12 }, "4660" },
        { "C", wmaQWORD, { 1, 0, 0, 0, 1, 0, 0, 0 }, "4294967297" },
        { "D", wmaBool, dword(1), "1" },
        { "E", wmaBinary, { 1, 2, 3 }, "" },
    };
    for (const auto& v : values) {
        auto& f = tag.AddAttribute(v.name);
        f.AttributeType = v.type;
        f.Data = v.data;
    }
    Bytes file = build({});
    ASSERT_EQ(tag.SaveToBytes(file), wmaOk);
    TWMATag back;
    ASSERT_EQ(back.LoadFromBytes(file), wmaOk);
    // Each value must come back with the same type, the same bytes and the same text as it was
    // saved with.
    for (const auto& v : values) {
        const auto* f = named(back, v.name);
        ASSERT_NE(f, nullptr) << v.name;
        EXPECT_EQ(f->AttributeType, v.type) << v.name;
        EXPECT_EQ(f->Data, v.data) << v.name;
        EXPECT_EQ(f->GetText(), v.text) << v.name;
    }
}
