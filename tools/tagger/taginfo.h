#pragma once

#include "tags/toolkit/bytes.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The reader keeps the library's namespace: the tagger prints the class name of a failure
// (ondrel::tags::TagInfoError), so that name is part of its output.
namespace ondrel::tags {

/// The INI text of a tag-info file, as read: sections in file order, each with its key/value lines.
/// Section and key names compare without regard to ASCII case; the first line of a key wins, and a
/// section named twice is one section.
class TagInfoText {
public:
    /// Decodes and splits the bytes: a UTF-8 or UTF-16 byte-order mark decides the encoding, else
    /// UTF-8 when the bytes are valid UTF-8, else Windows-1252. Lines end at CR LF, LF or CR.
    static TagInfoText parse(ByteSpan bytes);

    /// The value of key in section, or nullptr when either is absent.
    [[nodiscard]] const std::string* find(std::string_view section, std::string_view key) const;
    /// The value, or the empty text when absent.
    [[nodiscard]] std::string value(std::string_view section, std::string_view key) const;

    struct Section {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Values;
    };
    [[nodiscard]] const std::vector<Section>& sections() const { return m_sections; }

private:
    std::vector<Section> m_sections;
};

/// The values of one tag-info file, one text per key, in the file's key order.
struct TTags {
    std::string type;
    std::string Title;
    std::string Artist;
    std::string Album;
    std::string Genre;
    std::string Date;
    std::string TrackNo;
    std::string TrackTotal;
    std::string DiscNo;
    std::string DiscTotal;
    std::string Comment;
    std::string AlbumArtist;
    std::string Composer;
    std::string NameSort;
    std::string ArtistSort;
    std::string AlbumArtistSort;
    std::string AlbumSort;
    /// The MusicBrainz release id, written under each tag kind's usual name (none in WAV).
    std::string MusicBrainzAlbumId;
    std::string Cover;
    std::string tool;
    std::string REPLAYGAIN_ALBUM_GAIN;
    std::string REPLAYGAIN_ALBUM_PEAK;
    std::string REPLAYGAIN_TRACK_GAIN;
    std::string REPLAYGAIN_TRACK_PEAK;
    /// "replaygain" (section "taginfo", key "mode"): only the gain values below and the four
    /// above are written into the file's existing tag, everything else in it stays.
    std::string mode;
    /// The Opus gains (Q7.8 steps relative to -23 LUFS), written instead of the four ReplayGain
    /// values into Opus streams.
    std::string R128_TRACK_GAIN;
    std::string R128_ALBUM_GAIN;

    bool operator==(const TTags&) const = default;
};

/// Thrown by LoadTagInfo when the file cannot be opened or read.
class TagInfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// True when type (compared in lower case) is one of the eight tag kinds.
[[nodiscard]] bool isKnownTagInfoType(std::string_view type);

/// Fills tags from the bytes of a tag-info file ("type" from section "taginfo", every other key
/// from section "tag"; an absent key gives the empty text). Returns whether "type" names a known
/// kind; tags.type keeps the text as read.
bool LoadTagInfoFromBytes(ByteSpan bytes, TTags& tags);

/// Reads the tag-info file at path into tags, as LoadTagInfoFromBytes. Throws TagInfoError when
/// the file is missing, not a regular file, larger than 16 MiB or cannot be read.
bool LoadTagInfo(const std::string& path, TTags& tags);

} // namespace ondrel::tags
