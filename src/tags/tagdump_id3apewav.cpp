// tagdump's reader for MP3, bare ID3 and APEv2 tags, the APEv2 family (Monkey's Audio, Musepack,
// WavPack, TTA, TAK), RIFF WAV, and the ID3v2 tags of AIFF and DSF files.
#include "tags/ape/apev2tag.h"
#include "tags/id3v1/id3v1tag.h"
#include "tags/id3v2/id3v2tag.h"
#include "tags/riff/wavtag.h"
#include "tags/tagdump.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/text.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

namespace ondrel::tags {

namespace {

    // Lower-cased text after the last dot; "" when there is no dot or the last dot lies in a
    // directory name, as in "a.b/c". Only '/' counts as a separator.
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

    // Shown instead of an undecoded value, e.g. "[binary, 12 bytes]".
    std::string binaryText(std::size_t n) { return "[binary, " + std::to_string(n) + " bytes]"; }

    // The mime type comes from the image bytes themselves, not from any stored field.
    std::string mimeOfBytes(ByteSpan b) { return imageMime(sniffImage(b)); }

    void addId3v2(const TID3v2Tag& tag, const std::string& prefix, TagDump& d)
    {
        for (int i = 0; i < tag.FrameCount(); ++i) {
            const auto& f = *tag.Frame(i);
            std::string id = f.IDText();
            // An invalid identifier is shown by its first three bytes only.
            if (!f.IDValid())
                id = std::string(f.ID.begin(), f.ID.begin() + 3);
            const std::string name = prefix + id;
            // Opaque and empty frames are shown by size only; this check must come before Data[0]
            // is read.
            if (f.Opaque() || f.Data.empty()) {
                d.fields.emplace_back(name, binaryText(f.Data.size()));
                continue;
            }
            // Byte 0 is the text encoding for the text-like frames handled below.
            const std::uint8_t enc = f.Data[0];
            const ByteSpan content(f.Data);
            if (id == "APIC") {
                DumpPicture p;
                Bytes bytes;
                if (tag.GetPictureFrame(i, p.mime, p.type, p.description, bytes)) {
                    p.size = bytes.size();
                    p.md5 = md5Hex(bytes);
                    d.pictures.push_back(std::move(p));
                }
            } else if (id == "TXXX" || id == "WXXX") {
                std::size_t pos = 1;
                // readTerminated reads the description from pos 1 and moves pos past it; pos is
                // clamped to the content size before the rest is taken.
                const std::string desc = id3text::readTerminated(enc, content, pos);
                const ByteSpan rest = content.subspan(std::min(pos, content.size()));
                d.fields.emplace_back(name + ":" + desc,
                    id == "TXXX" ? id3text::decodeJoined(enc, rest) : id3text::decodeJoined(0, rest));
            } else if (id == "COMM" || id == "USLT") {
                // COMM and USLT need an encoding byte plus three language bytes; anything shorter
                // is shown as binary.
                if (content.size() < 4) {
                    d.fields.emplace_back(name, binaryText(content.size()));
                    continue;
                }
                const std::string lang = latin1ToUtf8(content.subspan(1, 3));
                std::size_t pos = 4;
                const std::string desc = id3text::readTerminated(enc, content, pos);
                // The name joins frame, description and language. Example: a COMM with an empty
                // description and language "eng" becomes "COMM::eng".
                d.fields.emplace_back(name + ":" + desc + ":" + lang,
                    id3text::decodeJoined(enc, content.subspan(std::min(pos, content.size()))));
            } else if (!id.empty() && id[0] == 'T') {
                // Other T frames: the value starts after the encoding byte.
                d.fields.emplace_back(name, id3text::decodeJoined(enc, content.subspan(1)));
            } else if (!id.empty() && id[0] == 'W') {
                // W frames carry no encoding byte, so the whole content is decoded with encoding
                // 0.
                d.fields.emplace_back(name, id3text::decodeJoined(0, content));
            } else {
                d.fields.emplace_back(name, binaryText(content.size()));
            }
        }
    }

    void addId3v1(const TID3v1Tag& tag, TagDump& d)
    {
        d.fields.emplace_back("ID3v1:Title", tag.Title());
        d.fields.emplace_back("ID3v1:Artist", tag.Artist());
        d.fields.emplace_back("ID3v1:Album", tag.Album());
        d.fields.emplace_back("ID3v1:Year", tag.Year());
        d.fields.emplace_back("ID3v1:Comment", tag.Comment());
        // A track of 0 and a genre of 255 are left out; a genre without a name is shown by its
        // number.
        if (tag.Track() > 0)
            d.fields.emplace_back("ID3v1:Track", std::to_string(tag.Track()));
        if (tag.Genre() != 255)
            d.fields.emplace_back(
                "ID3v1:Genre", tag.GenreName().empty() ? std::to_string(tag.Genre()) : tag.GenreName());
        // Lyrics3 fields are listed whenever addId3v1 runs, named by their own IDs.
        for (const auto& l : tag.LyricsFrames())
            d.fields.emplace_back("Lyrics3:" + l.ID, l.Data);
    }

    void addApe(const TAPEv2Tag& tag, const std::string& prefix, TagDump& d)
    {
        for (const auto& item : tag.Items()) {
            // Items of a kind other than 2 are shown as text; kind 2 items are tried as pictures.
            if (item.Kind != 2) {
                d.fields.emplace_back(prefix + item.Name, tag.ItemText(item.Index));
                continue;
            }
            std::string desc;
            TAPEv2PictureFormat format;
            Bytes bytes;
            // A kind 2 item that fails to load, or whose format is Unknown, is shown as binary
            // under its name.
            if (tag.GetPictureItem(item.Index, desc, format, bytes)
                && format != TAPEv2PictureFormat::Unknown) {
                DumpPicture p;
                p.mime = mimeOfBytes(bytes);
                // Type 3 for an item named "Cover Art (Front)", 4 for "Cover Art (Back)", 0
                // otherwise; names compare without case.
                p.type = equalsNoCase(item.Name, "Cover Art (Front)")
                    ? 3
                    : (equalsNoCase(item.Name, "Cover Art (Back)") ? 4 : 0);
                p.description = desc;
                p.size = bytes.size();
                p.md5 = md5Hex(bytes);
                d.pictures.push_back(std::move(p));
            } else {
                d.fields.emplace_back(prefix + item.Name, binaryText(item.Data.size()));
            }
        }
    }

    void addWav(const TWAVTag& tag, TagDump& d)
    {
        // GetText returns the first item of a name, so a repeated name shows that first value for
        // every occurrence.
        for (const auto& item : tag.Items())
            d.fields.emplace_back(item.Name, tag.GetText(item.Name));
        const auto& b = tag.BEXT();
        if (b.HasContent()) {
            // Every bext and cart field is listed when the chunk is present, even if the field is
            // empty.
            d.fields.emplace_back("bext:Description", b.Description());
            d.fields.emplace_back("bext:Originator", b.Originator());
            d.fields.emplace_back("bext:OriginatorReference", b.OriginatorReference());
            d.fields.emplace_back("bext:OriginationDate", b.OriginationDate());
            d.fields.emplace_back("bext:OriginationTime", b.OriginationTime());
            d.fields.emplace_back("bext:CodingHistory", utf8OrCp1252(b.CodingHistory));
        }
        const auto& c = tag.CART();
        if (c.HasContent()) {
            d.fields.emplace_back("cart:Version", c.Version());
            d.fields.emplace_back("cart:Title", c.Title());
            d.fields.emplace_back("cart:Artist", c.Artist());
            d.fields.emplace_back("cart:CutID", c.CutID());
        }
    }

    // The dump's error: the first failure among the main tag's load code and the other tags' (a file
    // without a tag is fine).
    int combine(std::initializer_list<int> codes)
    {
        // 0 and 1 are not failures; e.g. combine({1, 5, 7}) returns 5, and combine({1}) returns 0.
        for (const int c : codes) {
            if (c != 0 && c != 1)
                return c;
        }
        return 0;
    }

} // namespace

/// Fills `d` when the file is one of the kinds read here; false leaves it to the other readers.
bool dumpId3ApeWav(const std::string& path, TagDump& d)
{
    const std::string ext = lowerExtension(path);
    Bytes head;
    {
        // The file is opened only to choose a kind from its first bytes; the tag readers below
        // open it again by path.
        TagFile f;
        const IoError e = f.open(path);
        if (e == IoError::None)
            head = f.readSome(0, 16);
        Bytes after;
        // Magic bytes are sought after a leading ID3v2 tag. A tag length of 0 leaves after empty,
        // so only the extension or the leading ID3 test can decide.
        if (head.size() >= 10 && std::memcmp(head.data(), "ID3", 3) == 0) {
            const std::uint64_t n = ID3v2TagLength(head);
            if (n > 0)
                after = f.readSome(n, 12);
        } else {
            after = head;
        }
        auto is = [&](const char* magic) {
            const std::size_t len = std::strlen(magic);
            return after.size() >= len && std::memcmp(after.data(), magic, len) == 0;
        };
        // FLAC, Ogg and MP4 (ftyp at byte 4) belong to the other readers.
        if (is("fLaC") || is("OggS") || (after.size() >= 8 && std::memcmp(after.data() + 4, "ftyp", 4) == 0))
            return false;
        // Content magic is tested first, then the extension, then an MPEG frame sync, then a
        // leading ID3 header. The sync is 0xFF followed by three set high bits and nonzero layer
        // bits. A file matching none of these is left to the other readers.
        if ((is("RIFF") || is("RF64")) && after.size() >= 12 && std::memcmp(after.data() + 8, "WAVE", 4) == 0)
            d.kind = "wav";
        else if (is("FORM") && after.size() >= 12
            && (std::memcmp(after.data() + 8, "AIFF", 4) == 0
                || std::memcmp(after.data() + 8, "AIFC", 4) == 0))
            d.kind = "aiff";
        else if (is("DSD "))
            d.kind = "dsf";
        else if (is("MAC "))
            d.kind = "ape";
        else if (is("MPCK") || is("MP+"))
            d.kind = "mpc";
        else if (is("wvpk"))
            d.kind = "wavpack";
        else if (is("TTA1"))
            d.kind = "tta";
        else if (is("tBaK"))
            d.kind = "tak";
        else if (is("APETAGEX"))
            d.kind = "apev2";
        else if (ext == "mp3" || ext == "mp2" || ext == "mp1")
            d.kind = "mp3";
        else if (ext == "id3")
            d.kind = "id3v2";
        else if (ext == "apev2" || ext == "apl")
            d.kind = "apev2";
        else if (ext == "ape")
            d.kind = "ape";
        else if (ext == "mpc" || ext == "mp+")
            d.kind = "mpc";
        else if (ext == "wv")
            d.kind = "wavpack";
        else if (ext == "tta")
            d.kind = "tta";
        else if (ext == "tak")
            d.kind = "tak";
        else if (ext == "wav")
            d.kind = "wav";
        else if (after.size() >= 2 && after[0] == 0xFF && (after[1] & 0xE0) == 0xE0 && (after[1] & 0x06) != 0)
            d.kind = "mp3";
        else if (head.size() >= 3 && std::memcmp(head.data(), "ID3", 3) == 0)
            d.kind = "mp3";
        else
            return false;
    }

    TID3v2Tag id3v2;
    TID3v1Tag id3v1;
    TAPEv2Tag ape;
    // ID3v2 and ID3v1 are loaded for every kind before the kind decides which of them are shown.
    const int v2 = id3v2.LoadFromFile(path);
    const int v1 = id3v1.LoadFromFile(path);
    const bool id3Family = d.kind == "mp3" || d.kind == "id3v2";
    // For AIFF and DSF the ID3v1 result is loaded but neither shown nor counted.
    if (d.kind == "aiff" || d.kind == "dsf") {
        // Only their ID3v2 tag is read here.
        if (v2 == 0)
            addId3v2(id3v2, "", d);
        d.error = combine({ v2 });
        return true;
    }
    if (d.kind == "wav") {
        TWAVTag wav;
        // The WAV load code comes first, so its failure outranks the ID3v2 one; the WAV fields are
        // added even after a failed load.
        d.error = combine({ wav.LoadFromFile(path), v2 });
        addWav(wav, d);
        // A WAV's ID3v2 frames are prefixed "ID3v2:", unlike the INFO item names.
        if (v2 == 0)
            addId3v2(id3v2, "ID3v2:", d);
        return true;
    }
    const int a = ape.LoadFromFile(path);
    if (id3Family) {
        // For mp3 and id3v2, frames are also shown when ID3v2 returned 5, and the APE tag is shown
        // on 0 or 7.
        if (v2 == 0 || v2 == 5)
            addId3v2(id3v2, "", d);
        if (a == 0 || a == 7)
            addApe(ape, "APE:", d);
        // For the ID3 family ID3v2 is the main tag, so its code is checked before the APE one.
        d.error = combine({ v2, a });
    } else {
        if (a == 0 || a == 7)
            addApe(ape, "", d);
        if (v2 == 0)
            addId3v2(id3v2, "ID3v2:", d);
        // For the APE family the APE tag is the main one and is listed without a prefix.
        d.error = combine({ a, v2 });
    }
    // ID3v1 is shown for every kind that reaches this point, after all other tags.
    if (v1 == 0)
        addId3v1(id3v1, d);
    return true;
}

} // namespace ondrel::tags
