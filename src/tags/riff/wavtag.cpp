#include "tags/riff/wavtag.h"

#include "tags/id3v2/id3v2frame.h"
#include "tags/riff/riffchunks.h"
#include "tags/toolkit/text.h"

#include <cstring>
#include <optional>

namespace ondrel::tags {

namespace {

    // Windows-1252 bytes 80..9F and the characters they stand for (0: undefined).
    constexpr char16_t kCp1252High[32] = { 0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
        0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
        0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178 };

    // The Windows-1252 bytes of a UTF-8 text, or nothing when a character has no byte there.
    std::optional<Bytes> toCp1252(std::string_view s)
    {
        Bytes out;
        std::size_t i = 0;
        while (i < s.size()) {
            const char32_t cp = nextCodePoint(s, i);
            if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                out.push_back(std::uint8_t(cp));
                continue;
            }
            bool found = false;
            for (std::size_t k = 0; k < 32 && !found; ++k) {
                if (kCp1252High[k] && kCp1252High[k] == cp) {
                    out.push_back(std::uint8_t(0x80 + k));
                    found = true;
                }
            }
            if (!found)
                return std::nullopt;
        }
        return out;
    }

    std::string decodeValue(ByteSpan b)
    {
        while (!b.empty() && b.back() == 0)
            b = b.first(b.size() - 1);
        return utf8OrCp1252(b);
    }

    std::string fixedText(const Bytes& fixed, std::size_t offset, std::size_t length)
    {
        if (offset >= fixed.size())
            return {};
        length = std::min(length, fixed.size() - offset);
        ByteSpan b(fixed.data() + offset, length);
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(b.data(), 0, b.size()));
        if (nul)
            b = b.first(std::size_t(nul - b.data()));
        return utf8OrCp1252(b);
    }

    bool isTagChunk(const RiffChunk& c)
    {
        return c.id == "bext" || c.id == "cart" || (c.id == "LIST" && c.listType == "INFO");
    }

    void appendChunk(Bytes& out, std::string_view id, const Bytes& data)
    {
        const Bytes h = riffChunkHeader(id, std::uint32_t(data.size()), false);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() & 1)
            out.push_back(0);
    }

    // Where the RIFF header starts: 0, or after a leading ID3v2 tag.
    std::uint64_t riffStart(const ByteSource& src)
    {
        const Bytes h = src.readSome(0, 10);
        if (h.size() == 10 && std::memcmp(h.data(), "ID3", 3) == 0) {
            const std::uint64_t n = ID3v2TagLength(h);
            if (n > 0 && n < src.size())
                return n;
        }
        return 0;
    }

} // namespace

std::uint16_t TBEXT::Version() const
{
    return Fixed.size() >= 348 ? std::uint16_t(Fixed[346] | (Fixed[347] << 8)) : 0;
}

std::string TBEXT::text(std::size_t offset, std::size_t length) const
{
    return fixedText(Fixed, offset, length);
}
std::string TCART::text(std::size_t offset, std::size_t length) const
{
    return fixedText(Fixed, offset, length);
}

void TWAVTag::Clear()
{
    m_items.clear();
    m_bext = {};
    m_cart = {};
    m_loaded = false;
}

int TWAVTag::LoadFromFile(const std::string& path)
{
    Clear();
    TagFile f;
    if (f.open(path) != IoError::None)
        return 4;
    m_fileName = path;
    return LoadFromSource(FileSource(f));
}

int TWAVTag::LoadFromBytes(ByteSpan data)
{
    Clear();
    if (data.empty())
        return 4;
    return LoadFromSource(MemorySource(data));
}

int TWAVTag::LoadFromSource(const ByteSource& src)
{
    Clear();
    RiffLayout layout;
    if (!parseRiff(src, riffStart(src), layout) || layout.form == RiffForm::Form)
        return 9;
    if (layout.formType != "WAVE")
        return 7;
    int rc = layout.damaged ? 5 : 0;
    for (const auto& c : layout.chunks) {
        if (c.id == "LIST" && c.listType == "INFO") {
            Bytes data;
            if (!src.readAt(c.dataOffset(), std::size_t(c.size), data))
                return 5;
            // INFO items: identifier (4), size (32-bit little-endian), value, pad byte when odd.
            std::size_t pos = 4;
            while (pos + 8 <= data.size()) {
                const std::uint32_t n = readU32le(data.data() + pos + 4);
                if (n > data.size() - pos - 8) {
                    rc = 5;
                    break;
                }
                TWAVTagFrame item;
                item.Name.assign(data.begin() + std::ptrdiff_t(pos), data.begin() + std::ptrdiff_t(pos + 4));
                item.Data.assign(
                    data.begin() + std::ptrdiff_t(pos + 8), data.begin() + std::ptrdiff_t(pos + 8 + n));
                m_items.push_back(std::move(item));
                pos += 8 + n + (n & 1);
            }
        } else if (c.id == "bext" && !m_bext.HasContent()) {
            Bytes data;
            if (!src.readAt(c.dataOffset(), std::size_t(c.size), data))
                return 5;
            const std::size_t fixed = std::min(data.size(), TBEXT::kFixedSize);
            m_bext.Fixed.assign(data.begin(), data.begin() + std::ptrdiff_t(fixed));
            m_bext.Fixed.resize(TBEXT::kFixedSize, 0);
            m_bext.CodingHistory.assign(data.begin() + std::ptrdiff_t(fixed), data.end());
        } else if (c.id == "cart" && !m_cart.HasContent()) {
            Bytes data;
            if (!src.readAt(c.dataOffset(), std::size_t(c.size), data))
                return 5;
            const std::size_t fixed = std::min(data.size(), TCART::kFixedSize);
            m_cart.Fixed.assign(data.begin(), data.begin() + std::ptrdiff_t(fixed));
            m_cart.Fixed.resize(TCART::kFixedSize, 0);
            m_cart.TagText.assign(data.begin() + std::ptrdiff_t(fixed), data.end());
        }
    }
    m_loaded = !m_items.empty() || m_bext.HasContent() || m_cart.HasContent();
    return rc;
}

std::string TWAVTag::GetText(std::string_view id) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].Name == id)
            return ItemText(i);
    }
    return {};
}

std::string TWAVTag::ItemText(std::size_t index) const
{
    if (index >= m_items.size())
        return {};
    const auto& item = m_items[index];
    return item.Kind == 1 ? decodeValue(item.Data) : std::string();
}

Bytes TWAVTag::EncodeValue(std::string_view text)
{
    // Windows-1252 when it holds the text exactly, unless those bytes would read back as other
    // UTF-8 text (the reader tries UTF-8 first); otherwise UTF-8.
    Bytes out;
    const auto cp = toCp1252(text);
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    if (cp && (ascii || !isValidUtf8(*cp)))
        out = *cp;
    else
        out.assign(text.begin(), text.end());
    out.push_back(0);
    return out;
}

bool TWAVTag::SetTextValue(std::string_view id, std::string_view text)
{
    for (auto& item : m_items) {
        if (item.Name == id) {
            item.Kind = 1;
            item.Data = EncodeValue(text);
            return true;
        }
    }
    TWAVTagFrame item;
    item.Name = std::string(id);
    item.Data = EncodeValue(text);
    m_items.push_back(std::move(item));
    return true;
}

Bytes TWAVTag::RenderChunks() const
{
    Bytes out;
    if (!m_items.empty()) {
        Bytes list = { 'I', 'N', 'F', 'O' };
        for (const auto& item : m_items) {
            if (item.Data.empty())
                continue;
            appendChunk(list, item.Name, item.Data);
        }
        if (list.size() > 4)
            appendChunk(out, "LIST", list);
    }
    if (m_bext.HasContent()) {
        Bytes data = m_bext.Fixed;
        data.resize(TBEXT::kFixedSize, 0);
        if (data[346] == 0 && data[347] == 0)
            data[346] = 1;
        data.insert(data.end(), m_bext.CodingHistory.begin(), m_bext.CodingHistory.end());
        if (!m_bext.CodingHistory.empty() && m_bext.CodingHistory.back() != 0)
            data.push_back(0);
        appendChunk(out, "bext", data);
    }
    if (m_cart.HasContent()) {
        Bytes data = m_cart.Fixed;
        data.resize(TCART::kFixedSize, 0);
        if (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0)
            std::memcpy(data.data(), "0101", 4);
        data.insert(data.end(), m_cart.TagText.begin(), m_cart.TagText.end());
        if (!m_cart.TagText.empty() && m_cart.TagText.back() != 0)
            data.push_back(0);
        appendChunk(out, "cart", data);
    }
    return out;
}

int TWAVTag::PlanSave(const ByteSource& src, SavePlan& plan)
{
    plan = SavePlan();
    std::erase_if(m_items, [](const TWAVTagFrame& item) { return item.Data.empty(); });
    const std::uint64_t start = riffStart(src);
    RiffLayout layout;
    if (!parseRiff(src, start, layout) || layout.form == RiffForm::Form)
        return 9;
    if (layout.formType != "WAVE")
        return 7;
    if (layout.damaged)
        return 5;
    const bool rf64 = layout.form == RiffForm::Rf64;
    Bytes chunks = RenderChunks();

    // The new chunks go right after the header (after ds64 in RF64); the other chunks follow as
    // they are, each with its pad byte.
    const std::uint64_t insertAt = rf64 ? layout.chunks[0].paddedEnd() : start + 12;
    std::vector<FilePiece> body;
    std::uint64_t bodySize = 0;
    std::uint64_t oldTagBytes = 0;
    std::uint64_t firstTag = 0;
    std::size_t tagChunks = 0;
    bool tagChunksTogether = true;
    std::uint64_t expectNext = insertAt;
    for (std::size_t i = rf64 ? 1 : 0; i < layout.chunks.size(); ++i) {
        const auto& c = layout.chunks[i];
        if (isTagChunk(c)) {
            if (tagChunks == 0)
                firstTag = c.offset;
            tagChunksTogether = tagChunksTogether && c.offset == expectNext && !c.padMissing;
            expectNext = c.paddedEnd();
            oldTagBytes += c.paddedEnd() - c.offset;
            ++tagChunks;
            continue;
        }
        body.push_back(FilePiece::range(c.offset, c.storedEnd() - c.offset));
        bodySize += c.storedEnd() - c.offset;
        if (c.padMissing) {
            body.push_back(FilePiece::bytes(Bytes(1, 0)));
            ++bodySize;
        }
    }
    const std::uint64_t tail = layout.formEnd - layout.chunksEnd;
    const std::uint64_t formSize
        = 4 + (rf64 ? layout.chunks[0].paddedEnd() - (start + 12) : 0) + chunks.size() + bodySize + tail;
    if (!rf64 && formSize > 0xFFFFFFFF)
        return 10;

    // Same length in the same place: only the tag chunks are written.
    if (tagChunks > 0 && tagChunksTogether && firstTag == insertAt && oldTagBytes == chunks.size()
        && formSize == layout.formSize && layout.formEnd == start + 8 + layout.formSize) {
        plan.kind = SavePlan::Kind::InPlace;
        plan.patches.emplace_back(insertAt, std::move(chunks));
        return 0;
    }

    plan.kind = SavePlan::Kind::Rewrite;
    if (start > 0)
        plan.pieces.push_back(FilePiece::range(0, start));
    ByteWriter header;
    header.str(rf64 ? "RF64" : "RIFF");
    header.u32le(rf64 ? 0xFFFFFFFFu : std::uint32_t(formSize));
    header.str("WAVE");
    plan.pieces.push_back(FilePiece::bytes(header.take()));
    if (rf64) {
        Bytes ds64;
        if (!src.readAt(layout.chunks[0].offset,
                std::size_t(layout.chunks[0].paddedEnd() - layout.chunks[0].offset), ds64))
            return 5;
        writeU32le(ds64.data() + 8, std::uint32_t(formSize));
        writeU32le(ds64.data() + 12, std::uint32_t(formSize >> 32));
        plan.pieces.push_back(FilePiece::bytes(std::move(ds64)));
    }
    plan.pieces.push_back(FilePiece::bytes(std::move(chunks)));
    for (auto& p : body)
        plan.pieces.push_back(std::move(p));
    if (tail > 0)
        plan.pieces.push_back(FilePiece::range(layout.chunksEnd, tail));
    if (layout.formEnd < src.size())
        plan.pieces.push_back(FilePiece::range(layout.formEnd, src.size() - layout.formEnd));
    return 0;
}

int TWAVTag::SaveToFile(const std::string& path)
{
    TagFile f;
    if (f.open(path, true) != IoError::None)
        return 11;
    SavePlan plan;
    if (const int rc = PlanSave(FileSource(f), plan))
        return rc;
    if (applySavePlan(f, plan) != IoError::None)
        return 6;
    m_fileName = path;
    return 0;
}

int TWAVTag::SaveToBytes(Bytes& data)
{
    if (data.empty())
        return 11;
    SavePlan plan;
    if (const int rc = PlanSave(MemorySource(data), plan))
        return rc;
    return applySavePlan(data, plan) ? 0 : 6;
}

} // namespace ondrel::tags
