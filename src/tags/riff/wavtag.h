#pragma once

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// One LIST INFO item.
struct TWAVTagFrame {
    std::string Name; ///< the identifier; its first four characters name the chunk when written
    int Kind = 1; ///< 1 text
    Bytes Data; ///< the value bytes including the terminating 0
};

/// The broadcast-wave "bext" chunk (EBU Tech 3285): 602 fixed bytes and the coding history.
struct TBEXT {
    static constexpr std::size_t kFixedSize = 602;
    Bytes Fixed; ///< empty, or kFixedSize bytes
    Bytes CodingHistory;

    [[nodiscard]] bool HasContent() const { return !Fixed.empty() || !CodingHistory.empty(); }
    [[nodiscard]] std::string Description() const { return text(0, 256); }
    [[nodiscard]] std::string Originator() const { return text(256, 32); }
    [[nodiscard]] std::string OriginatorReference() const { return text(288, 32); }
    [[nodiscard]] std::string OriginationDate() const { return text(320, 10); }
    [[nodiscard]] std::string OriginationTime() const { return text(330, 8); }
    [[nodiscard]] std::uint16_t Version() const;
    [[nodiscard]] std::string text(std::size_t offset, std::size_t length) const;
};

/// The "cart" chunk (AES46): 2048 fixed bytes and the tag text.
struct TCART {
    static constexpr std::size_t kFixedSize = 2048;
    Bytes Fixed; ///< empty, or kFixedSize bytes
    Bytes TagText;

    [[nodiscard]] bool HasContent() const { return !Fixed.empty() || !TagText.empty(); }
    [[nodiscard]] std::string Version() const { return text(0, 4); }
    [[nodiscard]] std::string Title() const { return text(4, 64); }
    [[nodiscard]] std::string Artist() const { return text(68, 64); }
    [[nodiscard]] std::string CutID() const { return text(132, 64); }
    [[nodiscard]] std::string text(std::size_t offset, std::size_t length) const;
};

/// Result codes of TWAVTag's loading and saving.
enum TWAVResult : int {
    wavOk = 0, ///< read (with or without items), or written
    wavCannotOpen = 4, ///< load: the file is missing, empty or not openable
    wavDamaged = 5, ///< the chunk structure is damaged (a load keeps what it read before the damage;
                    ///< a save writes nothing)
    wavNotWritten = 6, ///< save: the new file could not be written or could not replace the
                       ///< original (a full disk included: the original is left as it was)
    wavNotWave = 7, ///< RIFF or RF64 but not WAVE
    wavNotRiff = 9, ///< neither RIFF nor RF64
    wavTooLarge = 10, ///< save: the new RIFF size would exceed 32 bits
    wavCannotWrite = 11, ///< save: the file is missing, empty, read-only or locked by another save
};

/// The text metadata of RIFF WAVE and RF64 files: LIST INFO items, bext and cart. Loading and
/// saving return a TWAVResult.
class TWAVTag {
public:
    [[nodiscard]] int LoadFromFile(const std::string& path);
    [[nodiscard]] int LoadFromBytes(ByteSpan data);
    [[nodiscard]] int LoadFromSource(const ByteSource& src);
    /// Replaces the file's INFO items, bext and cart chunks by this tag's. The new chunks go right
    /// after the RIFF header (after ds64 in RF64); every other chunk is kept byte for byte. When the
    /// new chunks are exactly as long as the old ones and sit in their place, only they are written.
    [[nodiscard]] int SaveToFile(const std::string& path);
    [[nodiscard]] int SaveToBytes(Bytes& data);
    [[nodiscard]] int PlanSave(const ByteSource& src, SavePlan& plan);
    void Clear();

    /// The value of the first item whose identifier equals `id` exactly: UTF-8 when valid, else
    /// Windows-1252; "" when absent.
    [[nodiscard]] std::string GetText(std::string_view id) const;
    /// The value of the item at index, decoded as GetText does ("" when out of range).
    [[nodiscard]] std::string ItemText(std::size_t index) const;
    /// The first item with exactly that identifier gets the text (appended when missing). The value
    /// is Windows-1252 when that holds the text exactly (and reads back the same), else UTF-8.
    bool SetTextValue(std::string_view id, std::string_view text);

    [[nodiscard]] const std::vector<TWAVTagFrame>& Items() const { return m_items; }
    [[nodiscard]] std::vector<TWAVTagFrame>& Items() { return m_items; }
    [[nodiscard]] TBEXT& BEXT() { return m_bext; }
    [[nodiscard]] const TBEXT& BEXT() const { return m_bext; }
    [[nodiscard]] TCART& CART() { return m_cart; }
    [[nodiscard]] const TCART& CART() const { return m_cart; }
    /// True when the last load found INFO items, a bext or a cart chunk.
    [[nodiscard]] bool Loaded() const { return m_loaded; }
    [[nodiscard]] const std::string& FileName() const { return m_fileName; }

    /// The LIST INFO, bext and cart chunks as written (each padded to an even length).
    [[nodiscard]] Bytes RenderChunks() const;
    /// An item value as written.
    static Bytes EncodeValue(std::string_view text);

private:
    std::vector<TWAVTagFrame> m_items;
    TBEXT m_bext;
    TCART m_cart;
    bool m_loaded = false;
    std::string m_fileName;
};

} // namespace ondrel::tags
