#pragma once

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// One APEv2 item.
struct TAPEv2Frame {
    std::string Name; ///< the key
    int Kind = 1; ///< 1 text, 2 binary
    Bytes Data; ///< the value bytes as stored
    bool ReadOnly = false;
    int Index = 0;
};

/// The image kind of a picture item, found from the signature bytes.
enum class TAPEv2PictureFormat { Unknown, JPEG, PNG, BMP, GIF };

/// Result codes of TAPEv2Tag's loading and saving. A save that meets an existing tag it cannot
/// replace safely (apeDamaged, apeBadVersion, apeBadFooter) leaves the file as it was.
enum TAPEv2Result : int {
    apeOk = 0, ///< a tag read (also with no items), or written
    apeNoTag = 1, ///< load: no APEv2 footer
    apeNoItems = 2, ///< save: the tag has no items
    apeNothingToWrite = 3, ///< save: every item is empty
    apeCannotOpen = 4, ///< load: the file is missing, empty or not openable
    apeDamaged = 7, ///< a header that does not match the footer, a size outside the file, an item
                    ///< running past the footer, unsupported flags
    apeBadVersion = 8, ///< a version neither 1000 nor 2000
    apeBadFooter = 9, ///< the footer (or the items before it) cannot be read
    apeNotWritten = 65535, ///< save: the file is missing, empty, read-only or locked, or a write
                           ///< failed (the file is left as it was)
};

/// An APEv2 tag at the end of a file (Monkey's Audio, WavPack, Musepack, TAK, TTA, MP3...), before
/// an ID3v1 tag when there is one. Loading and saving return a TAPEv2Result.
class TAPEv2Tag {
public:
    TAPEv2Tag() = default;

    [[nodiscard]] int LoadFromFile(const std::string& path);
    [[nodiscard]] int LoadFromBytes(ByteSpan data);
    [[nodiscard]] int LoadFromSource(const ByteSource& src);
    [[nodiscard]] int SaveToFile(const std::string& path);
    [[nodiscard]] int SaveToBytes(Bytes& data);
    [[nodiscard]] int PlanSave(const ByteSource& src, SavePlan& plan);
    void Clear();

    [[nodiscard]] int FieldIndex(std::string_view key) const;
    /// The first item whose key equals `key` ignoring case: UTF-8 text, "" for none, "BINARY " and
    /// the size for a binary item.
    [[nodiscard]] std::string GetText(std::string_view key) const;
    /// The same for the item at `index` ("" when out of range).
    [[nodiscard]] std::string ItemText(int index) const;
    int AddTextItem(std::string_view key, std::string_view text);
    /// A binary item: description, 0 byte, image bytes.
    int AddPictureItem(std::string_view key, ByteSpan image, std::string_view description);
    bool SetPictureItem(int index, ByteSpan image, std::string_view description);
    bool GetPictureItem(
        int index, std::string& description, TAPEv2PictureFormat& format, Bytes& picture) const;
    bool DeleteItem(int index);

    [[nodiscard]] const std::vector<TAPEv2Frame>& Items() const { return m_items; }
    [[nodiscard]] int Count() const { return int(m_items.size()); }
    [[nodiscard]] bool Loaded() const { return m_loaded; }
    [[nodiscard]] std::uint32_t Version() const { return m_version; }
    [[nodiscard]] std::uint32_t TagSize() const { return m_tagSize; }
    [[nodiscard]] std::uint32_t Flags() const { return m_flags; }
    [[nodiscard]] const std::string& FileName() const { return m_fileName; }
    [[nodiscard]] bool UpperCaseKeys() const { return m_upperCaseKeys; }
    void SetUpperCaseKeys(bool on) { m_upperCaseKeys = on; }

    /// Header, items and footer as written.
    [[nodiscard]] Bytes Render() const;
    /// A key that may be written: 2 to 255 printable ASCII characters.
    static bool KeyValid(std::string_view key);

private:
    int checkItems();

    std::vector<TAPEv2Frame> m_items;
    bool m_loaded = false;
    bool m_upperCaseKeys = true;
    std::uint32_t m_version = 0;
    std::uint32_t m_tagSize = 0;
    std::uint32_t m_flags = 0;
    std::string m_fileName;
};

} // namespace ondrel::tags
