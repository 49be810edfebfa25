#pragma once
// The audio facts of a file as its own headers give them, for the formats whose headers the tag
// classes read fully: native FLAC (STREAMINFO and the metadata blocks), Ogg Opus and Ogg Vorbis
// (the identification header and the last page's granule position) and MPEG audio (the frames,
// see mpegfacts.h) and MP4 audio (the atoms, see mp4facts.h).

#include "tags/facts/mp4facts.h"
#include "tags/facts/mpegfacts.h"
#include "tags/toolkit/source.h"

#include <cstdint>

namespace ondrel::tags {

enum class TStreamFactsFormat { None, Flac, Opus, Vorbis, Mpeg, Mp4 };

/// What ReadStreamFacts found. Format stays None for anything else and for a damaged file.
struct TStreamFacts {
    TStreamFactsFormat Format = TStreamFactsFormat::None;
    std::uint64_t FileSize = 0;
    int Channels = 0;
    /// FLAC: STREAMINFO's rate. Opus: the input rate of OpusHead as written (0 when it names
    /// none). Vorbis: the identification header's rate.
    std::uint32_t SampleRate = 0;
    int BitsPerSample = 0; ///< FLAC only
    std::uint64_t SampleCount = 0; ///< FLAC only; 0 when unknown
    std::uint64_t AudioStart = 0; ///< FLAC: the first byte after the last metadata block
    std::uint64_t LastGranule = 0; ///< Ogg: the granule position of the file's last page
    std::uint32_t NominalBitRate = 0; ///< Vorbis: the identification header's nominal bit rate
    /// The file holds nothing beside the one audio stream and its own comments that a reader of
    /// stream values would have to weigh: no ID3v2 tag in front, no ID3v1, APEv2 or Lyrics3 tag or
    /// appended ID3v2 tag at the end, no LANGUAGE comment, one comment block (FLAC), one logical
    /// stream whose page ends the file (Ogg), frames that run unbroken to the end tags (MPEG; see
    /// TMpegFacts::Whole), a plain audio movie (MP4; see TMp4Facts::Whole).
    bool Plain = false;
    TMpegFacts Mpeg; ///< MPEG audio only
    TMp4Facts Mp4; ///< MP4 only
};

/// Reads the facts of a native FLAC file, an Ogg Opus or Vorbis file, an MPEG audio file or an MP4
/// audio file.
TStreamFacts ReadStreamFacts(const ByteSource& source);

} // namespace ondrel::tags
