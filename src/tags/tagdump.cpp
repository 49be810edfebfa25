#include "tags/tagdump.h"

#include "tags/asf/wmadump.h"
#include "tags/flac/flactag.h"
#include "tags/mp4/mp4dump.h"
#include "tags/ogg/opustag.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/source.h"
#include "tags/toolkit/text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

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

namespace {

    /// The start of a file as the format tests see it.
    struct Probe {
        std::string extension; ///< lower case, without the dot
        Bytes head; ///< the first bytes of the file
        Bytes body; ///< the first bytes after a leading ID3v2 tag (same as head when there is none)
    };

    bool startsWith(const Bytes& b, std::string_view magic)
    {
        return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
    }

    std::string lowerExtension(const std::string& path)
    {
        const auto slash = path.rfind('/');
        const auto dot = path.rfind('.');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
            return {};
        std::string ext = path.substr(dot + 1);
        for (auto& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return ext;
    }

    /// True when the Ogg file's first logical streams include the FLAC mapping.
    bool isOggFlac(const Probe& p)
    {
        const MemorySource src(p.body);
        for (const auto& st : oggBeginningStreams(src, 0)) {
            if (startsWith(st.Head,
                    "\x7F"
                    "FLAC"))
                return true;
        }
        return false;
    }

    TagDump dumpFlac(const std::string& path)
    {
        TagDump d;
        TFlacTag tag;
        d.error = tag.LoadFromFile(path);
        d.kind = tag.FileKind == TFlacFileKind::Ogg ? "ogg-flac" : "flac";
        // GetText finds the first field of a name; each field is shown here with its own value.
        for (const auto& c : tag.Comments) {
            Bytes v = c.Data;
            for (auto& ch : v) {
                if (ch < 32 && ch != '\r' && ch != '\n')
                    ch = ' ';
            }
            d.fields.emplace_back(c.Name, utf8OrCp1252(v));
        }
        for (int i = 0; i < int(tag.PictureBlocks.size()); ++i) {
            TFlacTagCoverArtInfo info;
            Bytes data;
            if (!tag.GetPictureInfo(i, info, &data))
                continue;
            d.pictures.push_back({ info.MimeType, int(info.PictureType), info.Description, info.Width,
                info.Height, data.size(), md5Hex(data) });
        }
        return d;
    }

    TagDump dumpOgg(const std::string& path)
    {
        TagDump d;
        TOpusTag tag;
        d.error = tag.LoadFromFile(path);
        switch (tag.StreamKind) {
        case TOpusStreamKind::Opus:
            d.kind = "ogg-opus";
            break;
        case TOpusStreamKind::Vorbis:
            d.kind = "ogg-vorbis";
            break;
        case TOpusStreamKind::Theora:
            d.kind = "ogg-theora";
            break;
        case TOpusStreamKind::None:
            d.kind = "ogg";
            break;
        }
        for (int i = 0; i < int(tag.Comments.size()); ++i) {
            const auto& f = tag.Comments[std::size_t(i)];
            if (f.Kind == TOpusTagFrame::KindPicture) {
                TOpusVorbisCoverArtInfo info;
                Bytes data;
                if (tag.GetPictureComment(i, &data, info))
                    d.pictures.push_back({ info.MimeType, int(info.PictureType), info.Description, info.Width,
                        info.Height, data.size(), md5Hex(data) });
                continue;
            }
            d.fields.emplace_back(f.Name, utf8OrCp1252(f.Data));
        }
        return d;
    }

    /// One supported format: how its content is recognised, which extensions it falls back to, and
    /// its reader. The first format whose content test matches wins; when none does, the extension
    /// decides. A new format is one more row.
    struct FormatReader {
        bool (*matches)(const Probe&);
        std::vector<std::string_view> extensions;
        TagDump (*read)(const std::string& path);
    };

    const std::vector<FormatReader>& formatReaders()
    {
        static const std::vector<FormatReader> readers = {
            { [](const Probe& p) { return startsWith(p.body, "fLaC"); }, { "flac" }, dumpFlac },
            { [](const Probe& p) { return startsWith(p.body, "OggS") && isOggFlac(p); }, { "oga", "oggflac" },
                dumpFlac },
            { [](const Probe& p) { return startsWith(p.body, "OggS"); }, { "ogg", "opus", "ogv", "spx" },
                dumpOgg },
        };
        return readers;
    }

} // namespace

// MP3, bare ID3 and APEv2 tags, Monkey's Audio, Musepack, WavPack, TTA, TAK and WAV (tagdump_id3apewav.cpp).
bool dumpId3ApeWav(const std::string& path, TagDump& d);

TagDump dumpTags(const std::string& path)
{
    Probe probe;
    probe.extension = lowerExtension(path);
    {
        TagFile file;
        if (file.open(path) == IoError::None) {
            const FileSource src(file);
            probe.head = src.readSome(0, 4096);
            const auto id3End = leadingId3v2End(src);
            probe.body = id3End && *id3End > 0 ? src.readSome(*id3End, 4096) : probe.head;
        }
    }
    const auto& readers = formatReaders();
    for (const auto& r : readers) {
        if (r.matches(probe))
            return r.read(path);
    }
    {
        TagDump d;
        // ---- MP4 family (.m4a/.m4b/.m4v/.mp4/.3g2): ftyp or moov first ----
        if (dumpMp4(path, d))
            return d;
    }
    {
        TagDump d;
        // ---- ASF (WMA/WMV): the Header Object GUID first ----
        if (dumpWma(path, d))
            return d;
    }
    {
        // --- MP3 / ID3 / APEv2 family / WAV ---
        TagDump d;
        if (dumpId3ApeWav(path, d))
            return d;
        // --- end MP3 / ID3 / APEv2 family / WAV ---
    }
    for (const auto& r : readers) {
        for (const auto ext : r.extensions) {
            if (ext == probe.extension)
                return r.read(path);
        }
    }
    TagDump d;
    d.kind = "unknown";
    d.error = -1;
    return d;
}

} // namespace ondrel::tags
