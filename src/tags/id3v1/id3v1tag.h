#pragma once

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::tags {

/// One field of a Lyrics3 block found before an ID3v1 tag ("LYR" for a version 1 block).
struct TID3LyricsFrame {
    std::string ID; ///< three letters: IND, LYR, INF, AUT, EAL, EAR, ETT, IMG
    std::string Data; ///< the value as text
};

/// Result codes of TID3v1Tag's loading.
enum TID3v1Result : int {
    id3v1Ok = 0,
    id3v1NoTag = 1,
    id3v1Missing = 3, ///< the file does not exist
    id3v1CannotOpen = 4, ///< the file is empty or not openable
};

/// The 128-byte ID3v1 (and ID3v1.1) tag at the end of a file, read only. Loading returns a
/// TID3v1Result.
class TID3v1Tag {
public:
    [[nodiscard]] int LoadFromFile(const std::string& path);
    [[nodiscard]] int LoadFromBytes(ByteSpan data);
    [[nodiscard]] int LoadFromSource(const ByteSource& src);
    void Clear();

    [[nodiscard]] bool Loaded() const { return m_loaded; }
    [[nodiscard]] const std::string& Title() const { return m_title; }
    [[nodiscard]] const std::string& Artist() const { return m_artist; }
    [[nodiscard]] const std::string& Album() const { return m_album; }
    [[nodiscard]] const std::string& Year() const { return m_year; }
    [[nodiscard]] const std::string& Comment() const { return m_comment; }
    /// The genre byte (255: none) and its name from the standard list ("" outside it).
    [[nodiscard]] int Genre() const { return m_genre; }
    [[nodiscard]] const std::string& GenreName() const { return m_genreName; }
    /// The ID3v1.1 track number (0 when absent).
    [[nodiscard]] int Track() const { return m_track; }
    [[nodiscard]] const std::vector<TID3LyricsFrame>& LyricsFrames() const { return m_lyrics; }
    /// Where the tag starts, and where the Lyrics3 block before it starts (the tag's offset when none).
    [[nodiscard]] std::uint64_t TagPosition() const { return m_position; }
    [[nodiscard]] std::uint64_t LyricsPosition() const { return m_lyricsPosition; }

private:
    void readLyrics(const ByteSource& src);

    bool m_loaded = false;
    std::string m_title, m_artist, m_album, m_year, m_comment, m_genreName;
    int m_genre = 255;
    int m_track = 0;
    std::vector<TID3LyricsFrame> m_lyrics;
    std::uint64_t m_position = 0;
    std::uint64_t m_lyricsPosition = 0;
};

} // namespace ondrel::tags
