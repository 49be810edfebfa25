/*
 * Reads the comment header of an Ogg Opus, Vorbis or Theora stream into editable fields and writes
 * it back into the file. Loading skips a leading ID3v2 block and picks one logical stream among
 * those that begin the file. It reads that stream's identification and comment packets, plus the
 * setup packet for Vorbis and Theora, and records in m_layout where those header pages lie. It
 * then estimates duration and bit rate from the granule position of the stream's last page. Text
 * and picture fields are edited in Comments. Saving reloads the file as a separate target,
 * rebuilds the comment packet for the target's stream kind, repaginates it after the
 * identification page, and hands the pages to the Ogg save planner.
 */
#include "tags/ogg/opustag.h"

#include "tags/toolkit/base64.h"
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

    // Signatures of the comment packets (Opus: RFC 7845 5.2; Vorbis I 5.2.3; Theora 6.3).
    const std::string_view kOpusTags("OpusTags", 8);
    const std::string_view kVorbisComment("\x03vorbis", 7);
    const std::string_view kTheoraComment("\x81theora", 7);

    // Classifies a stream by the start of its first packet. The type bytes 0x01 and 0x80 mark
    // identification headers, which differ from the 0x03 and 0x81 of the comment signatures.
    TOpusStreamKind kindOfIdHeader(ByteSpan head)
    {
        if (startsWith(head, std::string_view("OpusHead", 8)))
            return TOpusStreamKind::Opus;
        if (startsWith(head, std::string_view("\x01vorbis", 7)))
            return TOpusStreamKind::Vorbis;
        if (startsWith(head, std::string_view("\x80theora", 7)))
            return TOpusStreamKind::Theora;
        return TOpusStreamKind::None;
    }

    // The returned signature must prefix the comment packet on load and is written first on save.
    // None gives an empty view.
    std::string_view signatureOf(TOpusStreamKind kind)
    {
        switch (kind) {
        case TOpusStreamKind::Opus:
            return kOpusTags;
        case TOpusStreamKind::Vorbis:
            return kVorbisComment;
        case TOpusStreamKind::Theora:
            return kTheoraComment;
        case TOpusStreamKind::None:
            break;
        }
        return {};
    }

} // namespace

// Every member except UpperCaseFieldNames is reset, so a reload keeps the caller's choice of name
// case.
void TOpusTag::Clear()
{
    StreamKind = TOpusStreamKind::None;
    VendorString.clear();
    Comments.clear();
    m_firstPage.clear();
    m_opusHead.clear();
    m_setupPacket.clear();
    m_opusExtra.clear();
    m_haveSetup = false;
    m_layout = OggHeaderLayout();
    m_id3End = 0;
    m_fileSize = 0;
    m_duration = 0;
    m_bitRate = 0;
    m_channels = 0;
    m_sampleRate = 0;
}

int TOpusTag::LoadFromFile(const std::string& path)
{
    // Clearing first leaves an empty tag when the open fails. An empty file maps to opusFailed and
    // any other open error to opusCannotOpen.
    Clear();
    // An empty file holds no comment header.
    return loadTagFile(
        path, [](IoError e) { return e == IoError::Empty ? opusFailed : opusCannotOpen; },
        std::bind_front(&TOpusTag::LoadFromStream, this));
}

int TOpusTag::LoadFromBytes(ByteSpan data)
{
    Clear(); // no bytes hold no comment header
    return loadTagBytes(data, opusFailed, std::bind_front(&TOpusTag::LoadFromStream, this));
}

int TOpusTag::LoadFromStream(const ByteSource& source)
{
    Clear();
    m_fileSize = source.size();
    const auto id3End = leadingId3v2End(source);
    // No usable ID3v2 end means the Ogg search has no starting point, so the load fails.
    if (!id3End)
        return opusFailed;
    m_id3End = *id3End;

    // Follow one logical stream by its serial number: the first Opus or Vorbis stream among those
    // that begin the file, else the first Theora stream.
    const auto streams = oggBeginningStreams(source, m_id3End);
    const OggLogicalStream* chosen = nullptr;
    TOpusStreamKind kind = TOpusStreamKind::None;
    // Opus or Vorbis ends the search at once, while a Theora stream is remembered only if nothing
    // was chosen yet. For example, streams Theora, Vorbis pick Vorbis, and Theora, Theora pick the
    // first Theora.
    for (const auto& st : streams) {
        const auto k = kindOfIdHeader(st.Head);
        if (k == TOpusStreamKind::Opus || k == TOpusStreamKind::Vorbis) {
            chosen = &st;
            kind = k;
            break;
        }
        if (k == TOpusStreamKind::Theora && !chosen) {
            chosen = &st;
            kind = k;
        }
    }
    if (!chosen)
        return opusFailed;
    // StreamKind is set before readHeaders because that method reads it. It is reset on failure so
    // a failed load reports no kind.
    StreamKind = kind;
    Bytes idPacket;
    if (!readHeaders(source, chosen->FirstPage, idPacket)) {
        StreamKind = TOpusStreamKind::None;
        return opusFailed;
    }
    // A duration that cannot be found does not fail the load: the fields stay zero.
    readDuration(source, idPacket);
    return opusOk;
}

bool TOpusTag::readHeaders(const ByteSource& source, const OggPageHeader& firstPage, Bytes& idPacket)
{
    const TOpusStreamKind kind = StreamKind;
    TOGGStream stream(source, firstPage.Offset);
    stream.SetTemplate(firstPage);
    OggPacketReader reader(stream, firstPage.Serial, kMaxCommentPacket);
    OggPacketReader::PacketPlace idPlace;
    // The identification packet must begin on the stream's first page, otherwise the page offsets
    // recorded below would not describe this stream.
    if (!reader.NextPacket(idPacket, &idPlace) || idPlace.FirstPage != firstPage.Offset)
        return false;
    (void)reader.TakeForeignPages();

    Bytes comment;
    OggPacketReader::PacketPlace commentPlace;
    // The second packet of the stream must carry the comment signature of the same kind.
    if (!reader.NextPacket(comment, &commentPlace) || !startsWith(comment, signatureOf(kind)))
        return false;

    (void)source.readAt(firstPage.Offset, std::size_t(firstPage.TotalSize()), m_firstPage);
    // Only the first 19 bytes of OpusHead are kept; a shorter packet keeps what there is.
    if (kind == TOpusStreamKind::Opus)
        m_opusHead.assign(
            idPacket.begin(), idPacket.begin() + std::ptrdiff_t(std::min<std::size_t>(19, idPacket.size())));
    parseComments(comment, signatureOf(kind).size());

    auto& L = m_layout;
    L.Serial = firstPage.Serial;
    L.IdPageOffset = firstPage.Offset;
    L.IdPageSize = firstPage.TotalSize();
    L.IdPageSequence = firstPage.Sequence;
    // The header region runs from the first page of the comment packet to the end of the last page
    // that holds it.
    L.HeaderStart = commentPlace.FirstPage;
    L.HeaderEnd = commentPlace.LastPageEnd;
    bool endsClean = commentPlace.EndsPage;
    // Vorbis and Theora carry the setup packet after the comments, and the rewrite repaginates
    // both together, so a valid setup packet extends the region to its last page.
    if (kind != TOpusStreamKind::Opus) {
        OggPacketReader::PacketPlace setupPlace;
        // The setup header: packet type 5 (Vorbis) or 0x82 (Theora).
        m_haveSetup = reader.NextPacket(m_setupPacket, &setupPlace) && !m_setupPacket.empty()
            && m_setupPacket[0] == (kind == TOpusStreamKind::Vorbis ? 0x05 : 0x82);
        if (m_haveSetup) {
            L.HeaderEnd = setupPlace.LastPageEnd;
            endsClean = setupPlace.EndsPage;
        }
    }
    // Only pages of other streams interleaved inside the header region are recorded, since the
    // rewrite must deal with just those.
    for (const auto& fp : reader.TakeForeignPages()) {
        if (fp.first >= L.HeaderStart && fp.first < L.HeaderEnd)
            L.ForeignPages.push_back(fp);
    }
    L.HeaderPages = std::uint32_t(reader.OwnPagesBetween(L.HeaderStart, L.HeaderEnd));
    // The region can be swapped page for page only when the identification packet ends its page,
    // the comment packet starts a later page, and the region ends on a page boundary. Vorbis and
    // Theora also need their setup packet.
    L.Writable = idPlace.EndsPage && commentPlace.StartsPage && commentPlace.FirstPage > L.IdPageOffset
        && endsClean && (kind == TOpusStreamKind::Opus || m_haveSetup);
    return true;
}

void TOpusTag::parseComments(ByteSpan packet, std::size_t signatureLength)
{
    ByteReader r(packet);
    r.skip(signatureLength);
    VorbisComment comment;
    comment.parse(r);
    VendorString = comment.Vendor.value_or(std::string());
    for (auto& field : comment.Fields) {
        TOpusTagFrame f;
        f.Name = std::move(field.Name);
        f.Data = std::move(field.Value);
        // Here the name must match kPictureField exactly, whereas SetTextValue compares it
        // ignoring case.
        f.Kind = f.Name == kPictureField ? TOpusTagFrame::KindPicture : TOpusTagFrame::KindText;
        // Index is the frame's position, counted as frames are appended in packet order.
        f.Index = int(Comments.size());
        Comments.push_back(std::move(f));
    }
    // Opus: data after the fields whose first byte has its lowest bit set is binary metadata that
    // an editor keeps (RFC 7845, 5.2); otherwise it is padding.
    if (StreamKind == TOpusStreamKind::Opus && r.ok() && !r.atEnd() && (packet[r.pos()] & 1)) {
        const auto rest = r.rest();
        m_opusExtra.assign(rest.begin(), rest.end());
    }
}

void TOpusTag::readDuration(const ByteSource& source, const Bytes& idPacket)
{
    ByteReader id(idPacket);
    std::uint64_t preSkip = 0;
    std::uint32_t nominal = 0;
    if (StreamKind == TOpusStreamKind::Opus) {
        // OpusHead: magic (8), version, channels, pre-skip (16 LE), input rate (32 LE), ...
        id.skip(9);
        m_channels = id.u8();
        preSkip = id.u16le();
        // Opus granule positions count 48 kHz samples whatever the input rate, so 48000 is used
        // rather than the header's rate.
        m_sampleRate = 48000;
    } else if (StreamKind == TOpusStreamKind::Vorbis) {
        // Vorbis identification: type, "vorbis", version (32), channels (8), rate (32), bitrate
        // maximum, nominal, minimum (32 each).
        id.skip(11);
        m_channels = id.u8();
        m_sampleRate = int(id.u32le());
        id.skip(4);
        nominal = id.u32le();
    }
    // A truncated identification packet leaves the reader not ok. Theora matches neither branch,
    // so its rate stays 0 and it gets no duration or bit rate.
    if (!id.ok() || m_sampleRate <= 0) {
        m_channels = 0;
        m_sampleRate = 0;
        return;
    }
    // The last page of this stream carries the total granule position: search backwards from the
    // end for its capture pattern.
    const std::uint64_t size = source.size();
    // Only the last 64 KiB are searched, so a final page of this stream lying further back is not
    // found.
    const std::uint64_t window = std::min<std::uint64_t>(size, 65536);
    const Bytes tail = source.readSome(size - window, std::size_t(window));
    // The loop variable is decremented before use, so the first position is tail.size() - 27, the
    // last place a 27-byte page header fits. For a 100-byte tail it tries 73 down to 0; a tail
    // under 27 bytes is not searched.
    for (std::size_t i = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; i-- > 0;) {
        // Offset 4 is the stream structure version, which must be 0.
        if (!startsWith(tail, "OggS", i) || tail[i + 4] != 0)
            continue;
        const auto serial = readU32le(tail.data() + i + 14);
        if (serial != m_layout.Serial)
            continue;
        std::uint64_t granule = 0;
        // The granule position is at bytes 6 to 13, little-endian, assembled from the most
        // significant byte down.
        for (int k = 7; k >= 0; --k)
            granule = (granule << 8) | tail[i + 6 + std::size_t(k)];
        // All ones means no packet ends on that page, so the search continues backwards.
        if (granule == ~std::uint64_t(0))
            continue;
        // For example, granule 480312 with pre-skip 312 gives 480000 / 48000 = 10 s. Vorbis has
        // pre-skip 0. A granule not above pre-skip leaves the duration 0 but still ends the
        // search.
        if (granule > preSkip)
            m_duration = double(granule - preSkip) / m_sampleRate;
        break;
    }
    // The bit rate counts bytes after the headers. For example, 1,000,000 bytes over 10 s give
    // 8,000,000 / 1000 / 10 = 800 kbit/s. The Vorbis nominal rate is the fallback, and values with
    // the top bit set are ignored.
    if (m_duration > 0)
        m_bitRate = int(std::lround(double(size - m_layout.HeaderEnd) * 8.0 / 1000.0 / m_duration));
    else if (nominal > 0 && nominal < 0x80000000u)
        m_bitRate = int(nominal / 1000);
}

std::string TOpusTag::GetText(std::string_view name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        return {};
    const auto& f = Comments[std::size_t(i)];
    if (f.Kind == TOpusTagFrame::KindPicture)
        return "COVER ART BINARY " + byteSizeText(f.Data.size());
    return utf8OrCp1252(f.Data);
}

int TOpusTag::FieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < Comments.size(); ++i) {
        // Linear scan ignoring case; the first match wins when names repeat.
        if (equalsNoCase(Comments[i].Name, name))
            return int(i);
    }
    return -1;
}

void TOpusTag::SetTextValue(std::string_view name, std::string_view text)
{
    const int i = FieldIndex(name);
    TOpusTagFrame* f = nullptr;
    if (i >= 0) {
        f = &Comments[std::size_t(i)];
    } else {
        // A new frame takes the name as given; an existing one keeps its stored spelling.
        f = &itemlist::append(Comments);
        f->Name = std::string(name);
    }
    // Kind is recomputed ignoring case, so a text set under a picture name becomes a picture
    // frame.
    f->Kind = equalsNoCase(f->Name, kPictureField) ? TOpusTagFrame::KindPicture : TOpusTagFrame::KindText;
    const auto b = asBytes(text);
    f->Data.assign(b.begin(), b.end());
}

bool TOpusTag::DeleteFrame(int index)
{
    // A negative index is rejected before the conversion to size_t would make it huge.
    return index >= 0 && itemlist::eraseAt(Comments, std::size_t(index));
}

int TOpusTag::AddPictureComment(ByteSpan image, const TOpusVorbisCoverArtInfo& info)
{
    FlacPicture picture = FlacPicture::from(info);
    // The MIME type is stored in lower case.
    picture.Mime = toLowerAscii(info.MimeType);
    // 0xFFFFFF is the largest length a 24-bit block length can state.
    if (image.empty() || picture.renderedSize(image.size()) > 0xFFFFFF)
        return -1;
    TOpusTagFrame f;
    f.Name = kPictureField;
    f.Kind = TOpusTagFrame::KindPicture;
    // The size before the push is the new frame's position.
    f.Index = int(Comments.size());
    const std::string text = base64Encode(picture.render(image));
    f.Data.assign(text.begin(), text.end());
    Comments.push_back(std::move(f));
    return Comments.back().Index;
}

bool TOpusTag::GetPictureComment(int index, Bytes* picture, TOpusVorbisCoverArtInfo& info) const
{
    if (index < 0 || std::size_t(index) >= Comments.size())
        return false;
    Bytes raw;
    FlacPicture p;
    // The frame's Kind is not checked: any field whose data decodes as base64 and parses as a
    // picture block is accepted.
    if (!base64Decode(toString(Comments[std::size_t(index)].Data), raw) || !p.parse(raw))
        return false;
    p.describe(info);
    info.MimeType = utf8OrCp1252(asBytes(p.Mime));
    if (picture)
        picture->assign(raw.begin() + std::ptrdiff_t(p.DataOffset),
            raw.begin() + std::ptrdiff_t(p.DataOffset + p.DataSize));
    return true;
}

Bytes TOpusTag::buildCommentPacket(const TOpusTag& target) const
{
    VorbisComment comment;
    comment.Vendor = VendorString;
    // Theora starts with the flag set, so it keeps every PADDING field. Opus and Vorbis leave out
    // the first one, in any case, and keep later ones.
    bool paddingDropped = target.StreamKind == TOpusStreamKind::Theora;
    for (const auto& f : Comments) {
        if (!paddingDropped && equalsNoCase(f.Name, "PADDING")) {
            paddingDropped = true;
            continue;
        }
        // A name that would read back as another field is not written.
        if (vorbisFieldNameValid(f.Name))
            comment.Fields.push_back({ UpperCaseFieldNames ? toUpperAscii(f.Name) : f.Name, f.Data });
    }
    ByteWriter w;
    w.str(signatureOf(target.StreamKind));
    comment.render(w);
    if (target.StreamKind == TOpusStreamKind::Vorbis)
        w.u8(1); // framing bit
    if (target.StreamKind == TOpusStreamKind::Opus)
        w.bytes(target.m_opusExtra);
    return w.take();
}

std::uint32_t TOpusTag::buildHeaderPages(const TOpusTag& target, Bytes& pages) const
{
    const Bytes packet = buildCommentPacket(target);
    // A zero page count tells planSave the packet is too large.
    if (packet.size() > kMaxCommentPacket)
        return 0;
    MemorySource firstPage(target.m_firstPage);
    TOGGStream stream(firstPage);
    // New pages are numbered on from the identification page, so the sequence stays continuous in
    // front of the pages kept after the region.
    const std::uint32_t first = target.m_layout.IdPageSequence + 1;
    if (target.StreamKind == TOpusStreamKind::Opus)
        return stream.PacketToPages(packet, first, pages);
    // The setup packet of the file being saved is repaginated with the comments because the
    // recorded header region includes it.
    return stream.PacketsToPages(packet, target.m_setupPacket, first, pages);
}

std::string TOpusTag::vendorFor(const TOpusTag& target) const
{
    // The vendor found in the file wins, then this tag's own, then a fixed placeholder.
    if (!target.VendorString.empty())
        return target.VendorString;
    return VendorString.empty() ? std::string("Unknown vendor") : VendorString;
}

int TOpusTag::lockedSaveResult(const std::string& path) const
{
    TagFile ro;
    TOpusTag target;
    // A second read-only open is needed because the save's own open failed.
    if (ro.open(path) != IoError::None || target.LoadFromStream(FileSource(ro)) != opusOk)
        return opusCannotOpen;
    // The copy lets a const method set the vendor that buildHeaderPages writes.
    TOpusTag copy = *this;
    copy.VendorString = vendorFor(target);
    Bytes pages;
    const auto count = copy.buildHeaderPages(target, pages);
    // Theora is never treated as fitting in place, matching the flag planSave passes for it.
    const bool inPlace = target.StreamKind != TOpusStreamKind::Theora
        && oggHeadersFitInPlace(FileSource(ro), target.m_layout, pages.size(), count);
    // opusLocked tells the caller the save needed a rewrite; an in-place save that met a lock is
    // reported as opusCannotOpen.
    return inPlace ? opusCannotOpen : opusLocked;
}

int TOpusTag::SaveToFile(const std::string& path)
{
    auto openCode = [&](IoError e) {
        if (e == IoError::NotFound)
            return int(opusMissing);
        if (e == IoError::Empty)
            return int(opusNotOgg);
        // Somebody else holds the file: the code says whether it had to be rewritten.
        return e == IoError::Locked ? lockedSaveResult(path) : int(opusCannotOpen);
    };
    // A rewrite needs the folder: a read-only one is reported like a lock.
    auto writeCode = [](IoError e, const SavePlan& plan) {
        // A read-only error only becomes opusLocked when the plan is not in place, since only a
        // rewrite needs the folder.
        return e == IoError::ReadOnly && plan.kind != SavePlan::Kind::InPlace ? opusLocked : opusFailed;
    };
    return saveTagFile(path, openCode, std::bind_front(&TOpusTag::planSave, this), writeCode);
}

int TOpusTag::planSave(const ByteSource& source, SavePlan& plan)
{
    TOpusTag target;
    // The file is reread during the save, so the layout matches the bytes actually being changed,
    // not what this object loaded earlier.
    if (target.LoadFromStream(source) != opusOk || target.StreamKind == TOpusStreamKind::None)
        return opusNotOgg;
    if (!target.m_layout.Writable)
        return opusFailed;
    // This sets the object's own VendorString, which stays changed after the save.
    VendorString = vendorFor(target);

    Bytes pages;
    const auto count = buildHeaderPages(target, pages);
    if (count == 0)
        return opusFailed;
    auto ogg = planOggHeaders(
        source, target.m_layout, {}, pages, count, target.StreamKind != TOpusStreamKind::Theora);
    if (!ogg)
        return opusFailed;
    plan = std::move(*ogg);
    return opusOk;
}

} // namespace ondrel::tags
