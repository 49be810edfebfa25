#pragma once
// The facts of an MPEG audio file (MPEG-1, MPEG-2 and MPEG-2.5, Layer II and Layer III) as its
// own bytes give them: the ID3v2 tag in front, the first frame's header, a Xing or Info header in
// that frame with the encoder's extension after it, the frames that follow, and the ID3v1 and
// APEv2 tags at the end.

#include "tags/toolkit/source.h"

#include <cstdint>
#include <string>

namespace ondrel::tags {

struct TMpegFacts {
    /// The frames run unbroken from the first byte after the ID3v2 tag (or the start of the file)
    /// for the first frames read, and again from some point near the end to the first byte of the
    /// end tags; every frame read has the first frame's version, layer, sampling rate and channel
    /// count; no header but the first frame's is a Xing, Info or VBRI header; the tags hold no
    /// language and the file no tag of a kind not named here. Nothing below counts without it.
    bool Whole = false;
    /// The header's version bits: 3 for MPEG-1, 2 for MPEG-2, 0 for MPEG-2.5.
    int VersionBits = 0;
    int Layer = 0; ///< 2 or 3
    std::uint32_t SampleRate = 0;
    int Channels = 0; ///< 1, or 2 for stereo, joint stereo and dual channel
    /// The bit rate in kb/s every frame read shares (the Xing or Info frame's included); 0 when
    /// they differ.
    std::uint32_t FrameBitRate = 0;
    std::uint32_t FramesRead = 0;
    std::uint64_t BeginTagSize = 0; ///< the ID3v2 tag in front, footer included
    std::uint64_t EndTagSize = 0; ///< the APEv2 and ID3v1 tags at the end
    std::uint64_t StreamEnd = 0; ///< the end of the last frame: the first byte of the end tags
    std::uint32_t FirstFrameSize = 0;

    /// A Xing ("Xing") or Info ("Info") header in the first frame.
    bool Xing = false;
    bool InfoTag = false; ///< the header's name is "Info"
    std::uint32_t XingFlags = 0;
    std::uint32_t XingFrames = 0; ///< when flag 1 is set
    std::uint32_t XingBytes = 0; ///< when flag 2 is set
    /// The nine bytes after the Xing header's fields (an encoder's name and version, "LAME3.100"),
    /// and two bytes of the LAME extension that follows them: its revision and method, and the
    /// bit rate in kb/s it was asked for (the minimum of a variable rate, the mean of an average
    /// rate; 255 for 255 and more).
    std::string EncoderTag;
    std::uint8_t EncoderFlags = 0;
    std::uint8_t EncoderBitRate = 0;
};

/// Reads an MPEG audio file. Whole stays false for anything else, a damaged stream, free-format or
/// Layer I frames, a VBRI header, Lyrics3 or appended ID3v2 tags, and a language in a tag.
TMpegFacts ReadMpegFacts(const ByteSource& source);

} // namespace ondrel::tags
