#pragma once

#include "tags/toolkit/bytes.h"

#include <cstdint>
#include <string>

namespace ondrel::tags {

/// The picture structure of FLAC's PICTURE block (FLAC format, METADATA_BLOCK_PICTURE), which is
/// also the base64-encoded value of an Ogg "METADATA_BLOCK_PICTURE" comment field: picture type,
/// MIME type (length, text), description (length, UTF-8 text), width, height, colour depth, colour
/// count, data length and data; every number 32-bit big-endian.
struct FlacPicture {
    std::uint32_t Type = 0;
    std::string Mime; ///< the bytes as stored
    std::string Description; ///< UTF-8 (Windows-1252 decoded when it is no valid UTF-8)
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
    std::uint32_t ColourDepth = 0;
    std::uint32_t ColourCount = 0;
    std::size_t DataOffset = 0; ///< where the picture bytes start inside the structure
    std::uint32_t DataSize = 0;

    /// A picture with the fields of a picture record (TFlacTagCoverArtInfo, TOpusVorbisCoverArtInfo).
    template <typename Info> static FlacPicture from(const Info& info)
    {
        FlacPicture p;
        p.Type = info.PictureType;
        p.Mime = info.MimeType;
        p.Description = info.Description;
        p.Width = info.Width;
        p.Height = info.Height;
        p.ColourDepth = info.ColourDepth;
        p.ColourCount = info.ColourCount;
        return p;
    }
    /// Fills a picture record with the fields (the record's width and height may be narrower).
    template <typename Info> void describe(Info& info) const
    {
        info.PictureType = Type;
        info.MimeType = Mime;
        info.Description = Description;
        info.Width = decltype(info.Width)(Width);
        info.Height = decltype(info.Height)(Height);
        info.ColourDepth = ColourDepth;
        info.ColourCount = ColourCount;
        info.DataSize = DataSize;
    }

    /// Decodes a structure; false when it is cut short (the picture then keeps its old values).
    bool parse(ByteSpan data);
    /// The structure holding all bytes of image (DataOffset and DataSize are not consulted).
    [[nodiscard]] Bytes render(ByteSpan image) const;
    /// The length of what render() makes for an image of that size.
    [[nodiscard]] std::uint64_t renderedSize(std::uint64_t imageSize) const
    {
        return 32 + std::uint64_t(Mime.size()) + Description.size() + imageSize;
    }
};

} // namespace ondrel::tags
