/*
 * Reads an MP4 audio file's own atoms into a TMp4Facts and accepts only a narrow, fully checked
 * layout. ReadMp4Facts walks the top-level atoms straight from the source, requiring ftyp first
 * and exactly one moov and one mdat, then loads the whole moov into memory and descends moov,
 * trak, mdia, minf and stbl through readMovie and readTrack. At each level childrenOf rejects
 * unlisted or repeated child kinds, and each box reader fills its fields of the shared TMp4Facts
 * while ByteReader keeps its reads inside that box. The sample tables go in a fixed order: stsd,
 * stts, stsz (bounded by the mdat size), and then samplesWithin, which needs the stsz sizes
 * already read. On any failure the caller gets a default TMp4Facts, whose Whole is false.
 */
#include "tags/facts/mp4facts.h"

#include "tags/mp4/mp4atoms.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace ondrel::tags {

using namespace mp4;

namespace {

    // Upper bound on the moov atom loaded into memory: 64u << 20 is 67,108,864 bytes.
    constexpr std::uint64_t kMaxMovieSize = 64u << 20;
    // Upper bound on the sample count from both stts and stsz, which limits the size of
    // SampleSizes to 200 MB of 32-bit entries.
    constexpr std::uint32_t kMaxSamples = 50'000'000;

    // Each name is packed big-endian into a four-character code and compared; for example "mdat"
    // becomes 0x6D646174. Every name must have at least four characters.
    bool oneOf(std::uint32_t type, std::initializer_list<const char*> names)
    {
        return std::any_of(names.begin(), names.end(), [type](const char* n) {
            return type
                == ((std::uint32_t(std::uint8_t(n[0])) << 24) | (std::uint32_t(std::uint8_t(n[1])) << 16)
                    | (std::uint32_t(std::uint8_t(n[2])) << 8) | std::uint32_t(std::uint8_t(n[3])));
        });
    }

    // The children of an atom when every one is of a kind named in allowed and the ones in once
    // appear at most once; false otherwise.
    bool childrenOf(ByteSpan buf, const Atom& parent, std::size_t skip, std::vector<Atom>& out,
        std::initializer_list<const char*> allowed)
    {
        std::uint32_t bad = 0;
        // skip steps over fixed fields that come before the children, such as the 28 bytes of a
        // sample entry. Checking it against payloadSize first keeps the start of the list from
        // passing the atom's end.
        if (parent.payloadSize() < skip
            || !listChildren(buf, parent.payload() + skip, parent.end(), out, bad))
            return false;
        // free and skip may repeat; any other allowed kind must be unique. The inner count makes
        // this quadratic, which is acceptable because the lists are short.
        return std::all_of(out.begin(), out.end(), [&](const Atom& a) {
            return oneOf(a.type, allowed)
                && (oneOf(a.type, { "free", "skip" })
                    || std::count_if(out.begin(), out.end(), [&](const Atom& b) { return b.type == a.type; })
                        == 1);
        });
    }

    // The array reference accepts only a four-letter literal. Callers treat a null result as an
    // absent child.
    const Atom* need(const std::vector<Atom>& list, const char (&type)[5])
    {
        return findChild(list, fourcc(type));
    }

    // The reader is confined to the atom's payload, so a short box shows up as a failed ok()
    // rather than as a read into its neighbours.
    ByteReader readerOf(ByteSpan buf, const Atom& a)
    {
        return ByteReader(buf.subspan(a.payload(), a.payloadSize()));
    }

    // A full box's version and flags; false for a version above maxVersion.
    bool fullBox(ByteReader& r, int maxVersion, int& version)
    {
        // One version byte, then the 24-bit flags, which are ignored.
        version = r.u8();
        r.skip(3);
        return r.ok() && version <= maxVersion;
    }

    bool readMvhd(ByteSpan buf, const Atom& a, TMp4Facts& f)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        if (!fullBox(r, 1, v))
            return false;
        // Version 1 has 64-bit creation and modification times (16 bytes); version 0 has 32-bit
        // ones (8 bytes).
        r.skip(v == 1 ? 16 : 8);
        f.MovieScale = r.u32be();
        // The duration is skipped only so that ok() proves the box is long enough to hold it.
        r.skip(v == 1 ? 8 : 4);
        return r.ok() && f.MovieScale > 0;
    }

    bool readTkhd(ByteSpan buf, const Atom& a, TMp4Facts& f)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        if (!fullBox(r, 1, v))
            return false;
        r.skip(v == 1 ? 16 + 8 : 8 + 8); // times, track ID and a reserved word
        f.TrackDuration = v == 1 ? r.u64be() : r.u32be();
        // The rest of tkhd after the duration: reserved 8, layer, group, volume and reserved 2
        // each, matrix 36, width and height 4 each, which is 60 bytes. A shorter box fails.
        r.skip(60);
        // An unknown duration (all ones) is not a duration.
        return r.ok() && f.TrackDuration != (v == 1 ? ~std::uint64_t(0) : 0xFFFFFFFFu);
    }

    bool readMdhd(ByteSpan buf, const Atom& a, TMp4Facts& f)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        if (!fullBox(r, 1, v))
            return false;
        // The times are skipped as in mvhd; then come the timescale, the duration (32- or 64-bit)
        // and the 16-bit packed language.
        r.skip(v == 1 ? 16 : 8);
        f.MediaScale = r.u32be();
        f.MediaDuration = v == 1 ? r.u64be() : r.u32be();
        f.Language = r.u16be();
        return r.ok() && f.MediaScale > 0;
    }

    // An MPEG-4 descriptor's tag and length (up to four bytes of seven bits).
    bool descriptor(ByteReader& r, std::uint8_t& tag, std::size_t& length)
    {
        tag = r.u8();
        length = 0;
        // Each byte adds seven bits, and its high bit says another byte follows. For example 0x80
        // 0x80 0x80 0x22 gives 34. A fifth continuation byte fails, and has(length) requires the
        // whole body to be present.
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = r.u8();
            length = (length << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return r.ok() && r.has(length);
        }
        return false;
    }

    // The bits of an AudioSpecificConfig, most significant first.
    class Bits {
    public:
        explicit Bits(ByteSpan data)
            : m_data(data)
        {
        }
        // Reads n bits, most significant first. Running past the end returns 0 and leaves ok()
        // false for good. For example, the bytes 0x12 0x10 yield 2 (AAC LC), then frequency index
        // 4, then channel configuration 2.
        std::uint32_t get(int n)
        {
            std::uint32_t v = 0;
            for (int i = 0; i < n; ++i) {
                if (m_pos >= m_data.size() * 8) {
                    m_ok = false;
                    return 0;
                }
                v = (v << 1) | ((m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1);
                ++m_pos;
            }
            return v;
        }
        [[nodiscard]] bool ok() const { return m_ok; }

    private:
        ByteSpan m_data;
        std::size_t m_pos = 0;
        bool m_ok = true;
    };

    // esds: ES_Descriptor (3) holding a DecoderConfigDescriptor (4) for MPEG-4 Audio holding the
    // AudioSpecificConfig (5).
    bool readEsds(ByteSpan buf, const Atom& a, TMp4Facts& f)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        std::uint8_t tag = 0;
        std::size_t length = 0;
        // Only a version 0 esds whose first descriptor is an ES_Descriptor (tag 3) is read.
        if (!fullBox(r, 0, v) || !descriptor(r, tag, length) || tag != 3)
            return false;
        r.skip(2); // ES_ID
        const std::uint8_t flags = r.u8();
        // The ES flags 0x80, 0x40 and 0x20 each announce an optional field that must be stepped
        // over before the next descriptor.
        if (flags & 0x80)
            r.skip(2); // dependsOn_ES_ID
        if (flags & 0x40)
            r.skip(r.u8()); // URL
        if (flags & 0x20)
            r.skip(2); // OCR_ES_ID
        // The fixed part of DecoderConfigDescriptor is 13 bytes: object type 1, stream type 1,
        // buffer size 3, and the maximum and average bit rates 4 each.
        if (!descriptor(r, tag, length) || tag != 4 || length < 13)
            return false;
        const std::uint8_t objectType = r.u8();
        // The stream type is the top six bits. Only object type 0x40 (MPEG-4 Audio) with stream
        // type 5 (audio) is accepted.
        const std::uint8_t streamType = r.u8() >> 2;
        f.BufferSize = r.u24be();
        f.MaxBitRate = r.u32be();
        f.AvgBitRate = r.u32be();
        if (!r.ok() || objectType != 0x40 || streamType != 5)
            return false;
        if (!descriptor(r, tag, length) || tag != 5)
            return false;
        // The bit reader sees only the AudioSpecificConfig bytes, so reading past them fails
        // b.ok() instead of reaching the rest of the box.
        Bits b(r.bytes(length));
        const std::uint32_t audioObjectType = b.get(5);
        const std::uint32_t frequencyIndex = b.get(4);
        f.ChannelConfiguration = int(b.get(4));
        const std::uint32_t frameLength = b.get(1);
        const std::uint32_t dependsOnCoreCoder = b.get(1);
        const std::uint32_t extensionFlag = b.get(1);
        // The explicit signal that the stream holds no SBR data.
        const std::uint32_t sync = b.get(11);
        const std::uint32_t extensionType = b.get(5);
        const std::uint32_t sbrPresent = b.get(1);
        // There are 13 entries, so frequency indexes 13 to 15 fail the bound check, including 15,
        // the explicit-rate escape.
        static const std::uint32_t rates[]
            = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };
        // Only AAC LC (object type 2) is accepted, with frame-length bit 0 (1024 samples), no core
        // coder or extension, and a sync extension 0x2B7 of type 5 whose SBR flag is clear.
        if (!b.ok() || audioObjectType != 2 || frequencyIndex >= std::size(rates)
            || f.ChannelConfiguration < 1 || f.ChannelConfiguration > 7 || frameLength != 0
            || dependsOnCoreCoder != 0 || extensionFlag != 0 || sync != 0x2B7 || extensionType != 5
            || sbrPresent != 0)
            return false;
        f.SampleRate = rates[frequencyIndex];
        return true;
    }

    // The ALAC magic cookie: a full box of frame length, compatible version, bit depth, three
    // Rice parameters, channels, maximum run, maximum frame bytes, average bit rate, sample rate.
    bool readAlacCookie(ByteSpan buf, const Atom& a, TMp4Facts& f)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        if (!fullBox(r, 0, v))
            return false;
        // Skips the frame length (4) and compatible version (1).
        r.skip(5);
        f.BitDepth = r.u8();
        // Skips the three Rice parameters.
        r.skip(3);
        f.Channels = r.u8();
        // Skips the maximum run (2) and maximum frame bytes (4).
        r.skip(6);
        f.AvgBitRate = r.u32be();
        f.SampleRate = r.u32be();
        return r.ok() && f.BitDepth > 0 && f.Channels > 0 && f.SampleRate > 0;
    }

    // stsd with one sound sample entry (version 0) of 'mp4a' holding an esds, or 'alac' holding
    // its cookie.
    bool readStsd(ByteSpan buf, const Atom& a, TMp4Facts& f)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        // The entry count after version and flags must be exactly 1.
        if (!fullBox(r, 0, v) || r.u32be() != 1)
            return false;
        std::vector<Atom> entries;
        std::uint32_t bad = 0;
        // payload() + 8 steps over version, flags and the entry count.
        if (!listChildren(buf, a.payload() + 8, a.end(), entries, bad) || entries.size() != 1)
            return false;
        const Atom& e = entries.front();
        ByteReader s = readerOf(buf, e);
        // 6 reserved bytes and a 2-byte data reference index.
        s.skip(8); // reserved, data reference index
        const std::uint16_t version = s.u16be();
        // Revision level 2 and vendor 4.
        s.skip(6);
        f.EntryChannels = s.u16be();
        s.skip(6); // sample size, pre-defined, reserved
        // The rate is 16.16 fixed point; 0xAC440000 >> 16 is 44100.
        f.EntryRate = s.u32be() >> 16;
        if (!s.ok() || version != 0)
            return false;
        // The codec's configuration box, and a bit rate box beside it.
        const bool aac = e.type == fourcc("mp4a");
        if (!aac && e.type != fourcc("alac"))
            return false;
        std::vector<Atom> boxes;
        // 28 is the size of the sound sample entry's fixed fields read above (8 + 2 + 6 + 2 + 6 +
        // 4), after which its child boxes begin.
        if (!childrenOf(buf, e, 28, boxes, { aac ? "esds" : "alac", "btrt" }))
            return false;
        const Atom* config = aac ? need(boxes, "esds") : need(boxes, "alac");
        if (!config || !(aac ? readEsds(buf, *config, f) : readAlacCookie(buf, *config, f)))
            return false;
        // A btrt that is present but truncated fails the whole entry, not just HasBtrt.
        if (const Atom* btrt = need(boxes, "btrt")) {
            ByteReader b = readerOf(buf, *btrt);
            b.skip(4); // buffer size
            f.BtrtMaxBitRate = b.u32be();
            f.BtrtAvgBitRate = b.u32be();
            f.HasBtrt = b.ok();
            if (!f.HasBtrt)
                return false;
        }
        // Codec is set only after every check in the entry has passed.
        f.Codec = aac ? TMp4Codec::Aac : TMp4Codec::Alac;
        return true;
    }

    bool readStts(ByteSpan buf, const Atom& a, TMp4Facts& f)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        if (!fullBox(r, 0, v))
            return false;
        const std::uint32_t n = r.u32be();
        // The entries must fill the rest of the box exactly, 8 bytes each. The product is taken in
        // 64 bits so that a large n cannot wrap.
        if (!r.ok() || std::uint64_t(n) * 8 != r.remaining())
            return false;
        f.TimeToSample.reserve(n);
        std::uint64_t samples = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t count = r.u32be();
            const std::uint32_t delta = r.u32be();
            // The sum is kept in 64 bits, so the kMaxSamples test below cannot be defeated by
            // wrap-around.
            samples += count;
            f.TimeToSample.emplace_back(count, delta);
        }
        return samples <= kMaxSamples;
    }

    // The sizes of a table of one size for all are checked against the space they must fit in
    // before they are spread out.
    bool readStsz(ByteSpan buf, const Atom& a, TMp4Facts& f, std::uint64_t space)
    {
        ByteReader r = readerOf(buf, a);
        int v = 0;
        if (!fullBox(r, 0, v))
            return false;
        const std::uint32_t size = r.u32be();
        const std::uint32_t n = r.u32be();
        // With size 0 every sample has its own 4-byte entry, which must fill the box exactly. With
        // a nonzero size, size × n must fit in the mdat payload. Table sizes are bounded later by
        // samplesWithin.
        if (!r.ok() || n > kMaxSamples || (size == 0 && std::uint64_t(n) * 4 != r.remaining())
            || std::uint64_t(size) * n > space)
            return false;
        // Fills with the common size, which the loop below overwrites when the sizes come from the
        // table.
        f.SampleSizes.assign(n, size);
        if (size == 0)
            for (std::uint32_t i = 0; i < n; ++i)
                f.SampleSizes[i] = r.u32be();
        return r.ok();
    }

    // stsc and stco (or co64): every sample lies within [begin, end).
    bool samplesWithin(ByteSpan buf, const Atom& stsc, const Atom& offsets, const TMp4Facts& f,
        std::uint64_t begin, std::uint64_t end)
    {
        ByteReader c = readerOf(buf, stsc);
        ByteReader o = readerOf(buf, offsets);
        int v = 0;
        if (!fullBox(c, 0, v) || !fullBox(o, 0, v))
            return false;
        const std::uint32_t runs = c.u32be();
        const std::uint32_t chunks = o.u32be();
        const bool wide = offsets.type == fourcc("co64");
        // stsc entries are 12 bytes, and chunk offsets are 4 bytes (stco) or 8 (co64). Each table
        // must fill its box exactly.
        if (!c.ok() || !o.ok() || std::uint64_t(runs) * 12 != c.remaining()
            || std::uint64_t(chunks) * (wide ? 8 : 4) != o.remaining())
            return false;
        std::vector<std::pair<std::uint32_t, std::uint32_t>>
            table; // first chunk (1-based), samples per chunk
        for (std::uint32_t i = 0; i < runs; ++i) {
            const std::uint32_t first = c.u32be();
            const std::uint32_t perChunk = c.u32be();
            const std::uint32_t entry = c.u32be();
            // Every run must point at sample description 1, the only entry, and the first chunks
            // must rise strictly from 1.
            if (entry != 1 || first < 1 || (!table.empty() && first <= table.back().first))
                return false;
            table.emplace_back(first, perChunk);
        }
        if (table.empty() || table.front().first != 1)
            return false;
        std::size_t sample = 0;
        std::size_t run = 0;
        // run moves forward once the next run's first chunk is reached. For example, with runs
        // (1,10) and (3,5) over four chunks, chunks 1 and 2 take 10 samples each and chunks 3 and
        // 4 take 5 each, which is 30 samples in all.
        for (std::uint32_t chunk = 1; chunk <= chunks; ++chunk) {
            while (run + 1 < table.size() && table[run + 1].first <= chunk)
                ++run;
            const std::uint64_t offset = wide ? o.u64be() : o.u32be();
            std::uint64_t bytes = 0;
            for (std::uint32_t k = 0; k < table[run].second; ++k, ++sample) {
                if (sample >= f.SampleSizes.size())
                    return false;
                bytes += f.SampleSizes[sample];
            }
            // Comparing bytes with end - offset, rather than offset + bytes with end, avoids
            // overflow. A chunk's samples are taken to lie contiguously from its offset.
            if (offset < begin || offset > end || bytes > end - offset)
                return false;
        }
        // The chunks must use every size in stsz, no more and no fewer.
        return sample == f.SampleSizes.size();
    }

    // moov/trak: the one sound track.
    bool readTrack(
        ByteSpan buf, const Atom& trak, TMp4Facts& f, std::uint64_t mdatBegin, std::uint64_t mdatEnd)
    {
        std::vector<Atom> trakChildren, mdiaChildren, minfChildren, stblChildren;
        if (!childrenOf(buf, trak, 0, trakChildren, { "tkhd", "edts", "mdia", "free", "skip" }))
            return false;
        const Atom* tkhd = need(trakChildren, "tkhd");
        const Atom* mdia = need(trakChildren, "mdia");
        if (!tkhd || !mdia || !readTkhd(buf, *tkhd, f))
            return false;
        if (!childrenOf(buf, *mdia, 0, mdiaChildren, { "mdhd", "hdlr", "minf" }))
            return false;
        const Atom* mdhd = need(mdiaChildren, "mdhd");
        const Atom* hdlr = need(mdiaChildren, "hdlr");
        const Atom* minf = need(mdiaChildren, "minf");
        // In the hdlr payload, version and flags (4) and pre_defined (4) come before the handler
        // type, which must be 'soun'.
        if (!mdhd || !hdlr || !minf || !readMdhd(buf, *mdhd, f) || hdlr->payloadSize() < 12
            || readU32be(buf.data() + hdlr->payload() + 8) != fourcc("soun"))
            return false;
        if (!childrenOf(buf, *minf, 0, minfChildren, { "smhd", "dinf", "stbl" }))
            return false;
        const Atom* stbl = need(minfChildren, "stbl");
        if (!stbl
            || !childrenOf(buf, *stbl, 0, stblChildren,
                { "stsd", "stts", "stsc", "stsz", "stco", "co64", "sgpd", "sbgp" }))
            return false;
        const Atom* stsd = need(stblChildren, "stsd");
        const Atom* stts = need(stblChildren, "stts");
        const Atom* stsc = need(stblChildren, "stsc");
        const Atom* stsz = need(stblChildren, "stsz");
        const Atom* stco = need(stblChildren, "stco");
        const Atom* co64 = need(stblChildren, "co64");
        // Exactly one of stco and co64 must be present.
        if (!stsd || !stts || !stsc || !stsz || (stco == nullptr) == (co64 == nullptr))
            return false;
        if (!readStsd(buf, *stsd, f) || !readStts(buf, *stts, f)
            || !readStsz(buf, *stsz, f, mdatEnd - mdatBegin))
            return false;
        std::uint64_t counted = 0;
        for (const auto& [count, delta] : f.TimeToSample)
            counted += count;
        // The stts sample counts must add up to the stsz count.
        return counted == f.SampleSizes.size()
            && samplesWithin(buf, *stsc, stco ? *stco : *co64, f, mdatBegin, mdatEnd);
    }

    bool readMovie(
        ByteSpan buf, const Atom& moov, TMp4Facts& f, std::uint64_t mdatBegin, std::uint64_t mdatEnd)
    {
        std::vector<Atom> moovChildren, udtaChildren, metaChildren;
        // trak may appear only once, so a movie with a second track fails here.
        if (!childrenOf(buf, moov, 0, moovChildren, { "mvhd", "trak", "udta", "iods", "free", "skip" }))
            return false;
        const Atom* mvhd = need(moovChildren, "mvhd");
        const Atom* trak = need(moovChildren, "trak");
        if (!mvhd || !trak || !readMvhd(buf, *mvhd, f))
            return false;
        // The item list is tags; a chapter list or any other user data is left alone.
        if (const Atom* udta = need(moovChildren, "udta")) {
            if (!childrenOf(buf, *udta, 0, udtaChildren, { "meta", "free", "skip" }))
                return false;
            if (const Atom* meta = need(udtaChildren, "meta")) {
                // The meta box is read with no skip when metaIsPlain says so, else 4 bytes of
                // version and flags are skipped. The hdlr and ilst contents are not parsed here.
                if (!childrenOf(buf, *meta, metaIsPlain(buf, *meta) ? 0 : 4, metaChildren,
                        { "hdlr", "ilst", "free", "skip" }))
                    return false;
            }
        }
        return readTrack(buf, *trak, f, mdatBegin, mdatEnd);
    }

} // namespace

TMp4Facts ReadMp4Facts(const ByteSource& source)
{
    TMp4Facts f;
    std::optional<TopAtom> moov;
    std::optional<TopAtom> mdat;
    std::uint64_t offset = 0;
    // first allows ftyp only as the first atom and requires it there.
    for (bool first = true;; first = false) {
        TopAtom a;
        const TopRead r = readTopAtom(source, offset, a);
        // The walk ends cleanly only when End comes exactly at the source size. End anywhere else,
        // or any other failure, falls to the rejection below.
        if (r == TopRead::End && offset == source.size())
            break;
        if (r != TopRead::Ok || (first && a.type != kFtyp) || (!first && a.type == kFtyp))
            return {};
        // moov and mdat may each occur only once; a second one rejects the file.
        if (a.type == kMoov || a.type == fourcc("mdat")) {
            std::optional<TopAtom>& slot = a.type == kMoov ? moov : mdat;
            if (slot)
                return {};
            slot = a;
        } else if (!oneOf(a.type, { "ftyp", "free", "skip", "wide" })) {
            return {};
        }
        // The next top-level atom starts where this one ends.
        offset = a.end();
    }
    Bytes buf;
    // The moov size is checked against the cap before it is read into memory.
    if (!moov || !mdat || moov->size > kMaxMovieSize || !readWholeAtom(source, *moov, buf))
        return {};
    // The atom is described relative to buf, not the file, so that the child offsets computed
    // below index into buf.
    const Atom whole { kMoov, 0, std::size_t(moov->header), buf.size() };
    // The mdat payload bounds stay as file offsets, because stco and co64 hold file offsets.
    if (!readMovie(buf, whole, f, mdat->offset + mdat->header, mdat->end()))
        return {};
    // Whole is set only after every structural and table check has passed.
    f.Whole = true;
    return f;
}

} // namespace ondrel::tags
