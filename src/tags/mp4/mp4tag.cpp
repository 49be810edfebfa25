#include "tags/mp4/mp4tag.h"

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/genres.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

namespace ondrel::tags {

// Atoms follow ISO/IEC 14496-12 (ISO base media file format), section 4.2: a 32-bit big-endian size
// and a four-character type; size 1 means a 64-bit size follows the type, size 0 means "to the end
// of the enclosing space". The item list follows the layout iTunes-style players use:
// moov/udta/meta(full box)/ilst/<item>/{mean,name,data}.

namespace {

    constexpr std::uint32_t fourcc(const char (&s)[5])
    {
        return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16)
            | (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
    }

    constexpr std::uint32_t kFtyp = fourcc("ftyp");
    constexpr std::uint32_t kMoov = fourcc("moov");
    constexpr std::uint32_t kUdta = fourcc("udta");
    constexpr std::uint32_t kMeta = fourcc("meta");
    constexpr std::uint32_t kIlst = fourcc("ilst");
    constexpr std::uint32_t kFree = fourcc("free");
    constexpr std::uint32_t kHdlr = fourcc("hdlr");
    constexpr std::uint32_t kMean = fourcc("mean");
    constexpr std::uint32_t kName = fourcc("name");
    constexpr std::uint32_t kData = fourcc("data");
    constexpr std::uint32_t kTrak = fourcc("trak");
    constexpr std::uint32_t kMdia = fourcc("mdia");
    constexpr std::uint32_t kMinf = fourcc("minf");
    constexpr std::uint32_t kStbl = fourcc("stbl");
    constexpr std::uint32_t kStco = fourcc("stco");
    constexpr std::uint32_t kCo64 = fourcc("co64");
    constexpr std::uint32_t kMvhd = fourcc("mvhd");
    constexpr std::uint32_t kMdhd = fourcc("mdhd");
    constexpr std::uint32_t kStsd = fourcc("stsd");
    constexpr std::uint32_t kStsz = fourcc("stsz");
    constexpr std::uint32_t kEsds = fourcc("esds");
    constexpr std::uint32_t kAlac = fourcc("alac");
    constexpr std::uint32_t kSoun = fourcc("soun");
    constexpr std::uint32_t kMvex = fourcc("mvex");
    constexpr std::uint32_t kMoof = fourcc("moof");
    constexpr std::uint32_t kMfra = fourcc("mfra");
    constexpr std::uint32_t kSidx = fourcc("sidx");

    std::uint64_t readU64be(const std::uint8_t* p)
    {
        return (std::uint64_t(readU32be(p)) << 32) | readU32be(p + 4);
    }

    void writeU64be(std::uint8_t* p, std::uint64_t v)
    {
        writeU32be(p, std::uint32_t(v >> 32));
        writeU32be(p + 4, std::uint32_t(v));
    }

    std::string typeText(std::uint32_t type)
    {
        std::string s(4, ' ');
        for (int i = 0; i < 4; ++i)
            s[std::size_t(i)] = char(std::uint8_t(type >> (24 - 8 * i)));
        return s;
    }

    /// One atom inside a buffer: offset of its header, header length, total length.
    struct Atom {
        std::uint32_t type = 0;
        std::size_t offset = 0;
        std::size_t header = 8;
        std::size_t size = 0;

        [[nodiscard]] std::size_t payload() const { return offset + header; }
        [[nodiscard]] std::size_t end() const { return offset + size; }
        [[nodiscard]] std::size_t payloadSize() const { return size - header; }
    };

    /// Lists the children in buf[begin, end). Fewer than 8 bytes left ends the walk quietly; an atom
    /// that is shorter than its header or reaches past its parent makes the walk fail (badType names it).
    bool listChildren(
        ByteSpan buf, std::size_t begin, std::size_t end, std::vector<Atom>& out, std::uint32_t& badType)
    {
        out.clear();
        if (begin > end || end > buf.size())
            return false;
        std::size_t pos = begin;
        while (end - pos >= 8) {
            const std::uint8_t* p = buf.data() + pos;
            std::uint64_t size = readU32be(p);
            const std::uint32_t type = readU32be(p + 4);
            std::size_t header = 8;
            if (size == 1) {
                if (end - pos < 16) {
                    badType = type;
                    return false;
                }
                size = readU64be(p + 8);
                header = 16;
            } else if (size == 0) {
                size = end - pos;
            }
            if (size < header || size > end - pos) {
                badType = type;
                return false;
            }
            out.push_back({ type, pos, header, std::size_t(size) });
            pos += std::size_t(size);
        }
        return true;
    }

    const Atom* findChild(const std::vector<Atom>& list, std::uint32_t type)
    {
        for (const auto& a : list)
            if (a.type == type)
                return &a;
        return nullptr;
    }

    /// A "meta" atom is a full box (4 bytes of version and flags before its children), but QuickTime
    /// writes it as a plain container. Tell them apart by whether a child header starts right away.
    bool metaIsPlain(ByteSpan buf, const Atom& meta)
    {
        if (meta.payloadSize() < 8)
            return false;
        const std::uint8_t* p = buf.data() + meta.payload();
        const std::uint32_t size = readU32be(p);
        if (size < 8 || size > meta.payloadSize())
            return false;
        for (int i = 4; i < 8; ++i)
            if (p[i] < 0x20 || p[i] > 0x7E)
                return false;
        return true;
    }

    /// Appends an atom header for a payload of the given size: 64-bit when 32 bits do not hold it.
    void putHeader(ByteWriter& w, std::uint32_t type, std::uint64_t payloadSize)
    {
        if (payloadSize + 8 <= 0xFFFFFFFFull) {
            w.u32be(std::uint32_t(payloadSize + 8));
            w.u32be(type);
        } else {
            w.u32be(1);
            w.u32be(type);
            w.u64be(payloadSize + 16);
        }
    }

    Bytes wrapAtom(std::uint32_t type, ByteSpan payload)
    {
        ByteWriter w;
        putHeader(w, type, payload.size());
        w.bytes(payload);
        return w.take();
    }

    /// The handler of a new meta atom: "mdir" with the manufacturer "appl", as iTunes-style readers expect.
    Bytes metaHandler()
    {
        ByteWriter w;
        w.u32be(0); // version and flags
        w.u32be(0); // pre-defined
        w.u32be(fourcc("mdir"));
        w.u32be(fourcc("appl"));
        w.zeros(8);
        w.u8(0); // empty name
        return wrapAtom(kHdlr, w.buffer());
    }

    /// Copies an atom; one whose size field says "to the end of the parent" (0) gets its real size, since
    /// the parent gets new neighbours behind it.
    void putAtomCopy(ByteWriter& w, ByteSpan buf, const Atom& a)
    {
        if (readU32be(buf.data() + a.offset) == 0) {
            putHeader(w, a.type, a.payloadSize());
            w.bytes(buf.subspan(a.payload(), a.payloadSize()));
            return;
        }
        w.bytes(buf.subspan(a.offset, a.size));
    }

    /// A free atom of exactly total bytes (total >= 8).
    void putFree(ByteWriter& w, std::uint64_t total)
    {
        if (total <= 0xFFFFFFFFull) {
            w.u32be(std::uint32_t(total));
            w.u32be(kFree);
            w.zeros(std::size_t(total - 8));
        } else {
            w.u32be(1);
            w.u32be(kFree);
            w.u64be(total);
            w.zeros(std::size_t(total - 16));
        }
    }

    /// Length of an MPEG-4 descriptor (ISO/IEC 14496-1, 8.3.3): up to four 7-bit groups.
    bool readDescriptorLength(ByteReader& r, std::uint32_t& len)
    {
        len = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = r.u8();
            len = (len << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return r.ok();
        }
        return r.ok();
    }

    /// avgBitrate of the DecoderConfigDescriptor inside an esds atom payload; 0 when not found.
    std::uint32_t esdsAverageBitrate(ByteSpan payload)
    {
        ByteReader r(payload);
        r.skip(4); // version and flags
        if (r.u8() != 0x03)
            return 0;
        std::uint32_t len = 0;
        if (!readDescriptorLength(r, len))
            return 0;
        r.skip(2); // ES_ID
        const std::uint8_t flags = r.u8();
        if (flags & 0x80)
            r.skip(2);
        if (flags & 0x40)
            r.skip(r.u8());
        if (flags & 0x20)
            r.skip(2);
        if (r.u8() != 0x04)
            return 0;
        if (!readDescriptorLength(r, len))
            return 0;
        r.skip(1 + 1 + 3 + 4); // object type, stream type, buffer size, max bitrate
        const std::uint32_t avg = r.u32be();
        return r.ok() ? avg : 0;
    }

    /// Walks moov/trak/mdia/minf/stbl and calls fn(type, position of the first entry, entry count)
    /// for every stco and co64 table. False when an atom on the way is damaged or a table's count does
    /// not fit its bytes.
    template <typename Fn> bool forEachChunkTable(ByteSpan moov, const Atom& moovAtom, Fn&& fn)
    {
        std::uint32_t bad = 0;
        std::vector<Atom> traks, mdias, minfs, stbls;
        if (!listChildren(moov, moovAtom.payload(), moovAtom.end(), traks, bad))
            return false;
        for (const auto& trak : traks) {
            if (trak.type != kTrak)
                continue;
            if (!listChildren(moov, trak.payload(), trak.end(), mdias, bad))
                return false;
            for (const auto& mdia : mdias) {
                if (mdia.type != kMdia)
                    continue;
                if (!listChildren(moov, mdia.payload(), mdia.end(), minfs, bad))
                    return false;
                for (const auto& minf : minfs) {
                    if (minf.type != kMinf)
                        continue;
                    if (!listChildren(moov, minf.payload(), minf.end(), stbls, bad))
                        return false;
                    for (const auto& stbl : stbls) {
                        if (stbl.type != kStbl)
                            continue;
                        std::vector<Atom> tables;
                        if (!listChildren(moov, stbl.payload(), stbl.end(), tables, bad))
                            return false;
                        for (const auto& t : tables) {
                            if (t.type != kStco && t.type != kCo64)
                                continue;
                            if (t.payloadSize() < 8)
                                return false;
                            const std::uint32_t count = readU32be(moov.data() + t.payload() + 4);
                            const std::size_t width = t.type == kStco ? 4 : 8;
                            if (std::uint64_t(count) * width > t.payloadSize() - 8)
                                return false;
                            fn(t.type, t.payload() + 8, count);
                        }
                    }
                }
            }
        }
        return true;
    }

} // namespace

// ---------------------------------------------------------------------------------------------
// Identifiers and data

TMP4ID MP4ID(std::string_view text)
{
    TMP4ID id {};
    std::size_t i = 0;
    for (std::size_t n = 0; n < 4 && i < text.size(); ++n)
        id[n] = std::uint8_t(nextCodePoint(text, i) & 0xFF);
    return id;
}

std::string MP4IDText(const TMP4ID& id) { return latin1ToUtf8(ByteSpan(id.data(), id.size())); }

std::string TMP4AtomData::GetText() const
{
    if (TypeCode == 1)
        return toString(Data);
    const std::size_t n = Data.size();
    if (n != 1 && n != 2 && n != 4 && n != 6 && n != 8)
        return {};
    std::uint64_t v = 0;
    for (const auto b : Data)
        v = (v << 8) | b;
    if (TypeCode == 21 && n != 6 && (Data[0] & 0x80)) {
        // Sign-extend a negative big-endian integer.
        const std::uint64_t signBit = std::uint64_t(1) << (8 * n - 1);
        const std::int64_t s = n == 8 ? std::int64_t(v) : std::int64_t(v) - std::int64_t(signBit << 1);
        return std::to_string(s);
    }
    return std::to_string(v);
}

TMP4AtomData& TMP4Atom::AddData()
{
    Datas.emplace_back();
    return Datas.back();
}

// ---------------------------------------------------------------------------------------------
// Byte sources: the file on disk or an image in memory

class TMP4Tag::Source {
public:
    virtual ~Source() = default;
    [[nodiscard]] virtual std::uint64_t size() const = 0;
    [[nodiscard]] virtual bool read(std::uint64_t offset, std::size_t n, Bytes& out) const = 0;
};

class TMP4Tag::FileSource : public TMP4Tag::Source {
public:
    explicit FileSource(const TagFile& f)
        : m_file(f)
    {
    }
    [[nodiscard]] std::uint64_t size() const override { return m_file.size(); }
    [[nodiscard]] bool read(std::uint64_t offset, std::size_t n, Bytes& out) const override
    {
        return m_file.readAt(offset, n, out);
    }

private:
    const TagFile& m_file;
};

class TMP4Tag::MemorySource : public TMP4Tag::Source {
public:
    explicit MemorySource(ByteSpan data)
        : m_data(data)
    {
    }
    [[nodiscard]] std::uint64_t size() const override { return m_data.size(); }
    [[nodiscard]] bool read(std::uint64_t offset, std::size_t n, Bytes& out) const override
    {
        out.clear();
        if (offset > m_data.size() || n > m_data.size() - offset)
            return false;
        out.assign(m_data.begin() + std::ptrdiff_t(offset), m_data.begin() + std::ptrdiff_t(offset + n));
        return true;
    }

private:
    ByteSpan m_data;
};

namespace {

    /// A top-level atom of the file.
    struct TopAtom {
        std::uint32_t type = 0;
        std::uint64_t offset = 0;
        std::uint64_t header = 8;
        std::uint64_t size = 0;
        [[nodiscard]] std::uint64_t end() const { return offset + size; }
    };

    enum class TopRead { Ok, End, Corrupt };

    template <typename Src> TopRead readTopAtom(const Src& src, std::uint64_t offset, TopAtom& a)
    {
        const std::uint64_t fileSize = src.size();
        if (offset > fileSize || fileSize - offset < 8)
            return TopRead::End;
        Bytes h;
        if (!src.read(offset, std::size_t(std::min<std::uint64_t>(16, fileSize - offset)), h))
            return TopRead::Corrupt;
        a.offset = offset;
        a.type = readU32be(h.data() + 4);
        a.size = readU32be(h.data());
        a.header = 8;
        if (a.size == 1) {
            if (h.size() < 16)
                return TopRead::Corrupt;
            a.size = readU64be(h.data() + 8);
            a.header = 16;
        } else if (a.size == 0) {
            a.size = fileSize - offset;
        }
        if (a.size < a.header || a.size > fileSize - offset)
            return TopRead::Corrupt;
        return TopRead::Ok;
    }

} // namespace

// ---------------------------------------------------------------------------------------------
// The tag

TMP4Tag::TMP4Tag() = default;
TMP4Tag::~TMP4Tag() = default;

void TMP4Tag::Clear()
{
    m_items.clear();
    m_loaded = false;
    m_metaVersion = 0;
    m_info = {};
    m_errorText.clear();
}

TMP4Atom* TMP4Tag::Item(std::size_t index) const
{
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

void TMP4Tag::renumber()
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        m_items[i]->Index = int(i);
}

int TMP4Tag::LoadFromFile(const std::string& path)
{
    try {
        Clear();
        m_fileName = path;
        TagFile f;
        const IoError e = f.open(path);
        if (e == IoError::Empty)
            return 9;
        if (e != IoError::None)
            return 4;
        return load(FileSource(f), true);
    } catch (const std::exception&) {
        return 5;
    }
}

int TMP4Tag::LoadFromBytes(ByteSpan data, bool requireFtyp)
{
    try {
        Clear();
        return load(MemorySource(data), requireFtyp);
    } catch (const std::exception&) {
        return 5;
    }
}

int TMP4Tag::load(const Source& src, bool requireFtyp)
{
    // Top level: ftyp first, then on to moov.
    auto corrupt = [this](std::uint32_t type) {
        m_errorText = "Corrupted MP4 file. Atom name: " + typeText(type);
        return 5;
    };
    std::optional<TopAtom> moov;
    std::uint64_t offset = 0;
    bool first = true;
    for (;;) {
        TopAtom a;
        const TopRead r = readTopAtom(src, offset, a);
        if (r == TopRead::End)
            break;
        if (first && requireFtyp && a.type != kFtyp)
            return 9;
        if (r == TopRead::Corrupt)
            return corrupt(a.type);
        first = false;
        if (a.type == kMoov) {
            moov = a;
            break;
        }
        offset = a.end();
    }
    if (first)
        return 9;
    if (!moov)
        return 5;

    Bytes buf;
    if (moov->size > std::numeric_limits<std::size_t>::max()
        || !src.read(moov->offset, std::size_t(moov->size), buf))
        return 5;
    const ByteSpan mb(buf);
    const Atom moovAtom { kMoov, 0, std::size_t(moov->header), buf.size() };

    std::uint32_t bad = 0;
    std::vector<Atom> moovChildren;
    if (!listChildren(mb, moovAtom.payload(), moovAtom.end(), moovChildren, bad))
        return corrupt(bad);

    // Stream facts. A damaged track only leaves them at 0: they are not needed to edit the tag.
    std::uint32_t movieScale = 0;
    std::uint64_t movieDuration = 0;
    if (const Atom* mvhd = findChild(moovChildren, kMvhd)) {
        ByteReader r(mb.subspan(mvhd->payload(), mvhd->payloadSize()));
        const std::uint8_t version = r.u8();
        r.skip(3);
        if (version == 1) {
            r.skip(16);
            movieScale = r.u32be();
            movieDuration = r.u64be();
        } else {
            r.skip(8);
            movieScale = r.u32be();
            movieDuration = r.u32be();
        }
        if (r.ok() && movieScale != 0)
            m_info.Duration = double(movieDuration) / double(movieScale);
    }
    for (const auto& trak : moovChildren) {
        if (trak.type != kTrak)
            continue;
        std::vector<Atom> tc, mc, ic, sc;
        if (!listChildren(mb, trak.payload(), trak.end(), tc, bad))
            continue;
        const Atom* mdia = findChild(tc, kMdia);
        if (!mdia || !listChildren(mb, mdia->payload(), mdia->end(), mc, bad))
            continue;
        const Atom* hdlr = findChild(mc, kHdlr);
        if (!hdlr || hdlr->payloadSize() < 12 || readU32be(mb.data() + hdlr->payload() + 8) != kSoun)
            continue;
        std::uint32_t mediaScale = 0;
        if (const Atom* mdhd = findChild(mc, kMdhd)) {
            ByteReader r(mb.subspan(mdhd->payload(), mdhd->payloadSize()));
            const std::uint8_t version = r.u8();
            r.skip(3 + (version == 1 ? 16 : 8));
            mediaScale = r.u32be();
            if (!r.ok())
                mediaScale = 0;
        }
        const Atom* minf = findChild(mc, kMinf);
        if (!minf || !listChildren(mb, minf->payload(), minf->end(), ic, bad))
            break;
        const Atom* stbl = findChild(ic, kStbl);
        if (!stbl || !listChildren(mb, stbl->payload(), stbl->end(), sc, bad))
            break;
        std::uint32_t avgBitrate = 0;
        if (const Atom* stsd = findChild(sc, kStsd); stsd && stsd->payloadSize() >= 8) {
            std::vector<Atom> entries;
            if (listChildren(mb, stsd->payload() + 8, stsd->end(), entries, bad) && !entries.empty()) {
                const Atom& e = entries.front();
                // AudioSampleEntry: 6 reserved, data reference index, 8 reserved (QuickTime: version,
                // revision, vendor), channel count, sample size, 4 reserved, rate as 16.16.
                ByteReader r(mb.subspan(e.payload(), e.payloadSize()));
                r.skip(8);
                const std::uint16_t soundVersion = r.u16be();
                r.skip(6);
                const std::uint16_t channels = r.u16be();
                r.skip(6);
                const std::uint32_t rate = r.u32be() >> 16;
                if (r.ok()) {
                    m_info.Channels = channels;
                    m_info.SampleRate = soundVersion == 2 ? 0 : rate;
                }
                const std::size_t childStart = e.payload() + 28
                    + (soundVersion == 1        ? 16
                            : soundVersion == 2 ? 36
                                                : 0);
                std::vector<Atom> boxes;
                if (childStart <= e.end() && listChildren(mb, childStart, e.end(), boxes, bad)) {
                    if (const Atom* esds = findChild(boxes, kEsds))
                        avgBitrate = esdsAverageBitrate(mb.subspan(esds->payload(), esds->payloadSize()));
                    if (const Atom* alac = findChild(boxes, kAlac); alac && alac->payloadSize() >= 28) {
                        const std::uint8_t* p = mb.data() + alac->payload() + 4;
                        m_info.Channels = p[9];
                        avgBitrate = readU32be(p + 16);
                        m_info.SampleRate = readU32be(p + 20);
                    }
                }
            }
        }
        if (m_info.SampleRate == 0)
            m_info.SampleRate = mediaScale;
        if (avgBitrate == 0 && m_info.Duration > 0) {
            if (const Atom* stsz = findChild(sc, kStsz)) {
                ByteReader r(mb.subspan(stsz->payload(), stsz->payloadSize()));
                r.skip(4);
                const std::uint32_t sampleSize = r.u32be();
                const std::uint32_t count = r.u32be();
                std::uint64_t total = 0;
                if (sampleSize != 0) {
                    total = std::uint64_t(sampleSize) * count;
                } else if (r.ok() && std::uint64_t(count) * 4 <= r.remaining()) {
                    for (std::uint32_t i = 0; i < count; ++i)
                        total += r.u32be();
                }
                if (r.ok())
                    avgBitrate = std::uint32_t(std::min<double>(double(total) * 8 / m_info.Duration, 4e9));
            }
        }
        m_info.BitRate = avgBitrate;
        break;
    }

    // moov/udta/meta/ilst: the first meta of any udta.
    const Atom* meta = nullptr;
    std::vector<Atom> udtaChildren;
    for (const auto& udta : moovChildren) {
        if (udta.type != kUdta)
            continue;
        if (!listChildren(mb, udta.payload(), udta.end(), udtaChildren, bad))
            return corrupt(bad);
        if ((meta = findChild(udtaChildren, kMeta)) != nullptr)
            break;
    }
    if (!meta)
        return 1;
    const bool plain = metaIsPlain(mb, *meta);
    if (!plain && meta->payloadSize() < 4)
        return corrupt(kMeta);
    m_metaVersion = plain ? 0 : mb[meta->payload()];
    std::vector<Atom> metaChildren;
    if (!listChildren(mb, meta->payload() + (plain ? 0 : 4), meta->end(), metaChildren, bad))
        return corrupt(bad);
    const Atom* ilst = findChild(metaChildren, kIlst);
    if (!ilst)
        return 1;
    std::vector<Atom> itemAtoms, parts;
    if (!listChildren(mb, ilst->payload(), ilst->end(), itemAtoms, bad))
        return corrupt(bad);
    for (const auto& ia : itemAtoms) {
        auto item = std::make_unique<TMP4Atom>();
        for (int i = 0; i < 4; ++i)
            item->ID[std::size_t(i)] = std::uint8_t(ia.type >> (24 - 8 * i));
        if (!listChildren(mb, ia.payload(), ia.end(), parts, bad))
            return corrupt(bad);
        for (const auto& part : parts) {
            const std::uint8_t* p = mb.data() + part.payload();
            if ((part.type == kMean || part.type == kName) && part.payloadSize() >= 4) {
                Bytes& target = part.type == kMean ? item->Mean : item->Name;
                target.assign(p + 4, p + part.payloadSize());
            } else if (part.type == kData && part.payloadSize() >= 8) {
                TMP4AtomData& d = item->AddData();
                d.TypeCode = (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
                d.Locale = readU32be(p + 4);
                d.Data.assign(p + 8, p + part.payloadSize());
            }
        }
        m_items.push_back(std::move(item));
    }
    renumber();
    m_loaded = !m_items.empty();
    return m_loaded ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Saving

struct TMP4Tag::SavePlan {
    int result = 4;
    bool inPlace = false;
    std::uint64_t regionStart = 0;
    std::uint64_t regionEnd = 0;
    Bytes newMoov;
};

TMP4Tag::SavePlan TMP4Tag::planSave(const Source& src, bool reuseFreeSpace) const
{
    SavePlan plan;

    // The whole top level must be sound: ftyp first, every atom inside the file, exactly one moov.
    std::vector<TopAtom> top;
    for (std::uint64_t offset = 0;;) {
        TopAtom a;
        const TopRead r = readTopAtom(src, offset, a);
        if (r == TopRead::End)
            break;
        if (r == TopRead::Corrupt)
            return plan;
        top.push_back(a);
        offset = a.end();
    }
    if (top.empty() || top.front().type != kFtyp)
        return plan;
    std::size_t moovIndex = top.size();
    bool fragmented = false;
    for (std::size_t i = 0; i < top.size(); ++i) {
        if (top[i].type == kMoov) {
            if (moovIndex != top.size())
                return plan; // two movie atoms: which one a player takes is anyone's guess
            moovIndex = i;
        }
        if (top[i].type == kMoof || top[i].type == kMfra || top[i].type == kSidx)
            fragmented = true;
    }
    if (moovIndex == top.size())
        return plan;
    const TopAtom& moovTop = top[moovIndex];
    plan.regionStart = moovTop.offset;
    plan.regionEnd = moovTop.end();
    for (std::size_t i = moovIndex + 1; i < top.size() && top[i].type == kFree; ++i)
        plan.regionEnd = top[i].end();
    const std::uint64_t available = plan.regionEnd - plan.regionStart;

    Bytes buf;
    if (moovTop.size > std::numeric_limits<std::size_t>::max()
        || !src.read(moovTop.offset, std::size_t(moovTop.size), buf))
        return plan;
    const ByteSpan mb(buf);
    const Atom moovAtom { kMoov, 0, std::size_t(moovTop.header), buf.size() };

    std::uint32_t bad = 0;
    std::vector<Atom> moovChildren;
    if (!listChildren(mb, moovAtom.payload(), moovAtom.end(), moovChildren, bad))
        return plan;
    if (findChild(moovChildren, kMvex))
        fragmented = true;

    // The parts that stay: children of moov but udta and free; children of every udta but the meta
    // that holds the items and free; children of that meta but ilst and free.
    ByteWriter moovKept, udtaKept, metaKept;
    bool haveMeta = false;
    bool otherMetaKept = false;
    bool keepPlainMeta = false;
    for (const auto& c : moovChildren) {
        if (c.type == kUdta || c.type == kFree)
            continue;
        putAtomCopy(moovKept, mb, c);
    }
    std::vector<Atom> udtaChildren, metaChildren;
    for (const auto& udta : moovChildren) {
        if (udta.type != kUdta)
            continue;
        if (!listChildren(mb, udta.payload(), udta.end(), udtaChildren, bad))
            return plan;
        for (const auto& c : udtaChildren) {
            if (c.type == kFree)
                continue;
            if (c.type == kMeta && !haveMeta) {
                haveMeta = true;
                const bool plain = metaIsPlain(mb, c);
                if (!plain && c.payloadSize() < 4)
                    return plan;
                if (!listChildren(mb, c.payload() + (plain ? 0 : 4), c.end(), metaChildren, bad))
                    return plan;
                // QuickTime's own metadata ("mdta" handler, keyed items) keeps its plain meta; an
                // iTunes-style list in a plain meta gets the full box its readers expect.
                if (const Atom* h = findChild(metaChildren, kHdlr); plain && h && h->payloadSize() >= 12)
                    keepPlainMeta = readU32be(mb.data() + h->payload() + 8) == fourcc("mdta");
                // The item list this save replaces must be whole too.
                std::vector<Atom> items, parts;
                if (const Atom* oldIlst = findChild(metaChildren, kIlst)) {
                    if (!listChildren(mb, oldIlst->payload(), oldIlst->end(), items, bad))
                        return plan;
                    for (const auto& item : items)
                        if (!listChildren(mb, item.payload(), item.end(), parts, bad))
                            return plan;
                }
                // A meta without a handler is not read by every player: it gets the iTunes one.
                if (!findChild(metaChildren, kHdlr))
                    metaKept.bytes(metaHandler());
                for (const auto& m : metaChildren)
                    if (m.type != kIlst && m.type != kFree)
                        putAtomCopy(metaKept, mb, m);
                continue;
            }
            if (c.type == kMeta)
                otherMetaKept = true;
            putAtomCopy(udtaKept, mb, c);
        }
    }
    if (!haveMeta)
        metaKept.bytes(metaHandler());

    // The item list.
    ByteWriter ilst;
    for (const auto& item : m_items) {
        if (item->Datas.empty())
            continue; // an item without data says nothing and confuses readers
        const std::uint32_t id = readU32be(item->ID.data());
        ByteWriter body;
        if (!item->Mean.empty()) {
            ByteWriter m;
            m.u32be(0);
            m.bytes(item->Mean);
            body.bytes(wrapAtom(kMean, m.buffer()));
        }
        if (!item->Name.empty()) {
            ByteWriter m;
            m.u32be(0);
            m.bytes(item->Name);
            body.bytes(wrapAtom(kName, m.buffer()));
        }
        for (const auto& d : item->Datas) {
            std::uint32_t type = d.TypeCode & 0xFFFFFF;
            if (id == fourcc("covr")) {
                // Readers take a cover only with the type of its image format.
                switch (sniffImage(d.Data)) {
                case ImageKind::Jpeg:
                    type = 13;
                    break;
                case ImageKind::Png:
                    type = 14;
                    break;
                case ImageKind::Bmp:
                    type = 27;
                    break;
                default:
                    break;
                }
            }
            ByteWriter dw;
            dw.u32be(type); // version 0 and the 24-bit type
            dw.u32be(d.Locale);
            dw.bytes(d.Data);
            body.bytes(wrapAtom(kData, dw.buffer()));
        }
        ilst.bytes(wrapAtom(id, body.buffer()));
    }
    const Bytes ilstAtom = wrapAtom(kIlst, ilst.buffer());

    auto render = [&](std::uint64_t freeSize) {
        ByteWriter meta;
        if (!keepPlainMeta) {
            meta.u8(m_metaVersion);
            meta.zeros(3);
        }
        meta.bytes(metaKept.buffer());
        meta.bytes(ilstAtom);
        if (freeSize >= 8)
            putFree(meta, freeSize);
        // The items' meta goes behind the other children of udta, unless another meta stays there:
        // readers take the first meta, so ours then goes first.
        ByteWriter udta;
        if (otherMetaKept)
            udta.bytes(wrapAtom(kMeta, meta.buffer()));
        udta.bytes(udtaKept.buffer());
        if (!otherMetaKept)
            udta.bytes(wrapAtom(kMeta, meta.buffer()));
        ByteWriter moov;
        moov.bytes(moovKept.buffer());
        moov.bytes(wrapAtom(kUdta, udta.buffer()));
        return wrapAtom(kMoov, moov.buffer());
    };

    plan.newMoov = render(0);
    const std::uint64_t needed = plan.newMoov.size();
    if (reuseFreeSpace && needed == available) {
        plan.inPlace = true;
    } else if (reuseFreeSpace && available >= needed + 10 && available - needed <= 0xFFFFFFFFull) {
        plan.newMoov = render(available - needed);
        plan.inPlace = plan.newMoov.size() == available;
    }
    if (!plan.inPlace) {
        if (fragmented)
            return plan; // fragment offsets would point into the moved data
        plan.newMoov = render(DefaultFreeSize >= 8 ? DefaultFreeSize : 0);
    }

    // Chunk offsets at or beyond the old end of the moov region move with the data behind it.
    // Every table is checked before any byte is written.
    const std::int64_t delta = std::int64_t(plan.newMoov.size()) - std::int64_t(available);
    Atom newMoovAtom { kMoov, 0, 8, plan.newMoov.size() };
    if (readU32be(plan.newMoov.data()) == 1)
        newMoovAtom.header = 16;
    const std::uint64_t oldEnd = plan.regionEnd;
    bool stcoOverflow = false;
    bool co64Overflow = false;
    const bool sound = forEachChunkTable(
        plan.newMoov, newMoovAtom, [&](std::uint32_t type, std::size_t pos, std::uint32_t count) {
            for (std::uint32_t i = 0; i < count; ++i) {
                if (type == kStco) {
                    const std::uint64_t v = readU32be(plan.newMoov.data() + pos + 4 * std::size_t(i));
                    if (v >= oldEnd && std::int64_t(v) + delta > std::int64_t(0xFFFFFFFF))
                        stcoOverflow = true;
                } else {
                    const std::uint64_t v = readU64be(plan.newMoov.data() + pos + 8 * std::size_t(i));
                    if (v >= oldEnd && delta > 0
                        && v > std::numeric_limits<std::uint64_t>::max() - std::uint64_t(delta))
                        co64Overflow = true;
                }
            }
        });
    if (!sound)
        return plan;
    if (stcoOverflow) {
        plan.result = 11;
        return plan;
    }
    if (co64Overflow) {
        plan.result = 12;
        return plan;
    }
    if (delta != 0) {
        (void)forEachChunkTable(
            plan.newMoov, newMoovAtom, [&](std::uint32_t type, std::size_t pos, std::uint32_t count) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    if (type == kStco) {
                        std::uint8_t* p = plan.newMoov.data() + pos + 4 * std::size_t(i);
                        const std::uint64_t v = readU32be(p);
                        if (v >= oldEnd)
                            writeU32be(p, std::uint32_t(std::int64_t(v) + delta));
                    } else {
                        std::uint8_t* p = plan.newMoov.data() + pos + 8 * std::size_t(i);
                        const std::uint64_t v = readU64be(p);
                        if (v >= oldEnd)
                            writeU64be(p, std::uint64_t(std::int64_t(v) + delta));
                    }
                }
            });
    }
    plan.result = 0;
    return plan;
}

int TMP4Tag::SaveToFile(const std::string& path, bool reuseFreeSpace)
{
    try {
        m_fileName = path;
        TagFile f;
        if (f.open(path, true) != IoError::None)
            return 4;
        const SavePlan plan = planSave(FileSource(f), reuseFreeSpace);
        if (plan.result != 0)
            return plan.result;
        if (plan.inPlace)
            return f.writeAt(plan.regionStart, plan.newMoov) == IoError::None ? 0 : 4;
        const std::uint64_t tail = f.size() - plan.regionEnd;
        const IoError e = rewriteFile(path, [&](RewriteSink& sink) {
            return sink.copyFrom(f, 0, plan.regionStart) && sink.write(plan.newMoov)
                && sink.copyFrom(f, plan.regionEnd, tail);
        });
        return e == IoError::None ? 0 : 4;
    } catch (const std::exception&) {
        return 4;
    }
}

int TMP4Tag::SaveToBytes(Bytes& data, bool reuseFreeSpace)
{
    try {
        const SavePlan plan = planSave(MemorySource(data), reuseFreeSpace);
        if (plan.result != 0)
            return plan.result;
        Bytes out;
        out.reserve(data.size() - std::size_t(plan.regionEnd - plan.regionStart) + plan.newMoov.size());
        out.insert(out.end(), data.begin(), data.begin() + std::ptrdiff_t(plan.regionStart));
        out.insert(out.end(), plan.newMoov.begin(), plan.newMoov.end());
        out.insert(out.end(), data.begin() + std::ptrdiff_t(plan.regionEnd), data.end());
        data = std::move(out);
        return 0;
    } catch (const std::exception&) {
        return 4;
    }
}

// ---------------------------------------------------------------------------------------------
// Item editing

TMP4Atom* TMP4Tag::FindAtom(const TMP4ID& id) const
{
    for (const auto& item : m_items)
        if (item->ID == id)
            return item.get();
    return nullptr;
}

std::string TMP4Tag::GetTextAtom(const TMP4ID& id) const
{
    const TMP4Atom* a = FindAtom(id);
    if (!a || a->Datas.empty())
        return {};
    return a->Datas.front().GetText();
}

void TMP4Tag::SetTextAtom(const TMP4ID& id, std::string_view text)
{
    TMP4Atom* a = FindAtom(id);
    if (text.empty()) {
        if (a)
            DeleteAtom(std::size_t(a->Index));
        return;
    }
    if (!a)
        a = &AddAtom(id);
    if (a->Datas.empty())
        a->AddData();
    TMP4AtomData& d = a->Datas.front();
    d.TypeCode = 1;
    d.Data.assign(text.begin(), text.end());
}

void TMP4Tag::SetGenre(std::string_view text)
{
    static const TMP4ID gnre = MP4ID("gnre");
    static const TMP4ID gen = MP4ID("\u00A9gen");
    const int index = text.empty() ? -1 : id3v1GenreIndex(text);
    if (text.empty() || index >= 0) {
        DeleteAtoms(gen);
        TMP4Atom* a = FindAtom(gnre);
        if (!a)
            a = &AddAtom(gnre);
        if (a->Datas.empty())
            a->AddData();
        TMP4AtomData& d = a->Datas.front();
        d.TypeCode = 0;
        const auto position = std::uint16_t(index + 1);
        d.Data = { std::uint8_t(position >> 8), std::uint8_t(position) };
        return;
    }
    DeleteAtoms(gnre);
    SetTextAtom(gen, text);
}

std::string TMP4Tag::GetGenre() const
{
    std::string text = GetTextAtom(MP4ID("\u00A9gen"));
    if (!text.empty())
        return text;
    const TMP4Atom* a = FindAtom(MP4ID("gnre"));
    if (!a || a->Datas.empty() || a->Datas.front().Data.size() != 2)
        return {};
    const auto& b = a->Datas.front().Data;
    const int position = (b[0] << 8) | b[1];
    return std::string(id3v1GenreName(position - 1));
}

void TMP4Tag::SetTrack(std::uint16_t track, std::uint16_t total)
{
    setNumberPair(MP4ID("trkn"), track, total, 2);
}

void TMP4Tag::SetDisc(std::uint16_t disc, std::uint16_t total)
{
    setNumberPair(MP4ID("disk"), disc, total, 0);
}

void TMP4Tag::setNumberPair(const TMP4ID& id, std::uint16_t number, std::uint16_t total, std::size_t padding)
{
    if (number == 0 && total == 0) {
        DeleteAtoms(id);
        return;
    }
    TMP4Atom* a = FindAtom(id);
    if (!a)
        a = &AddAtom(id);
    if (a->Datas.empty())
        a->AddData();
    TMP4AtomData& d = a->Datas.front();
    d.TypeCode = 0;
    d.Data = { 0, 0, std::uint8_t(number >> 8), std::uint8_t(number), std::uint8_t(total >> 8),
        std::uint8_t(total) };
    d.Data.resize(d.Data.size() + padding, 0);
}

static void readPair(const TMP4Atom* a, std::uint16_t& first, std::uint16_t& second)
{
    first = second = 0;
    if (!a || a->Datas.empty())
        return;
    const Bytes& b = a->Datas.front().Data;
    if (b.size() >= 4)
        first = std::uint16_t((b[2] << 8) | b[3]);
    if (b.size() >= 6)
        second = std::uint16_t((b[4] << 8) | b[5]);
}

void TMP4Tag::GetTrack(std::uint16_t& track, std::uint16_t& total) const
{
    readPair(FindAtom(MP4ID("trkn")), track, total);
}

void TMP4Tag::GetDisc(std::uint16_t& disc, std::uint16_t& total) const
{
    readPair(FindAtom(MP4ID("disk")), disc, total);
}

TMP4Atom& TMP4Tag::AddAtom(const TMP4ID& id)
{
    auto item = std::make_unique<TMP4Atom>();
    item->ID = id;
    item->Index = int(m_items.size());
    m_items.push_back(std::move(item));
    return *m_items.back();
}

bool TMP4Tag::DeleteAtom(std::size_t index)
{
    if (index >= m_items.size())
        return false;
    m_items.erase(m_items.begin() + std::ptrdiff_t(index));
    renumber();
    return true;
}

std::size_t TMP4Tag::DeleteAtoms(const TMP4ID& id)
{
    const auto before = m_items.size();
    std::erase_if(m_items, [&](const auto& item) { return item->ID == id; });
    renumber();
    return before - m_items.size();
}

static bool sameBytes(const Bytes& b, std::string_view s)
{
    return b.size() == s.size() && std::equal(b.begin(), b.end(), s.begin(), [](std::uint8_t x, char y) {
        return x == std::uint8_t(y);
    });
}

std::string TMP4Tag::GetFreeformText(std::string_view mean, std::string_view name) const
{
    static const TMP4ID freeform = MP4ID("----");
    for (const auto& item : m_items)
        if (item->ID == freeform && sameBytes(item->Mean, mean) && sameBytes(item->Name, name)
            && !item->Datas.empty())
            return item->Datas.front().GetText();
    return {};
}

void TMP4Tag::SetFreeformText(std::string_view mean, std::string_view name, std::string_view text)
{
    static const TMP4ID freeform = MP4ID("----");
    TMP4Atom* found = nullptr;
    for (const auto& item : m_items)
        if (item->ID == freeform && sameBytes(item->Mean, mean) && sameBytes(item->Name, name)) {
            found = item.get();
            break;
        }
    if (text.empty()) {
        if (found)
            DeleteAtom(std::size_t(found->Index));
        return;
    }
    if (!found) {
        found = &AddAtom(freeform);
        found->Mean.assign(mean.begin(), mean.end());
        found->Name.assign(name.begin(), name.end());
    }
    if (found->Datas.empty())
        found->AddData();
    found->Datas.front().TypeCode = 1;
    found->Datas.front().Data.assign(text.begin(), text.end());
}

} // namespace ondrel::tags
