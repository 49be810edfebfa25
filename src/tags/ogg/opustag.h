#pragma once

#include "tags/ogg/oggstream.h"
#include "tags/toolkit/bytes.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::tags {

/// The kind of Ogg stream whose comment header a TOpusTag holds.
enum class TOpusStreamKind { None, Vorbis, Opus, Theora };

/// Result codes of TOpusTag's loading and saving.
enum TOpusResult : int {
    opusOk = 0,
    opusCannotOpen = 4, ///< the file cannot be opened (or, saving, is read-only); load: also missing
    opusMissing = 6, ///< save: the file does not exist (it is never created)
    opusNotOgg = 9, ///< save: not Ogg Vorbis, Opus or Theora
    opusLocked = 10, ///< save: the file cannot be locked for a rewrite
    opusFailed = 65535, ///< load: no comment header found; save: any other failure
};

/// One comment field.
struct TOpusTagFrame {
    static constexpr int KindText = 1;
    static constexpr int KindPicture = 2;

    std::string Name; ///< upper-cased on load
    int Kind = KindText; ///< KindText, or KindPicture for "METADATA_BLOCK_PICTURE"
    Bytes Data; ///< the value as stored: UTF-8 text, or the base64 text of a picture
    int Index = 0; ///< position in TOpusTag::Comments
};

/// The picture record of a "METADATA_BLOCK_PICTURE" field.
struct TOpusVorbisCoverArtInfo {
    std::uint32_t PictureType = 0;
    std::string MimeType;
    std::string Description;
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t ColourDepth = 0;
    std::uint32_t ColourCount = 0;
    std::uint32_t DataSize = 0;
};

/// The comment header of an Ogg Opus, Vorbis or Theora file.
///
/// Loading and saving return a TOpusResult. A failed save leaves the file as it was.
class TOpusTag {
public:
    static constexpr const char* kPictureField = "METADATA_BLOCK_PICTURE";
    /// The largest comment packet read or written.
    static constexpr std::size_t kMaxCommentPacket = 64u << 20;

    TOpusTag() = default;

    /// Forgets everything read and every field.
    void Clear();

    [[nodiscard]] int LoadFromFile(const std::string& path);
    /// Loads from any byte source (the file load uses it; fuzzers and tests hand in memory).
    [[nodiscard]] int LoadFromStream(const ByteSource& source);
    [[nodiscard]] int LoadFromBytes(ByteSpan data);

    /// The first field of that name (ignoring case) as text; a picture field gives
    /// "COVER ART BINARY " and its size.
    [[nodiscard]] std::string GetText(std::string_view name) const;
    /// Sets the first field of that name (ignoring case), or appends one (also for an empty text).
    void SetTextValue(std::string_view name, std::string_view text);
    /// Index of the first field of that name (ignoring case), or -1.
    [[nodiscard]] int FieldIndex(std::string_view name) const;
    /// Removes a field; false for an index out of range.
    bool DeleteFrame(int index);

    /// Appends a "METADATA_BLOCK_PICTURE" field holding all bytes of image; returns its index, or -1
    /// when the picture cannot be stored (empty, or too large for a FLAC picture structure).
    int AddPictureComment(ByteSpan image, const TOpusVorbisCoverArtInfo& info);
    /// Decodes a picture field into info and, when picture is given, its image bytes.
    bool GetPictureComment(int index, Bytes* picture, TOpusVorbisCoverArtInfo& info) const;

    /// Writes the fields into the file's comment header; see the class comment for the codes.
    [[nodiscard]] int SaveToFile(const std::string& path);

    /// Duration in seconds (0 when unknown) and average bit rate in kbit/s.
    [[nodiscard]] double Duration() const { return m_duration; }
    [[nodiscard]] int BitRate() const { return m_bitRate; }
    [[nodiscard]] int Channels() const { return m_channels; }
    [[nodiscard]] int SampleRate() const { return m_sampleRate; }
    /// The identification page of the loaded stream, and for Opus the 19 bytes of its OpusHead.
    [[nodiscard]] const Bytes& FirstPage() const { return m_firstPage; }
    [[nodiscard]] const Bytes& OpusHead() const { return m_opusHead; }
    /// Where the header pages lie in the loaded file.
    [[nodiscard]] const OggHeaderLayout& Layout() const { return m_layout; }

    TOpusStreamKind StreamKind = TOpusStreamKind::None;
    std::string VendorString;
    std::vector<TOpusTagFrame> Comments;
    /// Field names are written in upper case.
    bool UpperCaseFieldNames = true;

private:
    /// Reads the header packets of the chosen stream; false when they are not there.
    bool readHeaders(const ByteSource& source, const OggPageHeader& firstPage, Bytes& idPacket);
    void parseComments(ByteSpan packet, std::size_t signatureLength);
    void readDuration(const ByteSource& source, const Bytes& idPacket);
    std::string vendorFor(const TOpusTag& target) const;
    Bytes buildCommentPacket(const TOpusTag& target) const;
    std::uint32_t buildHeaderPages(const TOpusTag& target, Bytes& pages) const;
    /// Reads the file being saved and plans the save.
    int planSave(const ByteSource& source, SavePlan& plan);
    /// The code of a save that finds the file locked: whether it would have had to rewrite it.
    int lockedSaveResult(const std::string& path) const;

    Bytes m_firstPage;
    Bytes m_opusHead;
    Bytes m_setupPacket; ///< Vorbis and Theora: the header packet after the comments
    Bytes m_opusExtra; ///< Opus: binary metadata after the fields
    bool m_haveSetup = false;
    OggHeaderLayout m_layout;
    std::uint64_t m_id3End = 0;
    std::uint64_t m_fileSize = 0;
    double m_duration = 0;
    int m_bitRate = 0;
    int m_channels = 0;
    int m_sampleRate = 0;
};

} // namespace ondrel::tags
