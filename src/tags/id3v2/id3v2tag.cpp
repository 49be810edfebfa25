/*
 * Reads ID3v2.2 to 2.4 tags from plain files, DSF files and RIFF, RF64 or AIFF chunks, and gives
 * access to their frames as text, comments, user text and pictures. Loading runs Clear, then
 * locateTag to find the tag and its bound, then parseTag. parseTag undoes whole-tag
 * unsynchronisation, skips an extended header and hands the body to parseFrames. Each frame is
 * read by readFrame or readFrame22, decoded by decodeFrame and stored by addParsedFrame, which
 * maps 2.2 identifiers to four-letter ones. The setters rebuild a frame's Data as encoding 1 after
 * clearing its format flags, and the getters decode Data with the id3text functions. Frames stay
 * in m_frames in load order, and AddFrame appends to the end.
 */
#include "tags/id3v2/id3v2tag.h"

#include "tags/id3v2/id3v2dsf.h"
#include "tags/riff/riffchunks.h"
#include "tags/toolkit/tagfile.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <functional>

namespace ondrel::tags {

namespace {

    // Version 2.2 identifiers and the version 2.3 identifiers they become.
    constexpr const char* kV22Table[][2]
        = { { "PIC", "APIC" }, { "TYE", "TYER" }, { "TCO", "TCON" }, { "BUF", "RBUF" }, { "CNT", "PCNT" },
              { "COM", "COMM" }, { "CRA", "ENCR" }, { "CRM", "AENC" }, { "ETC", "ETCO" }, { "EQU", "EQUA" },
              { "GEO", "GEOB" }, { "IPL", "TIPL" }, { "LNK", "LINK" }, { "MCI", "MCDI" }, { "MLL", "MLLT" },
              { "POP", "POPM" }, { "REV", "RVRB" }, { "RVA", "RVAD" }, { "SLT", "SYLT" }, { "STC", "SYTC" },
              { "TAL", "TALB" }, { "TBP", "TBPM" }, { "TCM", "TCOM" }, { "TCR", "TCOP" }, { "TDA", "TDAT" },
              { "TDY", "TDLY" }, { "TEN", "TENC" }, { "TFT", "TFLT" }, { "TIM", "TIME" }, { "TKE", "TKEY" },
              { "TLA", "TLAN" }, { "TLE", "TLEN" }, { "TMT", "TMED" }, { "TOA", "TOPE" }, { "TOF", "TOFN" },
              { "TOL", "TOLY" }, { "TOR", "TORY" }, { "TOT", "TOAL" }, { "TDR", "TRDA" }, { "TP1", "TPE1" },
              { "TP2", "TPE2" }, { "TP3", "TPE3" }, { "TP4", "TPE4" }, { "TPA", "TPOS" }, { "TPB", "TPUB" },
              { "TRC", "TSRC" }, { "TRD", "TRDA" }, { "TRK", "TRCK" }, { "TSI", "TSIZ" }, { "TSS", "TSSE" },
              { "TT1", "TIT1" }, { "TT2", "TIT2" }, { "TT3", "TIT3" }, { "TXT", "TEXT" }, { "TXX", "TXXX" },
              { "UFI", "UFID" }, { "ULT", "USLT" }, { "WAF", "WOAF" }, { "WAR", "WOAR" }, { "WAS", "WOAS" },
              { "WCM", "WCOM" }, { "WCP", "WCOP" }, { "WPB", "WPUB" }, { "WXX", "WXXX" } };

    // The caller must supply at least three readable bytes; valid4 needs four.
    bool valid3(const std::uint8_t* p)
    {
        return ID3v2IDByteValid(p[0]) && ID3v2IDByteValid(p[1]) && ID3v2IDByteValid(p[2]);
    }
    bool valid4(const std::uint8_t* p) { return valid3(p) && ID3v2IDByteValid(p[3]); }

    std::uint32_t syncsafe(const std::uint8_t* p)
    {
        // Reverses putSyncsafe: the bytes 00 00 02 2C give 2 << 7 | 44 = 300. High bits are masked
        // off, so isSyncsafe is the only way to detect them.
        return (std::uint32_t(p[0] & 0x7F) << 21) | (std::uint32_t(p[1] & 0x7F) << 14)
            | (std::uint32_t(p[2] & 0x7F) << 7) | (p[3] & 0x7F);
    }

    bool isSyncsafe(const std::uint8_t* p) { return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0; }

    // A v2.2 PIC frame: encoding, three-letter image format, picture type, description, data. It becomes
    // the APIC layout: encoding, MIME type and 00, picture type, description, data.
    Bytes picToApic(const Bytes& pic)
    {
        // Fewer than 5 bytes cannot hold the encoding byte, the format, the picture type and a
        // description terminator, so such data is kept unchanged.
        if (pic.size() < 5)
            return pic;
        std::string format(pic.begin() + 1, pic.begin() + 4);
        std::string mime;
        const std::string upper = toUpperAscii(format);
        // Known formats are matched without regard to case. Any other three letters are used as
        // the MIME text as they stand.
        if (upper == "JPG")
            mime = "image/jpeg";
        else if (upper == "PNG")
            mime = "image/png";
        else if (upper == "GIF")
            mime = "image/gif";
        else if (upper == "BMP")
            mime = "image/bmp";
        else
            mime = format;
        Bytes out;
        out.reserve(pic.size() + mime.size());
        out.push_back(pic[0]);
        out.insert(out.end(), mime.begin(), mime.end());
        out.push_back(0);
        // Copying from byte 4 keeps the picture type, description and image. Example: 00 "JPG" 03
        // … becomes 00 "image/jpeg" 00 03 ….
        out.insert(out.end(), pic.begin() + 4, pic.end());
        return out;
    }

    bool frameLooksValidAt(const Bytes& body, std::size_t pos)
    {
        // A frame that ends exactly at the body's end counts as a good boundary, and so does a
        // zero byte where padding begins.
        if (pos == body.size())
            return true;
        if (pos > body.size())
            return false;
        if (body[pos] == 0)
            return true; // padding
        return pos + 4 <= body.size() && valid4(body.data() + pos);
    }

} // namespace

void TID3v2Tag::Clear()
{
    m_frames.clear();
    // Clear resets to an empty 2.3 tag, so a failed load leaves a tag that can still be built and
    // saved.
    m_major = 3;
    m_revision = 0;
    m_unsync = m_extended = m_experimental = m_footer = false;
    m_ext3 = {};
    m_ext4 = {};
    m_container = TID3v2ContainerKind::Plain;
    m_tagPosition = 0;
    m_tagSize = 0;
}

int TID3v2Tag::LoadFromFile(const std::string& path)
{
    Clear();
    return loadTagFile(path, always(id3CannotOpen), std::bind_front(&TID3v2Tag::LoadFromSource, this));
}

int TID3v2Tag::LoadFromBytes(ByteSpan data)
{
    Clear();
    return loadTagBytes(data, id3CannotOpen, std::bind_front(&TID3v2Tag::LoadFromSource, this));
}

int TID3v2Tag::LoadFromSource(const ByteSource& src)
{
    // Clear runs again here because LoadFromSource can also be called on its own.
    Clear();
    std::uint64_t pos = 0;
    std::uint64_t limit = src.size();
    if (const int rc = locateTag(src, pos, limit))
        return rc;
    Bytes header;
    if (!src.readAt(pos, 10, header) || !startsWith(header, "ID3"))
        return id3NoTag;
    if (header[3] < 2 || header[3] > 4)
        return id3BadVersion;
    const std::uint64_t length = ID3v2TagLength(header);
    // limit is the file size, or the end of the id3 chunk, so a tag can never be read past its
    // container.
    if (length == 0 || length > limit - pos)
        return id3Damaged; // a malformed size, or a tag larger than the file (or its chunk)
    Bytes tag;
    // The whole tag is read at once so that parseTag works on memory only.
    if (!src.readAt(pos, std::size_t(length), tag))
        return id3Damaged;
    m_tagPosition = pos;
    m_tagSize = length;
    return parseTag(tag);
}

int TID3v2Tag::locateTag(const ByteSource& src, std::uint64_t& pos, std::uint64_t& limit)
{
    const Bytes head = src.readSome(0, 12);
    if (startsWith(head, "ID3")) {
        m_container = TID3v2ContainerKind::Plain;
        return id3Ok;
    }
    // A DSF check requires 12 bytes; a shorter file starting with "DSD " falls through to the RIFF
    // check.
    if (head.size() >= 12 && startsWith(head, "DSD ")) {
        // DSF: the 64-bit metadata pointer at byte 20 gives the tag; it must lie after the audio data.
        m_container = TID3v2ContainerKind::Dsf;
        id3v2detail::DsfLayout dsf;
        if (!id3v2detail::parseDsf(src, dsf))
            return id3Damaged;
        // A pointer equal to the file size is the state planDsf leaves after appending nothing,
        // and it means no tag.
        if (dsf.pointer == 0 || dsf.pointer == src.size())
            return id3NoTag;
        pos = dsf.pointer;
        return id3Ok;
    }
    RiffLayout layout;
    if (!parseRiff(src, 0, layout))
        return id3NoTag;
    if (layout.form == RiffForm::Form && (layout.formType == "AIFF" || layout.formType == "AIFC"))
        m_container = TID3v2ContainerKind::Aiff;
    else if (layout.form == RiffForm::Riff && layout.formType == "WAVE")
        m_container = TID3v2ContainerKind::RiffWave;
    else if (layout.form == RiffForm::Rf64 && layout.formType == "WAVE")
        m_container = TID3v2ContainerKind::Rf64;
    else
        return id3NoTag;
    // The first "id3 " (or "ID3 ") chunk that holds a tag; the chunk's end limits the tag.
    for (const auto& c : layout.chunks) {
        Bytes magic;
        // Only the first three bytes are checked here; the version and length are checked by
        // LoadFromSource.
        if ((c.id == "id3 " || c.id == "ID3 ") && c.size >= 10 && src.readAt(c.dataOffset(), 3, magic)
            && startsWith(magic, "ID3")) {
            pos = c.dataOffset();
            limit = c.dataOffset() + c.size;
            return id3Ok;
        }
    }
    // A valid WAVE or AIFF file without a tag chunk reports Plain, so m_container does not claim a
    // container in which no tag was found.
    m_container = TID3v2ContainerKind::Plain;
    return id3NoTag;
}

int TID3v2Tag::parseTag(const Bytes& tag)
{
    m_major = tag[3];
    m_revision = tag[4];
    const std::uint8_t flags = tag[5];
    // The 2.2 flag 0x40 means compression, so extended and experimental are read only from 2.3 on,
    // and footer only in 2.4.
    m_unsync = flags & 0x80;
    m_extended = m_major >= 3 && (flags & 0x40);
    m_experimental = m_major >= 3 && (flags & 0x20);
    m_footer = m_major == 4 && (flags & 0x10);
    // bodySize comes from the header's 28 bits. It is trusted to match the length that
    // ID3v2TagLength measured when the tag was read.
    const std::size_t bodySize = std::size_t(syncsafe(tag.data() + 6));
    ByteSpan rawBody(tag.data() + 10, bodySize);

    // Version 2.2 compression has no defined scheme: such a tag is ignored.
    if (m_major == 2 && (flags & 0x40))
        return id3Ok;
    // In versions 2.2 and 2.3 the whole tag is unsynchronised; in 2.4 it is done per frame.
    const Bytes body
        = m_unsync && m_major < 4 ? id3text::removeUnsync(rawBody) : Bytes(rawBody.begin(), rawBody.end());
    std::size_t pos = 0;
    // A damaged extended header ends parsing with no frames, but the load still reports success.
    if (m_extended && !readExtendedHeader(body, pos))
        return id3Ok; // a damaged extended header: no frames can be found
    parseFrames(body, pos);
    // What was read is now held decoded: the tag is written without unsynchronisation, extended
    // header or footer.
    m_unsync = false;
    return id3Ok;
}

bool TID3v2Tag::readExtendedHeader(const Bytes& body, std::size_t& pos)
{
    ByteReader r(body);
    if (m_major == 3) {
        // Extended header (2.3): size (excluding itself), flags, padding size, optional CRC.
        m_ext3.Present = true;
        m_ext3.Size = r.u32be();
        m_ext3.Flags = r.u16be();
        m_ext3.PaddingSize = r.u32be();
        m_ext3.CRCPresent = m_ext3.Flags & 0x8000;
        if (m_ext3.CRCPresent)
            m_ext3.CRC = r.u32be();
        // In 2.3 the size leaves out its own 4 bytes: Size 6 puts the frames at 10, and Size 10
        // (with a CRC) puts them at 14. A Size below 6 cannot hold the flags and the padding size.
        if (!r.ok() || m_ext3.Size < 6 || m_ext3.Size > body.size() - 4)
            return false;
        pos = 4 + m_ext3.Size;
        return true;
    }
    // Extended header (2.4): sync-safe size (including itself), flag byte count, flags, data.
    m_ext4.Present = true;
    const auto sizeBytes = r.bytes(4);
    m_ext4.FlagBytes = r.u8();
    m_ext4.Flags = r.u8();
    if (!r.ok() || !isSyncsafe(sizeBytes.data()))
        return false;
    m_ext4.Size = syncsafe(sizeBytes.data());
    // In 2.4 the size includes itself and must be at least 6 (4 size bytes, the flag count and one
    // flag byte). The bytes after those 6 are kept as FlagData.
    if (m_ext4.Size < 6 || m_ext4.Size > body.size())
        return false;
    m_ext4.FlagData.assign(body.begin() + 6, body.begin() + std::ptrdiff_t(m_ext4.Size));
    pos = m_ext4.Size;
    return true;
}

void TID3v2Tag::parseFrames(const Bytes& body, std::size_t pos)
{
    bool threeChar = m_major == 2;
    while (pos < body.size()) {
        const std::size_t left = body.size() - pos;
        // A four-letter frame needs 10 bytes and a valid identifier. When that fails but a
        // three-letter identifier with 6 bytes fits, parsing switches to 2.2 frames for the rest
        // of the body and never switches back.
        if (!threeChar && (left < 10 || !valid4(body.data() + pos))) {
            if (left < 6 || !valid3(body.data() + pos))
                break;
            threeChar = true; // a 2.2-style frame inside a later tag: 2.2 frames from here on
        }
        const std::size_t used = threeChar ? readFrame22(body, pos) : readFrame(body, pos);
        // A reader returns 0 for a header it cannot use or for a size running past the body.
        // Parsing stops there and the frames found so far are kept.
        if (used == 0)
            break;
        pos += used;
    }
}

std::size_t TID3v2Tag::readFrame22(const Bytes& body, std::size_t pos)
{
    // 2.2 frame header: identifier (3), size (24-bit big-endian).
    const std::size_t left = body.size() - pos;
    if (left < 6 || !valid3(body.data() + pos))
        return 0;
    const std::uint32_t size
        = (std::uint32_t(body[pos + 3]) << 16) | (std::uint32_t(body[pos + 4]) << 8) | body[pos + 5];
    if (size > left - 6)
        return 0;
    // A zero-size frame adds nothing but still uses its 6 header bytes, so parsing continues after
    // it.
    if (size > 0) {
        TID3v2Frame f;
        std::copy_n(body.begin() + std::ptrdiff_t(pos), 3, f.ID.begin());
        f.Data.assign(body.begin() + std::ptrdiff_t(pos + 6), body.begin() + std::ptrdiff_t(pos + 6 + size));
        addParsedFrame(std::move(f), true);
    }
    return 6 + size;
}

std::size_t TID3v2Tag::readFrame(const Bytes& body, std::size_t pos)
{
    const std::uint8_t* h = body.data() + pos;
    std::uint32_t size = readU32be(h + 4);
    if (m_major == 4 && isSyncsafe(h + 4)) {
        // 2.4 sizes are sync-safe; some writers stored plain 32-bit sizes, so a size that is not
        // sync-safe, or that lands on garbage where the plain size lands on a frame, is read plain.
        const std::uint32_t plain = size;
        size = syncsafe(h + 4);
        // Example: size bytes 00 00 01 00 read as 128 sync-safe and 256 plain. Sizes below 0x80
        // are the same both ways, so they are never tested. In 2.3, and when any size byte has its
        // high bit set, the plain value is used directly.
        if (size >= 0x80 && !frameLooksValidAt(body, pos + 10 + size)
            && frameLooksValidAt(body, pos + 10 + std::size_t(plain)))
            size = plain;
    }
    // parseFrames has already made sure 10 header bytes remain, so body.size() - pos - 10 cannot
    // wrap.
    if (size > body.size() - pos - 10)
        return 0;
    if (size > 0) {
        TID3v2Frame f;
        std::copy_n(h, 4, f.ID.begin());
        // h[8] and h[9] are the status and format flag bytes that follow the 4-byte identifier and
        // the 4-byte size.
        if (decodeFrame(f, h[8], h[9], ByteSpan(h + 10, size)))
            addParsedFrame(std::move(f), false);
    }
    return 10 + size;
}

bool TID3v2Tag::decodeFrame(TID3v2Frame& f, std::uint8_t status, std::uint8_t format, ByteSpan content) const
{
    ByteReader r(content);
    if (m_major == 3) {
        f.TagAlterPreservation = status & 0x80;
        f.FileAlterPreservation = status & 0x40;
        f.ReadOnly = status & 0x20;
        f.Compression = format & 0x80;
        f.Encryption = format & 0x40;
        f.Grouping = format & 0x20;
        // In 2.3 the extra bytes come in the order decompressed size, encryption method, group;
        // 2.4 reads them as group, method, data length.
        if (f.Compression)
            f.DataLength = r.u32be();
        if (f.Encryption)
            f.EncryptionMethod = r.u8();
        if (f.Grouping)
            f.GroupIdentifier = r.u8();
    } else {
        f.TagAlterPreservation = status & 0x40;
        f.FileAlterPreservation = status & 0x20;
        f.ReadOnly = status & 0x10;
        f.Grouping = format & 0x40;
        f.Compression = format & 0x08;
        f.Encryption = format & 0x04;
        // The tag-level unsync flag is still set at this point in a 2.4 tag, so it applies to
        // every frame as well as to those that set it themselves.
        f.Unsynchronisation = (format & 0x02) || m_unsync;
        f.DataLengthIndicator = format & 0x01;
        if (f.Grouping)
            f.GroupIdentifier = r.u8();
        if (f.Encryption)
            f.EncryptionMethod = r.u8();
        if (f.DataLengthIndicator) {
            const auto dl = r.bytes(4);
            if (r.ok())
                f.DataLength = syncsafe(dl.data());
        }
    }
    if (!r.ok())
        return false; // too short for its own flag bytes: the frame is dropped
    // Compressed or encrypted content is stored as it stands; Opaque keeps the getters from
    // decoding it.
    const auto rest = r.rest();
    if (f.Unsynchronisation) {
        f.Data = id3text::removeUnsync(rest);
        f.Unsynchronisation = false;
    } else {
        f.Data.assign(rest.begin(), rest.end());
    }
    // A frame left with no content after its flag bytes is dropped, matching the writer, which
    // skips empty frames.
    return !f.Data.empty();
}

void TID3v2Tag::addParsedFrame(TID3v2Frame frame, bool threeChar)
{
    if (threeChar) {
        const std::string id3(frame.ID.begin(), frame.ID.begin() + 3);
        // Setting byte 3 to 0 first means an identifier not in the table stays invalid, while a
        // mapped one overwrites all four bytes.
        frame.ID[3] = 0; // unknown 2.2 identifiers keep three characters and are never written
        for (const auto& pair : kV22Table) {
            if (id3 == pair[0]) {
                std::copy_n(pair[1], 4, frame.ID.begin());
                break;
            }
        }
        // Only PIC changes its layout as well; other mapped frames keep their content as it is.
        if (id3 == "PIC")
            frame.Data = picToApic(frame.Data);
    }
    m_frames.push_back(std::move(frame));
}

int TID3v2Tag::FrameIndex(std::string_view id) const
{
    // Only the first frame with the identifier is found. Text that gives the same four low bytes
    // finds the same frame.
    const auto key = ID3v2FrameID(id);
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        if (m_frames[i].ID == key)
            return int(i);
    }
    return -1;
}

int TID3v2Tag::AddFrame(std::string_view id)
{
    TID3v2Frame f;
    f.ID = ID3v2FrameID(id);
    // The new frame has empty Data and is not written until a setter fills it.
    m_frames.push_back(std::move(f));
    return int(m_frames.size()) - 1;
}

bool TID3v2Tag::DeleteFrame(int index)
{
    if (index < 0 || index >= FrameCount())
        return false;
    // Removing a frame shifts the indexes of every later frame down by one.
    m_frames.erase(m_frames.begin() + index);
    return true;
}

TID3v2Frame* TID3v2Tag::Frame(int index)
{
    return index >= 0 && index < FrameCount() ? &m_frames[std::size_t(index)] : nullptr;
}

const TID3v2Frame* TID3v2Tag::Frame(int index) const
{
    return index >= 0 && index < FrameCount() ? &m_frames[std::size_t(index)] : nullptr;
}

namespace {

    void appendUtf16Terminated(Bytes& out, std::string_view text)
    {
        // The UTF-16 text is followed by a 00 00 terminator, so a later string or the end of the
        // frame can be split off again by readTerminated or decodeStrings.
        const Bytes t = utf8ToUtf16(text, false, true);
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
        out.push_back(0);
    }

    // TYER holds a four-digit year: the first run of four digits of a date such as 2021-05-03.
    std::string yearOf(std::string_view text)
    {
        // Example: "2021-05-03" gives "2021"; "12345 1999" gives "1999", because a run of five
        // digits is skipped as a whole; text with no four-digit run is returned unchanged.
        for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
            bool digits = true;
            for (std::size_t k = 0; k < 4; ++k)
                digits = digits && text[i + k] >= '0' && text[i + k] <= '9';
            if (digits && (i + 4 == text.size() || text[i + 4] < '0' || text[i + 4] > '9'))
                return std::string(text.substr(i, 4));
            // After a failed match the rest of the digit run is skipped, so four digits in the
            // middle of a longer run never match.
            while (i < text.size() && text[i] >= '0' && text[i] <= '9')
                ++i;
        }
        return std::string(text);
    }

    struct CommentParts {
        std::string language;
        std::string description;
        std::string text;
    };

    // COMM and USLT: encoding, language (3), description (terminated), text.
    bool decodeComment(const TID3v2Frame& f, CommentParts& out)
    {
        // Four bytes are the encoding and the 3-byte language, which are taken as raw bytes and
        // not decoded.
        if (f.Opaque() || f.Data.size() < 4)
            return false;
        const std::uint8_t enc = f.Data[0];
        out.language.assign(f.Data.begin() + 1, f.Data.begin() + 4);
        ByteSpan b(f.Data);
        std::size_t pos = 4;
        out.description = id3text::readTerminated(enc, b, pos);
        // readTerminated may leave pos at the end, and the min keeps subspan inside the data. Any
        // further zero terminators in the text become CR LF.
        out.text = id3text::decodeJoined(enc, b.subspan(std::min(pos, b.size())));
        return true;
    }

} // namespace

bool TID3v2Tag::SetUnicodeTextFrame(std::string_view id, std::string_view text)
{
    int i = FrameIndex(id);
    if (i < 0)
        i = AddFrame(id);
    auto& f = m_frames[std::size_t(i)];
    // TYER is cut down to its year before encoding. All other frames keep the text as given.
    const std::string value = f.IDText() == "TYER" ? yearOf(text) : std::string(text);
    f.ClearFormatFlags();
    // The first byte 1 is the encoding byte that the getters read back, followed by the terminated
    // UTF-16 text.
    f.Data.assign(1, 1);
    appendUtf16Terminated(f.Data, value);
    return true;
}

bool TID3v2Tag::SetUnicodeCommentFrame(
    std::string_view id, std::string_view text, std::string_view description, std::string_view language)
{
    int i = FrameIndex(id);
    if (i < 0)
        i = AddFrame(id);
    auto& f = m_frames[std::size_t(i)];
    f.ClearFormatFlags();
    f.Data.assign(1, 1);
    std::string lang(language.substr(0, 3));
    // The language is cut or padded to exactly 3 bytes: "en" becomes "en " and "english" becomes
    // "eng".
    lang.resize(3, ' ');
    f.Data.insert(f.Data.end(), lang.begin(), lang.end());
    appendUtf16Terminated(f.Data, description);
    appendUtf16Terminated(f.Data, text);
    return true;
}

bool TID3v2Tag::SetPictureFrame(
    int index, std::string_view description, int pictureType, std::string_view mime, ByteSpan image)
{
    // Unlike the text setters, a picture frame must already exist at index.
    auto* f = Frame(index);
    if (!f)
        return false;
    f->ClearFormatFlags();
    f->Data.assign(1, 1);
    const Bytes m = utf8ToLatin1(mime);
    f->Data.insert(f->Data.end(), m.begin(), m.end());
    f->Data.push_back(0);
    // The picture type is stored in one byte, so values outside 0 to 255 wrap.
    f->Data.push_back(std::uint8_t(pictureType));
    appendUtf16Terminated(f->Data, description);
    f->Data.insert(f->Data.end(), image.begin(), image.end());
    return true;
}

bool TID3v2Tag::SetUserTextFrame(std::string_view description, std::string_view text)
{
    int index = -1;
    for (std::size_t i = 0; i < m_frames.size() && index < 0; ++i) {
        const auto& f = m_frames[i];
        if (f.IDText() != "TXXX" || f.Opaque() || f.Data.empty())
            continue;
        std::size_t pos = 1;
        // Descriptions match without regard to case here, so setting "Mood" replaces a frame
        // described as "MOOD".
        if (equalsNoCase(id3text::readTerminated(f.Data[0], f.Data, pos), description))
            index = int(i);
    }
    if (index < 0)
        index = AddFrame("TXXX");
    auto& f = m_frames[std::size_t(index)];
    f.ClearFormatFlags();
    f.Data.assign(1, 1);
    appendUtf16Terminated(f.Data, description);
    appendUtf16Terminated(f.Data, text);
    return true;
}

std::string TID3v2Tag::GetUnicodeText(std::string_view id) const
{
    const auto key = ID3v2FrameID(id);
    // The key is turned back into text so that "COMM" and "USLT" are recognised however the
    // identifier was spelled.
    const std::string name = TID3v2Frame { key, {} }.IDText();
    if (name == "COMM" || name == "USLT") {
        // The user's comment is the one without a description (iTunNORM and the like carry one).
        std::string first;
        bool haveFirst = false;
        for (const auto& f : m_frames) {
            CommentParts c;
            if (f.ID != key || !decodeComment(f, c))
                continue;
            // Example: for an iTunNORM comment followed by one with no description, the second
            // one's text is returned.
            if (c.description.empty())
                return c.text;
            if (!haveFirst) {
                first = c.text;
                haveFirst = true;
            }
        }
        return first;
    }
    for (const auto& f : m_frames) {
        if (f.ID != key)
            continue;
        // Only the first frame with the identifier is used: if it is opaque or empty, the result
        // is empty even when a later frame would decode.
        if (f.Opaque() || f.Data.empty())
            return {};
        return id3text::decodeJoined(f.Data[0], ByteSpan(f.Data).subspan(1));
    }
    return {};
}

std::string TID3v2Tag::GetUnicodeComment(std::string_view description, std::string_view id) const
{
    const auto key = ID3v2FrameID(id);
    for (const auto& f : m_frames) {
        CommentParts c;
        // Unlike GetUserText, the description must match exactly, including case.
        if (f.ID == key && decodeComment(f, c) && c.description == description)
            return c.text;
    }
    return {};
}

std::string TID3v2Tag::GetUserText(std::string_view description) const
{
    for (const auto& f : m_frames) {
        if (f.IDText() != "TXXX" || f.Opaque() || f.Data.empty())
            continue;
        std::size_t pos = 1;
        if (equalsNoCase(id3text::readTerminated(f.Data[0], f.Data, pos), description))
            return id3text::decodeJoined(f.Data[0], ByteSpan(f.Data).subspan(std::min(pos, f.Data.size())));
    }
    return {};
}

bool TID3v2Tag::GetPictureFrame(
    int index, std::string& mime, int& pictureType, std::string& description, Bytes& picture) const
{
    const auto* f = Frame(index);
    if (!f || f->Opaque() || f->Data.size() < 2)
        return false;
    const ByteSpan b(f->Data);
    const std::uint8_t enc = b[0];
    std::size_t pos = 1;
    std::size_t end = pos;
    // The MIME type is Latin-1 ending at the first zero byte. A frame with no zero byte after byte
    // 1 is rejected.
    while (end < b.size() && b[end] != 0)
        ++end;
    if (end >= b.size())
        return false;
    mime = latin1ToUtf8(b.subspan(pos, end - pos));
    pos = end + 1;
    // The picture type byte must be present. The description and the image may both be empty.
    if (pos >= b.size())
        return false;
    pictureType = b[pos++];
    description = id3text::readTerminated(enc, b, pos);
    // readTerminated leaves pos at the end when no terminator follows, and then picture comes out
    // empty.
    picture.assign(b.begin() + std::ptrdiff_t(std::min(pos, b.size())), b.end());
    return true;
}

} // namespace ondrel::tags
