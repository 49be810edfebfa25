#include "tags/riff/riffchunks.h"

namespace ondrel::tags {

namespace {

    constexpr std::size_t kMaxChunks = 1 << 20;

    std::uint32_t u32(const Bytes& b, std::size_t at, bool bigEndian)
    {
        return bigEndian ? readU32be(b.data() + at) : readU32le(b.data() + at);
    }

    std::uint64_t u64le(const Bytes& b, std::size_t at)
    {
        return std::uint64_t(readU32le(b.data() + at)) | (std::uint64_t(readU32le(b.data() + at + 4)) << 32);
    }

    // RF64 (EBU Tech 3306) "ds64": riffSize(8) dataSize(8) sampleCount(8) tableLength(4), then
    // tableLength entries of chunkId(4) chunkSize(8).
    bool readDs64(const ByteSource& src, std::uint64_t at, RiffLayout& out, std::uint64_t& ds64Size)
    {
        Bytes h;
        if (!src.readAt(at, 8, h) || std::string(h.begin(), h.begin() + 4) != "ds64")
            return false;
        ds64Size = readU32le(h.data() + 4);
        if (ds64Size < 28 || ds64Size > src.size())
            return false;
        Bytes d;
        if (!src.readAt(at + 8, std::size_t(ds64Size), d))
            return false;
        out.formSize = u64le(d, 0);
        out.ds64DataSize = u64le(d, 8);
        out.ds64SampleCount = u64le(d, 16);
        const std::uint32_t count = readU32le(d.data() + 24);
        if (count > (ds64Size - 28) / 12)
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t e = 28 + std::size_t(i) * 12;
            out.ds64Table.emplace_back(
                std::string(d.begin() + std::ptrdiff_t(e), d.begin() + std::ptrdiff_t(e + 4)),
                u64le(d, e + 4));
        }
        return true;
    }

} // namespace

int RiffLayout::find(std::string_view id, std::string_view type) const
{
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].id == id && (type.empty() || chunks[i].listType == type))
            return int(i);
    }
    return -1;
}

bool parseRiff(const ByteSource& src, std::uint64_t start, RiffLayout& out)
{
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
    const bool be = out.bigEndian();
    out.start = start;
    out.formType.assign(h.begin() + 8, h.begin() + 12);
    out.formSize = u32(h, 4, be);

    const std::uint64_t fileSize = src.size();
    std::uint64_t pos = start + 12;
    if (out.form == RiffForm::Rf64) {
        std::uint64_t ds64Size = 0;
        const std::uint32_t size32 = u32(h, 4, false);
        if (!readDs64(src, pos, out, ds64Size)) {
            out.damaged = true;
            out.formEnd = out.chunksEnd = pos;
            return true;
        }
        if (size32 != 0xFFFFFFFF)
            out.formSize = size32;
        RiffChunk c;
        c.id = "ds64";
        c.offset = pos;
        c.size = ds64Size;
        out.chunks.push_back(c);
        pos = c.paddedEnd();
    }
    // The form must lie inside the file; only a missing final pad byte is forgiven. A cut file (or a
    // streamed one with a size of 0 or FFFFFFFF) can be read but is not safe to rewrite.
    const std::uint64_t available = fileSize > start + 8 ? fileSize - (start + 8) : 0;
    if (out.formSize < 4 || out.formSize > available + 1)
        out.damaged = true;
    out.formEnd = std::min<std::uint64_t>(start + 8 + out.formSize, fileSize);
    if (out.formEnd < pos)
        out.formEnd = std::min(pos, fileSize);

    while (pos + 8 <= out.formEnd) {
        if (out.chunks.size() >= kMaxChunks) {
            out.damaged = true;
            break;
        }
        Bytes ch;
        if (!src.readAt(pos, 8, ch)) {
            out.damaged = true;
            break;
        }
        RiffChunk c;
        c.id.assign(ch.begin(), ch.begin() + 4);
        c.offset = pos;
        const std::uint32_t size32 = u32(ch, 4, be);
        c.size = size32;
        if (out.form == RiffForm::Rf64 && size32 == 0xFFFFFFFF) {
            bool found = false;
            if (c.id == "data") {
                c.size = out.ds64DataSize;
                found = true;
            }
            for (const auto& [id, size] : out.ds64Table) {
                if (!found && id == c.id) {
                    c.size = size;
                    found = true;
                }
            }
            if (!found) {
                out.damaged = true;
                break;
            }
        }
        const std::uint64_t room = out.formEnd - (pos + 8);
        if (c.size > room) {
            out.damaged = true;
            break;
        }
        if ((c.size & 1) && c.size == room) {
            // An odd last chunk without its pad byte: accepted, the pad byte is added when rewriting.
            c.padMissing = true;
        }
        if (c.id == "LIST" && c.size >= 4) {
            Bytes t;
            if (src.readAt(c.dataOffset(), 4, t))
                c.listType.assign(t.begin(), t.end());
        }
        out.chunks.push_back(c);
        pos = c.storedEnd();
    }
    out.chunksEnd = pos;
    return true;
}

Bytes riffChunkHeader(std::string_view id, std::uint32_t size, bool bigEndian)
{
    ByteWriter w;
    std::string four(id.substr(0, 4));
    four.resize(4, ' ');
    w.str(four);
    if (bigEndian)
        w.u32be(size);
    else
        w.u32le(size);
    return w.take();
}

} // namespace ondrel::tags
