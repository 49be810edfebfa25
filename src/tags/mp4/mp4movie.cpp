/*
 * Reads and rebuilds the movie atom of an MP4 file for tagging. ItemListAtom turns an ilst atom
 * into TMP4Atom items and back. AudioProperties derives duration, channels, sample rate and bit
 * rate from mvhd and the first sound track. ChunkOffsets records where every stco and co64 table
 * lies inside the moov buffer, so offsets past a resized region can be checked and shifted.
 * MovieTree splits moov into the parts a save keeps and renders a new moov around a fresh item
 * list and optional free padding; ChunkOffsets positions refer to the buffer given to its parse,
 * so check and shift need a buffer laid out the same way.
 */
#include "tags/mp4/mp4movie.h"

#include "tags/toolkit/image.h"

#include <algorithm>
#include <limits>

namespace ondrel::tags::mp4 {

namespace {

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
    constexpr std::uint32_t kCovr = fourcc("covr");

    // Assumes a lies inside buf, as atoms from listChildren do.
    ByteSpan payloadOf(ByteSpan buf, const Atom& a) { return buf.subspan(a.payload(), a.payloadSize()); }

    /// The handler type of an hdlr atom (bytes 8..11 of its payload), or 0.
    std::uint32_t handlerType(ByteSpan buf, const Atom* hdlr)
    {
        // An hdlr payload holds 4 bytes of version and flags and 4 pre-defined bytes, then the
        // handler type at offset 8.
        return hdlr && hdlr->payloadSize() >= 12 ? readU32be(buf.data() + hdlr->payload() + 8) : 0;
    }

    /// The handler of a new meta atom: "mdir" with the manufacturer "appl", as iTunes-style readers
    /// expect.
    Bytes metaHandler()
    {
        ByteWriter w;
        w.u32be(0); // version and flags
        w.u32be(0); // pre-defined
        w.u32be(fourcc("mdir"));
        w.u32be(fourcc("appl"));
        // Reserved bytes. The handler payload comes to 25 bytes and the atom to 33.
        w.zeros(8);
        w.u8(0); // empty name
        return wrapAtom(kHdlr, w.buffer());
    }

    // -----------------------------------------------------------------------------------------
    // Items

    /// The data type written for a value: readers take a cover only with the type of its image format.
    std::uint32_t dataType(std::uint32_t id, const TMP4AtomData& d)
    {
        // Only the low 24 bits are kept, since the top byte of the written word is the data atom's
        // version, 0.
        const std::uint32_t type = d.TypeCode & 0xFFFFFF;
        if (id != kCovr)
            return type;
        // A cover whose bytes are not recognised keeps its own type code.
        switch (sniffImage(d.Data)) {
        case ImageKind::Jpeg:
            return 13;
        case ImageKind::Png:
            return 14;
        case ImageKind::Bmp:
            return 27;
        default:
            return type;
        }
    }

    /// A "mean" or "name" atom: version and flags, then the text.
    Bytes freeformPart(std::uint32_t type, const Bytes& text)
    {
        ByteWriter w;
        w.u32be(0);
        // The text is written without a terminator; its length follows from the atom size.
        w.bytes(text);
        return wrapAtom(type, w.buffer());
    }

    Bytes renderItem(const TMP4Atom& item)
    {
        // The four bytes of item.ID become the atom type, the inverse of what ItemListAtom::parse
        // stores.
        const std::uint32_t id = readU32be(item.ID.data());
        ByteWriter body;
        // mean and name go before the data atoms, and empty ones are left out, so ordinary items
        // get data atoms only.
        if (!item.Mean.empty())
            body.bytes(freeformPart(kMean, item.Mean));
        if (!item.Name.empty())
            body.bytes(freeformPart(kName, item.Name));
        for (const auto& d : item.Datas) {
            ByteWriter dw;
            dw.u32be(dataType(id, d)); // version 0 and the 24-bit type
            dw.u32be(d.Locale);
            dw.bytes(d.Data);
            body.bytes(wrapAtom(kData, dw.buffer()));
        }
        return wrapAtom(id, body.buffer());
    }

    // -----------------------------------------------------------------------------------------
    // Audio properties

    /// The movie's duration in seconds from mvhd (version 1: 64-bit times).
    double movieDuration(ByteSpan buf, const std::vector<Atom>& moovChildren)
    {
        const Atom* mvhd = findChild(moovChildren, kMvhd);
        if (!mvhd)
            return 0;
        ByteReader r(payloadOf(buf, *mvhd));
        const std::uint8_t version = r.u8();
        r.skip(3);
        // Skips the creation and modification times (two 32-bit values, or two 64-bit ones in
        // version 1) to reach the time scale.
        r.skip(version == 1 ? 16 : 8);
        const std::uint32_t scale = r.u32be();
        const std::uint64_t duration = version == 1 ? r.u64be() : r.u32be();
        // Example: a duration of 441000 at scale 44100 gives 10 seconds. A short atom or a zero
        // scale gives 0.
        return r.ok() && scale != 0 ? double(duration) / double(scale) : 0;
    }

    /// Length of an MPEG-4 descriptor (ISO/IEC 14496-1, 8.3.3): up to four 7-bit groups.
    bool readDescriptorLength(ByteReader& r, std::uint32_t& len)
    {
        len = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = r.u8();
            // Each byte adds 7 bits, and a set top bit means another byte follows. Example: 80 80
            // 80 22 gives 34, and 81 00 gives 128.
            len = (len << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return r.ok();
        }
        // After four bytes the length ends, whatever the fourth byte's top bit says.
        return r.ok();
    }

    /// avgBitrate of the DecoderConfigDescriptor inside an esds atom payload; 0 when not found.
    std::uint32_t esdsAverageBitrate(ByteSpan payload)
    {
        ByteReader r(payload);
        r.skip(4); // version and flags
        // 0x03 is the ES_Descriptor tag; anything else ends the search.
        if (r.u8() != 0x03)
            return 0;
        std::uint32_t len = 0;
        if (!readDescriptorLength(r, len))
            return 0;
        r.skip(2); // ES_ID
        const std::uint8_t flags = r.u8();
        // The three flags announce, in this order, a dependent stream ID, a URL preceded by its
        // length byte, and an OCR stream ID; each is skipped when present.
        if (flags & 0x80)
            r.skip(2);
        if (flags & 0x40)
            r.skip(r.u8());
        if (flags & 0x20)
            r.skip(2);
        // 0x04 is the DecoderConfigDescriptor tag, which must follow directly.
        if (r.u8() != 0x04)
            return 0;
        if (!readDescriptorLength(r, len))
            return 0;
        r.skip(1 + 1 + 3 + 4); // object type, stream type, buffer size, max bitrate
        const std::uint32_t avg = r.u32be();
        // A short payload leaves the reader failed, which yields 0 rather than a partial value.
        return r.ok() ? avg : 0;
    }

    /// The media time scale of mdhd (0 when missing or short).
    std::uint32_t mediaScale(ByteSpan buf, const std::vector<Atom>& mdiaChildren)
    {
        const Atom* mdhd = findChild(mdiaChildren, kMdhd);
        if (!mdhd)
            return 0;
        ByteReader r(payloadOf(buf, *mdhd));
        const std::uint8_t version = r.u8();
        // The layout matches mvhd: version and flags, then two times of 4 or 8 bytes, then the
        // scale.
        r.skip(3 + (version == 1 ? 16 : 8));
        const std::uint32_t scale = r.u32be();
        return r.ok() ? scale : 0;
    }

    /// The first entry of stsd: an AudioSampleEntry (6 reserved, data reference index, 8 reserved
    /// (QuickTime: version, revision, vendor), channel count, sample size, 4 reserved, rate as 16.16),
    /// then its boxes; esds and alac give the bit rate (alac also channels and rate).
    std::uint32_t readSampleEntry(ByteSpan buf, const std::vector<Atom>& stblChildren, TMP4StreamInfo& info)
    {
        const Atom* stsd = findChild(stblChildren, kStsd);
        std::uint32_t bad = 0;
        std::vector<Atom> entries;
        // stsd's payload starts with version, flags and an entry count (8 bytes) before the
        // entries.
        if (!stsd || stsd->payloadSize() < 8
            || !listChildren(buf, stsd->payload() + 8, stsd->end(), entries, bad) || entries.empty())
            return 0;
        const Atom& e = entries.front();
        ByteReader r(payloadOf(buf, e));
        // Skips the 6 reserved bytes and the data reference index.
        r.skip(8);
        // This is the first of the 8 reserved bytes, which QuickTime uses as the sound version.
        const std::uint16_t soundVersion = r.u16be();
        r.skip(6);
        const std::uint16_t channels = r.u16be();
        // Skips the sample size and 4 reserved bytes.
        r.skip(6);
        // Keeps the integer part of the 16.16 rate: 44100.0 is stored as 0xAC440000 and gives
        // 44100.
        const std::uint32_t rate = r.u32be() >> 16;
        if (r.ok()) {
            info.Channels = channels;
            // A version 2 entry leaves the rate at 0, so readSoundTrack falls back to the media
            // time scale.
            info.SampleRate = soundVersion == 2 ? 0 : rate;
        }
        // Child boxes start after the 28-byte base entry plus the QuickTime extension: 16 bytes
        // for sound version 1 and 36 for version 2. For example, version 1 puts them at payload +
        // 44.
        const std::size_t childStart = e.payload() + 28
            + (soundVersion == 1        ? 16
                    : soundVersion == 2 ? 36
                                        : 0);
        std::vector<Atom> boxes;
        // If childStart lies past the entry's end or the boxes are malformed, the bit rate is 0,
        // while the channels and rate read above stay set.
        if (childStart > e.end() || !listChildren(buf, childStart, e.end(), boxes, bad))
            return 0;
        std::uint32_t avgBitrate = 0;
        if (const Atom* esds = findChild(boxes, kEsds))
            avgBitrate = esdsAverageBitrate(payloadOf(buf, *esds));
        // alac overrides esds when both are present. After its 4 bytes of version and flags,
        // channels sit at byte 9, the average bit rate at 16 and the sample rate at 20.
        if (const Atom* alac = findChild(boxes, kAlac); alac && alac->payloadSize() >= 28) {
            const std::uint8_t* p = buf.data() + alac->payload() + 4;
            info.Channels = p[9];
            avgBitrate = readU32be(p + 16);
            info.SampleRate = readU32be(p + 20);
        }
        return avgBitrate;
    }

    /// The average bit rate from the sample sizes of stsz: their sum over the duration.
    std::uint32_t stszBitrate(ByteSpan buf, const std::vector<Atom>& stblChildren, double duration)
    {
        const Atom* stsz = findChild(stblChildren, kStsz);
        if (!stsz)
            return 0;
        ByteReader r(payloadOf(buf, *stsz));
        r.skip(4);
        const std::uint32_t sampleSize = r.u32be();
        const std::uint32_t count = r.u32be();
        std::uint64_t total = 0;
        // A nonzero sampleSize means all samples share that size and no table follows.
        if (sampleSize != 0) {
            total = std::uint64_t(sampleSize) * count;
        } else if (r.ok() && std::uint64_t(count) * 4 <= r.remaining()) {
            for (std::uint32_t i = 0; i < count; ++i)
                total += r.u32be();
        }
        // Bits divided by seconds, capped at 4e9 so the cast fits 32 bits. For example, 1,250,000
        // bytes over 10 s give 1,000,000. The only caller passes a positive duration.
        return r.ok() ? std::uint32_t(std::min<double>(double(total) * 8 / duration, 4e9)) : 0;
    }

    /// Channels, rate and bit rate of a sound track's sample table (mdia children given).
    void readSoundTrack(ByteSpan buf, const std::vector<Atom>& mdiaChildren, TMP4StreamInfo& info)
    {
        const std::uint32_t scale = mediaScale(buf, mdiaChildren);
        std::uint32_t bad = 0;
        std::vector<Atom> minfChildren, stblChildren;
        const Atom* minf = findChild(mdiaChildren, kMinf);
        if (!minf || !listChildren(buf, *minf, minfChildren, bad))
            return;
        const Atom* stbl = findChild(minfChildren, kStbl);
        if (!stbl || !listChildren(buf, *stbl, stblChildren, bad))
            return;
        std::uint32_t avgBitrate = readSampleEntry(buf, stblChildren, info);
        // Falls back to the mdhd time scale when the sample entry gave no rate.
        if (info.SampleRate == 0)
            info.SampleRate = scale;
        // stsz is used only when no descriptor gave a bit rate and a duration is known.
        if (avgBitrate == 0 && info.Duration > 0)
            avgBitrate = stszBitrate(buf, stblChildren, info.Duration);
        info.BitRate = avgBitrate;
    }

} // namespace

// ---------------------------------------------------------------------------------------------

bool ItemListAtom::parse(ByteSpan buf, const Atom& ilst, ItemList& items, std::uint32_t& badType)
{
    // Items are appended to items, which is not cleared first. One malformed item or part list
    // fails the whole parse.
    std::vector<Atom> itemAtoms, parts;
    if (!listChildren(buf, ilst, itemAtoms, badType))
        return false;
    for (const auto& ia : itemAtoms) {
        auto item = std::make_unique<TMP4Atom>();
        writeU32be(item->ID.data(), ia.type);
        if (!listChildren(buf, ia, parts, badType))
            return false;
        // Parts other than mean, name and data are ignored, and so are ones too short for their
        // fixed fields.
        for (const auto& part : parts) {
            const std::uint8_t* p = buf.data() + part.payload();
            // mean and name payloads begin with 4 bytes of version and flags, which are skipped.
            if ((part.type == kMean || part.type == kName) && part.payloadSize() >= 4) {
                Bytes& target = part.type == kMean ? item->Mean : item->Name;
                target.assign(p + 4, p + part.payloadSize());
            } else if (part.type == kData && part.payloadSize() >= 8) {
                TMP4AtomData& d = item->AddData();
                // p[0] is the data atom's version and is dropped; the next three bytes form the
                // type.
                d.TypeCode = (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
                d.Locale = readU32be(p + 4);
                d.Data.assign(p + 8, p + part.payloadSize());
            }
        }
        items.push_back(std::move(item));
    }
    return true;
}

Bytes ItemListAtom::render(const ItemList& items)
{
    ByteWriter ilst;
    for (const auto& item : items) {
        if (!item->Datas.empty()) // an item without data says nothing and confuses readers
            ilst.bytes(renderItem(*item));
    }
    // An empty list still gives an 8-byte ilst atom.
    return wrapAtom(kIlst, ilst.buffer());
}

TMP4StreamInfo AudioProperties::parse(ByteSpan buf, const std::vector<Atom>& moovChildren)
{
    TMP4StreamInfo info;
    // The duration is read first because readSoundTrack needs it for the stsz fallback.
    info.Duration = movieDuration(buf, moovChildren);
    // The first sound track (its handler says "soun") counts.
    for (const auto& trak : moovChildren) {
        // Tracks that cannot be listed or lack a sound handler are skipped; only the first sound
        // track is read.
        if (trak.type != kTrak)
            continue;
        std::uint32_t bad = 0;
        std::vector<Atom> trakChildren, mdiaChildren;
        if (!listChildren(buf, trak, trakChildren, bad))
            continue;
        const Atom* mdia = findChild(trakChildren, kMdia);
        if (!mdia || !listChildren(buf, *mdia, mdiaChildren, bad)
            || handlerType(buf, findChild(mdiaChildren, kHdlr)) != kSoun)
            continue;
        readSoundTrack(buf, mdiaChildren, info);
        break;
    }
    return info;
}

// ---------------------------------------------------------------------------------------------

bool ChunkOffsets::parse(ByteSpan buf, const Atom& moov)
{
    m_tables.clear();
    // moov/trak/mdia/minf/stbl, every atom of each kind on the way.
    constexpr std::uint32_t path[] = { kTrak, kMdia, kMinf, kStbl };
    std::uint32_t bad = 0;
    std::vector<Atom> level { moov };
    // Each pass keeps every child of the wanted type from every parent on the current level, so
    // all tracks are covered. A malformed parent fails the whole parse.
    for (const std::uint32_t type : path) {
        std::vector<Atom> next, children;
        for (const auto& parent : level) {
            if (!listChildren(buf, parent, children, bad))
                return false;
            std::copy_if(children.begin(), children.end(), std::back_inserter(next),
                [type](const Atom& a) { return a.type == type; });
        }
        level = std::move(next);
    }
    std::vector<Atom> tables;
    for (const auto& stbl : level) {
        if (!listChildren(buf, stbl, tables, bad))
            return false;
        for (const auto& t : tables) {
            if (t.type != kStco && t.type != kCo64)
                continue;
            if (t.payloadSize() < 8)
                return false;
            // After 4 bytes of version and flags comes the entry count; the entries start at
            // payload + 8.
            const std::uint32_t count = readU32be(buf.data() + t.payload() + 4);
            const std::size_t width = t.type == kStco ? 4 : 8;
            // The table must fit inside its atom, so later reads of its entries stay inside buf.
            if (std::uint64_t(count) * width > t.payloadSize() - 8)
                return false;
            // Only positions are recorded; the values are read again in check and shift.
            m_tables.push_back({ t.type == kCo64, t.payload() + 8, count });
        }
    }
    return true;
}

template <typename Fn> void ChunkOffsets::forEachMoving(ByteSpan buf, std::uint64_t oldEnd, Fn&& fn) const
{
    for (const auto& t : m_tables) {
        for (std::uint32_t i = 0; i < t.count; ++i) {
            const std::size_t pos = t.first + (t.wide ? 8 : 4) * std::size_t(i);
            const std::uint64_t v = t.wide ? readU64be(buf.data() + pos) : readU32be(buf.data() + pos);
            // Only offsets at or past oldEnd point behind the resized region and move; earlier
            // ones stay as they are.
            if (v >= oldEnd)
                fn(t.wide, pos, v);
        }
    }
}

int ChunkOffsets::check(ByteSpan buf, std::int64_t delta, std::uint64_t oldEnd) const
{
    bool stcoOverflow = false;
    bool co64Overflow = false;
    forEachMoving(buf, oldEnd, [&](bool wide, std::size_t, std::uint64_t v) {
        // Signed arithmetic allows a negative delta. For example, an stco value of 0xFFFFFF00 with
        // a delta of 0x200 overflows.
        if (!wide && std::int64_t(v) + delta > std::int64_t(0xFFFFFFFF))
            stcoOverflow = true;
        if (wide && delta > 0 && v > std::numeric_limits<std::uint64_t>::max() - std::uint64_t(delta))
            co64Overflow = true;
    });
    // An stco overflow is reported ahead of a co64 one when both occur.
    if (stcoOverflow)
        return mp4Stco32Overflow;
    return co64Overflow ? mp4Co64Overflow : mp4Ok;
}

void ChunkOffsets::shift(Bytes& buf, std::int64_t delta, std::uint64_t oldEnd) const
{
    forEachMoving(buf, oldEnd, [&](bool wide, std::size_t pos, std::uint64_t v) {
        // Each moving entry is written back with the delta applied, in its own width.
        const auto moved = std::uint64_t(std::int64_t(v) + delta);
        if (wide)
            writeU64be(buf.data() + pos, moved);
        else
            writeU32be(buf.data() + pos, std::uint32_t(moved));
    });
}

// ---------------------------------------------------------------------------------------------

bool MovieTree::parse(ByteSpan buf, const Atom& moov)
{
    std::uint32_t bad = 0;
    std::vector<Atom> moovChildren;
    if (!listChildren(buf, moov, moovChildren, bad))
        return false;
    // An mvex child in moov marks the movie as fragmented.
    m_fragmented = findChild(moovChildren, kMvex) != nullptr;
    for (const auto& c : moovChildren) {
        // Every moov child except udta and free is kept in order. free atoms are dropped and udta
        // is rebuilt by render. parse appends to the kept buffers without clearing them.
        if (c.type != kUdta && c.type != kFree)
            putAtomCopy(m_moovKept, buf, c);
    }
    for (const auto& udta : moovChildren) {
        if (udta.type == kUdta && !takeUdta(buf, udta))
            return false;
    }
    // With no meta anywhere, the new meta starts with the iTunes-style handler.
    if (!m_haveMeta)
        m_metaKept.bytes(metaHandler());
    return true;
}

bool MovieTree::takeUdta(ByteSpan buf, const Atom& udta)
{
    std::uint32_t bad = 0;
    std::vector<Atom> children;
    if (!listChildren(buf, udta, children, bad))
        return false;
    for (const auto& c : children) {
        if (c.type == kFree)
            continue;
        // Only the first meta across all udta atoms carries the items. Any later meta is copied
        // unchanged and makes render put ours first.
        if (c.type == kMeta && !m_haveMeta) {
            m_haveMeta = true;
            if (!takeItemsMeta(buf, c))
                return false;
            continue;
        }
        if (c.type == kMeta)
            m_otherMetaKept = true;
        putAtomCopy(m_udtaKept, buf, c);
    }
    return true;
}

bool MovieTree::takeItemsMeta(ByteSpan buf, const Atom& meta)
{
    const bool plain = metaIsPlain(buf, meta);
    std::uint32_t bad = 0;
    std::vector<Atom> children;
    // A full box needs its 4 bytes of version and flags, which are skipped before its children.
    if ((!plain && meta.payloadSize() < 4)
        || !listChildren(buf, meta.payload() + (plain ? 0 : 4), meta.end(), children, bad))
        return false;
    // QuickTime's own metadata ("mdta" handler, keyed items) keeps its plain meta; an iTunes-style
    // list in a plain meta gets the full box its readers expect.
    const Atom* hdlr = findChild(children, kHdlr);
    // m_keepPlainMeta becomes true only for a plain meta with an mdta handler.
    if (plain && hdlr && hdlr->payloadSize() >= 12)
        m_keepPlainMeta = handlerType(buf, hdlr) == fourcc("mdta");
    // The item list this save replaces must be whole too.
    if (const Atom* oldIlst = findChild(children, kIlst)) {
        ItemList old;
        // The parsed list is thrown away; only whether it parses matters.
        if (!ItemListAtom::parse(buf, *oldIlst, old, bad))
            return false;
    }
    // A meta without a handler is not read by every player: it gets the iTunes one.
    if (!hdlr)
        m_metaKept.bytes(metaHandler());
    // The old ilst is left out because render inserts the new one, and free atoms because render
    // adds its own padding. A handler that was present stays in its original position.
    for (const auto& m : children) {
        if (m.type != kIlst && m.type != kFree)
            putAtomCopy(m_metaKept, buf, m);
    }
    return true;
}

Bytes MovieTree::render(ByteSpan ilst, std::uint64_t freeSize, std::uint8_t metaVersion) const
{
    ByteWriter meta;
    // A kept plain meta gets no version and flags; otherwise metaVersion and three zero flag bytes
    // open the full box.
    if (!m_keepPlainMeta) {
        meta.u8(metaVersion);
        meta.zeros(3);
    }
    meta.bytes(m_metaKept.buffer());
    meta.bytes(ilst);
    // Padding under 8 bytes cannot form a free atom and is dropped, so the result is then that
    // many bytes shorter than requested.
    if (freeSize >= 8)
        putFree(meta, freeSize);
    // The items' meta goes behind the other children of udta, unless another meta stays there:
    // readers take the first meta, so ours then goes first.
    const Bytes metaAtom = wrapAtom(kMeta, meta.buffer());
    ByteWriter udta;
    if (m_otherMetaKept)
        udta.bytes(metaAtom);
    udta.bytes(m_udtaKept.buffer());
    if (!m_otherMetaKept)
        udta.bytes(metaAtom);
    ByteWriter moov;
    moov.bytes(m_moovKept.buffer());
    // udta is always written, even when the file had none.
    moov.bytes(wrapAtom(kUdta, udta.buffer()));
    return wrapAtom(kMoov, moov.buffer());
}

} // namespace ondrel::tags::mp4
