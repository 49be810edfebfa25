// tagdump's reader for ASF files (WMA, WMV).
#include "dumpers.h"

#include "tags/asf/wmatag.h"
#include "tags/toolkit/fileio.h"

#include <algorithm>
#include <array>

namespace tagdump {

using namespace ondrel::tags;

namespace {

    // The 16 bytes an ASF file must start with to be read here.
    constexpr std::array<std::uint8_t, 16> kAsfHeader
        = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C };

    std::string hex(const Bytes& b)
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (const auto c : b) {
            // Each byte becomes two lower-case digits, high nibble first: 0xA5 gives "a5".
            s += digits[c >> 4];
            s += digits[c & 15];
        }
        return s;
    }

} // namespace

bool dumpWma(const std::string& path, TagDump& out)
{
    TagFile f;
    if (f.open(path) != IoError::None)
        return false;
    const Bytes head = f.readSome(0, 16);
    // A short file or any differing byte declines the file and leaves out untouched.
    if (head.size() != 16 || !std::equal(head.begin(), head.end(), kAsfHeader.begin()))
        return false;
    // The probe handle is closed before the tag class opens the file again.
    f.close();

    out = {};
    out.kind = "wma";
    TWMATag tag;
    out.error = tag.LoadFromFile(path);
    for (const auto& a : tag.Attributes()) {
        if (a->Name == "WM/Picture") {
            Bytes image;
            std::string mime, description;
            std::uint8_t type = 0;
            // A WM/Picture attribute that GetPictureAttribute cannot parse falls through and is
            // dumped as an ordinary field by its type.
            if (tag.GetPictureAttribute(std::size_t(a->Index), image, mime, description, type)) {
                out.pictures.push_back(pictureOf(mime, type, description, 0, 0, image));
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
            // Any other attribute type shows as its byte count and MD5.
            value = "binary:" + std::to_string(a->Data.size()) + ":" + md5Hex(a->Data);
            break;
        }
        out.fields.emplace_back(a->Name, value);
    }
    // True once the header matched, whatever the load code.
    return true;
}

} // namespace tagdump
