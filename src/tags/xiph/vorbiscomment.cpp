/*
 * Decodes and encodes the Vorbis comment body through ByteReader and ByteWriter. Field values stay
 * raw bytes; text is decoded only for the vendor and, through vorbisPrintableText, for display.
 */
#include "tags/xiph/vorbiscomment.h"

#include "tags/toolkit/text.h"

#include <algorithm>

namespace ondrel::tags {

void VorbisComment::parse(ByteReader& r, bool withFields)
{
    Vendor.reset();
    Fields.clear();
    const auto vendor = r.bytes(r.u32le());
    if (r.ok())
        Vendor = utf8OrCp1252(vendor);
    const auto count = r.u32le();
    if (!withFields)
        return;
    // The loop also stops when fewer than four bytes remain for a length. A huge declared count
    // therefore cannot outrun the data.
    for (std::uint32_t i = 0; i < count && r.ok() && r.has(4); ++i) {
        const auto field = r.bytes(r.u32le());
        if (!r.ok())
            break;
        const auto eq = std::find(field.begin(), field.end(), std::uint8_t('='));
        if (eq == field.end())
            continue;
        VorbisField f;
        // Names are upper-cased on read: "title=x" is stored as TITLE with value x. Everything
        // after the first "=" is the value, including any further "=".
        f.Name = toUpperAscii(toString(ByteSpan(field.data(), std::size_t(eq - field.begin()))));
        f.Value.assign(eq + 1, field.end());
        Fields.push_back(std::move(f));
    }
}

void VorbisComment::render(ByteWriter& w) const
{
    const std::string vendor = Vendor.value_or(std::string());
    w.u32le(std::uint32_t(vendor.size()));
    w.str(vendor);
    w.u32le(std::uint32_t(Fields.size()));
    for (const auto& f : Fields) {
        w.u32le(std::uint32_t(f.Name.size() + 1 + f.Value.size()));
        w.str(f.Name);
        w.u8('=');
        w.bytes(f.Value);
    }
}

bool vorbisFieldNameValid(std::string_view name) { return !name.empty() && name.find('=') == name.npos; }

std::string vorbisPrintableText(ByteSpan value)
{
    Bytes b(value.begin(), value.end());
    for (auto& ch : b) {
        // Control bytes become blanks before decoding, so the UTF-8 check runs on the changed
        // bytes.
        if (ch < 32 && ch != '\r' && ch != '\n')
            ch = ' ';
    }
    return utf8OrCp1252(b);
}

} // namespace ondrel::tags
