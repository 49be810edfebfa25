// tagdump's reader for MP3, bare ID3 and APEv2 tags, the APEv2 family (Monkey's Audio, Musepack,
// WavPack, TTA, TAK), RIFF WAV, and the ID3v2 tags of AIFF and DSF files.
#include "dumpers.h"

#include "tags/ape/apev2tag.h"
#include "tags/id3v1/id3v1tag.h"
#include "tags/id3v2/id3v2tag.h"
#include "tags/riff/wavtag.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/image.h"
#include "tags/toolkit/text.h"

#include <initializer_list>
#include <utility>

namespace tagdump {

using namespace ondrel::tags;

namespace {

    std::string binaryText(std::size_t n) { return "[binary, " + std::to_string(n) + " bytes]"; }

    /// A text, URL or comment-style frame as one field (the name gains the description and the
    /// language where the frame has them).
    void addId3v2Text(const TID3v2Frame& f, const std::string& id, const std::string& name, TagDump& d)
    {
        // The first data byte is the text encoding. Data is never empty here, because addId3v2
        // sends empty frames to binaryText.
        const std::uint8_t enc = f.Data[0];
        const ByteSpan content(f.Data);
        if (id == "TXXX" || id == "WXXX") {
            // pos starts after the encoding byte and readTerminated moves it past the description.
            // min keeps subspan in range should pos pass the end.
            std::size_t pos = 1;
            const std::string desc = id3text::readTerminated(enc, content, pos);
            const ByteSpan rest = content.subspan(std::min(pos, content.size()));
            // TXXX values use the frame's encoding. The WXXX URL is always decoded with encoding
            // 0.
            d.fields.emplace_back(name + ":" + desc,
                id == "TXXX" ? id3text::decodeJoined(enc, rest) : id3text::decodeJoined(0, rest));
        } else if (id == "COMM" || id == "USLT") {
            if (content.size() < 4) {
                d.fields.emplace_back(name, binaryText(content.size()));
                return;
            }
            // Bytes 1 to 3 are the language code, read as Latin-1. The description starts at byte
            // 4.
            const std::string lang = latin1ToUtf8(content.subspan(1, 3));
            std::size_t pos = 4;
            const std::string desc = id3text::readTerminated(enc, content, pos);
            // The field name joins name, description and language, for example
            // "APE:COMM:notes:eng" would read "COMM:notes:eng" with an empty prefix.
            d.fields.emplace_back(name + ":" + desc + ":" + lang,
                id3text::decodeJoined(enc, content.subspan(std::min(pos, content.size()))));
        } else if (!id.empty() && id[0] == 'T') {
            d.fields.emplace_back(name, id3text::decodeJoined(enc, content.subspan(1)));
        } else if (!id.empty() && id[0] == 'W') {
            // Other W frames have no encoding byte, so the whole content is decoded with encoding
            // 0.
            d.fields.emplace_back(name, id3text::decodeJoined(0, content));
        } else {
            d.fields.emplace_back(name, binaryText(content.size()));
        }
    }

    void addId3v2(const TID3v2Tag& tag, const std::string& prefix, TagDump& d)
    {
        for (int i = 0; i < tag.FrameCount(); ++i) {
            const auto& f = *tag.Frame(i);
            std::string id = f.IDText();
            // An invalid ID is shown by its first three bytes.
            if (!f.IDValid())
                id = std::string(f.ID.begin(), f.ID.begin() + 3);
            // Opaque or empty frames are listed by size only. This also keeps addId3v2Text from
            // reading Data[0] of an empty frame.
            if (f.Opaque() || f.Data.empty()) {
                d.fields.emplace_back(prefix + id, binaryText(f.Data.size()));
            } else if (id == "APIC") {
                DumpPicture p;
                Bytes bytes;
                // A picture frame that GetPictureFrame cannot read adds nothing to the dump. Width
                // and height are passed as 0.
                if (tag.GetPictureFrame(i, p.mime, p.type, p.description, bytes))
                    d.pictures.push_back(pictureOf(p.mime, p.type, p.description, 0, 0, bytes));
            } else {
                addId3v2Text(f, id, prefix + id, d);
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
        // A track of 0 and a genre of 255 give no field. A genre with no name is shown by its
        // number.
        if (tag.Track() > 0)
            d.fields.emplace_back("ID3v1:Track", std::to_string(tag.Track()));
        if (tag.Genre() != 255)
            d.fields.emplace_back(
                "ID3v1:Genre", tag.GenreName().empty() ? std::to_string(tag.Genre()) : tag.GenreName());
        for (const auto& l : tag.LyricsFrames())
            d.fields.emplace_back("Lyrics3:" + l.ID, l.Data);
    }

    int apePictureType(const std::string& key)
    {
        if (equalsNoCase(key, "Cover Art (Front)"))
            return 3;
        // The key match ignores case: "cover art (front)" gives 3, the back key 4, any other 0.
        return equalsNoCase(key, "Cover Art (Back)") ? 4 : 0;
    }

    void addApe(const TAPEv2Tag& tag, const std::string& prefix, TagDump& d)
    {
        for (const auto& item : tag.Items()) {
            // Items of any kind other than 2 are printed as text. Kind 2 items are tried as
            // pictures.
            if (item.Kind != 2) {
                d.fields.emplace_back(prefix + item.Name, tag.ItemText(item.Index));
                continue;
            }
            std::string desc;
            TAPEv2PictureFormat format;
            Bytes bytes;
            // A picture is kept only when its format is known. Its MIME type comes from sniffing
            // the bytes, not from the item. Otherwise the item is listed as binary with its data
            // size.
            if (tag.GetPictureItem(item.Index, desc, format, bytes) && format != TAPEv2PictureFormat::Unknown)
                d.pictures.push_back(
                    pictureOf(imageMime(sniffImage(bytes)), apePictureType(item.Name), desc, 0, 0, bytes));
            else
                d.fields.emplace_back(prefix + item.Name, binaryText(item.Data.size()));
        }
    }

    void addWav(const TWAVTag& tag, TagDump& d)
    {
        // Each item with its own value: a file may repeat an identifier (two INFO lists, say), and
        // GetText gives only the first one's value.
        for (std::size_t i = 0; i < tag.Items().size(); ++i)
            d.fields.emplace_back(tag.Items()[i].Name, tag.ItemText(i));
        // The bext and cart fields are added only when the chunk has content. CodingHistory goes
        // through utf8OrCp1252 rather than a fixed-width accessor.
        const auto& b = tag.BEXT();
        if (b.HasContent()) {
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
        // { 1, 5 } gives 5 and { 0, 1 } gives 0. The first code other than 0 or 1 wins, so the
        // order of the list decides which failure is reported.
        for (const int c : codes) {
            if (c != 0 && c != 1)
                return c;
        }
        return 0;
    }

    /// The kind by the first bytes after a leading ID3v2 tag; "" when they tell nothing.
    std::string kindByContent(const Bytes& after)
    {
        // RIFF and FORM need both the outer ID at offset 0 and the form type at byte 8. That is
        // why kindOf reads 12 bytes after an ID3v2 tag.
        if ((startsWith(after, "RIFF") || startsWith(after, "RF64")) && startsWith(after, "WAVE", 8))
            return "wav";
        if (startsWith(after, "FORM") && (startsWith(after, "AIFF", 8) || startsWith(after, "AIFC", 8)))
            return "aiff";
        static const std::pair<std::string_view, std::string_view> magic[]
            = { { "DSD ", "dsf" }, { "MAC ", "ape" }, { "MPCK", "mpc" }, { "MP+", "mpc" },
                  { "wvpk", "wavpack" }, { "TTA1", "tta" }, { "tBaK", "tak" }, { "APETAGEX", "apev2" } };
        // Each entry is tested as a prefix in table order, and the first match wins.
        for (const auto& [m, kind] : magic) {
            if (startsWith(after, m))
                return std::string(kind);
        }
        return {};
    }

    std::string kindByExtension(const std::string& ext)
    {
        static const std::pair<std::string_view, std::string_view> kinds[] = { { "mp3", "mp3" },
            { "mp2", "mp3" }, { "mp1", "mp3" }, { "id3", "id3v2" }, { "apev2", "apev2" }, { "apl", "apev2" },
            { "ape", "ape" }, { "mpc", "mpc" }, { "mp+", "mpc" }, { "wv", "wavpack" }, { "tta", "tta" },
            { "tak", "tak" }, { "wav", "wav" } };
        for (const auto& [e, kind] : kinds) {
            // Only the exact lower-case, dotless spellings in the table match.
            if (e == ext)
                return std::string(kind);
        }
        return {};
    }

    /// The kind of file, or "" when it is none of those read here: the content decides, then the
    /// extension, then an MPEG audio frame sync or a leading ID3v2 tag.
    std::string kindOf(const std::string& path)
    {
        Bytes head;
        Bytes after;
        TagFile f;
        if (f.open(path) == IoError::None)
            head = f.readSome(0, 16);
        if (head.size() >= 10 && startsWith(head, "ID3")) {
            // n is the offset just past the tag. If n is 0, after stays empty, and the file falls
            // to its extension or to mp3 through the leading "ID3".
            const std::uint64_t n = ID3v2TagLength(head);
            if (n > 0)
                after = f.readSome(n, 12);
        } else {
            after = head;
        }
        // FLAC, Ogg and MP4 files, with or without a leading ID3v2 tag, are left to other readers.
        if (startsWith(after, "fLaC") || startsWith(after, "OggS") || startsWith(after, "ftyp", 4))
            return {};
        std::string kind = kindByContent(after);
        if (kind.empty())
            kind = kindByExtension(lowerExtension(path));
        // An .xyz file starting FF FB passes: FB & E0 is E0 and FB & 06 is 02, so it is read as
        // mp3.
        if (kind.empty()
            && ((after.size() >= 2 && after[0] == 0xFF && (after[1] & 0xE0) == 0xE0 && (after[1] & 0x06) != 0)
                || startsWith(head, "ID3")))
            kind = "mp3";
        return kind;
    }

    /// The APEv2 family and MP3: the main tag (ID3v2 for MP3, APEv2 for the others) first, then
    /// the other one, then ID3v1.
    void dumpApeOrMp3(const std::string& path, const TID3v2Tag& id3v2, int v2, TagDump& d)
    {
        TAPEv2Tag ape;
        TID3v1Tag id3v1;
        // The ID3v1 load code never reaches d.error. The tag is added only when it loaded fully.
        const int v1 = id3v1.LoadFromFile(path);
        const int a = ape.LoadFromFile(path);
        // For MP3 and bare ID3 files, a damaged ID3v2 tag is still dumped and its code is checked
        // first. For the APEv2 family only a fully read ID3v2 tag is added, under the "ID3v2:"
        // prefix.
        if (d.kind == "mp3" || d.kind == "id3v2") {
            if (v2 == id3Ok || v2 == id3Damaged)
                addId3v2(id3v2, "", d);
            if (a == apeOk || a == apeDamaged)
                addApe(ape, "APE:", d);
            d.error = combine({ v2, a });
        } else {
            if (a == apeOk || a == apeDamaged)
                addApe(ape, "", d);
            if (v2 == id3Ok)
                addId3v2(id3v2, "ID3v2:", d);
            d.error = combine({ a, v2 });
        }
        if (v1 == id3v1Ok)
            addId3v1(id3v1, d);
    }

} // namespace

bool dumpId3ApeWav(const std::string& path, TagDump& d)
{
    // Returning false tells the caller this reader does not take the file.
    d.kind = kindOf(path);
    if (d.kind.empty())
        return false;
    TID3v2Tag id3v2;
    // The ID3v2 tag is loaded once for every kind and handed on to dumpApeOrMp3.
    const int v2 = id3v2.LoadFromFile(path);
    if (d.kind == "aiff" || d.kind == "dsf") {
        // Only their ID3v2 tag is read here.
        if (v2 == id3Ok)
            addId3v2(id3v2, "", d);
        d.error = combine({ v2 });
    } else if (d.kind == "wav") {
        TWAVTag wav;
        // The WAV load code comes first in combine, so a WAV failure is reported before an ID3v2
        // one. The items are added even when loading failed.
        d.error = combine({ wav.LoadFromFile(path), v2 });
        addWav(wav, d);
        if (v2 == id3Ok)
            addId3v2(id3v2, "ID3v2:", d);
    } else {
        dumpApeOrMp3(path, id3v2, v2, d);
    }
    return true;
}

} // namespace tagdump
