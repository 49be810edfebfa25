#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ondrel::tags {

/// The fixed part of an Ogg page header plus its lacing table.
struct OggPageHeader {
    std::uint64_t Offset = 0; ///< where the page starts in its source
    std::uint8_t Version = 0;
    std::uint8_t Flags = 0; ///< 0x01 continued packet, 0x02 first page, 0x04 last page
    std::uint64_t Granule = 0;
    std::uint32_t Serial = 0;
    std::uint32_t Sequence = 0;
    std::uint32_t Crc = 0;
    Bytes Lacing; ///< one byte per segment
    std::uint32_t PayloadSize = 0; ///< the sum of the lacing values

    [[nodiscard]] std::uint64_t HeaderSize() const { return 27 + Lacing.size(); }
    [[nodiscard]] std::uint64_t TotalSize() const { return HeaderSize() + PayloadSize; }
    [[nodiscard]] std::uint64_t End() const { return Offset + TotalSize(); }
};

/// Ogg page reader and writer: reads pages from a source, lays packets into new pages and copies
/// pages with new sequence numbers and checksums.
class TOGGStream {
public:
    static constexpr std::uint8_t kContinued = 0x01;
    static constexpr std::uint8_t kFirstPage = 0x02;
    static constexpr std::uint8_t kLastPage = 0x04;
    /// Bytes a page carries while a packet continues past it: 17 segments of 255.
    static constexpr std::uint32_t kFullPagePayload = 4335;

    /// Opens on a source and reads the page header at pos as the template for new pages (serial
    /// number, version); the position stays at pos.
    TOGGStream(const ByteSource& source, std::uint64_t pos = 0);

    /// True when a page header was found at the opening position.
    [[nodiscard]] bool HasTemplate() const { return m_hasTemplate; }
    [[nodiscard]] const OggPageHeader& Template() const { return m_template; }
    /// Makes another page (of the logical stream being edited) the template.
    void SetTemplate(const OggPageHeader& page)
    {
        m_template = page;
        m_hasTemplate = true;
    }

    [[nodiscard]] std::uint64_t Position() const { return m_pos; }
    void Seek(std::uint64_t pos) { m_pos = pos; }
    [[nodiscard]] std::uint64_t Size() const { return m_source.size(); }
    [[nodiscard]] const ByteSource& Source() const { return m_source; }
    [[nodiscard]] int PagesRead() const { return m_pagesRead; }

    /// Reads the page at the current position and moves past it. Fails (position unchanged) when
    /// the next bytes are not "OggS" with version 0 or the page runs past the end of the source.
    /// With payload, the page's data is copied there; otherwise it is skipped.
    [[nodiscard]] bool ReadPage(OggPageHeader& page, Bytes* payload = nullptr);

    /// Reads the data of a page read before.
    [[nodiscard]] bool ReadPayloadOf(const OggPageHeader& page, Bytes& payload) const;

    /// The standard Ogg checksum of a whole page (its CRC field taken as zero).
    static std::uint32_t PageCrc(ByteSpan page);
    /// Stores the checksum of a page assembled in memory.
    static void SetPageCrc(std::uint8_t* page, std::size_t size);

    /// Lays one packet into pages numbered from firstSequence and appends them to out; returns the
    /// number of pages.
    std::uint32_t PacketToPages(ByteSpan packet, std::uint32_t firstSequence, Bytes& out) const;
    /// Lays two packets, the second starting on the page where the first ends (the Vorbis comment
    /// and setup headers); returns the number of pages.
    std::uint32_t PacketsToPages(
        ByteSpan first, ByteSpan second, std::uint32_t firstSequence, Bytes& out) const;
    /// Copies everything from the current position to the end of the source into out: the pages
    /// of the template's stream are numbered from firstSequence with fresh checksums (up to that
    /// stream's last page), other streams' pages are copied unchanged.
    bool CopyPagesRenumbered(RewriteSink& out, std::uint32_t firstSequence);
    /// The size in bytes of the pages PacketToPages makes for a packet of this length.
    static std::uint64_t PagesSize(std::uint64_t packetLength);

private:
    bool copyRange(RewriteSink& out, std::uint64_t offset, std::uint64_t length) const;
    void emitPage(std::uint8_t flags, std::uint64_t granule, std::uint32_t sequence, const Bytes& lacing,
        ByteSpan a, ByteSpan b, Bytes& out) const;

    const ByteSource& m_source;
    OggPageHeader m_template;
    bool m_hasTemplate = false;
    std::uint64_t m_pos = 0;
    int m_pagesRead = 0;
};

/// Puts the packets of one logical stream back together from its pages, stepping over the pages of
/// other streams (and noting where they lie).
class OggPacketReader {
public:
    /// Where a packet lies in the source.
    struct PacketPlace {
        std::uint64_t FirstPage = 0; ///< offset of the page where the packet begins
        bool StartsPage = false; ///< the packet is the first thing on that page
        std::uint64_t LastPageEnd = 0; ///< end of the page where the packet ends
        bool EndsPage = false; ///< nothing of this stream follows it on that page
        std::uint32_t Pages = 0; ///< pages of this stream the packet touches
    };

    OggPacketReader(TOGGStream& stream, std::uint32_t serial, std::size_t maxPacket)
        : m_stream(stream)
        , m_serial(serial)
        , m_maxPacket(maxPacket)
    {
    }

    /// The next whole packet; false at the end of the data, on damaged pages, or when the packet
    /// would be larger than the limit.
    [[nodiscard]] bool NextPacket(Bytes& packet, PacketPlace* place = nullptr);
    /// Pages of other streams met since the last call, as offset and size.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> TakeForeignPages() { return std::move(m_foreign); }
    /// Counts this stream's pages that begin in [from, to) (the pages themselves are read again).
    [[nodiscard]] std::size_t OwnPagesBetween(std::uint64_t from, std::uint64_t to) const;
    /// The header of the page read last.
    [[nodiscard]] const OggPageHeader& CurrentPage() const { return m_page; }

private:
    bool nextOwnPage();

    TOGGStream& m_stream;
    std::uint32_t m_serial;
    std::size_t m_maxPacket;
    OggPageHeader m_page;
    Bytes m_payload;
    std::size_t m_segment = 0; ///< next lacing value of m_page
    std::size_t m_dataPos = 0; ///< next payload byte of m_page
    bool m_havePage = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_foreign;
};

/// A logical stream as its first page shows it.
struct OggLogicalStream {
    OggPageHeader FirstPage;
    Bytes Head; ///< the first bytes (up to 64) of its first packet
};

/// The streams that begin at the start of an Ogg file: the run of first pages (flag 0x02) from
/// offset start, at most 64 of them.
std::vector<OggLogicalStream> oggBeginningStreams(const ByteSource& source, std::uint64_t start);

/// Where the header packets of one logical stream lie in an Ogg file, as the writers need it.
struct OggHeaderLayout {
    std::uint32_t Serial = 0;
    std::uint64_t IdPageOffset = 0; ///< the stream's first page (identification header)
    std::uint64_t IdPageSize = 0;
    std::uint32_t IdPageSequence = 0;
    std::uint64_t HeaderStart = 0; ///< first page of the header packets after the identification one
    std::uint64_t HeaderEnd = 0; ///< end of the page where the last header packet ends
    std::uint32_t HeaderPages = 0; ///< pages of this stream in [HeaderStart, HeaderEnd)
    /// Pages of other streams inside [HeaderStart, HeaderEnd).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ForeignPages;
    /// The header packets begin and end on page boundaries: the layout can be replaced.
    bool Writable = false;
};

/// The plan that replaces the header pages [HeaderStart, HeaderEnd) of a stream with newPages
/// (pageCount pages, numbered from IdPageSequence + 1) and, when newIdPage is not empty, the
/// identification page with a page of the same size. In place when the new pages fill the old ones
/// exactly, no other stream's page lies among them and the following pages keep their numbers;
/// otherwise the file is rebuilt, this stream's later pages renumbered (other streams' pages are
/// copied untouched). With mayWriteInPlace false the file is always rebuilt. Nothing when the
/// layout cannot be written. The plan reads source while it is carried out.
std::optional<SavePlan> planOggHeaders(const ByteSource& source, const OggHeaderLayout& layout,
    ByteSpan newIdPage, ByteSpan newPages, std::uint32_t pageCount, bool mayWriteInPlace = true);

/// Whether planOggHeaders would write in place (for choosing an error code before writing).
bool oggHeadersFitInPlace(
    const ByteSource& source, const OggHeaderLayout& layout, std::uint64_t newSize, std::uint32_t pageCount);

} // namespace ondrel::tags
