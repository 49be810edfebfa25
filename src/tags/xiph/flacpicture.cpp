/*
 * Reads and writes the FLAC picture structure declared in the header. parse only records where the
 * image bytes lie, and render writes a fresh structure around image bytes passed in.
 */
#include "tags/xiph/flacpicture.h"

#include "tags/toolkit/text.h"

namespace ondrel::tags {

// Fields are decoded into a temporary and r.ok() is checked once at the end. A cut-short input
// therefore leaves *this untouched.
bool FlacPicture::parse(ByteSpan data)
{
    ByteReader r(data);
    FlacPicture p;
    p.Type = r.u32be();
    const auto mime = r.bytes(r.u32be());
    p.Mime.assign(mime.begin(), mime.end());
    p.Description = utf8OrCp1252(r.bytes(r.u32be()));
    p.Width = r.u32be();
    p.Height = r.u32be();
    p.ColourDepth = r.u32be();
    p.ColourCount = r.u32be();
    p.DataSize = r.u32be();
    p.DataOffset = r.pos();
    r.skip(p.DataSize);
    if (!r.ok())
        return false;
    *this = std::move(p);
    return true;
}

Bytes FlacPicture::render(ByteSpan image) const
{
    ByteWriter w;
    w.u32be(Type);
    w.u32be(std::uint32_t(Mime.size()));
    w.str(Mime);
    w.u32be(std::uint32_t(Description.size()));
    w.str(Description);
    w.u32be(Width);
    w.u32be(Height);
    w.u32be(ColourDepth);
    w.u32be(ColourCount);
    w.u32be(std::uint32_t(image.size()));
    w.bytes(image);
    return w.take();
}

} // namespace ondrel::tags
