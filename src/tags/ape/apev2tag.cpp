/*
 * Reads and writes an APEv2 tag held at the end of a file or byte buffer, before a trailing ID3v1
 * tag when there is one. Every load path ends in LoadFromSource, which uses locate to find and
 * check the footer (and the header, when one is announced) and then walks the items between the
 * tag start and the footer into m_items. Saving goes through PlanSave: checkItems drops empty
 * items, locate finds where an old tag starts, and Render builds header, items and footer. The
 * result is one in-place patch at that start, with any ID3v1 tag copied after it. GetText reaches
 * items through their Index, so the list is renumbered after loading and after each addition.
 */
#include "tags/ape/apev2tag.h"

#include "tags/toolkit/itemlist.h"
#include "tags/toolkit/tagfile.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <functional>

namespace ondrel::tags {

namespace {

    // Flag bits of the footer and header. kIsHeader marks the copy at the front; locate treats it
    // as damage when it appears in the footer, because it is not among the bits accepted there.
    constexpr std::uint32_t kHasHeader = 0x80000000u;
    constexpr std::uint32_t kHasNoFooter = 0x40000000u;
    constexpr std::uint32_t kIsHeader = 0x20000000u;
    constexpr std::uint32_t kReadOnly = 0x1u;

    // APEv2 footer and header (32 bytes each): "APETAGEX", version, tag size (items and footer), item
    // count, flags, 8 reserved bytes; all numbers 32-bit little-endian.
    struct ApeFooter {
        std::uint32_t version = 0;
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        std::uint32_t flags = 0;
        // False when any of the 8 reserved bytes is nonzero; PlanSave then refuses to replace the
        // tag and returns apeBadFooter.
        bool reservedZero = true;
    };

    // Checks the 8-byte signature and copies the four numbers at offsets 8, 12, 16 and 20. It also
    // serves for headers, which share this layout. On a short block or a missing signature it
    // returns false and leaves f untouched.
    bool readFooter(const Bytes& b, ApeFooter& f)
    {
        if (b.size() < 32 || !startsWith(b, "APETAGEX"))
            return false;
        f.version = readU32le(b.data() + 8);
        f.size = readU32le(b.data() + 12);
        f.count = readU32le(b.data() + 16);
        f.flags = readU32le(b.data() + 20);
        f.reservedZero = true;
        for (std::size_t i = 24; i < 32; ++i)
            f.reservedZero = f.reservedZero && b[i] == 0;
        return true;
    }

    // Where an existing tag lies: its footer, the start of its items, the start of the whole tag.
    struct ApeLocation {
        ApeFooter footer;
        std::uint64_t footerPos = 0;
        std::uint64_t itemsStart = 0;
        std::uint64_t tagStart = 0;
        std::uint64_t end = 0; ///< where the tag ends (an ID3v1 tag may follow)
        bool id3v1 = false;
    };

    // An ID3v1 tag is the last 128 bytes and starts with "TAG"; a source shorter than 128 bytes
    // cannot hold one.
    bool hasId3v1(const ByteSource& src)
    {
        if (src.size() < 128)
            return false;
        const Bytes t = src.readSome(src.size() - 128, 3);
        return startsWith(t, "TAG");
    }

    // Finds the tag: apeOk, apeNoTag (no footer), apeDamaged or apeBadVersion. The start of the tag is
    // accepted only when the header (when the footer announces one) matches and the whole tag lies
    // inside the file.
    int locate(const ByteSource& src, ApeLocation& loc)
    {
        const std::uint64_t size = src.size();
        Bytes footer;
        // A footer at the very end wins over an apparent ID3v1 tag (whose bytes could belong to the tag).
        if (size >= 32 && src.readAt(size - 32, 32, footer) && readFooter(footer, loc.footer)) {
            loc.end = size;
            loc.id3v1 = false;
        } else if (hasId3v1(src) && size >= 160 && src.readAt(size - 160, 32, footer)
            && readFooter(footer, loc.footer)) {
            // With ID3v1 present, the footer is looked for 160 bytes from the end, which is the 32
            // bytes just before the ID3v1 tag; the APE tag then ends 128 bytes early.
            loc.end = size - 128;
            loc.id3v1 = true;
        } else {
            // No footer in either place. end still records where a new tag would go, before any
            // ID3v1 tag, and PlanSave uses it as the write position.
            loc.id3v1 = hasId3v1(src);
            loc.end = loc.id3v1 ? size - 128 : size;
            return apeNoTag;
        }
        // In both cases the footer is the last 32 bytes of the tag.
        loc.footerPos = loc.end - 32;
        const auto& f = loc.footer;
        // Versions other than 1000 and 2000 are reported separately, so LoadFromSource can still
        // record the version.
        if (f.version != 2000 && f.version != 1000)
            return apeBadVersion;
        if (f.flags & ~(kHasHeader | kHasNoFooter | kReadOnly))
            return apeDamaged;
        // The size covers items and footer. It must therefore be at least the footer's 32 bytes,
        // and it cannot reach before the start of the source, which keeps the subtraction below
        // from wrapping.
        if (f.size < 32 || f.size > loc.end)
            return apeDamaged;
        // Example: a 10000-byte file with ID3v1 gives end 9872 and footerPos 9840. A size of 1032
        // then puts the items at 8840 and, with a header, the tag start at 8808.
        loc.itemsStart = loc.end - f.size;
        loc.tagStart = loc.itemsStart;
        // Only version 2000 can announce a header; a version 1000 tag starts at its items. The
        // header must carry the same version and size and the header flag, or the start is not
        // trusted.
        if (f.version == 2000 && (f.flags & kHasHeader)) {
            Bytes header;
            ApeFooter h;
            if (loc.itemsStart < 32 || !src.readAt(loc.itemsStart - 32, 32, header) || !readFooter(header, h)
                || h.version != f.version || h.size != f.size || !(h.flags & kIsHeader))
                return apeDamaged;
            loc.tagStart = loc.itemsStart - 32;
        }
        return apeOk;
    }

    // Any Kind other than 2 counts as text, so an unexpected Kind is read and written as text.
    bool isText(const TAPEv2Frame& item) { return item.Kind != 2; }

} // namespace

// The limits count bytes. Control characters and any byte outside space to tilde, including every
// non-ASCII byte, reject the key.
bool TAPEv2Tag::KeyValid(std::string_view key)
{
    if (key.size() < 2 || key.size() > 255)
        return false;
    for (unsigned char c : key) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// Leaves m_fileName and the key-case setting as they were.
void TAPEv2Tag::Clear()
{
    m_items.clear();
    m_loaded = false;
    m_version = m_tagSize = m_flags = 0;
}

// The file name is kept only when a tag was read or its version was found unsupported; other
// failures leave the previous name in place.
int TAPEv2Tag::LoadFromFile(const std::string& path)
{
    Clear();
    const int rc
        = loadTagFile(path, always(apeCannotOpen), std::bind_front(&TAPEv2Tag::LoadFromSource, this));
    if (rc == apeOk || rc == apeBadVersion)
        m_fileName = path;
    return rc;
}

int TAPEv2Tag::LoadFromBytes(ByteSpan data)
{
    Clear();
    return loadTagBytes(data, apeCannotOpen, std::bind_front(&TAPEv2Tag::LoadFromSource, this));
}

// Clears first, so a failed load leaves an empty, unloaded tag, except for the version that is
// recorded on apeBadVersion.
int TAPEv2Tag::LoadFromSource(const ByteSource& src)
{
    Clear();
    ApeLocation loc;
    const int found = locate(src, loc);
    if (found == apeBadVersion) {
        m_version = loc.footer.version;
        return apeBadVersion;
    }
    // apeNoTag and apeDamaged from locate stop here with nothing loaded.
    if (found)
        return found;
    m_version = loc.footer.version;
    m_tagSize = loc.footer.size;
    m_flags = loc.footer.flags;
    // From here on the tag counts as loaded even if the items turn out damaged; items read before
    // the damage are kept.
    m_loaded = true;

    Bytes block;
    // The block is everything from the start of the items up to the footer.
    if (!src.readAt(loc.itemsStart, std::size_t(loc.footerPos - loc.itemsStart), block))
        return apeBadFooter;
    // Items (APEv2): value size, item flags, key (ASCII) and 0, value. The loop ends at the footer
    // whatever the item count says.
    int rc = apeOk;
    std::size_t pos = 0;
    while (pos < block.size()) {
        // An item needs eight bytes of size and flags plus at least the 0 that ends its key.
        if (block.size() - pos < 9) {
            rc = apeDamaged;
            break;
        }
        const std::uint32_t valueSize = readU32le(block.data() + pos);
        const std::uint32_t itemFlags = readU32le(block.data() + pos + 4);
        const auto keyStart = block.begin() + std::ptrdiff_t(pos + 8);
        // The end of the key is searched only up to the end of the block, so a missing terminator
        // is reported as damage instead of running past the block.
        const auto nul = std::find(keyStart, block.end(), std::uint8_t(0));
        if (nul == block.end()) {
            rc = apeDamaged;
            break;
        }
        const std::size_t keyLen = std::size_t(nul - keyStart);
        if (keyLen == 0 && valueSize == 0 && itemFlags == 0)
            break; // zero bytes before the footer: padding
        const std::size_t valueAt = pos + 8 + keyLen + 1;
        // Compared with what is left after the key, so the sum valueAt + valueSize cannot
        // overflow.
        if (valueSize > block.size() - valueAt) {
            rc = apeDamaged;
            break;
        }
        // The position moves past the item before its type is judged, so skipped and rejected
        // items cannot stall the loop.
        pos = valueAt + valueSize;
        // Unknown flag bits mark the tag damaged, but the item is still kept.
        if (itemFlags > 7)
            rc = apeDamaged;
        // Bits 1 and 2 give the value type: 0 text, 1 binary, 2 a locator, 3 reserved. A reserved
        // type marks damage and the item is dropped, but reading goes on.
        const std::uint32_t type = (itemFlags >> 1) & 3;
        if (type == 2)
            continue; // a locator: skipped
        if (type == 3) {
            rc = apeDamaged;
            continue;
        }
        TAPEv2Frame item;
        item.Name = utf8OrCp1252(ByteSpan(keyStart, keyLen));
        item.Kind = type == 1 ? 2 : 1;
        item.ReadOnly = itemFlags & kReadOnly;
        item.Data.assign(
            block.begin() + std::ptrdiff_t(valueAt), block.begin() + std::ptrdiff_t(valueAt + valueSize));
        m_items.push_back(std::move(item));
    }
    // GetText reaches an item through its Index, so the numbering is redone after every load.
    itemlist::renumber(m_items);
    return rc;
}

// Matches the key exactly, case included, unlike GetText. Returns the first match, or -1 when
// there is none.
int TAPEv2Tag::FieldIndex(std::string_view key) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].Name == key)
            return int(i);
    }
    return -1;
}

std::string TAPEv2Tag::GetText(std::string_view key) const
{
    for (const auto& item : m_items) {
        if (equalsNoCase(item.Name, key))
            return ItemText(item.Index);
    }
    return {};
}

std::string TAPEv2Tag::ItemText(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    const auto& item = m_items[std::size_t(index)];
    if (!isText(item))
        return "BINARY " + byteSizeText(item.Data.size());
    // Several values are separated by 0 bytes; they are joined with CR LF.
    std::string out;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last value, which has no 0 after it, is also
    // emitted.
    for (std::size_t i = 0; i <= item.Data.size(); ++i) {
        if (i == item.Data.size() || item.Data[i] == 0) {
            if (start > 0)
                out += "\r\n";
            out += utf8OrCp1252(ByteSpan(item.Data.data() + start, i - start));
            start = i + 1;
        }
    }
    // Trailing separators from values that end in a 0 byte are trimmed. For example, "a\0b\0"
    // yields "a", "b" and an empty value, so "a\r\nb\r\n" becomes "a\r\nb".
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0)
        out.resize(out.size() - 2);
    return out;
}

// The key is not checked here; Render later skips any key that KeyValid rejects. Returns the index
// of the new item.
int TAPEv2Tag::AddTextItem(std::string_view key, std::string_view text)
{
    TAPEv2Frame item;
    item.Name = std::string(key);
    item.Kind = 1;
    item.Data.assign(text.begin(), text.end());
    m_items.push_back(std::move(item));
    itemlist::renumber(m_items);
    return int(m_items.size()) - 1;
}

// The item is added empty and then filled by SetPictureItem, so both methods build the same value
// layout.
int TAPEv2Tag::AddPictureItem(std::string_view key, ByteSpan image, std::string_view description)
{
    TAPEv2Frame item;
    item.Name = std::string(key);
    item.Kind = 2;
    m_items.push_back(std::move(item));
    itemlist::renumber(m_items);
    const int index = int(m_items.size()) - 1;
    SetPictureItem(index, image, description);
    return index;
}

// Replaces the whole value with the description, a 0 byte and the image, and makes the item binary
// whatever it was before.
bool TAPEv2Tag::SetPictureItem(int index, ByteSpan image, std::string_view description)
{
    if (index < 0 || index >= Count())
        return false;
    auto& item = m_items[std::size_t(index)];
    item.Kind = 2;
    item.Data.assign(description.begin(), description.end());
    item.Data.push_back(0);
    item.Data.insert(item.Data.end(), image.begin(), image.end());
    return true;
}

bool TAPEv2Tag::GetPictureItem(
    int index, std::string& description, TAPEv2PictureFormat& format, Bytes& picture) const
{
    if (index < 0 || index >= Count())
        return false;
    const Bytes& v = m_items[std::size_t(index)].Data;
    // An item may be empty: find, not memchr, whose pointer must never be null.
    const auto nul = std::find(v.begin(), v.end(), std::uint8_t(0));
    const bool described = nul != v.end();
    const std::size_t descLen = described ? std::size_t(nul - v.begin()) : 0;
    description = utf8OrCp1252(ByteSpan(v.data(), descLen));
    // The image starts at the first signature after the description.
    format = TAPEv2PictureFormat::Unknown;
    // Without a 0 byte the description is empty and the search starts at byte 0. Example:
    // "Cover\0" followed by three other bytes and a JPEG gives the description "Cover", a search
    // starting at 6 and an image starting at 9.
    std::size_t from = described ? descLen + 1 : 0;
    // The loop stops at the first signature found. When none matches, from stays just after the
    // description and the whole rest is returned as the image.
    for (std::size_t i = from; i < v.size() && format == TAPEv2PictureFormat::Unknown; ++i) {
        const std::size_t left = v.size() - i;
        if (left >= 2 && v[i] == 0xFF && v[i + 1] == 0xD8)
            format = TAPEv2PictureFormat::JPEG;
        else if (left >= 4 && v[i] == 0x89 && startsWith(v, "PNG", i + 1))
            format = TAPEv2PictureFormat::PNG;
        else if (startsWith(v, "GIF8", i))
            format = TAPEv2PictureFormat::GIF;
        else if (left >= 2 && v[i] == 'B' && v[i + 1] == 'M')
            format = TAPEv2PictureFormat::BMP;
        if (format != TAPEv2PictureFormat::Unknown)
            from = i;
    }
    picture.assign(v.begin() + std::ptrdiff_t(std::min(from, v.size())), v.end());
    return true;
}

// Negative indexes are refused before the size_t conversion, which would otherwise turn them into
// huge values.
bool TAPEv2Tag::DeleteItem(int index) { return index >= 0 && itemlist::eraseAt(m_items, std::size_t(index)); }

// Items with no data, or with a key that is invalid after upper-casing (when m_upperCaseKeys is
// set), are left out and not counted. Example: key TITLE with value abc takes 4+4+5+1+3 = 17
// bytes, so the size field is 49 and the output is 81 bytes.
Bytes TAPEv2Tag::Render() const
{
    ByteWriter items;
    std::uint32_t count = 0;
    for (const auto& item : m_items) {
        const std::string key = m_upperCaseKeys ? toUpperAscii(item.Name) : item.Name;
        if (item.Data.empty() || !KeyValid(key))
            continue;
        items.u32le(std::uint32_t(item.Data.size()));
        // Item flags are 0 for text and 2 (the binary type in bits 1 and 2) otherwise; the
        // read-only flag is not written.
        items.u32le(isText(item) ? 0 : 2);
        items.str(key);
        items.u8(0);
        items.bytes(item.Data);
        ++count;
    }
    // The size field counts items and footer but not the header, and it must fit in 32 bits. An
    // empty result makes PlanSave answer apeNotWritten.
    const std::uint64_t tagSize = items.size() + 32;
    if (tagSize > 0xFFFFFFFF)
        return {};
    ByteWriter w;
    auto headerOrFooter = [&](std::uint32_t flags) {
        w.str("APETAGEX");
        w.u32le(2000);
        w.u32le(std::uint32_t(tagSize));
        w.u32le(count);
        w.u32le(flags);
        w.zeros(8);
    };
    // Always version 2000 with a header; only the header carries kIsHeader.
    headerOrFooter(kHasHeader | kIsHeader);
    w.bytes(items.buffer());
    headerOrFooter(kHasHeader);
    return w.take();
}

// Drops items with empty values before checking, so it changes the tag. Returns apeNoItems for an
// empty list, and apeNothingToWrite (3) when no remaining key is writable, which includes the case
// where every value was empty.
int TAPEv2Tag::checkItems()
{
    if (m_items.empty())
        return apeNoItems;
    std::erase_if(m_items, [](const TAPEv2Frame& item) { return item.Data.empty(); });
    itemlist::renumber(m_items);
    bool any = false;
    for (const auto& item : m_items)
        any = any || KeyValid(m_upperCaseKeys ? toUpperAscii(item.Name) : item.Name);
    return any ? 0 : 3;
}

int TAPEv2Tag::PlanSave(const ByteSource& src, SavePlan& plan)
{
    plan = SavePlan();
    if (const int rc = checkItems())
        return rc;
    ApeLocation loc;
    const int found = locate(src, loc);
    // With no existing tag, the new one goes where locate put end: at the end of the source, or
    // before an ID3v1 tag.
    std::uint64_t start = loc.end;
    if (found == apeOk) {
        // A footer with nonzero reserved bytes is not replaced.
        if (!loc.footer.reservedZero)
            return apeBadFooter;
        if (!(loc.footer.version == 2000 && (loc.footer.flags & kHasHeader))) {
            // Without a header nothing confirms where the tag starts but its items: they must run
            // cleanly up to the footer, else the old tag is not replaced.
            TAPEv2Tag probe;
            if (probe.LoadFromSource(src) != apeOk)
                return apeDamaged;
        }
        // The new tag overwrites the old one from its start, header included.
        start = loc.tagStart;
    } else if (found != apeNoTag) {
        // apeDamaged and apeBadVersion return here before any plan is made.
        return found;
    }
    Bytes tag = Render();
    if (tag.empty())
        return apeNotWritten;
    // The ID3v1 tag is copied after the new APE tag, because the new size can move it.
    if (loc.id3v1) {
        const Bytes v1 = src.readSome(src.size() - 128, 128);
        if (v1.size() != 128)
            return apeNotWritten;
        tag.insert(tag.end(), v1.begin(), v1.end());
    }
    plan.kind = SavePlan::Kind::InPlace;
    // Example: an old tag starting at 8808 in a 10000-byte file with ID3v1 and an 81-byte new tag
    // give 209 bytes written at 8808 and a new size of 9017.
    plan.newSize = start + tag.size();
    plan.patches.emplace_back(start, std::move(tag));
    return apeOk;
}

// checkItems runs before saveTagFile is called, so an empty tag reports apeNoItems or
// apeNothingToWrite without touching the file.
int TAPEv2Tag::SaveToFile(const std::string& path)
{
    if (const int rc = checkItems())
        return rc;
    return saveTagFile(
        path, always(apeNotWritten), std::bind_front(&TAPEv2Tag::PlanSave, this), always(apeNotWritten));
}

int TAPEv2Tag::SaveToBytes(Bytes& data)
{
    if (const int rc = checkItems())
        return rc;
    return saveTagBytes(data, apeNotWritten, std::bind_front(&TAPEv2Tag::PlanSave, this), apeNotWritten);
}

} // namespace ondrel::tags
