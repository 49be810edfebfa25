/*
 * Parses RIFF, RF64 and FORM containers into a flat chunk list and plans rewriting a form with
 * chunks added, dropped or replaced. parseRiff reads the 12-byte form header, then for RF64 takes
 * the ds64 chunk first, which supplies 64-bit sizes for chunks whose 32-bit size is FFFFFFFF. It
 * then walks the chunks one after another up to the form end, marking the layout damaged instead
 * of failing when a chunk is unreadable or overruns. planRiffRebuild turns that layout and a
 * RiffRebuild into file ranges and new byte blocks for a SavePlan, recomputing the form size and,
 * for RF64, patching it into a copy of ds64. The layout must come from the same source the plan is
 * applied to, since kept chunks are referenced by offset.
 */
#include "tags/riff/riffchunks.h"

namespace ondrel::tags {

namespace {

    // Reaching this many chunks marks the layout damaged, which bounds memory on files made of
    // tiny chunks.
    constexpr std::size_t kMaxChunks = 1 << 20;

    std::uint32_t u32(const Bytes& b, std::size_t at, bool bigEndian)
    {
        return bigEndian ? readU32be(b.data() + at) : readU32le(b.data() + at);
    }

    // RF64 (EBU Tech 3306) "ds64": riffSize(8) dataSize(8) sampleCount(8) tableLength(4), then
    // tableLength entries of chunkId(4) chunkSize(8).
    bool readDs64(const ByteSource& src, std::uint64_t at, RiffLayout& out, std::uint64_t& ds64Size)
    {
        Bytes h;
        if (!src.readAt(at, 8, h) || std::string(h.begin(), h.begin() + 4) != "ds64")
            return false;
        ds64Size = readU32le(h.data() + 4);
        // 28 bytes hold the three 64-bit sizes and the table count. Checking against the file size
        // bounds the read before it happens.
        if (ds64Size < 28 || ds64Size > src.size())
            return false;
        Bytes d;
        if (!src.readAt(at + 8, std::size_t(ds64Size), d))
            return false;
        out.formSize = readU64le(d.data() + 0);
        out.ds64DataSize = readU64le(d.data() + 8);
        out.ds64SampleCount = readU64le(d.data() + 16);
        const std::uint32_t count = readU32le(d.data() + 24);
        // Each entry takes 12 bytes, so a 52-byte ds64 allows at most (52 - 28) / 12 = 2 entries.
        if (count > (ds64Size - 28) / 12)
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t e = 28 + std::size_t(i) * 12;
            out.ds64Table.emplace_back(
                std::string(d.begin() + std::ptrdiff_t(e), d.begin() + std::ptrdiff_t(e + 4)),
                readU64le(d.data() + e + 4));
        }
        return true;
    }

} // namespace

int RiffLayout::find(std::string_view id, std::string_view type) const
{
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // An empty type matches any list type.
        if (chunks[i].id == id && (type.empty() || chunks[i].listType == type))
            return int(i);
    }
    return -1;
}

namespace {

    /// RF64: a chunk whose 32-bit size is FFFFFFFF takes its size from ds64 (data) or its table.
    bool rf64Size(const RiffLayout& layout, RiffChunk& c)
    {
        // The data chunk always takes its size from ds64; any other chunk needs a table entry, or
        // it counts as unreadable.
        if (c.id == "data") {
            c.size = layout.ds64DataSize;
            return true;
        }
        for (const auto& [id, size] : layout.ds64Table) {
            if (id == c.id) {
                c.size = size;
                return true;
            }
        }
        return false;
    }

    /// The chunk at pos of the form; false when it is unreadable or reaches outside the form.
    bool readChunk(const ByteSource& src, const RiffLayout& layout, std::uint64_t pos, RiffChunk& c)
    {
        Bytes ch;
        if (!src.readAt(pos, 8, ch))
            return false;
        c.id.assign(ch.begin(), ch.begin() + 4);
        c.offset = pos;
        const std::uint32_t size32 = u32(ch, 4, layout.bigEndian());
        c.size = size32;
        if (layout.form == RiffForm::Rf64 && size32 == 0xFFFFFFFF && !rf64Size(layout, c))
            return false;
        // The caller's loop guarantees pos + 8 <= formEnd, so this cannot wrap.
        const std::uint64_t room = layout.formEnd - (pos + 8);
        if (c.size > room)
            return false;
        // An odd last chunk without its pad byte is accepted: the pad byte is added when rewriting.
        c.padMissing = (c.size & 1) && c.size == room;
        if (c.id == "LIST" && c.size >= 4) {
            Bytes t;
            // If the type cannot be read, listType stays empty.
            if (src.readAt(c.dataOffset(), 4, t))
                c.listType.assign(t.begin(), t.end());
        }
        return true;
    }

    /// RF64: ds64 must be the first chunk; false when it is not there or unusable.
    bool takeDs64(const ByteSource& src, std::uint32_t size32, std::uint64_t& pos, RiffLayout& out)
    {
        std::uint64_t ds64Size = 0;
        if (!readDs64(src, pos, out, ds64Size))
            return false;
        // A 32-bit header size other than FFFFFFFF takes precedence over ds64's riffSize.
        if (size32 != 0xFFFFFFFF)
            out.formSize = size32;
        RiffChunk c;
        c.id = "ds64";
        c.offset = pos;
        c.size = ds64Size;
        out.chunks.push_back(c);
        // pos moves past ds64 including an odd size's pad byte.
        pos = c.paddedEnd();
        return true;
    }

} // namespace

bool parseRiff(const ByteSource& src, std::uint64_t start, RiffLayout& out)
{
    // The reset ensures chunks from an earlier parse never survive into this one.
    out = RiffLayout();
    Bytes h;
    if (!src.readAt(start, 12, h))
        return false;
    const std::string magic(h.begin(), h.begin() + 4);
    if (magic == "RIFF")
        out.form = RiffForm::Riff;
    else if (magic == "RF64")
        out.form = RiffForm::Rf64;
    else if (magic == "FORM")
        out.form = RiffForm::Form;
    else
        return false;
    out.start = start;
    out.formType.assign(h.begin() + 8, h.begin() + 12);
    out.formSize = u32(h, 4, out.bigEndian());

    const std::uint64_t fileSize = src.size();
    std::uint64_t pos = start + 12;
    // The RF64 header size is always little-endian. Without a usable ds64 the layout comes back
    // damaged with no chunks, but still true.
    if (out.form == RiffForm::Rf64 && !takeDs64(src, u32(h, 4, false), pos, out)) {
        out.damaged = true;
        out.formEnd = out.chunksEnd = pos;
        return true;
    }
    // The form must lie inside the file; only a missing final pad byte is forgiven. A cut file (or a
    // streamed one with a size of 0 or FFFFFFFF) can be read but is not safe to rewrite.
    const std::uint64_t available = fileSize > start + 8 ? fileSize - (start + 8) : 0;
    if (out.formSize < 4 || out.formSize > available + 1)
        out.damaged = true;
    out.formEnd = std::min<std::uint64_t>(start + 8 + out.formSize, fileSize);
    // A form size under 4 would put the end before the first chunk, so it is moved up to pos and
    // the loop does not read backwards.
    if (out.formEnd < pos)
        out.formEnd = std::min(pos, fileSize);

    // Fewer than 8 remaining bytes form the short tail between chunksEnd and formEnd.
    while (pos + 8 <= out.formEnd) {
        RiffChunk c;
        if (out.chunks.size() >= kMaxChunks || !readChunk(src, out, pos, c)) {
            out.damaged = true;
            break;
        }
        out.chunks.push_back(c);
        // storedEnd keeps pos inside the file when the pad byte is missing.
        pos = c.storedEnd();
    }
    out.chunksEnd = pos;
    return true;
}

Bytes riffChunkHeader(std::string_view id, std::uint32_t size, bool bigEndian)
{
    ByteWriter w;
    // The identifier is cut or padded with spaces to four bytes, so "ID3" becomes "ID3 ".
    std::string four(id.substr(0, 4));
    four.resize(4, ' ');
    w.str(four);
    if (bigEndian)
        w.u32be(size);
    else
        w.u32le(size);
    return w.take();
}

Bytes riffChunk(std::string_view id, ByteSpan data, bool bigEndian)
{
    Bytes c = riffChunkHeader(id, std::uint32_t(data.size()), bigEndian);
    c.insert(c.end(), data.begin(), data.end());
    // The size field counts only the data; the pad byte follows it.
    if (data.size() & 1)
        c.push_back(0);
    return c;
}

namespace {

    /// Collects the pieces of the form after its header, counting their bytes.
    struct FormBody {
        std::vector<FilePiece> pieces;
        // The running size gives the offset of the next piece in the new file.
        std::uint64_t size = 0;

        void add(Bytes b)
        {
            size += b.size();
            pieces.push_back(FilePiece::bytes(std::move(b)));
        }
        void add(std::uint64_t offset, std::uint64_t length)
        {
            // Empty ranges are skipped so the plan holds no zero-length pieces.
            if (length == 0)
                return;
            size += length;
            pieces.push_back(FilePiece::range(offset, length));
        }
    };

    Bytes formHeader(const RiffLayout& layout, std::uint64_t formSize)
    {
        ByteWriter w;
        // Indexed by RiffForm, so None gives an empty magic.
        static const char* const magic[] = { "", "RIFF", "RF64", "FORM" };
        w.str(magic[int(layout.form)]);
        if (layout.form == RiffForm::Rf64)
            w.u32le(0xFFFFFFFF); // the size lives in ds64
        else if (layout.bigEndian())
            w.u32be(std::uint32_t(formSize));
        else
            w.u32le(std::uint32_t(formSize));
        w.str(layout.formType);
        return w.take();
    }

} // namespace

int planRiffRebuild(const ByteSource& src, const RiffLayout& layout, RiffRebuild& rebuild, SavePlan& plan)
{
    const bool rf64 = layout.form == RiffForm::Rf64;
    const std::uint64_t bodyStart = layout.start + 12;
    FormBody body;
    Bytes ds64;
    if (rf64) {
        // RF64 keeps its sizes in ds64, the first chunk: its riffSize is patched below.
        const auto& c = layout.chunks[0];
        if (!src.readAt(c.offset, std::size_t(c.paddedEnd() - c.offset), ds64))
            return 5;
        body.size += ds64.size();
        // An empty placeholder holds ds64's place until the form size is known.
        body.pieces.push_back(FilePiece::bytes({}));
    }
    body.add(std::move(rebuild.front));
    bool replaced = false;
    // ds64 is skipped here since its copy is already counted.
    for (std::size_t i = rf64 ? 1 : 0; i < layout.chunks.size(); ++i) {
        const auto& c = layout.chunks[i];
        auto* fate = i < rebuild.fates.size() ? &rebuild.fates[i] : nullptr;
        if (fate && fate->fate == RiffRebuild::Fate::Drop)
            continue;
        if (fate && fate->fate == RiffRebuild::Fate::Replace) {
            // exchange returns the old flag, so only the first replacement records its position.
            if (!std::exchange(replaced, true))
                rebuild.replacedAt = bodyStart + body.size;
            body.add(std::move(fate->replacement));
            continue;
        }
        body.add(c.offset, c.storedEnd() - c.offset);
        // The missing pad byte is supplied so the rewritten chunk is complete.
        if (c.padMissing)
            body.add(Bytes(1, 0));
    }
    // Taken before adding the back chunks, so it marks where they begin.
    rebuild.backAt = bodyStart + body.size;
    body.add(std::move(rebuild.back));
    body.add(layout.chunksEnd, layout.formEnd - layout.chunksEnd);
    // The size counts the 4-byte form type plus the body. For example, a 1000-byte body gives
    // 1004.
    rebuild.formSize = 4 + body.size;
    if (!rf64 && rebuild.formSize > 0xFFFFFFFF)
        return 10;
    if (rf64) {
        // Offset 8 skips the ds64 chunk header and lands on riffSize; the data size and table are
        // left as read.
        writeU64le(ds64.data() + 8, rebuild.formSize);
        body.pieces.front() = FilePiece::bytes(std::move(ds64));
    }

    std::vector<FilePiece> pieces;
    // Bytes before the form, and after its end below, are kept by range.
    if (layout.start > 0)
        pieces.push_back(FilePiece::range(0, layout.start));
    pieces.push_back(FilePiece::bytes(formHeader(layout, rebuild.formSize)));
    std::move(body.pieces.begin(), body.pieces.end(), std::back_inserter(pieces));
    if (layout.formEnd < src.size())
        pieces.push_back(FilePiece::range(layout.formEnd, src.size() - layout.formEnd));
    plan = SavePlan::rewrite(std::move(pieces));
    return 0;
}

} // namespace ondrel::tags
