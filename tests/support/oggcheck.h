#pragma once
// Test helpers for Ogg files: building pages by hand and checking a whole file's pages.

#include "tags/ogg/oggstream.h"
#include "tags/toolkit/bytes.h"

#include <map>
#include <string>
#include <vector>

namespace oggcheck {

using ondrel::tags::Bytes;

/// One page with the given packets laid out whole (each under 255 × 255 bytes).
inline Bytes page(std::uint32_t serial, std::uint32_t sequence, std::uint8_t flags, std::uint64_t granule,
    const std::vector<Bytes>& packets)
{
    Bytes lacing;
    Bytes body;
    for (const auto& p : packets) {
        lacing.insert(lacing.end(), p.size() / 255, 255);
        lacing.push_back(std::uint8_t(p.size() % 255));
        body.insert(body.end(), p.begin(), p.end());
    }
    ondrel::tags::ByteWriter w;
    w.str("OggS");
    w.u8(0);
    w.u8(flags);
    w.u64le(granule);
    w.u32le(serial);
    w.u32le(sequence);
    w.u32le(0);
    w.u8(std::uint8_t(lacing.size()));
    w.bytes(lacing);
    w.bytes(body);
    Bytes out = w.take();
    ondrel::tags::TOGGStream::SetPageCrc(out.data(), out.size());
    return out;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

/// Every page of a file, with what is wrong with them: a bad checksum, a sequence number that
/// does not follow the one before in its stream, or bytes that are no page.
struct PageReport {
    int pages = 0;
    std::string problems;
    std::map<std::uint32_t, std::vector<std::uint32_t>> sequences; ///< per serial
    bool ok() const { return problems.empty(); }
};

inline PageReport checkPages(const Bytes& file)
{
    PageReport r;
    ondrel::tags::MemorySource src(file);
    ondrel::tags::TOGGStream s(src, 0);
    ondrel::tags::OggPageHeader h;
    while (s.Position() < file.size()) {
        const auto at = s.Position();
        if (!s.ReadPage(h)) {
            r.problems += "no page at " + std::to_string(at) + "; ";
            break;
        }
        ++r.pages;
        const Bytes bytes(file.begin() + std::ptrdiff_t(h.Offset), file.begin() + std::ptrdiff_t(h.End()));
        if (ondrel::tags::TOGGStream::PageCrc(bytes) != h.Crc)
            r.problems += "bad CRC at " + std::to_string(at) + "; ";
        auto& seq = r.sequences[h.Serial];
        if (!seq.empty() && h.Sequence != seq.back() + 1)
            r.problems
                += "sequence " + std::to_string(h.Sequence) + " after " + std::to_string(seq.back()) + "; ";
        seq.push_back(h.Sequence);
    }
    return r;
}

} // namespace oggcheck
