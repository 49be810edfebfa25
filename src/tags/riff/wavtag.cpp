/*
 * Reads and writes the text metadata of RIFF and RF64 WAVE files: every LIST INFO item, plus the
 * first bext and the first cart chunk. LoadFromSource finds the RIFF header, which may follow a
 * leading ID3v2 tag, and parses the chunk layout. It copies each INFO item into m_items and splits
 * bext and cart into a zero-filled fixed part and the trailing text. PlanSave renders the tag with
 * RenderChunks and plans a rebuild that drops the old tag chunks and puts the new ones right after
 * the header. When the new bytes exactly replace the old ones in place, it switches to an in-place
 * write. Every load begins with Clear, so nothing from an earlier file survives.
 */
#include "tags/riff/wavtag.h"

#include "tags/riff/riffchunks.h"
#include "tags/toolkit/tagfile.h"
#include "tags/toolkit/text.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace ondrel::tags {

namespace {

    // Drops every trailing zero byte before decoding, so a value stored as "abc", its terminator
    // and a pad zero reads as "abc"; zeros inside the value are kept.
    std::string decodeValue(ByteSpan b)
    {
        while (!b.empty() && b.back() == 0)
            b = b.first(b.size() - 1);
        return utf8OrCp1252(b);
    }

    // Reads one text field of a fixed block. The slice is clipped to the block and cut at its
    // first zero byte, so an offset past the end gives "". Example: with 602 bytes, offset 600 and
    // length 10 read at most 2 bytes.
    std::string fixedText(const Bytes& fixed, std::size_t offset, std::size_t length)
    {
        if (offset >= fixed.size())
            return {};
        length = std::min(length, fixed.size() - offset);
        ByteSpan b(fixed.data() + offset, length);
        const auto nul = std::find(b.begin(), b.end(), std::uint8_t(0));
        b = b.first(std::size_t(nul - b.begin()));
        return utf8OrCp1252(b);
    }

    // Only these chunks belong to the tag; a LIST with any other list type is not a tag chunk and
    // survives a save.
    bool isTagChunk(const RiffChunk& c)
    {
        return c.id == "bext" || c.id == "cart" || (c.id == "LIST" && c.listType == "INFO");
    }

    // Appends one whole chunk, header and data as riffChunk builds it; used both for items inside
    // the INFO list and for top-level chunks.
    void appendChunk(Bytes& out, std::string_view id, const Bytes& data)
    {
        const Bytes c = riffChunk(id, data, false);
        out.insert(out.end(), c.begin(), c.end());
    }

    // Where the RIFF header starts: 0, or after a leading ID3v2 tag.
    std::uint64_t riffStart(const ByteSource& src)
    {
        // Ten bytes is the ID3v2 header size; a shorter source cannot hold one, so the RIFF header
        // is looked for at 0.
        const Bytes h = src.readSome(0, 10);
        if (h.size() == 10 && startsWith(h, "ID3")) {
            const std::uint64_t n = ID3v2TagLength(h);
            // A length of 0, or one reaching the end of the source, leaves no room for a RIFF
            // header, so parsing starts at 0 instead.
            if (n > 0 && n < src.size())
                return n;
        }
        return 0;
    }

} // namespace

std::uint16_t TBEXT::Version() const
{
    // Little-endian 16-bit value at bytes 346 and 347. It is 0 when Fixed is shorter than 348
    // bytes, including the empty Fixed of a file without bext.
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
    // m_fileName is not reset, so it keeps naming the last file loaded or saved.
    m_items.clear();
    m_bext = {};
    m_cart = {};
    m_loaded = false;
}

int TWAVTag::LoadFromFile(const std::string& path)
{
    Clear();
    // m_fileName is set only inside the callback, once the file has been opened as a source; open
    // failures come back as wavCannotOpen.
    return loadTagFile(path, always(wavCannotOpen), [&](const ByteSource& src) {
        m_fileName = path;
        return LoadFromSource(src);
    });
}

int TWAVTag::LoadFromBytes(ByteSpan data)
{
    Clear();
    return loadTagBytes(data, wavCannotOpen, std::bind_front(&TWAVTag::LoadFromSource, this));
}

namespace {

    /// INFO items: identifier (4), size (32-bit little-endian), value, pad byte when odd. False when
    /// an item runs past the list (the items before it are kept).
    bool readInfoItems(const Bytes& data, std::vector<TWAVTagFrame>& items)
    {
        // Position 4 skips the "INFO" list type that starts the list's data; each item needs at
        // least its 8-byte header to be read.
        std::size_t pos = 4;
        while (pos + 8 <= data.size()) {
            const std::uint32_t n = readU32le(data.data() + pos + 4);
            // The loop condition keeps data.size() - pos - 8 from going below zero. A size running
            // past the list stops reading, and the items pushed so far stay.
            if (n > data.size() - pos - 8)
                return false;
            TWAVTagFrame item;
            item.Name.assign(data.begin() + std::ptrdiff_t(pos), data.begin() + std::ptrdiff_t(pos + 4));
            item.Data.assign(
                data.begin() + std::ptrdiff_t(pos + 8), data.begin() + std::ptrdiff_t(pos + 8 + n));
            items.push_back(std::move(item));
            // Odd sizes are followed by one pad byte. Example: a 5-byte item at pos 4 moves pos to
            // 4 + 8 + 5 + 1 = 18. A trailing fragment under 8 bytes ends the loop with true.
            pos += 8 + n + (n & 1);
        }
        return true;
    }

    /// A chunk of fixed fields and a text behind them (bext, cart): the fixed part always has its size.
    void splitFixed(const Bytes& data, std::size_t fixedSize, Bytes& fixed, Bytes& rest)
    {
        // A short chunk is zero-filled up to fixedSize and gets an empty rest. Example: a 500-byte
        // bext gives 602 Fixed bytes, the last 102 zero, and no coding history.
        const std::size_t n = std::min(data.size(), fixedSize);
        fixed.assign(data.begin(), data.begin() + std::ptrdiff_t(n));
        fixed.resize(fixedSize, 0);
        rest.assign(data.begin() + std::ptrdiff_t(n), data.end());
    }

} // namespace

int TWAVTag::LoadFromSource(const ByteSource& src)
{
    Clear();
    RiffLayout layout;
    // RiffForm::Form is rejected like a non-RIFF file, so only RIFF and RF64 go on.
    if (!parseRiff(src, riffStart(src), layout) || layout.form == RiffForm::Form)
        return wavNotRiff;
    if (layout.formType != "WAVE")
        return wavNotWave;
    // Damage reported by the parser does not stop loading; the readable chunks are still taken,
    // and the result says wavDamaged.
    int rc = layout.damaged ? wavDamaged : wavOk;
    for (const auto& c : layout.chunks) {
        // Every INFO list counts; of bext and cart the first one.
        const bool info = c.id == "LIST" && c.listType == "INFO";
        // HasContent stays false until the first bext has been split into m_bext, so any later
        // bext is skipped.
        const bool bext = c.id == "bext" && !m_bext.HasContent();
        const bool cart = c.id == "cart" && !m_cart.HasContent();
        if (!info && !bext && !cart)
            continue;
        Bytes data;
        // An unreadable chunk ends loading at once, before m_loaded is set, so Loaded() stays
        // false even though earlier items are kept.
        if (!src.readAt(c.dataOffset(), std::size_t(c.size), data))
            return wavDamaged;
        // A truncated INFO list keeps its earlier items, and the chunks after it are still read.
        if (info && !readInfoItems(data, m_items))
            rc = wavDamaged;
        else if (bext)
            splitFixed(data, TBEXT::kFixedSize, m_bext.Fixed, m_bext.CodingHistory);
        else if (cart)
            splitFixed(data, TCART::kFixedSize, m_cart.Fixed, m_cart.TagText);
    }
    // Loaded depends on content found, not on rc: a damaged file that yielded items is still
    // Loaded.
    m_loaded = !m_items.empty() || m_bext.HasContent() || m_cart.HasContent();
    return rc;
}

std::string TWAVTag::GetText(std::string_view id) const
{
    // Linear search where the first item with that name wins; later duplicates are reachable only
    // through ItemText with their index.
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
    // Only Kind 1 is decoded; any other kind reads as "".
    return item.Kind == 1 ? decodeValue(item.Data) : std::string();
}

Bytes TWAVTag::EncodeValue(std::string_view text)
{
    // Windows-1252 when it holds the text exactly, unless those bytes would read back as other
    // UTF-8 text (the reader tries UTF-8 first); otherwise UTF-8.
    Bytes out;
    const auto cp = utf8ToCp1252(text);
    bool ascii = true;
    for (unsigned char c : text)
        ascii = ascii && c < 0x80;
    // Pure ASCII is identical in both encodings. Otherwise the Windows-1252 bytes are used only if
    // they are not valid UTF-8, because the reader tries UTF-8 first. Example: "é" becomes the
    // single byte 0xE9, which is invalid UTF-8, so that byte is kept.
    if (cp && (ascii || !isValidUtf8(*cp)))
        out = *cp;
    else
        out.assign(text.begin(), text.end());
    // The terminating zero is stored in Data; decodeValue strips it again.
    out.push_back(0);
    return out;
}

bool TWAVTag::SetTextValue(std::string_view id, std::string_view text)
{
    // Only the first item of that name changes, and its Kind is forced to text; the result is true
    // in both branches.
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
        // The list data starts with its type. Items with empty Data are left out, and if none
        // remain, size stays 4 and no LIST is written.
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
        // A bext whose Version bytes are both zero is written with Version 1.
        if (data[346] == 0 && data[347] == 0)
            data[346] = 1;
        data.insert(data.end(), m_bext.CodingHistory.begin(), m_bext.CodingHistory.end());
        // The coding history gets a terminating zero unless it already ends with one; an empty
        // history gets none.
        if (!m_bext.CodingHistory.empty() && m_bext.CodingHistory.back() != 0)
            data.push_back(0);
        appendChunk(out, "bext", data);
    }
    if (m_cart.HasContent()) {
        Bytes data = m_cart.Fixed;
        data.resize(TCART::kFixedSize, 0);
        // A cart whose four version bytes are all zero is written with the version text "0101".
        if (data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 0)
            std::copy_n("0101", 4, data.begin());
        data.insert(data.end(), m_cart.TagText.begin(), m_cart.TagText.end());
        if (!m_cart.TagText.empty() && m_cart.TagText.back() != 0)
            data.push_back(0);
        appendChunk(out, "cart", data);
    }
    return out;
}

namespace {

    /// The old tag chunks lie together right where the new ones go and take exactly their bytes:
    /// only they need writing.
    bool tagChunksFit(const RiffLayout& layout, std::uint64_t insertAt, std::uint64_t newSize)
    {
        std::uint64_t firstTag = 0;
        std::uint64_t oldTagBytes = 0;
        std::size_t tagChunks = 0;
        bool together = true;
        std::uint64_t expectNext = insertAt;
        // In RF64 the first chunk is the one insertAt follows, so the scan starts after it.
        for (std::size_t i = layout.form == RiffForm::Rf64 ? 1 : 0; i < layout.chunks.size(); ++i) {
            const auto& c = layout.chunks[i];
            if (!isTagChunk(c))
                continue;
            if (tagChunks++ == 0)
                firstTag = c.offset;
            // Each tag chunk must start where the previous one ended (the first one at insertAt)
            // and must carry its pad byte; any gap or other chunk between them breaks the run.
            together = together && c.offset == expectNext && !c.padMissing;
            expectNext = c.paddedEnd();
            // Padded sizes are summed. Example: a 40-byte LIST and a 610-byte bext make 650, so
            // the new chunks must total exactly 650.
            oldTagBytes += c.paddedEnd() - c.offset;
        }
        // With no old tag chunks there is nothing to overwrite, so a new tag always goes through
        // the rebuild.
        return tagChunks > 0 && together && firstTag == insertAt && oldTagBytes == newSize;
    }

} // namespace

int TWAVTag::PlanSave(const ByteSource& src, SavePlan& plan)
{
    plan = SavePlan();
    // Empty items are removed from the tag itself, so Items() shrinks after planning a save.
    std::erase_if(m_items, [](const TWAVTagFrame& item) { return item.Data.empty(); });
    const std::uint64_t start = riffStart(src);
    RiffLayout layout;
    if (!parseRiff(src, start, layout) || layout.form == RiffForm::Form)
        return wavNotRiff;
    if (layout.formType != "WAVE")
        return wavNotWave;
    // Unlike a load, a save refuses a damaged layout and writes nothing.
    if (layout.damaged)
        return wavDamaged;

    // The new chunks go right after the header (after ds64 in RF64); the old tag chunks go, the
    // other chunks follow as they are, each with its pad byte.
    Bytes chunks = RenderChunks();
    RiffRebuild rebuild;
    rebuild.front = chunks;
    for (const auto& c : layout.chunks)
        rebuild.fates.push_back({ isTagChunk(c) ? RiffRebuild::Fate::Drop : RiffRebuild::Fate::Keep, {} });
    if (const int rc = planRiffRebuild(src, layout, rebuild, plan))
        return rc;

    // Same length in the same place: only the tag chunks are written.
    const std::uint64_t insertAt
        = layout.form == RiffForm::Rf64 ? layout.chunks[0].paddedEnd() : layout.start + 12;
    // The in-place write also needs an unchanged form size and a form that ends exactly at start +
    // 8 + formSize. Example: start 0 and formSize 1000 require formEnd 1008.
    if (tagChunksFit(layout, insertAt, chunks.size()) && rebuild.formSize == layout.formSize
        && layout.formEnd == start + 8 + layout.formSize)
        plan = SavePlan::inPlace(insertAt, std::move(chunks));
    return wavOk;
}

int TWAVTag::SaveToFile(const std::string& path)
{
    const int rc = saveTagFile(
        path, always(wavCannotWrite), std::bind_front(&TWAVTag::PlanSave, this), always(wavNotWritten));
    // The file name changes only on success.
    if (rc == wavOk)
        m_fileName = path;
    return rc;
}

int TWAVTag::SaveToBytes(Bytes& data)
{
    return saveTagBytes(data, wavCannotWrite, std::bind_front(&TWAVTag::PlanSave, this), wavNotWritten);
}

} // namespace ondrel::tags
