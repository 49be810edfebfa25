#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// A four-byte atom identifier such as "©nam" (A9 6E 61 6D) or "covr".
using TMP4ID = std::array<std::uint8_t, 4>;

/// The identifier of a text: the low bytes of its first four characters (UTF-8 decoded), missing
/// ones being 0. MP4ID("©nam") gives A9 6E 61 6D.
TMP4ID MP4ID(std::string_view text);
/// The identifier as UTF-8 text, each byte read as ISO-8859-1 ("©nam").
std::string MP4IDText(const TMP4ID& id);

/// The freeform buffers of a "----" item.
using TMP4Atommean = Bytes;
using TMP4Atomname = Bytes;

/// One "data" child of an item atom.
struct TMP4AtomData {
    /// 24-bit well-known type: 1 UTF-8 text, 0 implicit or binary, 21 signed integer, 13 JPEG,
    /// 14 PNG, 27 BMP, or whatever a file holds.
    std::uint32_t TypeCode = 0;
    std::uint32_t Locale = 0;
    Bytes Data;

    /// The payload as text: UTF-8 for type 1, else the number held in 1, 2, 4, 6 or 8 bytes
    /// (big-endian; signed for type 21) as decimal text; empty otherwise.
    [[nodiscard]] std::string GetText() const;
};

/// One item of the metadata item list.
struct TMP4Atom {
    TMP4ID ID {};
    TMP4Atommean Mean; ///< freeform "mean" (only "----" items carry one)
    TMP4Atomname Name; ///< freeform "name"
    std::vector<TMP4AtomData> Datas;
    int Index = 0; ///< position in the tag's item list

    /// Appends a new empty data child (type 0) and returns it.
    TMP4AtomData& AddData();
};

/// What the load found about the audio stream.
struct TMP4StreamInfo {
    double Duration = 0; ///< seconds, from the movie header
    std::uint32_t SampleRate = 0;
    std::uint32_t Channels = 0;
    std::uint32_t BitRate = 0; ///< bits per second
};

/// Result codes of TMP4Tag's loading and saving.
enum TMP4Result : int {
    mp4Ok = 0,
    mp4NoItems = 1, ///< load: a valid MP4 file without items
    mp4CannotOpen = 4, ///< load: the file cannot be opened
    mp4NotSaved = 4, ///< save: not openable, damaged, fragmented and not writable in place, or not
                     ///< written (the file is then unchanged)
    mp4Damaged = 5, ///< load: a damaged atom structure (ErrorText names the atom)
    mp4NoFtyp = 9, ///< load: the file does not start with "ftyp"
    mp4Stco32Overflow = 11, ///< save: a 32-bit chunk-offset table could not be updated
    mp4Co64Overflow = 12, ///< save: a 64-bit chunk-offset table could not be updated
};

/// The metadata item list (moov/udta/meta/ilst) of an MP4 file. Loading and saving return a
/// TMP4Result.
class TMP4Tag {
public:
    TMP4Tag();
    ~TMP4Tag();
    TMP4Tag(const TMP4Tag&) = delete;
    TMP4Tag& operator=(const TMP4Tag&) = delete;

    /// Clears the tag and reads the items of a file.
    [[nodiscard]] int LoadFromFile(const std::string& path);
    /// The same from bytes in memory. requireFtyp false also accepts a file that starts with another
    /// top-level atom (a bare moov).
    [[nodiscard]] int LoadFromBytes(ByteSpan data, bool requireFtyp = true);
    /// The same from a file a caller has open (which then reads it with other classes too).
    [[nodiscard]] int LoadFromSource(const ByteSource& src);

    /// Writes the items into the file. reuseFreeSpace lets the save fill the space of the old moov
    /// and the free atoms behind it, so that small changes never move the audio data.
    [[nodiscard]] int SaveToFile(const std::string& path, bool reuseFreeSpace = true);
    /// The same on a file image in memory (tests and fuzzing); data is replaced on success.
    [[nodiscard]] int SaveToBytes(Bytes& data, bool reuseFreeSpace = true);

    /// True when the last load found at least one item atom.
    [[nodiscard]] bool Loaded() const { return m_loaded; }
    [[nodiscard]] const std::vector<std::unique_ptr<TMP4Atom>>& Items() const { return m_items; }
    [[nodiscard]] std::size_t Count() const { return m_items.size(); }
    [[nodiscard]] TMP4Atom* Item(std::size_t index) const;
    [[nodiscard]] const TMP4StreamInfo& StreamInfo() const { return m_info; }
    [[nodiscard]] const std::string& FileName() const { return m_fileName; }
    /// Why the last load gave 5 ("Corrupted MP4 file. Atom name: " and the atom's four characters).
    [[nodiscard]] const std::string& ErrorText() const { return m_errorText; }

    /// Total size of the free atom a rewrite puts inside meta (header included); 4096.
    std::uint32_t DefaultFreeSize = 4096;

    void Clear();

    /// The first item with this identifier, or nullptr.
    [[nodiscard]] TMP4Atom* FindAtom(const TMP4ID& id) const;
    /// Text of the first data of the first item with this identifier; empty when absent.
    [[nodiscard]] std::string GetTextAtom(const TMP4ID& id) const;
    [[nodiscard]] std::string GetTextAtom(std::string_view id) const { return GetTextAtom(MP4ID(id)); }
    /// A non-empty text becomes the type 1 first data of the first such item (created when
    /// missing); an empty text deletes that item.
    void SetTextAtom(const TMP4ID& id, std::string_view text);
    void SetTextAtom(std::string_view id, std::string_view text) { SetTextAtom(MP4ID(id), text); }

    /// A genre list name (any case, the empty text included) goes into "gnre" as its position
    /// counted from 1, other texts into ©gen; the other of the two items is removed.
    void SetGenre(std::string_view text);
    /// The genre text: ©gen, else the list name of "gnre"; empty when neither holds one.
    [[nodiscard]] std::string GetGenre() const;

    /// Both 0 deletes "trkn"; otherwise writes 00 00, track, total, 00 00.
    void SetTrack(std::uint16_t track, std::uint16_t total);
    /// Both 0 deletes "disk"; otherwise writes 00 00, disc, total.
    void SetDisc(std::uint16_t disc, std::uint16_t total);
    /// Track number and total of "trkn" (0 and 0 when absent or short).
    void GetTrack(std::uint16_t& track, std::uint16_t& total) const;
    void GetDisc(std::uint16_t& disc, std::uint16_t& total) const;

    /// Appends a new item (also when one with that identifier exists) and returns it.
    TMP4Atom& AddAtom(const TMP4ID& id);
    TMP4Atom& AddAtom(std::string_view id) { return AddAtom(MP4ID(id)); }
    /// Removes the item at index; false for a bad index.
    bool DeleteAtom(std::size_t index);
    /// Removes every item with this identifier; returns how many went.
    std::size_t DeleteAtoms(const TMP4ID& id);

    /// Freeform "----" items: the text of the first one with this mean and name.
    [[nodiscard]] std::string GetFreeformText(std::string_view mean, std::string_view name) const;
    /// Sets (or with an empty text removes) a freeform item holding one UTF-8 text.
    void SetFreeformText(std::string_view mean, std::string_view name, std::string_view text);

private:
    int load(const ByteSource& src, bool requireFtyp);
    /// Reads the items of the moov atom in buf (the whole moov).
    int loadMovie(ByteSpan buf, std::size_t headerSize);
    int corrupt(std::uint32_t atomType);
    int planSave(bool reuseFreeSpace, const ByteSource& src, SavePlan& plan) const;
    /// "trkn" and "disk": 00 00, number, total, then padding zero bytes; both 0 deletes the item.
    void setNumberPair(const TMP4ID& id, std::uint16_t number, std::uint16_t total, std::size_t padding);
    /// The first data item of the first atom with this id, both made when missing, with the type code set.
    TMP4AtomData& firstData(const TMP4ID& id, std::uint32_t typeCode);

    std::vector<std::unique_ptr<TMP4Atom>> m_items;
    bool m_loaded = false;
    std::uint8_t m_metaVersion = 0;
    std::string m_fileName;
    std::string m_errorText;
    TMP4StreamInfo m_info;
};

} // namespace ondrel::tags
