#pragma once
// Atoms of the ISO base media file format (ISO/IEC 14496-12, 4.2): a 32-bit big-endian size and a
// four-character type; size 1 means a 64-bit size follows the type, size 0 means "to the end of the
// enclosing space".

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::tags::mp4 {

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

/// The four characters of a type ("moov").
std::string typeText(std::uint32_t type);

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

/// Lists the children in buf[begin, end). Fewer than 8 bytes left ends the walk quietly; an atom that
/// is shorter than its header or reaches past its parent makes the walk fail (badType names it).
bool listChildren(
    ByteSpan buf, std::size_t begin, std::size_t end, std::vector<Atom>& out, std::uint32_t& badType);
/// The children of an atom (see listChildren).
bool listChildren(ByteSpan buf, const Atom& parent, std::vector<Atom>& out, std::uint32_t& badType);
const Atom* findChild(const std::vector<Atom>& list, std::uint32_t type);

/// A "meta" atom is a full box (4 bytes of version and flags before its children), but QuickTime
/// writes it as a plain container. Tell them apart by whether a child header starts right away.
bool metaIsPlain(ByteSpan buf, const Atom& meta);

/// Appends an atom header for a payload of the given size: 64-bit when 32 bits do not hold it.
void putHeader(ByteWriter& w, std::uint32_t type, std::uint64_t payloadSize);
Bytes wrapAtom(std::uint32_t type, ByteSpan payload);
/// Copies an atom; one whose size field says "to the end of the parent" (0) gets its real size,
/// since the parent gets new neighbours behind it.
void putAtomCopy(ByteWriter& w, ByteSpan buf, const Atom& a);
/// A free atom of exactly total bytes (total >= 8).
void putFree(ByteWriter& w, std::uint64_t total);

/// A top-level atom of the file.
struct TopAtom {
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t header = 8;
    std::uint64_t size = 0;
    [[nodiscard]] std::uint64_t end() const { return offset + size; }
};

enum class TopRead { Ok, End, Corrupt };

/// Reads the top-level atom header at offset (End when fewer than 8 bytes are left).
TopRead readTopAtom(const ByteSource& src, std::uint64_t offset, TopAtom& a);
/// The whole top-level atom a, read into memory; false when it cannot be.
bool readWholeAtom(const ByteSource& src, const TopAtom& a, Bytes& out);

} // namespace ondrel::tags::mp4
