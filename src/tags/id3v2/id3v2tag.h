#pragma once

#include "tags/id3v2/id3v2frame.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// Where an ID3v2 tag lives.
enum class TID3v2ContainerKind { Plain, RiffWave, Rf64, Aiff, Dsf };

/// The version 3 extended header, as read (never written).
struct TID3v2ExtendedHeader3 {
    bool Present = false;
    std::uint32_t Size = 0;
    std::uint16_t Flags = 0;
    std::uint32_t PaddingSize = 0;
    bool CRCPresent = false;
    std::uint32_t CRC = 0;
};

/// The version 4 extended header, as read (never written).
struct TID3v2ExtendedHeader4 {
    bool Present = false;
    std::uint32_t Size = 0;
    std::uint8_t FlagBytes = 0;
    std::uint8_t Flags = 0;
    Bytes FlagData;
};

/// Result codes of TID3v2Tag's loading and saving.
enum TID3v2Result : int {
    id3Ok = 0,
    id3NoTag = 1, ///< load: the file holds no tag
    id3NoFrames = 2, ///< save: the tag has no frames
    id3NothingToWrite = 3, ///< save: no frame with a valid identifier holds data
    id3CannotOpen = 4, ///< the file is missing, empty or cannot be opened (save: also read-only or
                       ///< locked by another save)
    id3Damaged = 5, ///< the tag, or its container, is damaged (larger than the file or its chunk, a
                    ///< malformed header); a save writes nothing
    id3NotWritten = 6, ///< save: a write failed (a full disk included: the file is left as it was)
    id3WrongForm = 7, ///< save: a RIFF, FORM or DSD file is not of the expected form
    id3BadVersion = 8, ///< load: a version outside 2 to 4; save: the version is neither 3 nor 4
    id3FormTooLarge = 10, ///< save: the new RIFF or FORM size would overflow 32 bits
    id3TagTooLarge = 65535, ///< save: the tag is too large for its size fields
};

/// An ID3v2 tag (versions 2.2, 2.3 and 2.4 read; 2.3 and 2.4 written) in a plain file (MP3 and
/// any file whose tag sits at the very start) or inside RIFF WAVE, RF64, AIFF/AIFC and DSF files.
/// Loading and saving return a TID3v2Result.
class TID3v2Tag {
public:
    TID3v2Tag() = default;

    /// Clears the tag, then reads the file's tag.
    [[nodiscard]] int LoadFromFile(const std::string& path);
    /// The same on a file image in memory (the file load runs the same code).
    [[nodiscard]] int LoadFromBytes(ByteSpan data);
    [[nodiscard]] int LoadFromSource(const ByteSource& src);

    /// Writes the tag into the file: in place when it fits the old tag under the padding rule,
    /// else by a safe rewrite with RewritePadding bytes of padding. A missing file is not created.
    [[nodiscard]] int SaveToFile(const std::string& path);
    /// The same placement on a file image in memory.
    [[nodiscard]] int SaveToBytes(Bytes& data);
    /// The plan a save would carry out on the given file content (for SaveToFile and SaveToBytes).
    [[nodiscard]] int PlanSave(const ByteSource& src, SavePlan& plan);

    /// Back to a new tag: version 3.0, no flags, no frames (RewritePadding is kept).
    void Clear();

    [[nodiscard]] int FrameIndex(std::string_view id) const;
    /// Appends an empty frame (frames of the same identifier are kept); returns its index.
    int AddFrame(std::string_view id);
    bool DeleteFrame(int index);
    [[nodiscard]] int FrameCount() const { return int(m_frames.size()); }
    [[nodiscard]] const std::vector<TID3v2Frame>& Frames() const { return m_frames; }
    [[nodiscard]] TID3v2Frame* Frame(int index);
    [[nodiscard]] const TID3v2Frame* Frame(int index) const;

    /// The first frame with that identifier (appended when missing) gets a UTF-16 text. For TYER the
    /// leading four-digit year of the text is stored (TYER holds a year only).
    bool SetUnicodeTextFrame(std::string_view id, std::string_view text);
    /// The first frame with that identifier (appended when missing) gets comment-style content
    /// (COMM, USLT): language, description and text.
    bool SetUnicodeCommentFrame(
        std::string_view id, std::string_view text, std::string_view description, std::string_view language);
    /// Replaces frame `index`'s content by a picture: MIME type, picture type, description, bytes.
    bool SetPictureFrame(
        int index, std::string_view description, int pictureType, std::string_view mime, ByteSpan image);
    /// The first TXXX frame whose description equals `description` (ignoring case) gets the text.
    bool SetUserTextFrame(std::string_view description, std::string_view text);

    /// The decoded text of the first frame with that identifier ("" when none). Several strings are
    /// joined with CR LF. COMM and USLT give their text after language and description (the first
    /// such frame with an empty description, else the first one).
    [[nodiscard]] std::string GetUnicodeText(std::string_view id) const;
    /// The text of the first COMM (or other comment-style frame) with this description.
    [[nodiscard]] std::string GetUnicodeComment(
        std::string_view description, std::string_view id = "COMM") const;
    /// The value of the first TXXX frame whose description equals `description` ignoring case.
    [[nodiscard]] std::string GetUserText(std::string_view description) const;
    /// Decodes frame `index` as a picture (APIC layout); false when out of range or malformed.
    bool GetPictureFrame(
        int index, std::string& mime, int& pictureType, std::string& description, Bytes& picture) const;

    [[nodiscard]] int MajorVersion() const { return m_major; }
    [[nodiscard]] int Revision() const { return m_revision; }
    void SetVersion(int major, int revision = 0)
    {
        m_major = major;
        m_revision = revision;
    }
    [[nodiscard]] bool Unsynchronisation() const { return m_unsync; }
    [[nodiscard]] bool ExtendedHeader() const { return m_extended; }
    [[nodiscard]] bool Experimental() const { return m_experimental; }
    void SetExperimental(bool on) { m_experimental = on; }
    [[nodiscard]] const TID3v2ExtendedHeader3& ExtendedHeader3() const { return m_ext3; }
    [[nodiscard]] const TID3v2ExtendedHeader4& ExtendedHeader4() const { return m_ext4; }

    [[nodiscard]] std::uint32_t RewritePadding() const { return m_rewritePadding; }
    void SetRewritePadding(std::uint32_t bytes) { m_rewritePadding = bytes; }

    [[nodiscard]] TID3v2ContainerKind ContainerKind() const { return m_container; }
    [[nodiscard]] std::uint64_t TagPosition() const { return m_tagPosition; }
    /// The tag's length in the file (header, frames, padding, footer).
    [[nodiscard]] std::uint64_t TagSize() const { return m_tagSize; }

    /// The tag as written: header, frames and `padding` zero bytes (empty for a bad version).
    [[nodiscard]] Bytes Render(std::uint32_t padding) const;
    /// Header plus frames, without padding.
    [[nodiscard]] std::uint64_t RenderedSize() const;

private:
    /// Where the tag lies (its first byte, and the end of the file or chunk that holds it).
    int locateTag(const ByteSource& src, std::uint64_t& pos, std::uint64_t& limit);
    int parseTag(const Bytes& tag);
    bool readExtendedHeader(const Bytes& body, std::size_t& pos);
    void parseFrames(const Bytes& body, std::size_t pos);
    /// The frame at pos (2.2 layout, or 2.3/2.4); the bytes it takes, 0 when the frames end there.
    std::size_t readFrame22(const Bytes& body, std::size_t pos);
    std::size_t readFrame(const Bytes& body, std::size_t pos);
    /// The flags and the content of a 2.3 or 2.4 frame; false when nothing usable is left.
    bool decodeFrame(TID3v2Frame& f, std::uint8_t status, std::uint8_t format, ByteSpan content) const;
    void addParsedFrame(TID3v2Frame frame, bool threeChar);
    int preparedForSave();
    /// A save over the old tag at `at` when the new one fits its length under the padding rule;
    /// nothing when it does not fit.
    std::optional<int> planInPlace(std::uint64_t at, std::uint64_t oldLength, SavePlan& plan);
    int planPlain(const ByteSource& src, SavePlan& plan);
    int planChunk(const ByteSource& src, SavePlan& plan);
    int planDsf(const ByteSource& src, SavePlan& plan);

    std::vector<TID3v2Frame> m_frames;
    int m_major = 3;
    int m_revision = 0;
    bool m_unsync = false;
    bool m_extended = false;
    bool m_experimental = false;
    bool m_footer = false;
    TID3v2ExtendedHeader3 m_ext3;
    TID3v2ExtendedHeader4 m_ext4;
    std::uint32_t m_rewritePadding = 4096;
    TID3v2ContainerKind m_container = TID3v2ContainerKind::Plain;
    std::uint64_t m_tagPosition = 0;
    std::uint64_t m_tagSize = 0;
};

} // namespace ondrel::tags
