/*
 * Reads Ogg pages from a byte source, joins one logical stream's segments back into packets, lays
 * new header packets into pages and plans how to write them back. TOGGStream parses page headers
 * at a moving position, checksums pages with a table built at compile time, and emits pages whose
 * version and serial number come from its template page. OggPacketReader drives a TOGGStream,
 * stepping over other streams' pages while recording where they lie. planOggHeaders either
 * overwrites the header pages in one write or builds a rewrite whose last piece renumbers the
 * stream's later pages while the plan runs, so the source must still be alive then.
 */
#include "tags/ogg/oggstream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ondrel::tags {

namespace {

    // Ogg bitstream format, "page header": CRC-32 with polynomial 0x04C11DB7, no reflection, initial
    // value 0, no final inversion.
    constexpr std::array<std::uint32_t, 256> makeCrcTable()
    {
        // Each entry is the remainder of one byte placed in the top eight bits of the register, so
        // PageCrc handles a whole byte per lookup.
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            t[i] = r;
        }
        return t;
    }

    constexpr auto kCrcTable = makeCrcTable();

    constexpr std::uint64_t kNoPacketEnds = ~std::uint64_t(0); // granule of a page on which no packet ends

    // The lacing values of the final piece of a packet: 255 for each full segment, then the remainder
    // (0 when the piece is a multiple of 255, which closes the packet).
    void appendFinalLacing(Bytes& lacing, std::size_t n)
    {
        // For n = 600 this gives 255, 255, 90; for n = 510 it gives 255, 255, 0, where the
        // trailing 0 is needed because a 255 would mean the packet goes on; n = 0 gives a single
        // 0.
        lacing.insert(lacing.end(), n / 255, 255);
        lacing.push_back(std::uint8_t(n % 255));
    }

} // namespace

TOGGStream::TOGGStream(const ByteSource& source, std::uint64_t pos)
    : m_source(source)
    , m_pos(pos)
{
    // The first page is read only to capture the template; ReadPage moves the position and counts
    // the page, so both are reset below and the first real read starts at pos again.
    OggPageHeader page;
    if (ReadPage(page)) {
        m_template = page;
        m_hasTemplate = true;
    }
    m_pos = pos;
    m_pagesRead = 0;
}

bool TOGGStream::ReadPage(OggPageHeader& page, Bytes* payload)
{
    // "OggS", version, flags, granule (64), serial (32), sequence (32), CRC (32), segment count,
    // lacing table: at most 27 + 255 header bytes.
    const Bytes h = m_source.readSome(m_pos, 27 + 255);
    // Near the end of the source fewer than 282 bytes may come back, hence the size checks; h[4]
    // rejects any version other than 0.
    if (h.size() < 27 || std::memcmp(h.data(), "OggS", 4) != 0 || h[4] != 0)
        return false;
    const std::size_t segments = h[26];
    if (h.size() < 27 + segments)
        return false;
    OggPageHeader p;
    p.Offset = m_pos;
    p.Version = h[4];
    p.Flags = h[5];
    ByteReader r(h.data() + 6, 20);
    p.Granule = r.u64le();
    p.Serial = r.u32le();
    p.Sequence = r.u32le();
    p.Crc = r.u32le();
    p.Lacing.assign(h.begin() + 27, h.begin() + 27 + std::ptrdiff_t(segments));
    for (const auto v : p.Lacing)
        p.PayloadSize += v;
    // The page must lie wholly inside the source; m_pos is assigned only after every check and
    // read has passed, so a failure leaves the position where it was.
    if (p.End() > m_source.size())
        return false;
    if (payload && !m_source.readAt(m_pos + p.HeaderSize(), p.PayloadSize, *payload))
        return false;
    m_pos = p.End();
    ++m_pagesRead;
    page = std::move(p);
    return true;
}

bool TOGGStream::ReadPayloadOf(const OggPageHeader& page, Bytes& payload) const
{
    return m_source.readAt(page.Offset + page.HeaderSize(), page.PayloadSize, payload);
}

bool TOGGStream::copyRange(RewriteSink& out, std::uint64_t offset, std::uint64_t length) const
{
    Bytes buf;
    while (length > 0) {
        // Copies in blocks of at most 1 MiB, so a long range never needs a buffer of its own size.
        const auto n = std::size_t(std::min<std::uint64_t>(length, 1 << 20));
        if (!m_source.readAt(offset, n, buf) || !out.write(buf))
            return false;
        offset += n;
        length -= n;
    }
    return true;
}

bool TOGGStream::CopyPagesRenumbered(RewriteSink& out, std::uint32_t firstSequence)
{
    // This stream's pages get consecutive numbers and fresh checksums; other streams' pages and
    // anything that is no page are copied as they are. Renumbering stops after this stream's last
    // page, or at a new stream that reuses its serial number (a chained file).
    std::uint32_t next = firstSequence;
    // rawStart is the first byte not yet written; pages that already carry the right number stay
    // in the raw run and go out in bulk, so only pages with a wrong number are rebuilt.
    std::uint64_t rawStart = m_pos;
    OggPageHeader page;
    while (ReadPage(page)) {
        if (page.Serial != m_template.Serial)
            continue;
        // This page is not written here: rawStart has not passed it, so it and everything after it
        // go out unchanged in the final copy.
        if (page.Flags & kFirstPage)
            break;
        if (page.Sequence != next) {
            Bytes bytes;
            if (!copyRange(out, rawStart, page.Offset - rawStart)
                || !m_source.readAt(page.Offset, std::size_t(page.TotalSize()), bytes))
                return false;
            // Byte 18 is the sequence field (see emitPage's layout); the checksum must then be
            // recomputed over the changed page.
            writeU32le(bytes.data() + 18, next);
            SetPageCrc(bytes.data(), bytes.size());
            if (!out.write(bytes))
                return false;
            rawStart = page.End();
        }
        ++next;
        if (page.Flags & kLastPage)
            break;
    }
    // Also carries trailing bytes that are not pages, since ReadPage stops at the first thing it
    // cannot parse.
    return copyRange(out, rawStart, m_source.size() - rawStart);
}

std::uint32_t TOGGStream::PageCrc(ByteSpan page)
{
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Bytes 22 to 25 are the checksum field, counted as zero, so the result can be compared
        // with a page's stored checksum as well as written into it.
        const std::uint8_t b = (i >= 22 && i < 26) ? 0 : page[i];
        crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ b) & 0xFF];
    }
    return crc;
}

void TOGGStream::SetPageCrc(std::uint8_t* page, std::size_t size)
{
    writeU32le(page + 22, PageCrc(ByteSpan(page, size)));
}

void TOGGStream::emitPage(std::uint8_t flags, std::uint64_t granule, std::uint32_t sequence,
    const Bytes& lacing, ByteSpan a, ByteSpan b, Bytes& out) const
{
    const std::size_t start = out.size();
    // The header is sized first and the payload appended after it; the checksum comes last, over
    // the whole page with its field zeroed.
    out.resize(start + 27 + lacing.size());
    std::uint8_t* h = out.data() + start;
    std::memcpy(h, "OggS", 4);
    h[4] = m_template.Version;
    h[5] = flags;
    // The 64-bit granule is stored little-endian as two 32-bit halves.
    writeU32le(h + 6, std::uint32_t(granule));
    writeU32le(h + 10, std::uint32_t(granule >> 32));
    writeU32le(h + 14, m_template.Serial);
    writeU32le(h + 18, sequence);
    writeU32le(h + 22, 0);
    h[26] = std::uint8_t(lacing.size());
    std::copy(lacing.begin(), lacing.end(), h + 27);
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    SetPageCrc(out.data() + start, out.size() - start);
}

std::uint32_t TOGGStream::PacketToPages(ByteSpan packet, std::uint32_t firstSequence, Bytes& out) const
{
    std::uint32_t pages = 0;
    std::size_t pos = 0;
    for (;;) {
        // A 10000-byte packet gives pages of 4335 and 4335 bytes, then 1330 bytes with lacing 255
        // ×5 and 55; it returns 3. Full pages get kNoPacketEnds, the last page granule 0.
        const std::size_t remaining = packet.size() - pos;
        const std::uint8_t flags = pos == 0 ? 0 : kContinued;
        Bytes lacing;
        if (remaining <= kFullPagePayload) {
            appendFinalLacing(lacing, remaining);
            emitPage(flags, 0, firstSequence + pages, lacing, packet.subspan(pos), {}, out);
            return pages + 1;
        }
        // Seventeen 255 values with no closing value tell a reader that the packet continues on
        // the next page.
        lacing.assign(17, 255);
        emitPage(flags, kNoPacketEnds, firstSequence + pages, lacing, packet.subspan(pos, kFullPagePayload),
            {}, out);
        pos += kFullPagePayload;
        ++pages;
    }
}

std::uint32_t TOGGStream::PacketsToPages(
    ByteSpan first, ByteSpan second, std::uint32_t firstSequence, Bytes& out) const
{
    std::uint32_t pages = 0;
    std::size_t pos = 0;
    // The test is strict: a first packet of exactly 4335 bytes stays on the final page, with
    // lacing of seventeen 255s and a 0.
    while (first.size() - pos > kFullPagePayload) {
        const Bytes lacing(17, 255);
        emitPage(pos == 0 ? 0 : kContinued, kNoPacketEnds, firstSequence + pages, lacing,
            first.subspan(pos, kFullPagePayload), {}, out);
        pos += kFullPagePayload;
        ++pages;
    }
    const std::uint8_t flags = pos == 0 ? 0 : kContinued;
    Bytes lacing;
    appendFinalLacing(lacing, first.size() - pos);
    // This equals the number of entries appendFinalLacing adds for second.
    const std::size_t secondSegments = second.size() / 255 + 1;
    // Example: a first packet of 300 bytes needs 2 values (255, 45), a second of 3000 bytes needs
    // 12 (eleven 255s and 195); 14 entries fit, so one page holds both.
    if (lacing.size() + secondSegments <= 255) {
        appendFinalLacing(lacing, second.size());
        emitPage(flags, 0, firstSequence + pages, lacing, first.subspan(pos), second, out);
        return pages + 1;
    }
    // The second packet does not fit beside the end of the first: it starts there with as many full
    // segments as fit and goes on over further pages by the single-packet rule.
    const std::size_t fit = 255 - lacing.size();
    lacing.insert(lacing.end(), fit, 255);
    emitPage(flags, 0, firstSequence + pages, lacing, first.subspan(pos), second.subspan(0, fit * 255), out);
    ++pages;
    std::size_t spos = fit * 255;
    for (;;) {
        const std::size_t remaining = second.size() - spos;
        const std::uint8_t f = spos == 0 ? 0 : kContinued;
        Bytes l;
        if (remaining <= kFullPagePayload) {
            appendFinalLacing(l, remaining);
            emitPage(f, 0, firstSequence + pages, l, second.subspan(spos), {}, out);
            return pages + 1;
        }
        l.assign(17, 255);
        emitPage(f, kNoPacketEnds, firstSequence + pages, l, second.subspan(spos, kFullPagePayload), {}, out);
        spos += kFullPagePayload;
        ++pages;
    }
}

std::uint64_t TOGGStream::PagesSize(std::uint64_t packetLength)
{
    std::uint64_t size = 0;
    while (packetLength > kFullPagePayload) {
        size += 27 + 17 + kFullPagePayload;
        packetLength -= kFullPagePayload;
    }
    // Mirrors PacketToPages: each full page costs 27 + 17 + 4335 bytes, the last 27 + n/255 + 1 +
    // n. For 10000 bytes: 2 × 4379 + 27 + 6 + 1330 = 10121.
    return size + 27 + packetLength / 255 + 1 + packetLength;
}

bool OggPacketReader::nextOwnPage()
{
    for (;;) {
        OggPageHeader page;
        if (!m_stream.ReadPage(page))
            return false;
        // Other streams' pages are remembered as offset and size so TakeForeignPages can hand them
        // to the layout that planOggHeaders copies them from.
        if (page.Serial != m_serial) {
            m_foreign.emplace_back(page.Offset, page.TotalSize());
            continue;
        }
        m_page = std::move(page);
        // The payload is not read here; NextPacket reads it for the page just found.
        m_segment = 0;
        m_dataPos = 0;
        m_havePage = true;
        return true;
    }
}

std::size_t OggPacketReader::OwnPagesBetween(std::uint64_t from, std::uint64_t to) const
{
    // A separate TOGGStream on the same source leaves the reader's own position untouched.
    TOGGStream s(m_stream.Source(), from);
    OggPageHeader page;
    std::size_t n = 0;
    while (s.Position() < to && s.ReadPage(page)) {
        if (page.Serial == m_serial)
            ++n;
    }
    return n;
}

bool OggPacketReader::NextPacket(Bytes& packet, PacketPlace* place)
{
    packet.clear();
    PacketPlace pl;
    bool started = false;
    bool skippingOrphan = false;
    for (;;) {
        bool freshPage = false;
        // Segment and payload positions persist across calls, so the next packet continues
        // mid-page; a new page is fetched only when the current one is used up.
        if (!m_havePage || m_segment >= m_page.Lacing.size()) {
            if (!nextOwnPage())
                return false;
            if (!m_stream.ReadPayloadOf(m_page, m_payload))
                return false;
            freshPage = true;
            const bool continued = m_page.Flags & TOGGStream::kContinued;
            // A page without the continued flag while a packet is still open means the packet was
            // broken off.
            if (started && !continued)
                return false; // the packet was cut short
            if (!started && continued)
                skippingOrphan = true; // the rest of a packet whose start was never seen
        }
        if (skippingOrphan) {
            // Consumes segments up to the first value below 255, which ends the orphan; if the
            // page runs out first, the next page again starts as continued and skipping goes on
            // there.
            while (m_segment < m_page.Lacing.size()) {
                const auto v = m_page.Lacing[m_segment++];
                m_dataPos += v;
                if (v < 255) {
                    skippingOrphan = false;
                    break;
                }
            }
            continue;
        }
        // Pages counts each further page of this stream that the packet spills onto.
        if (!started) {
            started = true;
            pl.FirstPage = m_page.Offset;
            pl.StartsPage = m_segment == 0;
            pl.Pages = 1;
        } else if (freshPage) {
            ++pl.Pages;
        }
        while (m_segment < m_page.Lacing.size()) {
            const std::size_t v = m_page.Lacing[m_segment++];
            // m_maxPacket bounds memory; the second test refuses a lacing value that would read
            // past the payload held for the page.
            if (packet.size() + v > m_maxPacket || m_dataPos + v > m_payload.size())
                return false;
            packet.insert(packet.end(), m_payload.begin() + std::ptrdiff_t(m_dataPos),
                m_payload.begin() + std::ptrdiff_t(m_dataPos + v));
            m_dataPos += v;
            if (v < 255) {
                pl.LastPageEnd = m_page.End();
                // EndsPage holds when this value was the page's last lacing entry.
                pl.EndsPage = m_segment == m_page.Lacing.size();
                if (place)
                    *place = pl;
                return true;
            }
        }
    }
}

std::vector<OggLogicalStream> oggBeginningStreams(const ByteSource& source, std::uint64_t start)
{
    std::vector<OggLogicalStream> streams;
    TOGGStream s(source, start);
    OggPageHeader page;
    // The first pages of all streams form a run at the start; the loop stops at the first page
    // without the flag, at an unreadable page or at 64 streams.
    while (streams.size() < 64 && s.ReadPage(page) && (page.Flags & TOGGStream::kFirstPage)) {
        OggLogicalStream st;
        st.Head
            = source.readSome(page.Offset + page.HeaderSize(), std::min<std::uint32_t>(64, page.PayloadSize));
        st.FirstPage = std::move(page);
        streams.push_back(std::move(st));
    }
    return streams;
}

bool oggHeadersFitInPlace(
    const ByteSource& source, const OggHeaderLayout& layout, std::uint64_t newSize, std::uint32_t pageCount)
{
    // In place needs the same total byte size and no foreign page among the header pages.
    if (!layout.Writable || !layout.ForeignPages.empty() || newSize != layout.HeaderEnd - layout.HeaderStart)
        return false;
    // The stream's next page must already carry the number that follows the new header pages.
    TOGGStream s(source, layout.HeaderEnd);
    OggPageHeader page;
    while (s.ReadPage(page)) {
        // Example: identification page numbered 0 and 2 new header pages, so the stream's next
        // page must already be numbered 3, or every later page would need renumbering.
        if (page.Serial == layout.Serial)
            return page.Sequence == layout.IdPageSequence + 1 + pageCount;
    }
    // No later page of this stream exists, so no numbering can break.
    return true;
}

std::optional<SavePlan> planOggHeaders(const ByteSource& source, const OggHeaderLayout& layout,
    ByteSpan newIdPage, ByteSpan newPages, std::uint32_t pageCount, bool mayWriteInPlace)
{
    if (!layout.Writable || layout.HeaderEnd > source.size() || layout.HeaderStart > layout.HeaderEnd
        || (!newIdPage.empty() && newIdPage.size() != layout.IdPageSize))
        return std::nullopt;
    // A single write covering both is possible only when the identification page ends exactly
    // where the header pages begin.
    const bool idBesideHeaders = layout.IdPageOffset + layout.IdPageSize == layout.HeaderStart;
    if (mayWriteInPlace && (newIdPage.empty() || idBesideHeaders)
        && oggHeadersFitInPlace(source, layout, newPages.size(), pageCount)) {
        // One write covers everything that changes, so the file is never left half-edited.
        if (newIdPage.empty())
            return SavePlan::inPlace(layout.HeaderStart, Bytes(newPages.begin(), newPages.end()));
        Bytes all(newIdPage.begin(), newIdPage.end());
        all.insert(all.end(), newPages.begin(), newPages.end());
        return SavePlan::inPlace(layout.IdPageOffset, std::move(all));
    }

    // Rewrite order: bytes before the headers (with the identification page swapped in when
    // given), the new header pages, the foreign pages taken from among the old headers, then the
    // renumbered rest of the file.
    std::vector<FilePiece> pieces;
    if (newIdPage.empty()) {
        pieces.push_back(FilePiece::range(0, layout.HeaderStart));
    } else {
        const std::uint64_t idEnd = layout.IdPageOffset + layout.IdPageSize;
        pieces.push_back(FilePiece::range(0, layout.IdPageOffset));
        pieces.push_back(FilePiece::bytes(Bytes(newIdPage.begin(), newIdPage.end())));
        pieces.push_back(FilePiece::range(idEnd, layout.HeaderStart - idEnd));
    }
    pieces.push_back(FilePiece::bytes(Bytes(newPages.begin(), newPages.end())));
    for (const auto& [offset, size] : layout.ForeignPages)
        pieces.push_back(FilePiece::range(offset, size));
    // The pages after the headers: this stream's pages get consecutive numbers and fresh checksums,
    // other streams' pages are copied as they are. Renumbering stops at this stream's last page or
    // at a new stream that reuses its serial number (a chained file).
    const std::uint64_t from = layout.HeaderEnd;
    const std::uint32_t serial = layout.Serial;
    const std::uint32_t next = layout.IdPageSequence + 1 + pageCount;
    // The lambda holds source by reference and runs when the plan is carried out; the template
    // needs only the serial, since CopyPagesRenumbered copies pages rather than emitting new ones.
    pieces.push_back(FilePiece::stream([&source, from, serial, next](RewriteSink& sink) {
        TOGGStream s(source, from);
        OggPageHeader stream;
        stream.Serial = serial;
        s.SetTemplate(stream);
        return s.CopyPagesRenumbered(sink, next);
    }));
    return SavePlan::rewrite(std::move(pieces));
}

} // namespace ondrel::tags
