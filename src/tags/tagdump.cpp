#include "tags/tagdump.h"

#include "tags/asf/wmadump.h"
#include "tags/mp4/mp4dump.h"

#include <cstdio>

namespace ondrel::tags {

std::string jsonEscape(const std::string& s)
{
    std::string out = "\"";
    for (const unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string dumpToJson(const TagDump& dump)
{
    std::string out = "{\"kind\": " + jsonEscape(dump.kind) + ", \"fields\": [";
    for (std::size_t i = 0; i < dump.fields.size(); ++i) {
        if (i)
            out += ", ";
        out += "[" + jsonEscape(dump.fields[i].first) + ", " + jsonEscape(dump.fields[i].second) + "]";
    }
    out += "], \"pictures\": [";
    for (std::size_t i = 0; i < dump.pictures.size(); ++i) {
        const auto& p = dump.pictures[i];
        if (i)
            out += ", ";
        out += "{\"mime\": " + jsonEscape(p.mime) + ", \"type\": " + std::to_string(p.type)
            + ", \"description\": " + jsonEscape(p.description) + ", \"width\": " + std::to_string(p.width)
            + ", \"height\": " + std::to_string(p.height) + ", \"size\": " + std::to_string(p.size)
            + ", \"md5\": " + jsonEscape(p.md5) + "}";
    }
    out += "], \"error\": " + std::to_string(dump.error) + "}";
    return out;
}

// MP3, bare ID3 and APEv2 tags, Monkey's Audio, Musepack, WavPack, TTA, TAK and WAV (tagdump_id3apewav.cpp).
bool dumpId3ApeWav(const std::string& path, TagDump& d);

TagDump dumpTags(const std::string& path)
{
    // Each format of the library adds its detection and reader here.
    TagDump d;

    // ---- MP4 family (.m4a/.m4b/.m4v/.mp4/.3g2): ftyp or moov first ----
    if (dumpMp4(path, d))
        return d;
    // ---- ASF (WMA/WMV): the Header Object GUID first ----
    if (dumpWma(path, d))
        return d;
    // --- MP3 / ID3 / APEv2 family / WAV ---
    if (dumpId3ApeWav(path, d))
        return d;
    d = TagDump();
    // --- end MP3 / ID3 / APEv2 family / WAV ---

    d.kind = "unknown";
    d.error = -1;
    return d;
}

} // namespace ondrel::tags
