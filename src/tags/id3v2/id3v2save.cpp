/*
 * Builds the bytes of an ID3v2.3 or 2.4 tag and plans how to store them in a plain file, a RIFF,
 * RF64 or AIFF chunk, or a DSF file. SaveToFile and SaveToBytes check the tag with
 * preparedForSave, then pass PlanSave to the toolkit save helpers. PlanSave chooses a planner from
 * the first bytes of the source. Each planner first tries planInPlace, which overwrites an old tag
 * when the new one fits into it with little slack. Otherwise it renders the tag with
 * m_rewritePadding and describes a rebuilt file as a list of pieces. Every planner records where
 * the new tag ends up in m_tagPosition and m_tagSize.
 */
#include "tags/id3v2/id3v2tag.h"

#include "tags/id3v2/id3v2dsf.h"
#include "tags/riff/riffchunks.h"
#include "tags/toolkit/tagfile.h"

#include <functional>

namespace ondrel::tags {

using id3v2detail::DsfLayout;
using id3v2detail::parseDsf;

namespace {

    // The largest value that 28 sync-safe bits can hold, 268,435,455.
    constexpr std::uint64_t kMaxSyncsafe = 0x0FFFFFFF;

    void putSyncsafe(ByteWriter& w, std::uint32_t v)
    {
        // Seven bits go into each byte and the high bit is always clear: 300 (0x12C) is written as
        // 00 00 02 2C.
        w.u8(std::uint8_t((v >> 21) & 0x7F));
        w.u8(std::uint8_t((v >> 14) & 0x7F));
        w.u8(std::uint8_t((v >> 7) & 0x7F));
        w.u8(std::uint8_t(v & 0x7F));
    }

    // Frames with an invalid identifier, such as unmapped 2.2 ones, or with no content are left
    // out of both the measured size and the output.
    bool written(const TID3v2Frame& f) { return f.IDValid() && !f.Data.empty(); }

    std::uint64_t extraBytes(const TID3v2Frame& f, int major)
    {
        // These bytes sit between the frame header and the content. In 2.3 they are a 4-byte
        // decompressed size, an encryption byte and a group byte. In 2.4 they are a group byte, an
        // encryption byte and a 4-byte data length, which compression also forces. A 2.3 frame
        // with compression and grouping adds 5.
        if (major == 3)
            return (f.Compression ? 4 : 0) + (f.Encryption ? 1 : 0) + (f.Grouping ? 1 : 0);
        return (f.Grouping ? 1 : 0) + (f.Encryption ? 1 : 0)
            + (f.DataLengthIndicator || f.Compression ? 4 : 0);
    }

} // namespace

std::uint64_t TID3v2Tag::RenderedSize() const
{
    // The 10-byte tag header, plus a 10-byte header, the extra bytes and the content for each
    // written frame. Two plain frames of 20 and 5 bytes give 10 + 30 + 15 = 55. Padding is not
    // counted here.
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
    // The header's size field leaves out its own 10 bytes and must fit in 28 sync-safe bits. An
    // empty result is how every failure in Render is reported.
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
        // The frame's size field covers the extra bytes as well as the content, and must match
        // what extraBytes counted in RenderedSize.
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
            // A compressed 2.4 frame always carries a data length, as extraBytes assumes, so the
            // four bytes written below are already counted in size.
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
        return id3NoFrames;
    // A 2.2 tag is upgraded to 2.3 here, and that change stays on the object even if the save
    // fails later. Its frames already have four-letter identifiers from loading.
    if (m_major == 2) {
        m_major = 3;
        m_revision = 0;
    }
    bool any = false;
    for (const auto& f : m_frames)
        any = any || written(f);
    // Frames can exist while none would be written, for example when they are all still empty
    // after AddFrame.
    if (!any)
        return id3NothingToWrite;
    if (m_major != 3 && m_major != 4)
        return id3BadVersion;
    return id3Ok;
}

int TID3v2Tag::SaveToFile(const std::string& path)
{
    if (const int rc = preparedForSave())
        return rc;
    return saveTagFile(
        path, always(id3CannotOpen), std::bind_front(&TID3v2Tag::PlanSave, this), always(id3NotWritten));
}

int TID3v2Tag::SaveToBytes(Bytes& data)
{
    if (const int rc = preparedForSave())
        return rc;
    return saveTagBytes(data, id3CannotOpen, std::bind_front(&TID3v2Tag::PlanSave, this), id3NotWritten);
}

int TID3v2Tag::PlanSave(const ByteSource& src, SavePlan& plan)
{
    // PlanSave can also be called directly, so the checks run again here and the 2.2 upgrade
    // happens before any size is measured.
    plan = SavePlan();
    if (const int rc = preparedForSave())
        return rc;
    const Bytes head = src.readSome(0, 12);
    int rc = id3Ok;
    if (startsWith(head, "RIFF") || startsWith(head, "RF64") || startsWith(head, "FORM"))
        rc = planChunk(src, plan);
    else if (startsWith(head, "DSD "))
        rc = planDsf(src, plan);
    else
        rc = planPlain(src, plan);
    // On any failure the plan is reset, so the caller never gets a partly filled plan.
    if (rc)
        plan = SavePlan();
    return rc;
}

std::optional<int> TID3v2Tag::planInPlace(std::uint64_t at, std::uint64_t oldLength, SavePlan& plan)
{
    const std::uint64_t newLength = RenderedSize();
    // In-place writing is declined (nullopt) when there is no old tag, when the new tag is larger,
    // or when the slack would exceed m_rewritePadding. Example: an old tag of 1000 bytes and a new
    // one of 900 go in place only if m_rewritePadding is at least 100; the 100 bytes become
    // padding.
    if (oldLength == 0 || newLength > oldLength || oldLength - newLength > m_rewritePadding
        || oldLength - 10 > kMaxSyncsafe)
        return std::nullopt;
    Bytes tag = Render(std::uint32_t(oldLength - newLength));
    // Render returns empty on failure, so any length other than the old one means the tag could
    // not be built.
    if (tag.size() != oldLength)
        return id3TagTooLarge;
    plan = SavePlan::inPlace(at, std::move(tag));
    m_tagPosition = at;
    m_tagSize = oldLength;
    return id3Ok;
}

int TID3v2Tag::planPlain(const ByteSource& src, SavePlan& plan)
{
    m_container = TID3v2ContainerKind::Plain;
    std::uint64_t oldLength = 0;
    const Bytes header = src.readSome(0, 10);
    if (startsWith(header, "ID3")) {
        oldLength = ID3v2TagLength(header);
        // A file that begins with "ID3" but whose tag cannot be measured, or whose version is not
        // 2 to 4, is refused rather than overwritten.
        if (oldLength == 0 || oldLength > src.size() || header[3] < 2 || header[3] > 4)
            return id3Damaged; // an existing tag that cannot be measured: nothing is written
    }
    if (const auto rc = planInPlace(0, oldLength, plan))
        return *rc;
    Bytes tag = Render(m_rewritePadding);
    if (tag.empty())
        return id3TagTooLarge;
    m_tagPosition = 0;
    m_tagSize = tag.size();
    // The new tag is followed by the file from the old tag's end. With no old tag oldLength is 0,
    // so the whole file follows.
    plan = SavePlan::rewrite(
        { FilePiece::bytes(std::move(tag)), FilePiece::range(oldLength, src.size() - oldLength) });
    return id3Ok;
}

int TID3v2Tag::planChunk(const ByteSource& src, SavePlan& plan)
{
    RiffLayout layout;
    if (!parseRiff(src, 0, layout))
        return id3Damaged;
    const bool aiff = layout.form == RiffForm::Form;
    if (aiff ? (layout.formType != "AIFF" && layout.formType != "AIFC") : layout.formType != "WAVE")
        return id3WrongForm;
    if (layout.damaged)
        return id3Damaged;
    m_container = aiff
        ? TID3v2ContainerKind::Aiff
        : (layout.form == RiffForm::Rf64 ? TID3v2ContainerKind::Rf64 : TID3v2ContainerKind::RiffWave);

    // The first "id3 " (or "ID3 ") chunk that holds a tag.
    int index = -1;
    std::uint64_t oldLength = 0;
    // Only the first id3 chunk whose data starts with "ID3" counts. Such a chunk whose tag does
    // not fit inside it stops the save instead of being skipped.
    for (std::size_t i = 0; i < layout.chunks.size() && index < 0; ++i) {
        const auto& c = layout.chunks[i];
        Bytes header;
        if ((c.id != "id3 " && c.id != "ID3 ") || c.size < 10 || !src.readAt(c.dataOffset(), 10, header)
            || !startsWith(header, "ID3"))
            continue;
        oldLength = ID3v2TagLength(header);
        if (oldLength == 0 || oldLength > c.size)
            return id3Damaged;
        index = int(i);
    }
    // The tag fits its chunk: written in place, the chunk keeps its size.
    if (index >= 0) {
        // The position passed is the chunk's data offset, so an in-place write leaves the chunk
        // header and the chunk size untouched.
        if (const auto rc = planInPlace(layout.chunks[std::size_t(index)].dataOffset(), oldLength, plan))
            return *rc;
    }

    // Otherwise the file is rebuilt: the tag chunk is replaced where it was, or a new one ends the
    // form; every other chunk is copied as it is, with its pad byte.
    Bytes tag = Render(m_rewritePadding);
    // A chunk size is a 32-bit field, so the tag must stay below that limit.
    if (tag.empty() || tag.size() > 0xFFFFFFFF - 1)
        return id3TagTooLarge;
    // A replaced chunk keeps its original id spelling. A new chunk uses "ID3 " in AIFF and "id3 "
    // in WAVE.
    const std::string id = index >= 0 ? layout.chunks[std::size_t(index)].id : (aiff ? "ID3 " : "id3 ");
    RiffRebuild rebuild;
    Bytes chunk = riffChunk(id, tag, layout.bigEndian());
    if (index >= 0) {
        rebuild.fates.resize(std::size_t(index) + 1);
        rebuild.fates[std::size_t(index)] = { RiffRebuild::Fate::Replace, std::move(chunk) };
    } else {
        rebuild.back = std::move(chunk);
    }
    if (const int rc = planRiffRebuild(src, layout, rebuild, plan))
        return rc;
    // The + 8 skips the chunk's id and size fields, so m_tagPosition points at the tag itself.
    m_tagPosition = (index >= 0 ? rebuild.replacedAt : rebuild.backAt) + 8;
    m_tagSize = tag.size();
    return id3Ok;
}

int TID3v2Tag::planDsf(const ByteSource& src, SavePlan& plan)
{
    m_container = TID3v2ContainerKind::Dsf;
    DsfLayout dsf;
    if (!parseDsf(src, dsf))
        return id3Damaged;
    const std::uint64_t fileSize = src.size();
    std::uint64_t oldLength = 0;
    // A zero pointer, or one equal to the file size, means there is no old tag, and oldLength
    // stays 0.
    if (dsf.pointer != 0 && dsf.pointer < fileSize) {
        const Bytes header = src.readSome(dsf.pointer, 10);
        if (!startsWith(header, "ID3"))
            return id3Damaged; // the pointer names something that is no tag
        oldLength = ID3v2TagLength(header);
        if (oldLength == 0 || oldLength > fileSize - dsf.pointer)
            return id3Damaged;
    }
    // For a DSF file without a tag, oldLength is 0 and planInPlace declines, so control falls
    // through to the append path below.
    if (const auto rc = planInPlace(dsf.pointer, oldLength, plan))
        return *rc;
    Bytes tag = Render(m_rewritePadding);
    if (tag.empty())
        return id3TagTooLarge;
    // The tag goes where the old one was, or after everything the file holds.
    const std::uint64_t at = dsf.pointer != 0 ? dsf.pointer : fileSize;
    // Example: a 5000-byte file with its tag at 4000 and 1000 bytes long gives at = 4000, after =
    // 5000 and newFileSize = 4000 + new size. With no tag, at = after = 5000.
    const std::uint64_t after = dsf.pointer != 0 ? dsf.pointer + oldLength : fileSize;
    const std::uint64_t newFileSize = at + tag.size() + (fileSize - after);
    Bytes dsd = dsf.dsdChunk;
    // The copied 28-byte DSD chunk gets the new file size at byte 12 and the tag pointer at byte
    // 20. Both writes rely on parseDsf having filled all 28 bytes.
    writeU64le(dsd.data() + 12, newFileSize);
    writeU64le(dsd.data() + 20, at);
    m_tagPosition = at;
    m_tagSize = tag.size();
    // When nothing follows the old tag, or there was none, the tag is written at its place and the
    // header is patched. newSize cuts off whatever an old, longer tag left behind.
    if (after == fileSize) {
        // The tag is the end of the file: written in place, the file cut after it.
        plan = SavePlan::inPlace(at, std::move(tag));
        plan.patches.emplace_back(0, std::move(dsd));
        plan.newSize = newFileSize;
    } else {
        // Otherwise the file is rewritten: the patched DSD chunk, the bytes from offset 28 up to
        // the tag, the new tag, then the rest of the file.
        plan = SavePlan::rewrite({ FilePiece::bytes(std::move(dsd)), FilePiece::range(28, at - 28),
            FilePiece::bytes(std::move(tag)), FilePiece::range(after, fileSize - after) });
    }
    return id3Ok;
}

} // namespace ondrel::tags
