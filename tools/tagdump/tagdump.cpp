/*
 * Chooses a reader for each file and turns its result into one JSON line. probeFile reads up to
 * 4096 bytes from the start and as many again after a leading ID3v2 tag. dumpTags first runs the
 * content tests of formatReaders in table order. It then asks each reader in kSelfRecognising in
 * turn, and only then matches the extension against the table; when nothing fits, the result is
 * kind "unknown" with error -1. dumpToJson serialises the TagDump, with jsonEscape applied to
 * every string.
 */
#include "tagdump.h"

#include "dumpers.h"

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/source.h"

#include <cctype>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tagdump {

using namespace ondrel::tags;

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

// Keys come in a fixed order. Each field is a two-element array rather than an object key, so
// repeated names and their file order survive.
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

// Only '/' is taken as a separator, and a dot before the last slash belongs to a directory:
// "a.b/c" gives "", "x/Song.FLAC" gives "flac", and "x." gives "".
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

DumpPicture pictureOf(std::string mime, int type, std::string description, std::uint32_t width,
    std::uint32_t height, ByteSpan data)
{
    // The size is the span's length and the digest covers the same bytes, so two pictures match in
    // the dump only when their bytes do.
    return { std::move(mime), type, std::move(description), width, height, data.size(), md5Hex(data) };
}

namespace {

    Probe probeFile(const std::string& path)
    {
        Probe probe;
        probe.extension = lowerExtension(path);
        TagFile file;
        // When the file cannot be opened, head and body stay empty and no content test matches.
        // Only the self-recognising readers or the extension can then decide.
        if (file.open(path) == IoError::None) {
            const FileSource src(file);
            probe.head = src.readSome(0, 4096);
            const auto id3End = leadingId3v2End(src);
            // body falls back to head when there is no tag, the tag ends at 0, or leadingId3v2End
            // gives nothing.
            probe.body = id3End && *id3End > 0 ? src.readSome(*id3End, 4096) : probe.head;
        }
        return probe;
    }

    /// One format told by its content: its test, the extensions it falls back to, and its reader.
    /// The first format whose content test matches wins; when none does (and the readers that
    /// recognise their own files decline), the extension decides. A new format is one more row.
    struct FormatReader {
        bool (*matches)(const Probe&);
        std::vector<std::string_view> extensions;
        TagDump (*read)(const std::string& path);
    };

    const std::vector<FormatReader>& formatReaders()
    {
        // Order matters: the Ogg FLAC row must come before the plain "OggS" row, or Ogg FLAC would
        // go to dumpOgg.
        static const std::vector<FormatReader> readers = {
            { [](const Probe& p) { return startsWith(p.body, "fLaC"); }, { "flac" }, dumpFlac },
            { [](const Probe& p) { return startsWith(p.body, "OggS") && isOggFlac(p); }, { "oga", "oggflac" },
                dumpFlac },
            { [](const Probe& p) { return startsWith(p.body, "OggS"); }, { "ogg", "opus", "ogv", "spx" },
                dumpOgg },
        };
        return readers;
    }

    /// The readers that tell their files apart themselves, in the order they are asked.
    constexpr bool (*kSelfRecognising[])(const std::string&, TagDump&) = { dumpMp4, dumpWma, dumpId3ApeWav };

} // namespace

TagDump dumpTags(const std::string& path)
{
    const Probe probe = probeFile(path);
    const auto& readers = formatReaders();
    // The first matching content test decides, and its reader's result is returned even when its
    // error is non-zero.
    for (const auto& r : readers) {
        if (r.matches(probe))
            return r.read(path);
    }
    // Each reader gets a fresh TagDump and returns false for files it does not recognise, so the
    // next one is tried.
    for (const auto reader : kSelfRecognising) {
        TagDump d;
        if (reader(path, d))
            return d;
    }
    // Reached only when content told nothing. For example, an ".oga" file whose body is not Ogg
    // FLAC still goes to dumpFlac.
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

} // namespace tagdump
