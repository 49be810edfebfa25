/*
 * Reads a tag-info file into a TTags record. LoadTagInfo bounds the file and reads it whole.
 * TagInfoText::parse decodes the bytes and splits them into sections of key/value pairs.
 * LoadTagInfoFromBytes then copies values out of sections "taginfo" and "tag" through
 * case-insensitive lookups in find and value. Open and read failures become TagInfoError, while an
 * unknown type shows only in the boolean result.
 */
#include "taginfo.h"

#include "tags/toolkit/text.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrel::tags {

namespace {

    // Larger files are no tag-info file of ours; reading them whole would only waste memory.
    constexpr std::size_t kMaxTagInfoSize = 16u << 20;

    // Trims every character up to and including the blank (controls too) from both ends.
    std::string_view trimBlanks(std::string_view s)
    {
        std::size_t b = 0;
        std::size_t e = s.size();
        while (b < e && static_cast<unsigned char>(s[b]) <= 0x20)
            ++b;
        while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20)
            --e;
        return s.substr(b, e - b);
    }

    // A UTF-8 mark is stripped before decoding. Either UTF-16 mark passes the whole span, mark
    // included, to utf16ToUtf8. Text without a mark goes to utf8OrCp1252.
    std::string decodeText(ByteSpan b)
    {
        if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
            return sanitizeUtf8(b.subspan(3));
        if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
            return utf16ToUtf8(b);
        return utf8OrCp1252(b);
    }

} // namespace

TagInfoText TagInfoText::parse(ByteSpan bytes)
{
    TagInfoText ini;
    const std::string text = decodeText(bytes);
    Section* current = nullptr;
    std::size_t pos = 0;
    // Each pass takes the text up to the next CR or LF and moves pos past that ending. CR directly
    // followed by LF counts as one ending, so "a\r\nb" gives lines "a" and "b", while "a\n\rb"
    // also yields an empty line in between, which is skipped.
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = trimBlanks(std::string_view(text).substr(pos, end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            pos += 2;
        else if (pos < text.size())
            pos += 1;

        // Only a semicolon at the start of the trimmed line marks a comment; one later in the line
        // stays part of the value.
        if (line.empty() || line.front() == ';')
            continue;
        // "[ Tag ]" gives the name "Tag". A section of that name already present under any ASCII
        // case is reused, so its later keys continue in it.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = trimBlanks(line.substr(1, line.size() - 2));
            current = nullptr;
            for (auto& s : ini.m_sections)
                if (equalsNoCase(s.Name, name))
                    current = &s;
            // current is taken from back() after push_back because the push may reallocate the
            // vector and move every section.
            if (!current) {
                ini.m_sections.push_back(Section { std::string(name), {} });
                current = &ini.m_sections.back();
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section
        // The split is at the first '=', so "Title = A=B" stores key "Title" and value "A=B". A
        // repeated key is appended again, and find returns the first one.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            continue; // a line without "=" never matches a key
        current->Values.emplace_back(
            std::string(trimBlanks(line.substr(0, eq))), std::string(trimBlanks(line.substr(eq + 1))));
    }
    return ini;
}

const std::string* TagInfoText::find(std::string_view section, std::string_view key) const
{
    // At most one section can match, since parse merges duplicate names, so a key missing there
    // ends the search.
    for (const auto& s : m_sections) {
        if (!equalsNoCase(s.Name, section))
            continue;
        for (const auto& [k, v] : s.Values)
            if (equalsNoCase(k, key))
                return &v;
        return nullptr;
    }
    return nullptr;
}

std::string TagInfoText::value(std::string_view section, std::string_view key) const
{
    const std::string* v = find(section, key);
    return v ? *v : std::string();
}

bool isKnownTagInfoType(std::string_view type)
{
    static constexpr std::array<std::string_view, 8> kKinds
        = { "apev2", "mp4", "flac", "wma", "id3v2", "ogg", "alac", "wav" };
    for (auto k : kKinds)
        if (equalsNoCase(type, k))
            return true;
    return false;
}

bool LoadTagInfoFromBytes(ByteSpan bytes, TTags& tags)
{
    // Every field is assigned, an absent key giving the empty text, even when the type turns out
    // unknown.
    const TagInfoText ini = TagInfoText::parse(bytes);
    auto tag = [&](std::string_view key) { return ini.value("tag", key); };
    tags.type = ini.value("taginfo", "type");
    tags.Title = tag("Title");
    tags.Artist = tag("Artist");
    tags.Album = tag("Album");
    tags.Genre = tag("Genre");
    tags.Date = tag("Date");
    tags.TrackNo = tag("TrackNo");
    tags.TrackTotal = tag("TrackTotal");
    tags.DiscNo = tag("DiscNo");
    tags.DiscTotal = tag("DiscTotal");
    tags.Comment = tag("Comment");
    tags.AlbumArtist = tag("AlbumArtist");
    tags.Composer = tag("Composer");
    tags.NameSort = tag("NameSort");
    tags.ArtistSort = tag("ArtistSort");
    tags.AlbumArtistSort = tag("AlbumArtistSort");
    tags.AlbumSort = tag("AlbumSort");
    tags.MusicBrainzAlbumId = tag("MusicBrainzAlbumId");
    tags.Cover = tag("Cover");
    tags.tool = tag("tool");
    tags.REPLAYGAIN_ALBUM_GAIN = tag("REPLAYGAIN_ALBUM_GAIN");
    tags.REPLAYGAIN_ALBUM_PEAK = tag("REPLAYGAIN_ALBUM_PEAK");
    tags.REPLAYGAIN_TRACK_GAIN = tag("REPLAYGAIN_TRACK_GAIN");
    tags.REPLAYGAIN_TRACK_PEAK = tag("REPLAYGAIN_TRACK_PEAK");
    tags.mode = ini.value("taginfo", "mode");
    tags.R128_TRACK_GAIN = tag("R128_TRACK_GAIN");
    tags.R128_ALBUM_GAIN = tag("R128_ALBUM_GAIN");
    return isKnownTagInfoType(tags.type);
}

bool LoadTagInfo(const std::string& path, TTags& tags)
{
    // O_NONBLOCK keeps open from waiting on a FIFO; the S_ISREG check below then rejects such a
    // file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw TagInfoError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw TagInfoError("Cannot open file \"" + path + "\". Not a regular file.");
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxTagInfoSize) {
        ::close(fd);
        throw TagInfoError("Cannot read file \"" + path + "\". The file is too large.");
    }
    Bytes data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // Reads until the buffer is full. An interrupted read is retried, and a read of 0 bytes means
    // the file shrank after fstat. errno is saved before close, which may change it.
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            throw TagInfoError("Cannot read file \"" + path + "\". "
                + (n < 0 ? std::strerror(err) : "Unexpected end of file."));
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return LoadTagInfoFromBytes(data, tags);
}

} // namespace ondrel::tags
