#include "tags/ogg/opustag.h"

#include "tags/toolkit/base64.h"
#include "tags/toolkit/fileio.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ondrel::tags {

namespace {

    constexpr int kOk = 0;
    constexpr int kCannotOpen = 4;
    constexpr int kMissing = 6;
    constexpr int kNotOgg = 9;
    constexpr int kCannotLock = 10;
    constexpr int kFailed = 65535;

    // Signatures of the comment packets (Opus: RFC 7845 5.2; Vorbis I 5.2.3; Theora 6.3).
    const std::string_view kOpusTags("OpusTags", 8);
    const std::string_view kVorbisComment("\x03vorbis", 7);
    const std::string_view kTheoraComment("\x81theora", 7);

    bool startsWith(ByteSpan data, std::string_view prefix)
    {
        return data.size() >= prefix.size() && std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
    }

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

    std::string sizeText(std::uint64_t size)
    {
        if (size < 1024)
            return std::to_string(size) + " Byte";
        static const char* const units[] = { " KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB" };
        double v = double(size) / 1024.0;
        std::size_t unit = 0;
        while (v >= 1024.0 && unit + 1 < std::size(units)) {
            v /= 1024.0;
            ++unit;
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", v);
        return buf + std::string(units[unit]);
    }

    std::string lowerAscii(std::string_view s)
    {
        std::string out(s);
        for (auto& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        }
        return out;
    }

} // namespace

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
    Clear();
    TagFile file;
    const auto e = file.open(path);
    if (e == IoError::Empty)
        return kFailed; // an empty file holds no comment header
    if (e != IoError::None)
        return kCannotOpen;
    return LoadFromStream(FileSource(file));
}

int TOpusTag::LoadFromBytes(ByteSpan data) { return LoadFromStream(MemorySource(data)); }

int TOpusTag::LoadFromStream(const ByteSource& source)
{
    Clear();
    m_fileSize = source.size();
    const auto id3End = leadingId3v2End(source);
    if (!id3End)
        return kFailed;
    m_id3End = *id3End;

    // Follow one logical stream by its serial number: the first Opus or Vorbis stream among those
    // that begin the file, else the first Theora stream.
    const auto streams = oggBeginningStreams(source, m_id3End);
    const OggLogicalStream* chosen = nullptr;
    TOpusStreamKind kind = TOpusStreamKind::None;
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
        return kFailed;

    TOGGStream stream(source, chosen->FirstPage.Offset);
    stream.SetTemplate(chosen->FirstPage);
    OggPacketReader reader(stream, chosen->FirstPage.Serial, kMaxCommentPacket);
    Bytes idPacket;
    OggPacketReader::PacketPlace idPlace;
    if (!reader.NextPacket(idPacket, &idPlace) || idPlace.FirstPage != chosen->FirstPage.Offset)
        return kFailed;
    (void)reader.TakeForeignPages();

    Bytes comment;
    OggPacketReader::PacketPlace commentPlace;
    if (!reader.NextPacket(comment, &commentPlace) || !startsWith(comment, signatureOf(kind)))
        return kFailed;

    StreamKind = kind;
    (void)source.readAt(chosen->FirstPage.Offset, std::size_t(chosen->FirstPage.TotalSize()), m_firstPage);
    if (kind == TOpusStreamKind::Opus)
        m_opusHead.assign(
            idPacket.begin(), idPacket.begin() + std::ptrdiff_t(std::min<std::size_t>(19, idPacket.size())));
    parseComments(comment, signatureOf(kind).size());

    auto& L = m_layout;
    L.Serial = chosen->FirstPage.Serial;
    L.IdPageOffset = chosen->FirstPage.Offset;
    L.IdPageSize = chosen->FirstPage.TotalSize();
    L.IdPageSequence = chosen->FirstPage.Sequence;
    L.HeaderStart = commentPlace.FirstPage;
    L.HeaderEnd = commentPlace.LastPageEnd;
    bool endsClean = commentPlace.EndsPage;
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
    for (const auto& fp : reader.TakeForeignPages()) {
        if (fp.first >= L.HeaderStart && fp.first < L.HeaderEnd)
            L.ForeignPages.push_back(fp);
    }
    L.HeaderPages = std::uint32_t(reader.OwnPagesBetween(L.HeaderStart, L.HeaderEnd));
    L.Writable = idPlace.EndsPage && commentPlace.StartsPage && commentPlace.FirstPage > L.IdPageOffset
        && endsClean && (kind == TOpusStreamKind::Opus || m_haveSetup);

    readDuration(source, idPacket);
    return kOk;
}

void TOpusTag::parseComments(ByteSpan packet, std::size_t signatureLength)
{
    // Vorbis comment: vendor length (32 LE), vendor, field count (32 LE), then per field its
    // length (32 LE) and "NAME=value". The count is only trusted as far as the bytes go.
    ByteReader r(packet);
    r.skip(signatureLength);
    const auto vendorLength = r.u32le();
    VendorString = utf8OrCp1252(r.bytes(vendorLength));
    const auto count = r.u32le();
    for (std::uint32_t i = 0; i < count && r.ok() && r.has(4); ++i) {
        const auto length = r.u32le();
        const auto field = r.bytes(length);
        if (!r.ok())
            break;
        const auto eq = std::find(field.begin(), field.end(), std::uint8_t('='));
        if (eq == field.end())
            continue;
        TOpusTagFrame f;
        f.Name = toUpperAscii(toString(ByteSpan(field.data(), std::size_t(eq - field.begin()))));
        f.Data.assign(eq + 1, field.end());
        f.Kind = f.Name == kPictureField ? TOpusTagFrame::KindPicture : TOpusTagFrame::KindText;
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
    if (!id.ok() || m_sampleRate <= 0) {
        m_channels = 0;
        m_sampleRate = 0;
        return;
    }
    // The last page of this stream carries the total granule position: search backwards from the
    // end for its capture pattern.
    const std::uint64_t size = source.size();
    const std::uint64_t window = std::min<std::uint64_t>(size, 65536);
    const Bytes tail = source.readSome(size - window, std::size_t(window));
    for (std::size_t i = tail.size() >= 27 ? tail.size() - 27 + 1 : 0; i-- > 0;) {
        if (std::memcmp(tail.data() + i, "OggS", 4) != 0 || tail[i + 4] != 0)
            continue;
        const auto serial = readU32le(tail.data() + i + 14);
        if (serial != m_layout.Serial)
            continue;
        std::uint64_t granule = 0;
        for (int k = 7; k >= 0; --k)
            granule = (granule << 8) | tail[i + 6 + std::size_t(k)];
        if (granule == ~std::uint64_t(0))
            continue;
        if (granule > preSkip)
            m_duration = double(granule - preSkip) / m_sampleRate;
        break;
    }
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
        return "COVER ART BINARY " + sizeText(f.Data.size());
    return utf8OrCp1252(f.Data);
}

int TOpusTag::FieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < Comments.size(); ++i) {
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
        Comments.emplace_back();
        f = &Comments.back();
        f->Name = std::string(name);
        f->Index = int(Comments.size() - 1);
    }
    f->Kind = equalsNoCase(f->Name, kPictureField) ? TOpusTagFrame::KindPicture : TOpusTagFrame::KindText;
    const auto b = asBytes(text);
    f->Data.assign(b.begin(), b.end());
}

bool TOpusTag::DeleteFrame(int index)
{
    if (index < 0 || std::size_t(index) >= Comments.size())
        return false;
    Comments.erase(Comments.begin() + index);
    renumber();
    return true;
}

void TOpusTag::renumber()
{
    for (std::size_t i = 0; i < Comments.size(); ++i)
        Comments[i].Index = int(i);
}

int TOpusTag::AddPictureComment(ByteSpan image, const TOpusVorbisCoverArtInfo& info)
{
    Comments.emplace_back();
    auto& f = Comments.back();
    f.Name = kPictureField;
    f.Kind = TOpusTagFrame::KindPicture;
    f.Index = int(Comments.size() - 1);
    // FLAC picture structure (FLAC format, METADATA_BLOCK_PICTURE), big-endian numbers.
    const std::string mime = lowerAscii(info.MimeType);
    const std::uint64_t total
        = 32 + std::uint64_t(mime.size()) + info.Description.size() + std::uint64_t(image.size());
    if (image.empty() || total > 0xFFFFFF) {
        Comments.pop_back();
        return -1;
    }
    ByteWriter w;
    w.u32be(info.PictureType);
    w.u32be(std::uint32_t(mime.size()));
    w.str(mime);
    w.u32be(std::uint32_t(info.Description.size()));
    w.str(info.Description);
    w.u32be(info.Width);
    w.u32be(info.Height);
    w.u32be(info.ColourDepth);
    w.u32be(info.ColourCount);
    w.u32be(std::uint32_t(image.size()));
    w.bytes(image);
    const std::string text = base64Encode(w.buffer());
    f.Data.assign(text.begin(), text.end());
    return f.Index;
}

bool TOpusTag::GetPictureComment(int index, Bytes* picture, TOpusVorbisCoverArtInfo& info) const
{
    if (index < 0 || std::size_t(index) >= Comments.size())
        return false;
    Bytes raw;
    if (!base64Decode(toString(Comments[std::size_t(index)].Data), raw))
        return false;
    ByteReader r(raw);
    TOpusVorbisCoverArtInfo out;
    out.PictureType = r.u32be();
    out.MimeType = utf8OrCp1252(r.bytes(r.u32be()));
    out.Description = utf8OrCp1252(r.bytes(r.u32be()));
    out.Width = r.u32be();
    out.Height = r.u32be();
    out.ColourDepth = r.u32be();
    out.ColourCount = r.u32be();
    out.DataSize = r.u32be();
    const auto data = r.bytes(out.DataSize);
    if (!r.ok())
        return false;
    info = out;
    if (picture)
        picture->assign(data.begin(), data.end());
    return true;
}

Bytes TOpusTag::buildCommentPacket(const TOpusTag& target) const
{
    ByteWriter w;
    w.str(signatureOf(target.StreamKind));
    w.u32le(std::uint32_t(VendorString.size()));
    w.str(VendorString);
    const std::size_t countPos = w.size();
    w.u32le(0);
    std::uint32_t count = 0;
    bool paddingDropped = target.StreamKind == TOpusStreamKind::Theora;
    for (const auto& f : Comments) {
        if (!paddingDropped && equalsNoCase(f.Name, "PADDING")) {
            paddingDropped = true;
            continue;
        }
        // A name that is empty or holds "=" would read back as another field: such a field is
        // not written.
        if (f.Name.empty() || f.Name.find('=') != std::string::npos)
            continue;
        const std::string name = UpperCaseFieldNames ? toUpperAscii(f.Name) : f.Name;
        w.u32le(std::uint32_t(name.size() + 1 + f.Data.size()));
        w.str(name);
        w.u8('=');
        w.bytes(f.Data);
        ++count;
    }
    w.patch32le(countPos, count);
    if (target.StreamKind == TOpusStreamKind::Vorbis)
        w.u8(1); // framing bit
    if (target.StreamKind == TOpusStreamKind::Opus)
        w.bytes(target.m_opusExtra);
    return w.take();
}

std::uint32_t TOpusTag::buildHeaderPages(const TOpusTag& target, Bytes& pages) const
{
    const Bytes packet = buildCommentPacket(target);
    if (packet.size() > kMaxCommentPacket)
        return 0;
    MemorySource firstPage(target.m_firstPage);
    TOGGStream stream(firstPage);
    const std::uint32_t first = target.m_layout.IdPageSequence + 1;
    if (target.StreamKind == TOpusStreamKind::Opus)
        return stream.PacketToPages(packet, first, pages);
    return stream.PacketsToPages(packet, target.m_setupPacket, first, pages);
}

std::string TOpusTag::vendorFor(const TOpusTag& target) const
{
    if (!target.VendorString.empty())
        return target.VendorString;
    return VendorString.empty() ? std::string("Unknown vendor") : VendorString;
}

int TOpusTag::SaveToFile(const std::string& path)
{
    TagFile file;
    const auto e = file.open(path, true);
    if (e == IoError::NotFound)
        return kMissing;
    if (e == IoError::Empty)
        return kNotOgg;
    if (e == IoError::Locked) {
        // Somebody else holds the file: the code says whether a rewrite was needed.
        TagFile ro;
        TOpusTag target;
        if (ro.open(path) != IoError::None || target.LoadFromStream(FileSource(ro)) != kOk)
            return kCannotOpen;
        TOpusTag copy = *this;
        copy.VendorString = vendorFor(target);
        Bytes pages;
        const auto count = copy.buildHeaderPages(target, pages);
        const bool inPlace = target.StreamKind != TOpusStreamKind::Theora
            && oggHeadersFitInPlace(FileSource(ro), target.m_layout, pages.size(), count);
        return inPlace ? kCannotOpen : kCannotLock;
    }
    if (e != IoError::None)
        return kCannotOpen;

    TOpusTag target;
    if (target.LoadFromStream(FileSource(file)) != kOk || target.StreamKind == TOpusStreamKind::None)
        return kNotOgg;
    if (!target.m_layout.Writable)
        return kFailed;
    VendorString = vendorFor(target);

    Bytes pages;
    const auto count = buildHeaderPages(target, pages);
    if (count == 0)
        return kFailed;
    const auto result = writeOggHeaders(
        file, target.m_layout, {}, pages, count, target.StreamKind != TOpusStreamKind::Theora);
    if (result.Error == IoError::None)
        return kOk;
    if (result.Error == IoError::ReadOnly && !result.InPlace)
        return kCannotLock;
    return kFailed;
}

} // namespace ondrel::tags
