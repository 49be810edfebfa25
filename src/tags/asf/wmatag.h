#pragma once

#include "tags/toolkit/bytes.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// Attribute data types as the rest of the system numbers them (the file stores its own numbers;
/// the tag translates at the file edge).
enum TWMAAttributeType : int {
    wmaDWORD = 0,
    wmaString = 1,
    wmaBinary = 2,
    wmaBool = 3,
    wmaQWORD = 4,
    wmaWORD = 5,
    wmaGUID = 6,
};

/// One attribute of stream 0.
struct TWMATagFrame {
    std::string Name; ///< UTF-8, for example "Title" or "WM/AlbumTitle"
    int AttributeType = wmaString;
    /// The raw value: text as UTF-16LE with a terminating 0 character; DWORD and BOOL 4 bytes,
    /// QWORD 8, WORD 2, GUID 16 (little-endian); "WM/Picture" in the picture layout (see
    /// TWMATag::SetPictureAttribute).
    Bytes Data;
    int Index = 0; ///< position in the attribute list
    /// Language list index of the attribute (0 for every attribute this system adds).
    std::uint16_t Language = 0;

    /// The value as text: type 1 decoded; types 0 and 3 (4 bytes), 4 (8 bytes), 5 (2 bytes) as
    /// the number in decimal; empty otherwise.
    [[nodiscard]] std::string GetText() const;
};

/// Result codes of TWMATag's loading and saving.
enum TWMAResult : int {
    wmaOk = 0,
    wmaMissing = 1, ///< the file does not exist
    wmaNotAsf = 3, ///< not an ASF file with a sound header (or, when saving, DRM-protected)
    wmaDamaged = 5, ///< load: an attribute object is damaged
    wmaNotWritten = 6, ///< save: read-only, locked, disk full (the file is then unchanged)
    wmaFailed = 65535, ///< an unexpected failure
};

/// The header attributes of an ASF file (WMA, WMV), read and written by our own header editor.
/// Loading and saving return a TWMAResult.
class TWMATag {
public:
    TWMATag();
    ~TWMATag();
    TWMATag(const TWMATag&) = delete;
    TWMATag& operator=(const TWMATag&) = delete;

    /// Clears the list and reads the stream 0 attributes of a file.
    [[nodiscard]] int LoadFromFile(const std::string& path);
    /// The same from a file image in memory (tests and fuzzing).
    [[nodiscard]] int LoadFromBytes(ByteSpan data);
    /// The same from a file a caller has open (which then reads it with other classes too).
    [[nodiscard]] int LoadFromSource(const ByteSource& src);

    /// Replaces every stream 0 attribute of the file with the list (the file's technical entries
    /// such as IsVBR or WMFSDKVersion stay unless the list has its own). The data and index objects
    /// are never touched; when the new header does not fit the old one's padding, the file is
    /// rewritten safely with the audio copied byte for byte.
    [[nodiscard]] int SaveToFile(const std::string& path);
    [[nodiscard]] int SaveToBytes(Bytes& data);

    /// True when the last load found at least one attribute.
    [[nodiscard]] bool Loaded() const { return m_loaded; }
    [[nodiscard]] const std::string& FileName() const { return m_fileName; }
    [[nodiscard]] const std::vector<std::unique_ptr<TWMATagFrame>>& Attributes() const { return m_frames; }
    [[nodiscard]] std::size_t Count() const { return m_frames.size(); }
    [[nodiscard]] TWMATagFrame* Attribute(std::size_t index) const;

    void Clear();

    /// The value of the first attribute with exactly this name, as TWMATagFrame::GetText.
    [[nodiscard]] std::string GetText(std::string_view name) const;
    /// The first attribute whose name equals name ignoring case gets a non-empty text as its string
    /// value (appended when missing); an empty text deletes it.
    void SetTextValue(std::string_view name, std::string_view text);
    /// Appends an empty attribute and returns it.
    TWMATagFrame& AddAttribute(std::string_view name);
    /// Removes the attribute at index; false for a bad index.
    bool DeleteAttribute(std::size_t index);
    /// Removes every attribute with this name (ignoring case); returns how many went.
    std::size_t DeleteAttributes(std::string_view name);

    /// Makes the attribute at index a binary picture value: a 17-byte block (offset of the MIME text
    /// 32-bit, picture type 8-bit, offset of the description 32-bit, picture length 32-bit, offset of
    /// the picture bytes 32-bit, all little-endian, offsets counted from the start of the value),
    /// then the MIME type and the description as 0-terminated UTF-16LE, then the picture bytes.
    /// The MIME type comes from the image's magic bytes when they are known, else from mime.
    /// False for a bad index or an empty image.
    bool SetPictureAttribute(std::size_t index, ByteSpan image, std::string_view description,
        std::uint8_t pictureType, std::string_view mime);
    /// Decodes the picture value of the attribute at index.
    bool GetPictureAttribute(std::size_t index, Bytes& image, std::string& mime, std::string& description,
        std::uint8_t& pictureType) const;

    /// The track number the system writes ("WM/TrackNumber", one-based), else "WM/Track" + 1
    /// (zero-based); empty when neither holds a number.
    [[nodiscard]] std::string GetTrackNumber() const;

private:
    int load(const ByteSource& src);
    int planSave(const ByteSource& src, SavePlan& plan) const;

    std::vector<std::unique_ptr<TWMATagFrame>> m_frames;
    bool m_loaded = false;
    std::string m_fileName;
};

} // namespace ondrel::tags
