#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tagdump {

/// One embedded picture as the library reads it.
struct DumpPicture {
    std::string mime;
    int type = 0; ///< the ID3/FLAC picture type (3 = front cover)
    std::string description;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t size = 0;
    std::string md5; ///< lower-case hex of the picture bytes
};

/// What the library reads from a file of any supported kind, in file order.
struct TagDump {
    /// "flac", "ogg-vorbis", "ogg-opus", "ogg-flac", "id3v2", "ape", "mp4", "wav", "wma", ...
    std::string kind;
    std::vector<std::pair<std::string, std::string>> fields; ///< name and UTF-8 value, as stored
    std::vector<DumpPicture> pictures;
    int error = 0; ///< the tag class's load code; 0 = success
};

/// Reads every tag of the file with the class its kind calls for (chosen by content, then by
/// extension). Unknown kinds give kind "unknown" and a non-zero error.
TagDump dumpTags(const std::string& path);

/// The dump as one JSON object: {"kind", "fields": [[name, value]...], "pictures": [...], "error"}.
std::string dumpToJson(const TagDump& dump);

/// JSON string escaping (UTF-8 passes through, controls become \uXXXX).
std::string jsonEscape(const std::string& s);

} // namespace tagdump
