/*
 * Walks, reads and writes ISO base media atoms. listChildren splits a buffer region into Atom
 * records that later code walks level by level, and findChild and metaIsPlain inspect those lists.
 * The put and wrap helpers append headers and atoms to a ByteWriter, using 32-bit or 64-bit sizes
 * as needed. readTopAtom and readWholeAtom work on a ByteSource rather than a buffer, so top-level
 * atoms can be located without loading the whole file.
 */
#include "tags/mp4/mp4atoms.h"

#include <algorithm>
#include <limits>

namespace ondrel::tags::mp4 {

std::string typeText(std::uint32_t type)
{
    std::string s(4, ' ');
    // The high byte comes first, so 0x6D6F6F76 gives "moov".
    for (int i = 0; i < 4; ++i)
        s[std::size_t(i)] = char(std::uint8_t(type >> (24 - 8 * i)));
    return s;
}

bool listChildren(
    ByteSpan buf, std::size_t begin, std::size_t end, std::vector<Atom>& out, std::uint32_t& badType)
{
    // out is emptied even when the range check below fails.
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
            // A size of 1 needs its 8-byte extension to lie inside the range.
            if (end - pos < 16) {
                badType = type;
                return false;
            }
            size = readU64be(p + 8);
            header = 16;
        } else if (size == 0) {
            // A size of 0 takes all of the remaining range.
            size = end - pos;
        }
        // This check runs before the cast to size_t, so a 64-bit size beyond the range cannot be
        // truncated. An atom exactly as long as its header is accepted, with an empty payload.
        if (size < header || size > end - pos) {
            badType = type;
            return false;
        }
        out.push_back({ type, pos, header, std::size_t(size) });
        pos += std::size_t(size);
    }
    return true;
}

bool listChildren(ByteSpan buf, const Atom& parent, std::vector<Atom>& out, std::uint32_t& badType)
{
    return listChildren(buf, parent.payload(), parent.end(), out, badType);
}

const Atom* findChild(const std::vector<Atom>& list, std::uint32_t type)
{
    const auto it = std::find_if(list.begin(), list.end(), [type](const Atom& a) { return a.type == type; });
    return it == list.end() ? nullptr : &*it;
}

bool metaIsPlain(ByteSpan buf, const Atom& meta)
{
    if (meta.payloadSize() < 8)
        return false;
    const std::uint8_t* p = buf.data() + meta.payload();
    const std::uint32_t size = readU32be(p);
    // For a full box these first four bytes are version and flags, usually 0, which fails the size
    // check. Only a plausible child size followed by four printable ASCII bytes counts as plain.
    if (size < 8 || size > meta.payloadSize())
        return false;
    return std::all_of(p + 4, p + 8, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

void putHeader(ByteWriter& w, std::uint32_t type, std::uint64_t payloadSize)
{
    // Example: a payload of 100 gives size 108 with an 8-byte header. Once payload plus 8 exceeds
    // 32 bits, size 1 is written, then the type, then a 64-bit total of payload plus 16.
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

void putAtomCopy(ByteWriter& w, ByteSpan buf, const Atom& a)
{
    // Only a zero size field is rewritten; every other atom is copied byte for byte, header
    // included.
    if (readU32be(buf.data() + a.offset) == 0) {
        putHeader(w, a.type, a.payloadSize());
        w.bytes(buf.subspan(a.payload(), a.payloadSize()));
        return;
    }
    w.bytes(buf.subspan(a.offset, a.size));
}

void putFree(ByteWriter& w, std::uint64_t total)
{
    if (total <= 0xFFFFFFFFull) {
        w.u32be(std::uint32_t(total));
        w.u32be(kFree);
        // A total below 8 would underflow here, hence the precondition total >= 8.
        w.zeros(std::size_t(total - 8));
    } else {
        w.u32be(1);
        w.u32be(kFree);
        w.u64be(total);
        w.zeros(std::size_t(total - 16));
    }
}

TopRead readTopAtom(const ByteSource& src, std::uint64_t offset, TopAtom& a)
{
    const std::uint64_t fileSize = src.size();
    // Returns End, not Corrupt, for a tail of 1 to 7 bytes.
    if (offset > fileSize || fileSize - offset < 8)
        return TopRead::End;
    Bytes h;
    // When fewer than 16 bytes remain, only those are read; a size-1 atom then reports Corrupt
    // below.
    if (!src.readAt(offset, std::size_t(std::min<std::uint64_t>(16, fileSize - offset)), h))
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

bool readWholeAtom(const ByteSource& src, const TopAtom& a, Bytes& out)
{
    // The size check keeps the cast from truncating where size_t is 32 bits.
    return a.size <= std::numeric_limits<std::size_t>::max()
        && src.readAt(a.offset, std::size_t(a.size), out);
}

} // namespace ondrel::tags::mp4
