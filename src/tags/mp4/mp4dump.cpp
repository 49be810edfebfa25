/*
 * Identifies MP4-family files by their first atom header and turns what TMP4Tag reads into a
 * TagDump. Each data entry of each item becomes one field, except cover data, which become picture
 * entries with MIME type, size and MD5. Text, number pairs and small integers are shown as text;
 * all other data appear as their length and MD5.
 */
#include "tags/mp4/mp4dump.h"

#include "tags/mp4/mp4tag.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <array>

namespace ondrel::tags {

namespace {

    /// Atom types an MP4 or QuickTime file may start with.
    bool looksLikeMp4(const Bytes& head, std::uint64_t fileSize)
    {
        static constexpr std::array<std::string_view, 8> first
            = { "ftyp", "moov", "free", "skip", "wide", "mdat", "pnot", "uuid" };
        // head may be shorter than 8 bytes when the file is tiny.
        if (head.size() < 8)
            return false;
        const std::uint32_t size = readU32be(head.data());
        const std::string type(head.begin() + 4, head.begin() + 8);
        // Size 1 announces a 64-bit size, which is not checked against the file here.
        return (size == 1 || (size >= 8 && size <= fileSize))
            && std::find(first.begin(), first.end(), type) != first.end();
    }

    // For example, 3 bytes of data give "binary:3:" followed by their MD5 in hex.
    std::string binaryText(const Bytes& b) { return "binary:" + std::to_string(b.size()) + ":" + md5Hex(b); }

    std::string pictureMime(const TMP4AtomData& d)
    {
        switch (d.TypeCode) {
        case 13:
            return "image/jpeg";
        case 14:
            return "image/png";
        case 27:
            return "image/bmp";
        default:
            return imageMime(sniffImage(d.Data));
        }
    }

} // namespace

bool dumpMp4(const std::string& path, TagDump& out)
{
    TagFile f;
    bool bareMoov = false;
    if (f.open(path) != IoError::None)
        return false;
    const Bytes head = f.readSome(0, 8);
    if (!looksLikeMp4(head, f.size()))
        return false;
    // looksLikeMp4 has ensured that head holds 8 bytes, so bytes 4 to 8 are the type.
    bareMoov = std::string(head.begin() + 4, head.end()) == "moov";
    // The file is closed before loading, since both load paths below open the path again.
    f.close();

    out = {};
    out.kind = "mp4";
    TMP4Tag tag;
    if (bareMoov) {
        // A moov without ftyp in front (some tools write bare movie atoms): read it as MP4 all the same.
        TagFile g;
        Bytes all;
        // Without ftyp in front, the whole file is read into memory and loaded from bytes; a
        // failed open or read gives error 4.
        out.error = g.open(path) == IoError::None && g.readAt(0, std::size_t(g.size()), all)
            ? tag.LoadFromBytes(all, false)
            : 4;
    } else {
        out.error = tag.LoadFromFile(path);
    }
    if (out.error == 1)
        out.error = 0; // a sound file without items
    for (const auto& item : tag.Items()) {
        std::string name = MP4IDText(item->ID);
        const bool freeform = name == "----";
        // A freeform item is named "----:" followed by its mean, a colon and its name.
        if (freeform)
            name += ":" + utf8OrCp1252(item->Mean) + ":" + utf8OrCp1252(item->Name);
        const bool pair = name == "trkn" || name == "disk";
        for (const auto& d : item->Datas) {
            if (name == "covr") {
                DumpPicture p;
                p.mime = pictureMime(d);
                // covr data carry no picture type, so each one is reported as type 3.
                p.type = 3;
                p.size = d.Data.size();
                p.md5 = md5Hex(d.Data);
                out.pictures.push_back(p);
                continue;
            }
            std::string value;
            if (d.TypeCode == 1) {
                value = utf8OrCp1252(d.Data);
            } else if (d.TypeCode == 2) {
                value = utf16ToUtf8(d.Data, true);
            } else if (pair && d.Data.size() >= 4) {
                // Bytes 2 and 3 hold the number and bytes 4 and 5 the total. Data 00 00 00 05 00
                // 0C give "5/12", and a 4-byte value gives "5/0".
                const int n = (d.Data[2] << 8) | d.Data[3];
                const int total = d.Data.size() >= 6 ? (d.Data[4] << 8) | d.Data[5] : 0;
                value = std::to_string(n) + "/" + std::to_string(total);
            } else if (!freeform && (d.TypeCode == 0 || d.TypeCode == 21 || d.TypeCode == 22)
                && (d.Data.size() == 1 || d.Data.size() == 2 || d.Data.size() == 4 || d.Data.size() == 8)) {
                // Freeform items never take this branch, so their integer-typed data fall through
                // to the binary form.
                value = d.GetText();
            } else {
                value = binaryText(d.Data);
            }
            out.fields.emplace_back(name, value);
        }
    }
    return true;
}

} // namespace ondrel::tags
