/*
 * Reads an ID3v1 or ID3v1.1 tag from the last 128 bytes of a source, then looks just before it for
 * a Lyrics3 v1 or v2 block. LoadFromFile and LoadFromBytes clear the tag and pass LoadFromSource
 * to toolkit helpers. LoadFromSource decodes the fixed fields, marks the tag loaded and then calls
 * readLyrics. readLyrics relies on m_position already being set, and moves m_lyricsPosition back
 * to a lyrics block's start when it finds one.
 */
#include "tags/id3v1/id3v1tag.h"

#include "tags/toolkit/genres.h"
#include "tags/toolkit/tagfile.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <functional>

namespace ondrel::tags {

namespace {

    // ID3v1 has no encoding byte: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
    std::string field(const Bytes& b, std::size_t at, std::size_t n)
    {
        // Trims trailing zeros and spaces, cuts at the first zero, then trims spaces again. For
        // "Abc\0xy  " the first trim gives length 6 and the cut at the zero gives 3.
        std::size_t len = n;
        while (len > 0 && (b[at + len - 1] == 0 || b[at + len - 1] == ' '))
            --len;
        // Writers pad with zeros; anything after the first zero is left-over garbage.
        const auto first = b.begin() + std::ptrdiff_t(at);
        len = std::size_t(std::find(first, first + std::ptrdiff_t(len), std::uint8_t(0)) - first);
        while (len > 0 && b[at + len - 1] == ' ')
            --len;
        return utf8OrCp1252(ByteSpan(b.data() + at, len));
    }

    // Accepts exactly n ASCII digits and fails on any other byte; the widest call reads 6 digits,
    // far below 64-bit overflow.
    bool digits(const Bytes& b, std::size_t at, std::size_t n, std::uint64_t& value)
    {
        value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (b[at + i] < '0' || b[at + i] > '9')
                return false;
            value = value * 10 + (b[at + i] - '0');
        }
        return true;
    }

} // namespace

void TID3v1Tag::Clear() { *this = TID3v1Tag(); }

int TID3v1Tag::LoadFromFile(const std::string& path)
{
    Clear();
    return loadTagFile(
        path, [](IoError e) { return e == IoError::NotFound ? id3v1Missing : id3v1CannotOpen; },
        std::bind_front(&TID3v1Tag::LoadFromSource, this));
}

int TID3v1Tag::LoadFromBytes(ByteSpan data)
{
    Clear();
    return loadTagBytes(data, id3v1CannotOpen, std::bind_front(&TID3v1Tag::LoadFromSource, this));
}

int TID3v1Tag::LoadFromSource(const ByteSource& src)
{
    Clear();
    if (src.size() < 128)
        return id3v1NoTag;
    // ID3v1: "TAG", title (30), artist (30), album (30), year (4), comment (30), genre (1); in
    // ID3v1.1 comment byte 28 is 0 and byte 29 is the track.
    Bytes t;
    m_position = src.size() - 128;
    if (!src.readAt(m_position, 128, t) || !startsWith(t, "TAG"))
        return id3v1NoTag;
    m_title = field(t, 3, 30);
    m_artist = field(t, 33, 30);
    m_album = field(t, 63, 30);
    m_year = field(t, 93, 4);
    // The v1.1 form is chosen only when byte 125 is zero and byte 126 is not, so a track byte of
    // zero keeps the full 30-byte comment.
    if (t[125] == 0 && t[126] != 0) {
        m_comment = field(t, 97, 28);
        m_track = t[126];
    } else {
        m_comment = field(t, 97, 30);
    }
    m_genre = t[127];
    m_genreName = std::string(id3v1GenreName(m_genre));
    m_loaded = true;
    m_lyricsPosition = m_position;
    readLyrics(src);
    return id3v1Ok;
}

void TID3v1Tag::readLyrics(const ByteSource& src)
{
    // Needs room for the 9-byte marker and the 6-digit size before the tag.
    if (m_position < 15)
        return;
    Bytes end;
    if (!src.readAt(m_position - 9, 9, end))
        return;
    const std::string marker(end.begin(), end.end());
    if (marker == "LYRICS200") {
        // Lyrics3 v2: "LYRICSBEGIN", fields of ID (3) + size (5 digits) + data, the block size
        // (6 digits, counting from LYRICSBEGIN), "LYRICS200".
        Bytes sizeText;
        std::uint64_t size = 0;
        // A size below 11 cannot hold "LYRICSBEGIN", and the block must fit before the size field.
        // For a tag at 1000 with size 200, the block runs from 785 to 984.
        if (!src.readAt(m_position - 15, 6, sizeText) || !digits(sizeText, 0, 6, size) || size < 11
            || size > m_position - 15)
            return;
        const std::uint64_t start = m_position - 15 - size;
        Bytes block;
        if (!src.readAt(start, std::size_t(size), block) || !startsWith(block, "LYRICSBEGIN"))
            return;
        std::size_t pos = 11;
        // Each field needs an 8-byte ID and length header; the scan stops at a length that is not
        // digits or that overruns the block.
        while (pos + 8 <= block.size()) {
            std::uint64_t n = 0;
            if (!digits(block, pos + 3, 5, n) || n > block.size() - pos - 8)
                break;
            TID3LyricsFrame f;
            f.ID.assign(block.begin() + std::ptrdiff_t(pos), block.begin() + std::ptrdiff_t(pos + 3));
            f.Data = utf8OrCp1252(ByteSpan(block.data() + pos + 8, std::size_t(n)));
            m_lyrics.push_back(std::move(f));
            pos += 8 + std::size_t(n);
        }
        m_lyricsPosition = start;
    } else if (marker == "LYRICSEND") {
        // Lyrics3 v1: "LYRICSBEGIN", up to 5100 bytes of lyrics, "LYRICSEND".
        const std::uint64_t window = std::min<std::uint64_t>(m_position - 9, 5100 + 11);
        const Bytes block = src.readSome(m_position - 9 - window, std::size_t(window));
        // Scans backward from the last offset where 11 bytes still fit, so the "LYRICSBEGIN"
        // nearest the end wins.
        for (std::size_t i = block.size() >= 11 ? block.size() - 11 + 1 : 0; i-- > 0;) {
            if (startsWith(block, "LYRICSBEGIN", i)) {
                TID3LyricsFrame f;
                f.ID = "LYR";
                f.Data = utf8OrCp1252(ByteSpan(block.data() + i + 11, block.size() - i - 11));
                m_lyrics.push_back(std::move(f));
                m_lyricsPosition = m_position - 9 - window + i;
                break;
            }
        }
    }
}

} // namespace ondrel::tags
