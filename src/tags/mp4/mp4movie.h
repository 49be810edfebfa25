#pragma once
// The objects of an MP4 movie that the tag reads and rewrites, each with its parse and its render:
// the item list (moov/udta/meta/ilst), the movie tree a save rebuilds around it, the chunk-offset
// tables that follow the audio data when it moves, and the audio properties.

#include "tags/mp4/mp4atoms.h"
#include "tags/mp4/mp4tag.h"

#include <memory>
#include <vector>

namespace ondrel::tags::mp4 {

using ItemList = std::vector<std::unique_ptr<TMP4Atom>>;

/// The item list (ilst): per item an atom with "mean" and "name" (freeform items) and "data"
/// children (version and flags holding the 24-bit type, locale, payload).
struct ItemListAtom {
    /// Reads the items of an ilst atom; false (badType set) when an item's children are damaged.
    static bool parse(ByteSpan buf, const Atom& ilst, ItemList& items, std::uint32_t& badType);
    /// The ilst atom for the items (an item without data is left out; covr data gets the type of
    /// its image format).
    static Bytes render(const ItemList& items);
};

/// The audio facts of a movie: the duration from the movie header; channels, sample rate and bit
/// rate from the first sound track's sample entry (its esds or alac box), else from its media
/// header and sample sizes. A damaged track only leaves them at 0.
struct AudioProperties {
    static TMP4StreamInfo parse(ByteSpan moov, const std::vector<Atom>& moovChildren);
};

/// The chunk-offset tables (stco, co64) of moov/trak/mdia/minf/stbl. When a save changes the size
/// of the moov region, every offset at or beyond its old end moves by the change.
class ChunkOffsets {
public:
    /// Finds the tables of a moov atom; false when an atom on the way is damaged or a table's count
    /// does not fit its bytes.
    bool parse(ByteSpan buf, const Atom& moov);
    /// mp4Ok when every offset to move can move by delta; mp4Stco32Overflow or mp4Co64Overflow
    /// when one would not fit its table.
    [[nodiscard]] int check(ByteSpan buf, std::int64_t delta, std::uint64_t oldEnd) const;
    /// Moves the offsets at or beyond oldEnd by delta (after check() said they can).
    void shift(Bytes& buf, std::int64_t delta, std::uint64_t oldEnd) const;

private:
    struct Table {
        bool wide = false; ///< co64
        std::size_t first = 0; ///< where the first entry lies in the buffer
        std::uint32_t count = 0;
    };
    /// Calls fn(wide, position, value) for every offset at or beyond oldEnd.
    template <typename Fn> void forEachMoving(ByteSpan buf, std::uint64_t oldEnd, Fn&& fn) const;

    std::vector<Table> m_tables;
};

/// The movie atom as a save rebuilds it: the children of moov but udta and free; the children of
/// every udta but free and the meta that holds the items; the children of that meta but ilst and
/// free (a handler added when it has none). The items' meta is then rendered anew around a new
/// item list.
class MovieTree {
public:
    /// False when moov, an udta, the items' meta or its old item list is damaged.
    bool parse(ByteSpan buf, const Atom& moov);
    /// The new moov atom: the kept parts, and the items' meta holding ilst (a whole ilst atom) and
    /// a free atom of freeSize bytes (none below 8).
    [[nodiscard]] Bytes render(ByteSpan ilst, std::uint64_t freeSize, std::uint8_t metaVersion) const;
    /// moov holds an mvex atom: the file is fragmented.
    [[nodiscard]] bool Fragmented() const { return m_fragmented; }

private:
    bool takeUdta(ByteSpan buf, const Atom& udta);
    bool takeItemsMeta(ByteSpan buf, const Atom& meta);

    ByteWriter m_moovKept;
    ByteWriter m_udtaKept;
    ByteWriter m_metaKept;
    bool m_haveMeta = false;
    bool m_otherMetaKept = false;
    bool m_keepPlainMeta = false;
    bool m_fragmented = false;
};

} // namespace ondrel::tags::mp4
