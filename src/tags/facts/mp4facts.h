#pragma once
// The facts of an MP4 audio file (".m4a", ".m4b", ".mp4") as its own atoms give them, for a movie of
// exactly one track, a sound track of AAC LC ('mp4a' with an esds) or ALAC ('alac'): the movie and
// track headers, the media header, the sample description, the time-to-sample and sample-size
// tables, and where the samples lie.

#include "tags/toolkit/source.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace ondrel::tags {

enum class TMp4Codec { None, Aac, Alac };

struct TMp4Facts {
    /// The file is a plain audio movie: ftyp first; top-level atoms that run to the end of the
    /// file, none but ftyp, one moov, one mdat, free, skip and wide; no fragments; one track, a
    /// sound track whose samples all lie in the mdat; no atom of a kind not named in mp4facts.cpp
    /// on the way (no chapters, no reference, no second sample description). Nothing below
    /// counts without it.
    bool Whole = false;
    TMp4Codec Codec = TMp4Codec::None;

    std::uint32_t MovieScale = 0; ///< mvhd
    std::uint64_t TrackDuration = 0; ///< tkhd, in the movie's scale
    std::uint32_t MediaScale = 0; ///< mdhd
    std::uint64_t MediaDuration = 0; ///< mdhd, in the media's scale
    std::uint16_t Language = 0; ///< mdhd: three 5-bit letters less 0x60 ("und" is 0x55C4)

    /// stts: (sample count, sample duration) per entry.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> TimeToSample;
    /// stsz: the size of every sample.
    std::vector<std::uint32_t> SampleSizes;

    /// The sample entry's channel count and rate (the integer part of its 16.16 value).
    int EntryChannels = 0;
    std::uint32_t EntryRate = 0;

    /// AAC: the esds' decoder configuration and its AudioSpecificConfig. Only an AAC LC stream
    /// with 1024 samples per frame, a channel configuration of 1 to 7, a rate from the table and an
    /// explicit "no SBR" signal (the sync extension 0x2B7 for SBR with its flag clear) is taken.
    std::uint32_t MaxBitRate = 0;
    std::uint32_t AvgBitRate = 0;
    std::uint32_t BufferSize = 0;
    int ChannelConfiguration = 0;
    std::uint32_t SampleRate = 0; ///< AAC: from the frequency index; ALAC: the cookie's

    /// A 'btrt' box in the sample entry: its maximum and average bit rates.
    bool HasBtrt = false;
    std::uint32_t BtrtMaxBitRate = 0;
    std::uint32_t BtrtAvgBitRate = 0;

    /// ALAC: the magic cookie's bit depth, channels and average bit rate.
    int BitDepth = 0;
    int Channels = 0; ///< ALAC only
};

/// Reads an MP4 audio file. Whole stays false for anything else and for anything damaged or
/// unusual.
TMp4Facts ReadMp4Facts(const ByteSource& source);

} // namespace ondrel::tags
