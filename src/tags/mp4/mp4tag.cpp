/*
 * Reads the item list of an MP4 file, lets callers edit it, and plans how to write it back.
 * Loading walks the top-level atoms to the first moov, reads that atom whole, takes the audio
 * properties, and parses the items of the first meta found in any udta. Saving parses the file
 * layout again and rebuilds moov around a freshly rendered ilst. It tries to fit the new moov
 * exactly into the old moov-plus-free region, and otherwise rewrites the file with the default
 * free space; chunk offsets are checked and shifted before the plan is returned. The item
 * accessors find items by four-byte identifier or by freeform mean and name, create them when a
 * value is set, and delete them when the value is empty.
 */
#include "tags/mp4/mp4tag.h"

#include "tags/mp4/mp4atoms.h"
#include "tags/mp4/mp4movie.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/genres.h"
#include "tags/toolkit/itemlist.h"
#include "tags/toolkit/tagfile.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace ondrel::tags {

// The item list follows the layout iTunes-style players use: moov/udta/meta(full box)/ilst/<item>/
// {mean,name,data}.

using namespace mp4;

namespace {

    /// The top level as a save needs it: ftyp first, every atom inside the file, exactly one moov;
    /// the region the moov and the free atoms right behind it take.
    struct FileLayout {
        // The single top-level movie atom, as readTopAtom described it.
        TopAtom moov;
        // The region runs from the start of moov through any free atoms directly behind it; its
        // size is what a new moov must match to be written in place.
        std::uint64_t regionStart = 0;
        std::uint64_t regionEnd = 0;
        bool fragmented = false; ///< moof, mfra or sidx at the top level

        // Reads every top-level atom in order and fails on a damaged atom, an empty file, a first
        // atom other than ftyp, no moov, or two moov atoms.
        bool parse(const ByteSource& src)
        {
            std::vector<TopAtom> top;
            // Each atom's end is the next offset, so atoms are read back to back until readTopAtom
            // reports End.
            for (std::uint64_t offset = 0;;) {
                TopAtom a;
                const TopRead r = readTopAtom(src, offset, a);
                if (r == TopRead::End)
                    break;
                if (r == TopRead::Corrupt)
                    return false;
                top.push_back(a);
                offset = a.end();
            }
            if (top.empty() || top.front().type != kFtyp)
                return false;
            std::size_t moovIndex = top.size();
            for (std::size_t i = 0; i < top.size(); ++i) {
                if (top[i].type == kMoov) {
                    if (moovIndex != top.size())
                        return false; // two movie atoms: which one a player takes is anyone's guess
                    moovIndex = i;
                }
                fragmented = fragmented || top[i].type == fourcc("moof") || top[i].type == fourcc("mfra")
                    || top[i].type == fourcc("sidx");
            }
            if (moovIndex == top.size())
                return false;
            moov = top[moovIndex];
            regionStart = moov.offset;
            regionEnd = moov.end();
            // Only free atoms directly after moov widen the region. Example: moov at 32..1032,
            // free at 1032..1532, then mdat gives a region of 32..1532 with 1500 bytes available.
            for (std::size_t i = moovIndex + 1; i < top.size() && top[i].type == kFree; ++i)
                regionEnd = top[i].end();
            return true;
        }
    };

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

// Each identifier byte is read as one Latin-1 character.
std::string MP4IDText(const TMP4ID& id) { return latin1ToUtf8(ByteSpan(id.data(), id.size())); }

// Type 1 is returned as text. Payloads of 1, 2, 4, 6 or 8 bytes are read as big-endian integers,
// signed when the type is 21. Any other size returns an empty string.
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
    // Example: type 21 with bytes FF FE gives v = 0xFFFE and signBit = 0x8000, so s = 0xFFFE -
    // 0x10000 = -2. Eight bytes are cast directly, because doubling that sign bit does not fit in
    // 64 bits.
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
// The tag

TMP4Tag::TMP4Tag() = default;
TMP4Tag::~TMP4Tag() = default;

// Resets the items and everything taken from the last load; m_fileName is left as it was.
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

// An empty file maps to mp4NoFtyp and any other I/O failure to mp4CannotOpen. An exception thrown
// while parsing is reported as mp4Damaged. ftyp is always required here.
int TMP4Tag::LoadFromFile(const std::string& path)
{
    try {
        Clear();
        m_fileName = path;
        return loadTagFile(
            path, [](IoError e) { return e == IoError::Empty ? mp4NoFtyp : mp4CannotOpen; },
            [this](const ByteSource& src) { return load(src, true); });
    } catch (const std::exception&) {
        return mp4Damaged;
    }
}

int TMP4Tag::LoadFromSource(const ByteSource& src)
{
    try {
        Clear();
        return load(src, true);
    } catch (const std::exception&) {
        return mp4Damaged;
    }
}

// Unlike the file and source loaders, the caller chooses whether the data must start with ftyp.
int TMP4Tag::LoadFromBytes(ByteSpan data, bool requireFtyp)
{
    try {
        Clear();
        return loadTagBytes(data, mp4NoFtyp, [&](const ByteSource& src) { return load(src, requireFtyp); });
    } catch (const std::exception&) {
        return mp4Damaged;
    }
}

// Records the offending atom's type in the error text for the caller.
int TMP4Tag::corrupt(std::uint32_t atomType)
{
    m_errorText = "Corrupted MP4 file. Atom name: " + typeText(atomType);
    return mp4Damaged;
}

int TMP4Tag::load(const ByteSource& src, bool requireFtyp)
{
    // Top level: ftyp first, then on to moov.
    std::optional<TopAtom> moov;
    std::uint64_t offset = 0;
    bool first = true;
    for (;;) {
        TopAtom a;
        const TopRead r = readTopAtom(src, offset, a);
        if (r == TopRead::End)
            break;
        // The ftyp test runs before the corruption test, so a first atom of another type yields
        // mp4NoFtyp even when it is damaged.
        if (first && requireFtyp && a.type != kFtyp)
            return mp4NoFtyp;
        if (r == TopRead::Corrupt)
            return corrupt(a.type);
        first = false;
        if (a.type == kMoov) {
            moov = a;
            break;
        }
        offset = a.end();
    }
    // No atom at all could be read.
    if (first)
        return mp4NoFtyp;
    Bytes buf;
    // Reaching the end without finding moov counts as damage, as does failing to read moov whole.
    if (!moov || !readWholeAtom(src, *moov, buf))
        return mp4Damaged;
    // The buffer starts at moov's own header, so the header size tells where its children begin.
    return loadMovie(buf, std::size_t(moov->header));
}

int TMP4Tag::loadMovie(ByteSpan buf, std::size_t headerSize)
{
    // The movie atom is described as the whole buffer at offset 0.
    const Atom moovAtom { kMoov, 0, headerSize, buf.size() };
    std::uint32_t bad = 0;
    std::vector<Atom> moovChildren;
    if (!listChildren(buf, moovAtom, moovChildren, bad))
        return corrupt(bad);
    // Stream facts are not needed to edit the tag: a damaged track only leaves them at 0.
    m_info = AudioProperties::parse(buf, moovChildren);

    // moov/udta/meta/ilst: the first meta of any udta.
    const Atom* meta = nullptr;
    std::vector<Atom> udtaChildren;
    // The udta atoms are listed one at a time until one holds a meta. udtaChildren is reused, so
    // meta points into the list of the udta that ended the loop.
    for (const auto& udta : moovChildren) {
        if (udta.type != kUdta)
            continue;
        if (!listChildren(buf, udta, udtaChildren, bad))
            return corrupt(bad);
        if ((meta = findChild(udtaChildren, kMeta)) != nullptr)
            break;
    }
    if (!meta)
        return mp4NoItems;
    // A plain meta has its children right after its header. A full-box meta has 4 bytes of version
    // and flags first, and its version byte is kept so a save can write it back.
    const bool plain = metaIsPlain(buf, *meta);
    if (!plain && meta->payloadSize() < 4)
        return corrupt(kMeta);
    m_metaVersion = plain ? 0 : buf[meta->payload()];
    std::vector<Atom> metaChildren;
    if (!listChildren(buf, meta->payload() + (plain ? 0 : 4), meta->end(), metaChildren, bad))
        return corrupt(bad);
    const Atom* ilst = findChild(metaChildren, kIlst);
    if (!ilst)
        return mp4NoItems;
    if (!ItemListAtom::parse(buf, *ilst, m_items, bad))
        return corrupt(bad);
    // After renumbering, DeleteAtom and the setters use an item's Index as its position in
    // m_items.
    itemlist::renumber(m_items);
    // An ilst that parses but holds no items counts as mp4NoItems.
    m_loaded = !m_items.empty();
    return m_loaded ? mp4Ok : mp4NoItems;
}

// ---------------------------------------------------------------------------------------------
// Saving

int TMP4Tag::planSave(bool reuseFreeSpace, const ByteSource& src, SavePlan& plan) const
{
    // The layout and the old moov are parsed from the file being saved, not from the loaded state,
    // so the plan always matches the current bytes.
    FileLayout layout;
    Bytes buf;
    MovieTree tree;
    if (!layout.parse(src) || !readWholeAtom(src, layout.moov, buf)
        || !tree.parse(buf, Atom { kMoov, 0, std::size_t(layout.moov.header), buf.size() }))
        return mp4NotSaved;
    // A file counts as fragmented either by its top-level atoms or by an mvex inside moov.
    const bool fragmented = layout.fragmented || tree.Fragmented();
    const std::uint64_t available = layout.regionEnd - layout.regionStart;

    // The new moov fills the old region exactly when it can (with a free atom inside the items'
    // meta); otherwise the file is rebuilt with the default free space.
    const Bytes ilst = ItemListAtom::render(m_items);
    Bytes moov = tree.render(ilst, 0, m_metaVersion);
    const std::uint64_t needed = moov.size();
    // Example: 1500 bytes available and a first render of 1200 bytes leave a gap of 300. The
    // second render puts a 300-byte free atom in the items' meta, and the save is in place only if
    // the result is exactly 1500. Gaps under 10 bytes, and gaps that do not fit 32 bits, are not
    // filled.
    bool inPlace = reuseFreeSpace && needed == available;
    if (reuseFreeSpace && !inPlace && available >= needed + 10 && available - needed <= 0xFFFFFFFFull) {
        moov = tree.render(ilst, available - needed, m_metaVersion);
        inPlace = moov.size() == available;
    }
    if (!inPlace) {
        // A fragmented file is only ever saved in place.
        if (fragmented)
            return mp4NotSaved; // fragment offsets would point into the moved data
        // A DefaultFreeSize below 8 means no free atom at all.
        moov = tree.render(ilst, DefaultFreeSize >= 8 ? DefaultFreeSize : 0, m_metaVersion);
    }

    // Chunk offsets at or beyond the old end of the moov region move with the data behind it.
    // Every table is checked before any byte is written.
    const std::int64_t delta = std::int64_t(moov.size()) - std::int64_t(available);
    ChunkOffsets offsets;
    // The offsets are read from the new moov. Its header is 16 bytes when the 32-bit size field
    // holds 1, the marker for a 64-bit size.
    if (!offsets.parse(
            moov, Atom { kMoov, 0, std::size_t(readU32be(moov.data()) == 1 ? 16 : 8), moov.size() }))
        return mp4NotSaved;
    // A nonzero overflow code from check is returned as the save result, and nothing is written.
    if (const int rc = offsets.check(moov, delta, layout.regionEnd))
        return rc;
    if (delta != 0)
        offsets.shift(moov, delta, layout.regionEnd);

    // In place, the new moov overwrites the old region. Otherwise the file becomes the bytes
    // before the region, the new moov, and the bytes after the region.
    if (inPlace)
        plan = SavePlan::inPlace(layout.regionStart, std::move(moov));
    else
        plan = SavePlan::rewrite({ FilePiece::range(0, layout.regionStart), FilePiece::bytes(std::move(moov)),
            FilePiece::range(layout.regionEnd, src.size() - layout.regionEnd) });
    return mp4Ok;
}

// Every failure, including an exception, becomes mp4NotSaved. The path is stored before the save
// is tried.
int TMP4Tag::SaveToFile(const std::string& path, bool reuseFreeSpace)
{
    try {
        m_fileName = path;
        return saveTagFile(path, always(mp4NotSaved),
            std::bind_front(&TMP4Tag::planSave, this, reuseFreeSpace), always(mp4NotSaved));
    } catch (const std::exception&) {
        return mp4NotSaved;
    }
}

int TMP4Tag::SaveToBytes(Bytes& data, bool reuseFreeSpace)
{
    try {
        return saveTagBytes(
            data, mp4NotSaved, std::bind_front(&TMP4Tag::planSave, this, reuseFreeSpace), mp4NotSaved);
    } catch (const std::exception&) {
        return mp4NotSaved;
    }
}

// ---------------------------------------------------------------------------------------------
// Item editing

TMP4Atom* TMP4Tag::FindAtom(const TMP4ID& id) const
{
    return itemlist::find(m_items, [&](const TMP4Atom& a) { return a.ID == id; });
}

// Reads the first data entry of the first item with this identifier.
std::string TMP4Tag::GetTextAtom(const TMP4ID& id) const
{
    const TMP4Atom* a = FindAtom(id);
    if (!a || a->Datas.empty())
        return {};
    return a->Datas.front().GetText();
}

// Empty text deletes only the first matching item. Other text becomes type-1 data in that item's
// first data entry, and the item is created when it is missing.
void TMP4Tag::SetTextAtom(const TMP4ID& id, std::string_view text)
{
    if (text.empty()) {
        if (const TMP4Atom* a = FindAtom(id))
            DeleteAtom(std::size_t(a->Index));
        return;
    }
    firstData(id, 1).Data.assign(text.begin(), text.end());
}

// Finds or creates the item and its first data entry and overwrites the type code; the payload and
// any further data entries are left for the caller.
TMP4AtomData& TMP4Tag::firstData(const TMP4ID& id, std::uint32_t typeCode)
{
    TMP4Atom* a = FindAtom(id);
    if (!a)
        a = &AddAtom(id);
    if (a->Datas.empty())
        a->AddData();
    TMP4AtomData& d = a->Datas.front();
    d.TypeCode = typeCode;
    return d;
}

// A name in the ID3v1 genre list is stored as gnre holding its 1-based position in two bytes, and
// ©gen is removed. Any other text goes to ©gen, and gnre is removed. Empty text takes the gnre
// branch with index -1, so gnre holds 00 00.
void TMP4Tag::SetGenre(std::string_view text)
{
    static const TMP4ID gnre = MP4ID("gnre");
    static const TMP4ID gen = MP4ID("\u00A9gen");
    const int index = text.empty() ? -1 : id3v1GenreIndex(text);
    if (text.empty() || index >= 0) {
        DeleteAtoms(gen);
        TMP4AtomData& d = firstData(gnre, 0);
        // Example: index 7 gives position 8, stored as bytes 00 08.
        const auto position = std::uint16_t(index + 1);
        d.Data = { std::uint8_t(position >> 8), std::uint8_t(position) };
        return;
    }
    DeleteAtoms(gnre);
    SetTextAtom(gen, text);
}

// ©gen text wins. A gnre payload must be exactly two bytes, and the stored position minus one is
// the genre index.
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

// The payload is two zero bytes, the number, the total, then padding zeros. Example: track 3 of 12
// gives 00 00 00 03 00 0C 00 00; disk stays at six bytes.
void TMP4Tag::setNumberPair(const TMP4ID& id, std::uint16_t number, std::uint16_t total, std::size_t padding)
{
    if (number == 0 && total == 0) {
        DeleteAtoms(id);
        return;
    }
    TMP4AtomData& d = firstData(id, 0);
    d.Data = { 0, 0, std::uint8_t(number >> 8), std::uint8_t(number), std::uint8_t(total >> 8),
        std::uint8_t(total) };
    d.Data.resize(d.Data.size() + padding, 0);
}

// The number is read from bytes 2-3 and the total from bytes 4-5. Data too short for either leaves
// it at 0.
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

// New items always go to the end of the list.
TMP4Atom& TMP4Tag::AddAtom(const TMP4ID& id)
{
    auto& item = itemlist::append(m_items);
    item.ID = id;
    return item;
}

bool TMP4Tag::DeleteAtom(std::size_t index) { return itemlist::eraseAt(m_items, index); }

// Removes every item with this identifier and returns how many went.
std::size_t TMP4Tag::DeleteAtoms(const TMP4ID& id)
{
    return itemlist::eraseIf(m_items, [&](const auto& item) { return item->ID == id; });
}

/// The freeform ("----") item with this mean and name.
static bool isFreeform(const TMP4Atom& a, std::string_view mean, std::string_view name)
{
    static const TMP4ID freeform = MP4ID("----");
    // The match is byte for byte, with exact length and case.
    auto same = [](const Bytes& b, std::string_view s) {
        return b.size() == s.size() && std::equal(b.begin(), b.end(), s.begin(), [](std::uint8_t x, char y) {
            return x == std::uint8_t(y);
        });
    };
    return a.ID == freeform && same(a.Mean, mean) && same(a.Name, name);
}

// Reads the first data entry of the first matching freeform item that has any data.
std::string TMP4Tag::GetFreeformText(std::string_view mean, std::string_view name) const
{
    for (const auto& item : m_items)
        if (isFreeform(*item, mean, name) && !item->Datas.empty())
            return item->Datas.front().GetText();
    return {};
}

// Empty text deletes the first match. Otherwise the mean and name are set only when the item is
// created, and the first data entry is forced to type 1.
void TMP4Tag::SetFreeformText(std::string_view mean, std::string_view name, std::string_view text)
{
    TMP4Atom* found = itemlist::find(m_items, [&](const TMP4Atom& a) { return isFreeform(a, mean, name); });
    if (text.empty()) {
        if (found)
            DeleteAtom(std::size_t(found->Index));
        return;
    }
    if (!found) {
        found = &AddAtom(MP4ID("----"));
        found->Mean.assign(mean.begin(), mean.end());
        found->Name.assign(name.begin(), name.end());
    }
    if (found->Datas.empty())
        found->AddData();
    found->Datas.front().TypeCode = 1;
    found->Datas.front().Data.assign(text.begin(), text.end());
}

} // namespace ondrel::tags
