/*
 * Reads and writes the metadata of FLAC audio, either native (after an optional leading ID3v2 tag)
 * or inside Ogg, where each metadata block is a header packet. Loading decodes STREAMINFO, turns
 * the first VORBIS_COMMENT block into Comments, keeps pictures and other blocks, and records in
 * m_layout where each block and the first padding sit. Saving goes through planSave: it reloads
 * the target file without contents to refresh that layout while the edited pictures in memory
 * stay, builds a new comment block, then plans either an in-place write or a rewrite. Native files
 * try two in-place forms before rewriting; Ogg files get their header pages rebuilt, padded when
 * possible to fill the old ones exactly.
 */
#include "tags/flac/flactag.h"

#include "tags/toolkit/fileio.h"
#include "tags/toolkit/itemlist.h"
#include "tags/toolkit/tagfile.h"
#include "tags/toolkit/text.h"
#include "tags/xiph/flacpicture.h"
#include "tags/xiph/vorbiscomment.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ondrel::tags {

namespace {

    /// More blocks than this is no real FLAC file.
    constexpr int kMaxBlocks = 100000;

    // Written as the vendor string when the tag has none.
    const char* const kDefaultVendor = "reference libFLAC 1.1.0 20030126";

    // METADATA_BLOCK_HEADER (FLAC format): last-block flag (1 bit), type (7 bits), length (24 bits).
    std::array<std::uint8_t, 4> blockHeader(int type, std::size_t length, bool last)
    {
        // Example: type 4, length 0x012345, last gives 84 01 23 45; bits of length above 24 are
        // dropped by the casts.
        return { std::uint8_t((last ? 0x80 : 0) | (type & 0x7F)), std::uint8_t(length >> 16),
            std::uint8_t(length >> 8), std::uint8_t(length) };
    }

    std::uint32_t blockLength(const std::uint8_t header[4])
    {
        return (std::uint32_t(header[1]) << 16) | (std::uint32_t(header[2]) << 8) | header[3];
    }

    void appendBlock(Bytes& out, int type, ByteSpan data, bool last)
    {
        const auto h = blockHeader(type, data.size(), last);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
    }

    void appendPadding(Bytes& out, std::size_t size, bool last)
    {
        const auto h = blockHeader(TFlacTag::BlockPadding, size, last);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), size, 0);
    }

    // DataPointer becomes the offset of the image bytes within the block body, which
    // GetPictureInfo uses to cut the image out.
    bool decodePicture(ByteSpan data, TFlacTagCoverArtInfo& info)
    {
        FlacPicture p;
        if (!p.parse(data))
            return false;
        p.describe(info);
        info.DataPointer = p.DataOffset;
        return true;
    }

} // namespace

// Unlike LoadFromStream this also drops comments, pictures and the vendor, so each LoadFromFile
// and LoadFromBytes starts empty.
void TFlacTag::Clear()
{
    FileKind = TFlacFileKind::None;
    Channels = SampleRate = BitsPerSample = 0;
    SampleCount = FileSize = AudioStart = 0;
    BitRate = 0;
    StreamInfo.clear();
    Comments.clear();
    VendorString.clear();
    PictureBlocks.clear();
    OtherBlocks.clear();
    m_layout = Layout();
}

int TFlacTag::LoadFromFile(const std::string& path)
{
    Clear();
    return loadTagFile(
        path, always(flacCannotOpen), [this](const ByteSource& src) { return LoadFromStream(src); });
}

int TFlacTag::LoadFromBytes(ByteSpan data)
{
    Clear();
    return loadTagBytes(data, flacCannotOpen, [this](const ByteSource& src) { return LoadFromStream(src); });
}

int TFlacTag::LoadFromStream(const ByteSource& source, bool parseContents)
{
    // Stream facts and opaque blocks are forgotten; comments and pictures only by Clear().
    FileKind = TFlacFileKind::None;
    Channels = SampleRate = BitsPerSample = 0;
    SampleCount = AudioStart = 0;
    BitRate = 0;
    StreamInfo.clear();
    OtherBlocks.clear();
    m_layout = Layout();
    FileSize = source.size();
    if (FileSize == 0)
        return flacCannotOpen;

    // The end of a leading ID3v2 tag, or 0 without one; no value means the tag in front is
    // unreadable.
    const auto id3End = leadingId3v2End(source);
    if (!id3End)
        return flacNotFlac;
    // Everything after this is read relative to StreamStart, and a native rewrite copies bytes 0
    // to StreamStart unchanged.
    m_layout.StreamStart = *id3End;
    const Bytes magic = source.readSome(m_layout.StreamStart, 4);
    if (startsWith(magic, "fLaC"))
        return loadNative(source, parseContents);
    if (startsWith(magic, "OggS"))
        return loadOgg(source, parseContents);
    return flacNotFlac;
}

// d is the 34-byte STREAMINFO body. For 16-bit stereo at 44100 Hz: d[10]=0x0A, d[11]=0xC4,
// d[12]=0x42 gives rate 0x0AC44 and channels ((0x42>>1)&7)+1 = 2; with d[13]=0xF0 bits are 15+1 =
// 16.
void TFlacTag::decodeStreamInfo(ByteSpan d)
{
    // METADATA_BLOCK_STREAMINFO: block sizes (16+16), frame sizes (24+24), sample rate (20),
    // channels - 1 (3), bits per sample - 1 (5), total samples (36), MD5 (128).
    SampleRate = (d[10] << 12) | (d[11] << 4) | (d[12] >> 4);
    Channels = ((d[12] >> 1) & 7) + 1;
    BitsPerSample = (((d[12] & 1) << 4) | (d[13] >> 4)) + 1;
    // The 36-bit sample count: the low nibble of d[13] above the 32 bits at d[14]; 0 means the
    // encoder did not know it.
    SampleCount = (std::uint64_t(d[13] & 0x0F) << 32) | readU32be(d.data() + 14);
}

int TFlacTag::loadNative(const ByteSource& source, bool parseContents)
{
    // "fLaC" (4), the STREAMINFO block header (4) and its body (34).
    Bytes head;
    if (!source.readAt(m_layout.StreamStart, 42, head))
        return flacNotFlac;
    FileKind = TFlacFileKind::Native;
    // STREAMINFO must come first and be 34 bytes long.
    if ((head[4] & 0x7F) != BlockStreamInfo || head[5] != 0 || head[6] != 0 || head[7] != 34) {
        FileKind = TFlacFileKind::None;
        return flacNotFlac;
    }
    // Native StreamInfo keeps the block header and body (38 bytes); planNative clears the last
    // flag in its first byte.
    StreamInfo.assign(head.begin() + 4, head.end());
    decodeStreamInfo(ByteSpan(head).subspan(8, 34));
    // No other blocks follow, so the layout stays incomplete and planSave answers flacFailed for
    // this file.
    if (head[4] & 0x80)
        return flacStreamInfoOnly;

    // MetadataStart is the first byte after STREAMINFO; the whole-area in-place plan rewrites from
    // here to AudioStart.
    std::uint64_t pos = m_layout.StreamStart + 42;
    m_layout.MetadataStart = pos;
    Bytes h;
    Bytes data;
    for (int number = 1; number <= kMaxBlocks; ++number) {
        if (!source.readAt(pos, 4, h))
            return flacNotFlac; // the metadata ends without a last block
        const int type = h[0] & 0x7F;
        const bool last = h[0] & 0x80;
        const std::uint32_t size = (std::uint32_t(h[1]) << 16) | (std::uint32_t(h[2]) << 8) | h[3];
        // readAt succeeded, so pos + 4 is within the file and the subtraction cannot wrap.
        if (size > source.size() - pos - 4 || type == 127 || type == BlockStreamInfo)
            return flacNotFlac; // a block past the end of the file, an invalid type, a second STREAMINFO
        // Returning before Complete is set also leaves AudioStart 0 and IsValid false through the
        // zeroed SampleCount.
        if (type > BlockPicture) {
            // A block type this reader does not know: the scan stops here, the tag is not valid
            // and will not be written.
            SampleCount = 0;
            return flacOk;
        }
        // The first padding and, when contents are not wanted, pictures are only measured.
        const bool firstPadding = type == BlockPadding && m_layout.PaddingIndex < 0;
        const bool needData = size > 0 && !firstPadding && !(type == BlockPicture && !parseContents);
        data.clear();
        if (needData && !source.readAt(pos + 4, size, data))
            return flacNotFlac;
        if (!takeBlock(h.data(), needData ? ByteSpan(data) : ByteSpan(), pos, number, parseContents))
            return flacNotFlac;
        // Body offset and length of each picture not loaded, for picturesMatchFile to compare
        // against the pictures in memory.
        if (type == BlockPicture && !parseContents)
            m_layout.PicturePlaces.emplace_back(pos + 4, size);
        pos += 4 + std::uint64_t(size);
        // Complete and AudioStart are set only on reaching a block with the last flag.
        if (last) {
            m_layout.Complete = true;
            AudioStart = pos;
            finishLoad();
            return flacOk;
        }
    }
    return flacNotFlac;
}

bool TFlacTag::takeBlock(
    const std::uint8_t header[4], ByteSpan data, std::uint64_t headerPos, int number, bool parseContents)
{
    const int type = header[0] & 0x7F;
    const bool last = header[0] & 0x80;
    const std::uint32_t size = blockLength(header);
    // An empty block of any type, comment or padding included, adds 4 to OtherSum and is otherwise
    // dropped; since it adds nothing to Q in planNativeInPlace, one such block rules out the
    // in-place plans.
    if (size == 0) {
        m_layout.OtherSum += 4;
        return true;
    }
    switch (type) {
    case BlockVorbisComment:
        takeComments(data, headerPos, number, parseContents);
        return true;
    case BlockPadding:
        // Only the first padding is measured for in-place reuse; a later one is kept as an opaque
        // block and marks SecondPadding.
        if (m_layout.PaddingIndex < 0) {
            m_layout.PaddingIndex = number;
            m_layout.PaddingSize = size;
            m_layout.PaddingPos = headerPos;
            m_layout.PaddingLast = last;
            return true;
        }
        m_layout.SecondPadding = true;
        m_layout.SecondPaddingSum += 4 + std::uint64_t(size);
        break;
    case BlockPicture:
        // OtherSum counts the file's pictures whether or not their contents are loaded, so it can
        // be set against the pictures in memory.
        m_layout.OtherSum += 4 + std::uint64_t(size);
        if (parseContents) {
            TFlacPictureBlock p;
            std::copy(header, header + 4, p.Header.begin());
            p.Data.assign(data.begin(), data.end());
            (void)decodePicture(p.Data, p.Info);
            PictureBlocks.push_back(std::move(p));
        }
        return true;
    default:
        break;
    }
    // APPLICATION, SEEKTABLE, CUESHEET and any PADDING after the first: kept as they are.
    m_layout.OtherSum += 4 + std::uint64_t(size);
    TFlacMetaBlock b;
    std::copy(header, header + 4, b.Header.begin());
    b.BlockType = type;
    b.Data.assign(data.begin(), data.end());
    OtherBlocks.push_back(std::move(b));
    return true;
}

void TFlacTag::takeComments(ByteSpan data, std::uint64_t headerPos, int number, bool parseContents)
{
    // The counter still grows for later blocks, and CommentBlocks above 1 rules out both in-place
    // plans.
    if (++m_layout.CommentBlocks > 1)
        return; // only the first comment block counts; later ones are dropped on save
    m_layout.CommentIndex = number;
    // The body length as read; the comment-plus-padding plan sizes the new padding from it.
    m_layout.CommentSize = std::uint32_t(data.size());
    m_layout.CommentPos = headerPos;
    // A VORBIS_COMMENT block is a Vorbis comment without framing bit.
    ByteReader r(data);
    VorbisComment comment;
    comment.parse(r, parseContents);
    // A vendor read from the file replaces the one in memory.
    if (comment.Vendor)
        VendorString = *comment.Vendor;
    for (auto& f : comment.Fields) {
        TVorbisComment c;
        c.Name = std::move(f.Name);
        c.Kind = TVorbisComment::KindText;
        c.Data = std::move(f.Value);
        c.Index = int(Comments.size());
        Comments.push_back(std::move(c));
    }
}

int TFlacTag::loadOgg(const ByteSource& source, bool parseContents)
{
    // FLAC-to-Ogg mapping: the first packet is 0x7F "FLAC", major and minor version, the number of
    // header packets (16 BE), "fLaC" and the STREAMINFO block (51 bytes). Each further header
    // packet is one metadata block.
    const auto streams = oggBeginningStreams(source, m_layout.StreamStart);
    if (streams.empty())
        return flacNotFlac;
    const OggLogicalStream* chosen = nullptr;
    for (const auto& st : streams) {
        // The first logical stream whose first packet starts with 0x7F "FLAC" is taken.
        if (startsWith(st.Head,
                "\x7F"
                "FLAC")) {
            chosen = &st;
            break;
        }
    }
    // Without such a stream, flacNotFlacMapping is returned unless byte 5 of the first stream's
    // packet is 1, the mapping's major version.
    if (!chosen)
        return streams.front().Head.size() > 5 && streams.front().Head[5] == 1 ? flacNotFlac
                                                                               : flacNotFlacMapping;
    const Bytes& hd = chosen->Head;
    // A version-1 packet shorter than 51 bytes is damaged; any other version is an unknown
    // mapping.
    if (hd.size() < 51 || hd[5] != 1)
        return hd.size() > 5 && hd[5] == 1 ? flacNotFlac : flacNotFlacMapping;
    // Byte 9 starts "fLaC", byte 13 the STREAMINFO block header, byte 17 its 34-byte body.
    if (!startsWith(ByteSpan(hd).subspan(9), "fLaC") || (hd[13] & 0x7F) != BlockStreamInfo || hd[14] != 0
        || hd[15] != 0 || hd[16] != 34)
        return flacNotFlac;

    FileKind = TFlacFileKind::Ogg;
    // For Ogg, StreamInfo holds the whole 51-byte first packet, not just the block.
    StreamInfo.assign(hd.begin(), hd.begin() + 51);
    decodeStreamInfo(ByteSpan(hd).subspan(17, 34));
    if (hd[13] & 0x80)
        return flacStreamInfoOnly;
    return loadOggHeaders(source, chosen->FirstPage, parseContents);
}

int TFlacTag::loadOggHeaders(const ByteSource& source, const OggPageHeader& firstPage, bool parseContents)
{
    TOGGStream stream(source, firstPage.Offset);
    stream.SetTemplate(firstPage);
    // Packets longer than a block's 24-bit maximum plus its header are refused by the reader.
    OggPacketReader reader(stream, firstPage.Serial, kMaxBlockSize + 4);
    Bytes packet;
    OggPacketReader::PacketPlace idPlace;
    // The first packet is the identification packet already checked by loadOgg; idPlace records
    // whether it ends its page.
    if (!reader.NextPacket(packet, &idPlace) || packet.size() < 51)
        return flacNotFlac;
    (void)reader.TakeForeignPages();

    auto& L = m_layout.Ogg;
    L.Serial = firstPage.Serial;
    L.IdPageOffset = firstPage.Offset;
    L.IdPageSize = firstPage.TotalSize();
    L.IdPageSequence = firstPage.Sequence;
    (void)source.readAt(L.IdPageOffset, std::size_t(L.IdPageSize), m_layout.OggFirstPage);
    m_layout.OggFirstPacketPos = std::size_t(firstPage.HeaderSize());

    OggPacketReader::PacketPlace place;
    bool firstStartsPage = false;
    for (int number = 1; number <= kMaxBlocks; ++number) {
        if (!reader.NextPacket(packet, &place))
            return flacNotFlac; // the headers end without a last block
        if (number == 1) {
            L.HeaderStart = place.FirstPage;
            firstStartsPage = place.StartsPage;
        }
        if (packet.size() < 4)
            return flacNotFlac;
        const std::uint8_t* h = packet.data();
        const int type = h[0] & 0x7F;
        // Each header packet must hold exactly one block whose length fills the rest of the
        // packet.
        if (blockLength(h) != packet.size() - 4 || type == 127 || type == BlockStreamInfo)
            return flacNotFlac;
        if (type > BlockPicture) {
            SampleCount = 0;
            return flacOk;
        }
        // Header position 0: Ogg blocks have no file offset, so the native in-place plans never
        // use these positions.
        if (!takeBlock(h, ByteSpan(packet).subspan(4), 0, number, parseContents))
            return flacNotFlac;
        if (h[0] & 0x80)
            break;
        if (number == kMaxBlocks)
            return flacNotFlac;
    }
    L.HeaderEnd = place.LastPageEnd;
    // Pages of other streams found inside the header range; any of them prevents planOgg from
    // padding the new pages to the old size.
    for (const auto& fp : reader.TakeForeignPages()) {
        if (fp.first >= L.HeaderStart && fp.first < L.HeaderEnd)
            L.ForeignPages.push_back(fp);
    }
    L.HeaderPages = std::uint32_t(reader.OwnPagesBetween(L.HeaderStart, L.HeaderEnd));
    // The header packets can be replaced page for page only when the identification packet ends
    // its page, the first header packet starts a page after it and the last one ends a page.
    L.Writable = idPlace.EndsPage && firstStartsPage && place.EndsPage && L.HeaderStart > L.IdPageOffset
        && packet.size() >= 4;
    m_layout.Complete = true;
    // AudioStart is the end of the last header page, so FileSize - AudioStart counts audio pages
    // only when nothing follows the stream.
    AudioStart = L.HeaderEnd;
    finishLoad();
    return flacOk;
}

void TFlacTag::finishLoad()
{
    if (!IsValid())
        return;
    // Example: 20,000,000 bytes after AudioStart and 8,820,000 samples at 44100 Hz (200 s) give
    // 20,000,000 / 1000 * 8 / 200 = 800 kb/s. Trailing tags count as audio here.
    const double duration = double(SampleCount) / SampleRate;
    if (duration > 0 && FileSize >= AudioStart)
        BitRate = int(std::lround(double(FileSize - AudioStart) / 1000.0 * 8.0 / duration));
}

bool TFlacTag::IsValid() const
{
    return FileKind != TFlacFileKind::None && Channels > 0 && SampleRate > 0 && BitsPerSample > 0
        && SampleCount > 0;
}

std::string TFlacTag::GetText(std::string_view name) const
{
    // Name match ignores case; only the first matching comment is read, and a non-text one gives
    // an empty string.
    for (const auto& c : Comments) {
        if (!equalsNoCase(c.Name, name))
            continue;
        return c.Kind == TVorbisComment::KindText ? vorbisPrintableText(c.Data) : std::string();
    }
    return {};
}

void TFlacTag::SetTextValue(std::string_view name, std::string_view text)
{
    // Only the first comment with that name is changed or deleted; later duplicates stay as they
    // are.
    for (std::size_t i = 0; i < Comments.size(); ++i) {
        if (!equalsNoCase(Comments[i].Name, name))
            continue;
        if (text.empty()) {
            DeleteComment(int(i));
        } else {
            const auto b = asBytes(text);
            Comments[i].Data.assign(b.begin(), b.end());
            Comments[i].Kind = TVorbisComment::KindText;
        }
        return;
    }
    if (text.empty())
        return;
    auto& c = AddComment(name);
    const auto b = asBytes(text);
    c.Data.assign(b.begin(), b.end());
    c.Kind = TVorbisComment::KindText;
}

TVorbisComment& TFlacTag::AddComment(std::string_view name)
{
    auto& c = itemlist::append(Comments);
    c.Name = std::string(name);
    return c;
}

bool TFlacTag::DeleteComment(int index)
{
    return index >= 0 && itemlist::eraseAt(Comments, std::size_t(index));
}

int TFlacTag::AddPictureBlock(ByteSpan source)
{
    TFlacPictureBlock p;
    // Data past kMaxBlockSize is cut off so the 24-bit length stays exact; an undecodable block is
    // still added, with default Info.
    const std::size_t n = std::min<std::size_t>(source.size(), kMaxBlockSize);
    p.Data.assign(source.begin(), source.begin() + std::ptrdiff_t(n));
    p.Header = blockHeader(BlockPicture, p.Data.size(), false);
    (void)decodePicture(p.Data, p.Info);
    PictureBlocks.push_back(std::move(p));
    return int(PictureBlocks.size() - 1);
}

bool TFlacTag::SetPictureBlock(int index, ByteSpan image, const TFlacTagCoverArtInfo& info)
{
    if (index < 0 || std::size_t(index) >= PictureBlocks.size())
        return false;
    const FlacPicture picture = FlacPicture::from(info);
    if (picture.renderedSize(image.size()) > kMaxBlockSize)
        return false; // the 24-bit block length would wrap
    auto& p = PictureBlocks[std::size_t(index)];
    p.Data = picture.render(image);
    p.Header = blockHeader(BlockPicture, p.Data.size(), false);
    (void)decodePicture(p.Data, p.Info);
    return true;
}

bool TFlacTag::GetPictureInfo(int index, TFlacTagCoverArtInfo& info, Bytes* picture) const
{
    if (index < 0 || std::size_t(index) >= PictureBlocks.size())
        return false;
    const auto& p = PictureBlocks[std::size_t(index)];
    TFlacTagCoverArtInfo out;
    if (!decodePicture(p.Data, out))
        return false;
    // info is touched only when the block decodes.
    info = out;
    if (picture)
        picture->assign(p.Data.begin() + std::ptrdiff_t(out.DataPointer),
            p.Data.begin() + std::ptrdiff_t(out.DataPointer + out.DataSize));
    return true;
}

bool TFlacTag::buildCommentBlock(Bytes& block) const
{
    VorbisComment comment;
    // Comments read from the file are rewritten with the vendor they came with.
    comment.Vendor = VendorString.empty() ? std::string(kDefaultVendor) : VendorString;
    for (const auto& c : Comments) {
        // A field that is empty or whose name would read back as another field is not written.
        if (c.Kind != TVorbisComment::KindText || c.Data.empty() || !vorbisFieldNameValid(c.Name))
            continue;
        const std::string text = vorbisPrintableText(c.Data);
        const auto value = asBytes(text);
        comment.Fields.push_back(
            { UpperCaseFieldNames ? toUpperAscii(c.Name) : c.Name, Bytes(value.begin(), value.end()) });
    }
    ByteWriter w;
    comment.render(w);
    // Too long for a 24-bit block length; planSave then answers flacFailed.
    if (w.size() > kMaxBlockSize)
        return false;
    block = w.take();
    return true;
}

Bytes TFlacTag::rebuiltBlockArea() const
{
    // Pictures first, then every other block except padding, none of them marked last.
    Bytes out;
    // The file's block order is not kept: pictures, then other blocks, with the comment block
    // appended by each caller.
    for (const auto& p : PictureBlocks)
        appendBlock(out, BlockPicture, p.Data, false);
    for (const auto& b : OtherBlocks) {
        // Padding is dropped here because each plan writes one padding block of its own size.
        if (b.BlockType != BlockPadding)
            appendBlock(out, b.BlockType, b.Data, false);
    }
    return out;
}

bool TFlacTag::picturesMatchFile(const ByteSource& source) const
{
    const auto& places = m_layout.PicturePlaces;
    // Pictures are compared count and sizes first, so the file is read only when every size
    // already agrees.
    if (places.size() != PictureBlocks.size())
        return false;
    Bytes onDisk;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i].second != PictureBlocks[i].Data.size())
            return false;
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (!source.readAt(places[i].first, places[i].second, onDisk) || onDisk != PictureBlocks[i].Data)
            return false;
    }
    return true;
}

std::optional<SavePlan> TFlacTag::planNativeInPlace(const ByteSource& source, const Bytes& comment) const
{
    const auto& L = m_layout;
    const std::uint64_t N = comment.size();
    const std::uint64_t C = L.CommentSize;
    const std::uint64_t P = L.PaddingSize;
    std::uint64_t Q = 0;
    for (const auto& p : PictureBlocks)
        Q += 4 + p.Data.size();
    for (const auto& b : OtherBlocks)
        Q += 4 + b.Data.size();
    // The padding absorbs the change only with exactly one comment block and blocks that keep
    // their total size; otherwise the file is rewritten.
    if (L.CommentBlocks != 1 || L.OtherSum != Q)
        return std::nullopt;

    // Example: comment C=500, padding P=8192 right after it, new comment N=700 gives padding 7992,
    // and 4+700+4+7992 equals 4+500+4+8192. N < P + C keeps at least one padding byte.
    if (L.PaddingIndex >= 0 && !L.SecondPadding && L.PaddingPos == L.CommentPos + 4 + C && N < P + C
        && P + C - N <= kMaxBlockSize && picturesMatchFile(source)) {
        // Comment block and the padding after it change; nothing else moves.
        Bytes region;
        appendBlock(region, BlockVorbisComment, comment, false);
        appendPadding(region, std::size_t(P + C - N), L.PaddingLast);
        return SavePlan::inPlace(L.CommentPos, std::move(region));
    }
    // The whole metadata area could not hold the new comment either, since the padding and old
    // comment together are too small.
    if (N >= P + C)
        return std::nullopt;
    // Every block after STREAMINFO is written anew in the same space.
    Bytes area = rebuiltBlockArea();
    appendBlock(area, BlockVorbisComment, comment, false);
    const std::uint64_t oldArea = AudioStart - L.MetadataStart;
    // The padding header needs 4 bytes, and the padding body must fit a 24-bit length.
    if (area.size() + 4 > oldArea || oldArea - area.size() - 4 > kMaxBlockSize)
        return std::nullopt;
    appendPadding(area, std::size_t(oldArea - area.size() - 4), true);
    return SavePlan::inPlace(L.MetadataStart, std::move(area));
}

SavePlan TFlacTag::planNative(const ByteSource& source, const Bytes& comment) const
{
    if (auto plan = planNativeInPlace(source, comment))
        return std::move(*plan);
    // Leading ID3v2 tag, marker, STREAMINFO (no longer last), pictures, other blocks, comments,
    // padding (last), then the audio as it was.
    Bytes head { 'f', 'L', 'a', 'C' };
    head.insert(head.end(), StreamInfo.begin(), StreamInfo.end());
    // Clears the last flag of the STREAMINFO header, now that blocks follow it.
    head[4] &= 0x7F;
    const Bytes area = rebuiltBlockArea();
    head.insert(head.end(), area.begin(), area.end());
    appendBlock(head, BlockVorbisComment, comment, false);
    appendPadding(head, std::min<std::uint32_t>(RewritePadding, kMaxBlockSize), true);
    // The bytes before StreamStart, a leading ID3v2 tag for instance, and the audio from
    // AudioStart are copied unchanged.
    return SavePlan::rewrite({ FilePiece::range(0, m_layout.StreamStart), FilePiece::bytes(std::move(head)),
        FilePiece::range(AudioStart, source.size() - AudioStart) });
}

std::optional<SavePlan> TFlacTag::planOgg(const ByteSource& source, const Bytes& comment) const
{
    if (!m_layout.Ogg.Writable || m_layout.OggFirstPage.size() < m_layout.OggFirstPacketPos + 51)
        return std::nullopt;
    // Each metadata block becomes a packet of its own: comments, pictures, other blocks, and a
    // padding packet that makes the new pages fill the old ones exactly when it can.
    const auto& L = m_layout.Ogg;
    std::vector<Bytes> packets(1);
    appendBlock(packets.back(), BlockVorbisComment, comment, false);
    for (const auto& p : PictureBlocks)
        appendBlock(packets.emplace_back(), BlockPicture, p.Data, false);
    for (const auto& o : OtherBlocks) {
        if (o.BlockType != BlockPadding)
            appendBlock(packets.emplace_back(), o.BlockType, o.Data, false);
    }
    std::uint64_t newSize = 0;
    for (const auto& p : packets)
        newSize += TOGGStream::PagesSize(p.size());
    const std::uint64_t oldArea = L.HeaderEnd - L.HeaderStart;
    const std::uint32_t maxPadding = std::min<std::uint32_t>(RewritePadding, kMaxBlockSize);
    std::uint64_t paddingPacket = 0;
    if (L.ForeignPages.empty() && newSize < oldArea) {
        // Page overhead grows in steps, so some old sizes cannot be matched; the search stops at
        // the first total that reaches the old area and takes it only when equal. A packet of n
        // bytes carries n - 4 bytes of padding.
        for (std::uint64_t n = 5; n <= maxPadding; ++n) {
            const auto total = newSize + TOGGStream::PagesSize(n);
            if (total >= oldArea) {
                if (total == oldArea)
                    paddingPacket = n;
                break;
            }
        }
    }
    const bool fits = paddingPacket != 0;
    // Without an exact fit the padding is the full RewritePadding (capped), and fits tells
    // planOggHeaders the pages no longer match the old ones.
    if (!fits)
        paddingPacket = std::uint64_t(maxPadding) + 4;
    appendPadding(packets.emplace_back(), std::size_t(paddingPacket - 4), true);

    MemorySource firstPage(m_layout.OggFirstPage);
    TOGGStream stream(firstPage);
    // New header pages are numbered straight after the identification page.
    std::uint32_t sequence = L.IdPageSequence + 1;
    Bytes pages;
    for (const auto& p : packets)
        sequence += stream.PacketToPages(p, sequence, pages);

    // The first packet: STREAMINFO is no longer the last block, and the header packet count
    // (16 BE at byte 7) is the number of metadata packets now written.
    Bytes idPage = m_layout.OggFirstPage;
    const std::size_t at = m_layout.OggFirstPacketPos;
    // The count includes the padding packet.
    idPage[at + 7] = std::uint8_t(packets.size() >> 8);
    idPage[at + 8] = std::uint8_t(packets.size());
    idPage[at + 13] &= 0x7F;
    // The page's bytes changed, so its checksum must be computed again.
    TOGGStream::SetPageCrc(idPage.data(), idPage.size());
    // The last argument before fits is the number of pages written for the header packets.
    return planOggHeaders(source, L, idPage, pages, sequence - L.IdPageSequence - 1, fits);
}

int TFlacTag::lockedSaveResult(const std::string& path) const
{
    TagFile ro;
    // A copy is loaded and planned so this tag's own layout stays as it was.
    TFlacTag probe = *this;
    Bytes comment;
    if (ro.open(path) != IoError::None || probe.LoadFromStream(FileSource(ro), false) != flacOk
        || !probe.m_layout.Complete || !probe.buildCommentBlock(comment))
        return flacCannotOpen;
    const FileSource src(ro);
    std::optional<SavePlan> plan;
    if (probe.FileKind == TFlacFileKind::Ogg)
        plan = probe.planOgg(src, comment);
    else
        plan = probe.planNative(src, comment);
    // flacLocked is returned when the save would need a rewrite or no Ogg plan exists; an in-place
    // plan, or a file that cannot be read, gives flacCannotOpen.
    return plan && plan->kind == SavePlan::Kind::InPlace ? flacCannotOpen : flacLocked;
}

int TFlacTag::SaveToFile(const std::string& path)
{
    // A file that another program holds gives a code that says whether it had to be rewritten.
    return saveTagFile(
        path, [&](IoError e) { return e == IoError::Locked ? lockedSaveResult(path) : flacCannotOpen; },
        std::bind_front(&TFlacTag::planSave, this), always(flacCannotReplace));
}

int TFlacTag::planSave(const ByteSource& source, SavePlan& plan)
{
    // Reloading without contents refreshes the layout, STREAMINFO and other blocks from the bytes
    // about to be replaced; the pictures in memory stay, and the file's own are only located in
    // PicturePlaces.
    const int rc = LoadFromStream(source, false);
    if (rc == flacNotFlac || rc == flacNotFlacMapping)
        return rc;
    // A damaged or incomplete layout is never written from.
    if (rc != flacOk || !m_layout.Complete || StreamInfo.empty())
        return flacFailed;
    Bytes comment;
    if (!buildCommentBlock(comment))
        return flacFailed;
    // A picture too long for a 24-bit block length would corrupt the header written for it.
    for (const auto& p : PictureBlocks) {
        if (p.Data.size() > kMaxBlockSize)
            return flacFailed;
    }
    if (FileKind == TFlacFileKind::Native) {
        plan = planNative(source, comment);
        return flacOk;
    }
    // A layout that cannot be replaced page for page is reported as a failure, while a missing
    // plan becomes flacCannotReplace.
    if (!m_layout.Ogg.Writable || m_layout.OggFirstPage.size() < m_layout.OggFirstPacketPos + 51)
        return flacFailed;
    auto ogg = planOgg(source, comment);
    if (!ogg)
        return flacCannotReplace;
    plan = std::move(*ogg);
    return flacOk;
}

} // namespace ondrel::tags
