// tagdump's reader for the MP4 family.
#include "dumpers.h"

#include "tags/mp4/mp4tag.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <array>

namespace tagdump {

using namespace ondrel::tags;

namespace {

    /// Atom types an MP4 or QuickTime file may start with.
    bool looksLikeMp4(const Bytes& head, std::uint64_t fileSize)
    {
        // Top-level atom types accepted as the first atom; any other type declines the file.
        static constexpr std::array<std::string_view, 8> first
            = { "ftyp", "moov", "free", "skip", "wide", "mdat", "pnot", "uuid" };
        // Eight bytes are needed for the size and the type; shorter files are declined.
        if (head.size() < 8)
            return false;
        const std::uint32_t size = readU32be(head.data());
        const std::string type(head.begin() + 4, head.begin() + 8);
        // A size of 1 marks a 64-bit extended size in the MP4 box layout, so it is taken without a
        // range check. Any other size must cover at least the 8-byte header and fit in the file; a
        // size of 24 in a 10-byte file is declined.
        return (size == 1 || (size >= 8 && size <= fileSize))
            && std::find(first.begin(), first.end(), type) != first.end();
    }

    // Undecoded values show as "binary:<byte count>:<md5 hex>", so 3 bytes give "binary:3:"
    // followed by the digest.
    std::string binaryText(const Bytes& b) { return "binary:" + std::to_string(b.size()) + ":" + md5Hex(b); }

    std::string pictureMime(const TMP4AtomData& d)
    {
        // Codes 13, 14 and 27 map straight to a MIME type; any other code falls back to sniffing
        // the picture bytes.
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

    /// A data child's value as the dump shows it.
    std::string valueText(const std::string& name, bool freeform, const TMP4AtomData& d)
    {
        const bool pair = name == "trkn" || name == "disk";
        const std::size_t n = d.Data.size();
        if (d.TypeCode == 1)
            return utf8OrCp1252(d.Data);
        if (d.TypeCode == 2)
            return utf16ToUtf8(d.Data, true);
        // Bytes 2-3 hold the big-endian number and bytes 4-5 the total. Data 00 00 00 05 00 0C
        // gives "5/12", and a 4-byte value gives "5/0".
        if (pair && n >= 4) {
            const int number = (d.Data[2] << 8) | d.Data[3];
            const int total = n >= 6 ? (d.Data[4] << 8) | d.Data[5] : 0;
            return std::to_string(number) + "/" + std::to_string(total);
        }
        // Integer codes are shown as text only for lengths 1, 2, 4 or 8 on non-freeform items;
        // other lengths fall through to the digest.
        if (!freeform && (d.TypeCode == 0 || d.TypeCode == 21 || d.TypeCode == 22)
            && (n == 1 || n == 2 || n == 4 || n == 8))
            return d.GetText();
        return binaryText(d.Data);
    }

    /// Loads the file; a moov without ftyp in front (some tools write bare movie atoms) is read as
    /// MP4 all the same.
    int load(TMP4Tag& tag, const std::string& path, bool bareMoov)
    {
        if (!bareMoov)
            return tag.LoadFromFile(path);
        TagFile g;
        Bytes all;
        // A bare moov file is read whole into memory and handed to LoadFromBytes. An open or read
        // failure reports mp4CannotOpen.
        return g.open(path) == IoError::None && g.readAt(0, std::size_t(g.size()), all)
            ? tag.LoadFromBytes(all, false)
            : mp4CannotOpen;
    }

} // namespace

bool dumpMp4(const std::string& path, TagDump& out)
{
    bool bareMoov = false;
    {
        TagFile f;
        if (f.open(path) != IoError::None)
            return false;
        const Bytes head = f.readSome(0, 8);
        if (!looksLikeMp4(head, f.size()))
            return false;
        // readSome asked for 8 bytes and looksLikeMp4 required at least 8, so bytes 4-7 are
        // exactly the atom type here.
        bareMoov = std::string(head.begin() + 4, head.end()) == "moov";
    }
    // out is reset only once the file is taken as MP4; a declined file leaves out untouched.
    out = {};
    out.kind = "mp4";
    TMP4Tag tag;
    out.error = load(tag, path, bareMoov);
    if (out.error == mp4NoItems)
        out.error = 0; // a sound file without items
    for (const auto& item : tag.Items()) {
        std::string name = MP4IDText(item->ID);
        const bool freeform = name == "----";
        // Freeform items are named "----:mean:name", so different freeform atoms stay apart.
        if (freeform)
            name += ":" + utf8OrCp1252(item->Mean) + ":" + utf8OrCp1252(item->Name);
        // Each data child becomes its own entry, so an item with two values yields two fields or
        // two pictures.
        for (const auto& d : item->Datas) {
            if (name == "covr")
                out.pictures.push_back(pictureOf(pictureMime(d), 3, "", 0, 0, d.Data));
            else
                out.fields.emplace_back(name, valueText(name, freeform, d));
        }
    }
    // True even when loading failed, because the file was recognised; the failure travels in
    // out.error.
    return true;
}

} // namespace tagdump
