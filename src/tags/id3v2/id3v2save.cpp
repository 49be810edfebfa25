#include "tags/id3v2/id3v2tag.h"

#include "tags/id3v2/id3v2dsf.h"
#include "tags/riff/riffchunks.h"

#include <cstring>

namespace ondrel::tags {

using id3v2detail::DsfLayout;
using id3v2detail::parseDsf;
using id3v2detail::putU64le;

namespace {

    constexpr std::uint64_t kMaxSyncsafe = 0x0FFFFFFF;

    void putSyncsafe(ByteWriter& w, std::uint32_t v)
    {
        w.u8(std::uint8_t((v >> 21) & 0x7F));
        w.u8(std::uint8_t((v >> 14) & 0x7F));
        w.u8(std::uint8_t((v >> 7) & 0x7F));
        w.u8(std::uint8_t(v & 0x7F));
    }

    bool written(const TID3v2Frame& f) { return f.IDValid() && !f.Data.empty(); }

    std::uint64_t extraBytes(const TID3v2Frame& f, int major)
    {
        if (major == 3)
            return (f.Compression ? 4 : 0) + (f.Encryption ? 1 : 0) + (f.Grouping ? 1 : 0);
        return (f.Grouping ? 1 : 0) + (f.Encryption ? 1 : 0)
            + (f.DataLengthIndicator || f.Compression ? 4 : 0);
    }

} // namespace

std::uint64_t TID3v2Tag::RenderedSize() const
{
    std::uint64_t n = 10;
    for (const auto& f : m_frames) {
        if (written(f))
            n += 10 + extraBytes(f, m_major) + f.Data.size();
    }
    return n;
}

Bytes TID3v2Tag::Render(std::uint32_t padding) const
{
    if (m_major != 3 && m_major != 4)
        return {};
    const std::uint64_t total = RenderedSize() + padding;
    if (total - 10 > kMaxSyncsafe)
        return {};
    ByteWriter w;
    w.str("ID3");
    w.u8(std::uint8_t(m_major));
    w.u8(std::uint8_t(m_revision));
    // Only the experimental flag is written: unsynchronisation, an extended header and a footer are
    // never produced, so their flags would misdescribe the tag.
    w.u8(m_experimental ? 0x20 : 0x00);
    putSyncsafe(w, std::uint32_t(total - 10));
    for (const auto& f : m_frames) {
        if (!written(f))
            continue;
        const std::uint64_t size = extraBytes(f, m_major) + f.Data.size();
        w.bytes(f.ID);
        if (m_major == 3) {
            // 2.3 frame header: size (32-bit), status flags, format flags, then the decompressed
            // size (compressed), the encryption method and the group byte.
            if (size > 0xFFFFFFFF)
                return {};
            w.u32be(std::uint32_t(size));
            w.u8(std::uint8_t((f.TagAlterPreservation ? 0x80 : 0) | (f.FileAlterPreservation ? 0x40 : 0)
                | (f.ReadOnly ? 0x20 : 0)));
            w.u8(std::uint8_t(
                (f.Compression ? 0x80 : 0) | (f.Encryption ? 0x40 : 0) | (f.Grouping ? 0x20 : 0)));
            if (f.Compression)
                w.u32be(f.DataLength);
            if (f.Encryption)
                w.u8(f.EncryptionMethod);
            if (f.Grouping)
                w.u8(f.GroupIdentifier);
        } else {
            // 2.4 frame header: sync-safe size, status flags, format flags, then the group byte,
            // the encryption method and the sync-safe data length.
            if (size > kMaxSyncsafe)
                return {};
            putSyncsafe(w, std::uint32_t(size));
            const bool dli = f.DataLengthIndicator || f.Compression;
            w.u8(std::uint8_t((f.TagAlterPreservation ? 0x40 : 0) | (f.FileAlterPreservation ? 0x20 : 0)
                | (f.ReadOnly ? 0x10 : 0)));
            w.u8(std::uint8_t((f.Grouping ? 0x40 : 0) | (f.Compression ? 0x08 : 0) | (f.Encryption ? 0x04 : 0)
                | (dli ? 0x01 : 0)));
            if (f.Grouping)
                w.u8(f.GroupIdentifier);
            if (f.Encryption)
                w.u8(f.EncryptionMethod);
            if (dli)
                putSyncsafe(w, std::uint32_t(std::min<std::uint64_t>(f.DataLength, kMaxSyncsafe)));
        }
        w.bytes(f.Data);
    }
    w.zeros(padding);
    return w.take();
}

int TID3v2Tag::preparedForSave()
{
    if (m_frames.empty())
        return 2;
    if (m_major == 2) {
        m_major = 3;
        m_revision = 0;
    }
    bool any = false;
    for (const auto& f : m_frames)
        any = any || written(f);
    if (!any)
        return 3;
    if (m_major != 3 && m_major != 4)
        return 8;
    return 0;
}

int TID3v2Tag::SaveToFile(const std::string& path)
{
    if (const int rc = preparedForSave())
        return rc;
    TagFile f;
    if (f.open(path, true) != IoError::None)
        return 4;
    SavePlan plan;
    if (const int rc = PlanSave(FileSource(f), plan))
        return rc;
    if (applySavePlan(f, plan) != IoError::None)
        return 6;
    return 0;
}

int TID3v2Tag::SaveToBytes(Bytes& data)
{
    if (const int rc = preparedForSave())
        return rc;
    if (data.empty())
        return 4;
    SavePlan plan;
    if (const int rc = PlanSave(MemorySource(data), plan))
        return rc;
    return applySavePlan(data, plan) ? 0 : 6;
}

int TID3v2Tag::PlanSave(const ByteSource& src, SavePlan& plan)
{
    plan = SavePlan();
    if (const int rc = preparedForSave())
        return rc;
    const Bytes head = src.readSome(0, 12);
    auto starts
        = [&](const char* magic) { return head.size() >= 4 && std::memcmp(head.data(), magic, 4) == 0; };
    int rc = 0;
    if (starts("RIFF") || starts("RF64") || starts("FORM"))
        rc = planChunk(src, plan);
    else if (starts("DSD "))
        rc = planDsf(src, plan);
    else
        rc = planPlain(src, plan);
    if (rc)
        plan = SavePlan();
    return rc;
}

int TID3v2Tag::planPlain(const ByteSource& src, SavePlan& plan)
{
    m_container = TID3v2ContainerKind::Plain;
    std::uint64_t oldLength = 0;
    const Bytes header = src.readSome(0, 10);
    if (header.size() >= 3 && std::memcmp(header.data(), "ID3", 3) == 0) {
        oldLength = ID3v2TagLength(header);
        if (oldLength == 0 || oldLength > src.size() || header[3] < 2 || header[3] > 4)
            return 5; // an existing tag that cannot be measured: nothing is written
    }
    const std::uint64_t newLength = RenderedSize();
    if (oldLength > 0 && newLength <= oldLength && oldLength - newLength <= m_rewritePadding
        && oldLength - 10 <= kMaxSyncsafe) {
        Bytes tag = Render(std::uint32_t(oldLength - newLength));
        if (tag.size() != oldLength)
            return 65535;
        plan.kind = SavePlan::Kind::InPlace;
        plan.patches.emplace_back(0, std::move(tag));
    } else {
        Bytes tag = Render(m_rewritePadding);
        if (tag.empty())
            return 65535;
        plan.kind = SavePlan::Kind::Rewrite;
        plan.pieces.push_back(FilePiece::bytes(std::move(tag)));
        plan.pieces.push_back(FilePiece::range(oldLength, src.size() - oldLength));
    }
    m_tagPosition = 0;
    m_tagSize = plan.kind == SavePlan::Kind::InPlace ? oldLength : newLength + m_rewritePadding;
    return 0;
}

int TID3v2Tag::planChunk(const ByteSource& src, SavePlan& plan)
{
    RiffLayout layout;
    if (!parseRiff(src, 0, layout))
        return 5;
    const bool aiff = layout.form == RiffForm::Form;
    if (aiff ? (layout.formType != "AIFF" && layout.formType != "AIFC") : layout.formType != "WAVE")
        return 7;
    if (layout.damaged)
        return 5;
    m_container = aiff
        ? TID3v2ContainerKind::Aiff
        : (layout.form == RiffForm::Rf64 ? TID3v2ContainerKind::Rf64 : TID3v2ContainerKind::RiffWave);
    const bool be = layout.bigEndian();

    int index = -1;
    std::uint64_t oldLength = 0;
    for (std::size_t i = 0; i < layout.chunks.size() && index < 0; ++i) {
        const auto& c = layout.chunks[i];
        if ((c.id != "id3 " && c.id != "ID3 ") || c.size < 10)
            continue;
        Bytes header;
        if (!src.readAt(c.dataOffset(), 10, header) || std::memcmp(header.data(), "ID3", 3) != 0)
            continue;
        oldLength = ID3v2TagLength(header);
        if (oldLength == 0 || oldLength > c.size)
            return 5;
        index = int(i);
    }
    const std::uint64_t newLength = RenderedSize();
    if (index >= 0 && newLength <= oldLength && oldLength - newLength <= m_rewritePadding
        && oldLength - 10 <= kMaxSyncsafe) {
        // The tag fits its chunk: written in place, the chunk keeps its size.
        Bytes tag = Render(std::uint32_t(oldLength - newLength));
        if (tag.size() != oldLength)
            return 65535;
        plan.kind = SavePlan::Kind::InPlace;
        plan.patches.emplace_back(layout.chunks[std::size_t(index)].dataOffset(), std::move(tag));
        m_tagPosition = layout.chunks[std::size_t(index)].dataOffset();
        m_tagSize = oldLength;
        return 0;
    }

    // Otherwise the file is rebuilt: the tag chunk is replaced where it was, or a new one ends the
    // form; every other chunk is copied as it is, with its pad byte.
    Bytes tag = Render(m_rewritePadding);
    if (tag.empty() || tag.size() > 0xFFFFFFFF - 1)
        return 65535;
    const std::string id = index >= 0 ? layout.chunks[std::size_t(index)].id : (aiff ? "ID3 " : "id3 ");
    Bytes chunk = riffChunkHeader(id, std::uint32_t(tag.size()), be);
    const std::uint64_t tagSize = tag.size();
    chunk.insert(chunk.end(), tag.begin(), tag.end());
    if (chunk.size() & 1)
        chunk.push_back(0);

    std::vector<FilePiece> body;
    std::uint64_t bodySize = 0;
    std::uint64_t tagOffset = 0;
    auto addBytes = [&](Bytes b) {
        bodySize += b.size();
        body.push_back(FilePiece::bytes(std::move(b)));
    };
    auto addRange = [&](std::uint64_t offset, std::uint64_t length) {
        if (length == 0)
            return;
        bodySize += length;
        body.push_back(FilePiece::range(offset, length));
    };
    for (std::size_t i = 0; i < layout.chunks.size(); ++i) {
        const auto& c = layout.chunks[i];
        if (int(i) == index) {
            tagOffset = 12 + bodySize + 8;
            addBytes(chunk);
            continue;
        }
        addRange(c.offset, c.storedEnd() - c.offset);
        if (c.padMissing)
            addBytes(Bytes(1, 0));
    }
    if (index < 0) {
        tagOffset = 12 + bodySize + 8;
        addBytes(std::move(chunk));
    }
    addRange(layout.chunksEnd, layout.formEnd - layout.chunksEnd);
    const std::uint64_t formSize = 4 + bodySize;

    ByteWriter header;
    header.str(layout.form == RiffForm::Rf64 ? "RF64" : (aiff ? "FORM" : "RIFF"));
    if (layout.form == RiffForm::Rf64) {
        // RF64 keeps its sizes in ds64 (the first chunk, copied above): patch its riffSize.
        header.u32le(0xFFFFFFFF);
        Bytes ds64;
        if (!src.readAt(layout.chunks[0].offset,
                std::size_t(layout.chunks[0].storedEnd() - layout.chunks[0].offset), ds64))
            return 5;
        putU64le(ds64, 8, formSize);
        body.front() = FilePiece::bytes(std::move(ds64));
    } else {
        if (formSize > 0xFFFFFFFF)
            return 10;
        if (be)
            header.u32be(std::uint32_t(formSize));
        else
            header.u32le(std::uint32_t(formSize));
    }
    header.str(layout.formType);

    plan.kind = SavePlan::Kind::Rewrite;
    plan.pieces.push_back(FilePiece::bytes(header.take()));
    for (auto& p : body)
        plan.pieces.push_back(std::move(p));
    if (layout.formEnd < src.size())
        plan.pieces.push_back(FilePiece::range(layout.formEnd, src.size() - layout.formEnd));
    m_tagPosition = tagOffset;
    m_tagSize = tagSize;
    return 0;
}

int TID3v2Tag::planDsf(const ByteSource& src, SavePlan& plan)
{
    m_container = TID3v2ContainerKind::Dsf;
    DsfLayout dsf;
    if (!parseDsf(src, dsf))
        return 5;
    const std::uint64_t fileSize = src.size();
    std::uint64_t oldLength = 0;
    if (dsf.pointer != 0 && dsf.pointer < fileSize) {
        const Bytes header = src.readSome(dsf.pointer, 10);
        if (header.size() < 3 || std::memcmp(header.data(), "ID3", 3) != 0)
            return 5; // the pointer names something that is no tag
        oldLength = ID3v2TagLength(header);
        if (oldLength == 0 || oldLength > fileSize - dsf.pointer)
            return 5;
    }
    const std::uint64_t newLength = RenderedSize();
    if (oldLength > 0 && newLength <= oldLength && oldLength - newLength <= m_rewritePadding
        && oldLength - 10 <= kMaxSyncsafe) {
        Bytes tag = Render(std::uint32_t(oldLength - newLength));
        if (tag.size() != oldLength)
            return 65535;
        plan.kind = SavePlan::Kind::InPlace;
        plan.patches.emplace_back(dsf.pointer, std::move(tag));
        m_tagPosition = dsf.pointer;
        m_tagSize = oldLength;
        return 0;
    }
    Bytes tag = Render(m_rewritePadding);
    if (tag.empty())
        return 65535;
    // The tag goes where the old one was, or after everything the file holds.
    const std::uint64_t at = dsf.pointer != 0 ? dsf.pointer : fileSize;
    const std::uint64_t after = dsf.pointer != 0 ? dsf.pointer + oldLength : fileSize;
    const std::uint64_t newFileSize = at + tag.size() + (fileSize - after);
    Bytes dsd = dsf.dsdChunk;
    putU64le(dsd, 12, newFileSize);
    putU64le(dsd, 20, at);
    m_tagPosition = at;
    m_tagSize = tag.size();
    if (after == fileSize) {
        // The tag is the end of the file: written in place, the file cut after it.
        plan.kind = SavePlan::Kind::InPlace;
        plan.patches.emplace_back(at, std::move(tag));
        plan.patches.emplace_back(0, std::move(dsd));
        plan.newSize = newFileSize;
    } else {
        plan.kind = SavePlan::Kind::Rewrite;
        plan.pieces.push_back(FilePiece::bytes(std::move(dsd)));
        plan.pieces.push_back(FilePiece::range(28, at - 28));
        plan.pieces.push_back(FilePiece::bytes(std::move(tag)));
        plan.pieces.push_back(FilePiece::range(after, fileSize - after));
    }
    return 0;
}

} // namespace ondrel::tags
