/*
 * Recognises an ASF file and turns what TWMATag reads from it into a TagDump for comparison. A
 * file counts as ASF when its first 16 bytes match kAsfHeader or, failing that, when its extension
 * is .wma, .wmv or .asf in any case. Pictures are summarised by size and MD5, GUID values as hex
 * and other binary values by length and MD5.
 */
#include "tags/asf/wmadump.h"

#include "tags/asf/wmatag.h"
#include "tags/toolkit/fileio.h"

#include <algorithm>
#include <array>

namespace ondrel::tags {

namespace {

    constexpr std::array<std::uint8_t, 16> kAsfHeader
        = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };

    bool hasAsfExtension(const std::string& path)
    {
        static constexpr std::array<std::string_view, 3> exts = { ".wma", ".wmv", ".asf" };
        const auto dot = path.rfind('.');
        if (dot == std::string::npos)
            return false;
        // The extension keeps its dot: "song.WMA" gives ".WMA", which matches ".wma".
        const std::string ext = path.substr(dot);
        return std::any_of(
            exts.begin(), exts.end(), [&](std::string_view e) { return equalsNoCase(e, ext); });
    }

    // Two lowercase digits per byte, high nibble first: {0xAB, 0x01} gives "ab01".
    std::string hex(const Bytes& b)
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (const auto c : b) {
            s += digits[c >> 4];
            s += digits[c & 15];
        }
        return s;
    }

} // namespace

bool dumpWma(const std::string& path, TagDump& out)
{
    TagFile f;
    bool byContent = false;
    if (f.open(path) == IoError::None) {
        const Bytes head = f.readSome(0, 16);
        byContent = head.size() == 16 && std::equal(head.begin(), head.end(), kAsfHeader.begin());
    }
    // The sniff only decides whether to continue; TWMATag opens the file again itself.
    f.close();
    if (!byContent && !hasAsfExtension(path))
        return false;

    out = {};
    out.kind = "wma";
    TWMATag tag;
    // A load error is recorded in out.error, but the function still returns true because the file
    // was recognised.
    out.error = tag.LoadFromFile(path);
    for (const auto& a : tag.Attributes()) {
        if (a->Name == "WM/Picture") {
            Bytes image;
            std::string mime, description;
            std::uint8_t type = 0;
            // A WM/Picture value that does not decode as a picture falls through and is dumped as
            // an ordinary binary field.
            if (tag.GetPictureAttribute(std::size_t(a->Index), image, mime, description, type)) {
                DumpPicture p;
                p.mime = mime;
                p.type = type;
                p.description = description;
                p.size = image.size();
                p.md5 = md5Hex(image);
                out.pictures.push_back(p);
                continue;
            }
        }
        std::string value;
        switch (a->AttributeType) {
        case wmaString:
        case wmaDWORD:
        case wmaQWORD:
        case wmaWORD:
        case wmaBool:
            value = a->GetText();
            break;
        case wmaGUID:
            value = "guid:" + hex(a->Data);
            break;
        default:
            value = "binary:" + std::to_string(a->Data.size()) + ":" + md5Hex(a->Data);
            break;
        }
        out.fields.emplace_back(a->Name, value);
    }
    return true;
}

} // namespace ondrel::tags
