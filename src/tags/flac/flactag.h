#pragma once

#include "tags/ogg/oggstream.h"
#include "tags/toolkit/bytes.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// Which container the FLAC stream lives in.
enum class TFlacFileKind { None, Native, Ogg };

/// One Vorbis comment field of a FLAC file.
struct TVorbisComment {
    static constexpr int KindNone = 0;
    static constexpr int KindText = 1;

    std::string Name;
    int Kind = KindNone; ///< KindText once it carries a value
    Bytes Data; ///< the value's UTF-8 bytes
    int Index = 0; ///< position in TFlacTag::Comments
};

/// The record of a PICTURE block.
struct TFlacTagCoverArtInfo {
    std::uint32_t PictureType = 0;
    std::string MimeType;
    std::string Description;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    std::uint32_t ColourDepth = 0;
    std::uint32_t ColourCount = 0;
    std::size_t DataPointer = 0; ///< where the picture bytes start inside the block's data
    std::uint32_t DataSize = 0; ///< picture byte count
};

/// Result codes of TFlacTag's loading and saving.
enum TFlacResult : int {
    flacOk = 0,
    flacStreamInfoOnly = 1, ///< STREAMINFO is the only block
    flacCannotOpen = 4, ///< file missing, empty, not openable or read-only
    flacCannotReplace = 6, ///< the new file cannot be written or cannot replace the original
    flacNotFlacMapping = 7, ///< an Ogg stream that is not FLAC mapping version 1
    flacNotFlac = 8, ///< not a FLAC file, or its metadata is damaged
    flacLocked = 9, ///< locked by another program when it must be rewritten
    flacFailed = 65535, ///< the metadata cannot be written safely, or the comment block cannot be built
};

/// A metadata block kept as it was read: its 4-byte header, its type and its data.
struct TFlacMetaBlock {
    std::array<std::uint8_t, 4> Header {};
    int BlockType = 0;
    Bytes Data;
};

/// A PICTURE block with its decoded record.
struct TFlacPictureBlock {
    std::array<std::uint8_t, 4> Header {};
    Bytes Data;
    TFlacTagCoverArtInfo Info;
};

/// The metadata of a native FLAC or Ogg FLAC file: Vorbis comments, pictures, and every other
/// block kept opaque.
///
/// Loading and saving return a TFlacResult. A failed save leaves the file as it was.
class TFlacTag {
public:
    static constexpr int BlockStreamInfo = 0;
    static constexpr int BlockPadding = 1;
    static constexpr int BlockApplication = 2;
    static constexpr int BlockSeekTable = 3;
    static constexpr int BlockVorbisComment = 4;
    static constexpr int BlockCueSheet = 5;
    static constexpr int BlockPicture = 6;
    /// The largest block a 24-bit length can describe.
    static constexpr std::uint32_t kMaxBlockSize = 0xFFFFFF;

    TFlacTag() = default;

    /// Drops stream facts, comments, vendor text, pictures and other blocks.
    void Clear();

    [[nodiscard]] int LoadFromFile(const std::string& path);
    /// Reads the metadata from a source. With parseContents false the comments and pictures of
    /// the source are skipped and the tag's own stay (this is how saving reads its target).
    [[nodiscard]] int LoadFromStream(const ByteSource& source, bool parseContents = true);
    [[nodiscard]] int LoadFromBytes(ByteSpan data);

    /// Native or Ogg FLAC was recognised and the stream facts are usable.
    [[nodiscard]] bool IsValid() const;

    /// The first field of that name (ignoring case) as text; control bytes other than CR and LF
    /// read as blanks.
    [[nodiscard]] std::string GetText(std::string_view name) const;
    /// Replaces the first field of that name (ignoring case), deletes it for an empty text, or
    /// appends a field for a non-empty text.
    void SetTextValue(std::string_view name, std::string_view text);
    /// Appends a field without value.
    TVorbisComment& AddComment(std::string_view name);
    bool DeleteComment(int index);

    /// Appends a PICTURE block, filled with the given bytes (a whole block's data) when there are
    /// any; returns its index.
    int AddPictureBlock(ByteSpan source = {});
    /// Rebuilds a PICTURE block from info and all bytes of image; false for an index out of range
    /// or a block too large for its 24-bit length.
    bool SetPictureBlock(int index, ByteSpan image, const TFlacTagCoverArtInfo& info);
    /// Decodes a PICTURE block into info; copies the picture bytes when picture is given.
    bool GetPictureInfo(int index, TFlacTagCoverArtInfo& info, Bytes* picture = nullptr) const;

    /// Writes the comments and pictures into the file; see the class comment for the codes.
    [[nodiscard]] int SaveToFile(const std::string& path);

    // Stream facts.
    TFlacFileKind FileKind = TFlacFileKind::None;
    int Channels = 0;
    int SampleRate = 0;
    int BitsPerSample = 0;
    std::uint64_t SampleCount = 0;
    std::uint64_t FileSize = 0;
    std::uint64_t AudioStart = 0; ///< first byte after the metadata
    int BitRate = 0; ///< kbit/s
    /// The STREAMINFO block as read: block header and 34 bytes (for Ogg FLAC the 51-byte first
    /// packet).
    Bytes StreamInfo;

    std::vector<TVorbisComment> Comments;
    std::string VendorString;
    std::vector<TFlacPictureBlock> PictureBlocks;
    std::vector<TFlacMetaBlock> OtherBlocks;

    /// Size of the PADDING block written when the file is rewritten (4096 bytes with its header).
    std::uint32_t RewritePadding = 4092;
    bool UpperCaseFieldNames = true;

private:
    struct Layout {
        std::uint64_t StreamStart = 0; ///< after a leading ID3v2 tag
        bool Complete = false; ///< every block read, the last one flagged last
        int CommentBlocks = 0;
        int CommentIndex = -1;
        std::uint32_t CommentSize = 0; ///< C
        std::uint64_t CommentPos = 0; ///< offset of the comment block's header
        int PaddingIndex = -1;
        std::uint32_t PaddingSize = 0; ///< P
        std::uint64_t PaddingPos = 0;
        bool PaddingLast = false;
        bool SecondPadding = false;
        std::uint64_t OtherSum = 0; ///< O: pictures and other blocks with headers
        std::uint64_t SecondPaddingSum = 0; ///< X
        std::uint64_t MetadataStart = 0; ///< first block after STREAMINFO
        std::vector<std::pair<std::uint64_t, std::uint32_t>> PicturePlaces; ///< data offset and size
        OggHeaderLayout Ogg;
        Bytes OggFirstPage;
        std::size_t OggFirstPacketPos = 0; ///< offset of the first packet inside the first page
    };

    int loadNative(const ByteSource& source, bool parseContents);
    int loadOgg(const ByteSource& source, bool parseContents);
    /// The Ogg FLAC header packets after the first one; the layout's Ogg part is filled.
    int loadOggHeaders(const ByteSource& source, const OggPageHeader& firstPage, bool parseContents);
    /// Handles one metadata block; false stops the scan.
    bool takeBlock(
        const std::uint8_t header[4], ByteSpan data, std::uint64_t headerPos, int number, bool parseContents);
    void takeComments(ByteSpan data, std::uint64_t headerPos, int number, bool parseContents);
    void decodeStreamInfo(ByteSpan data);
    void finishLoad();
    bool buildCommentBlock(Bytes& block) const;
    Bytes rebuiltBlockArea() const;
    bool picturesMatchFile(const ByteSource& source) const;
    /// A native save: in place when the new blocks fit the old metadata's space, else a rewrite.
    SavePlan planNative(const ByteSource& source, const Bytes& comment) const;
    std::optional<SavePlan> planNativeInPlace(const ByteSource& source, const Bytes& comment) const;
    /// An Ogg save: new header pages, in place when they fill the old ones; nothing when the
    /// layout cannot be written.
    std::optional<SavePlan> planOgg(const ByteSource& source, const Bytes& comment) const;
    /// Reads the file being saved and plans the save.
    int planSave(const ByteSource& source, SavePlan& plan);
    /// The code of a save that finds the file locked: whether it would have had to rewrite it.
    int lockedSaveResult(const std::string& path) const;

    Layout m_layout;
};

} // namespace ondrel::tags
