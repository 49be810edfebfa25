// Fuzzes the stream-facts reader (native FLAC, Ogg Opus and Ogg Vorbis headers, the last Ogg page,
// MPEG audio frames with their Xing header, the tags at either end of a file, and the atoms of an MP4
// audio file): whatever it reads must stay inside the input.
#include "tags/facts/streamfacts.h"

#include <cstdint>

using namespace ondrel::tags;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MemorySource source(ByteSpan(data, size));
    const TStreamFacts f = ReadStreamFacts(source);
    if (f.Format == TStreamFactsFormat::Flac && f.AudioStart > size)
        __builtin_trap();
    if (f.Format == TStreamFactsFormat::Mpeg
        && (f.Mpeg.StreamEnd > size || f.Mpeg.BeginTagSize + f.Mpeg.FirstFrameSize > f.Mpeg.StreamEnd
            || f.Mpeg.StreamEnd + f.Mpeg.EndTagSize != size))
        __builtin_trap();
    if (f.Format == TStreamFactsFormat::Mp4) {
        // Every sample lies in the input, and the table of sample durations counts them all.
        std::uint64_t bytes = 0;
        std::uint64_t counted = 0;
        for (const std::uint32_t s : f.Mp4.SampleSizes)
            bytes += s;
        for (const auto& [count, delta] : f.Mp4.TimeToSample)
            counted += count;
        if (bytes > size || counted != f.Mp4.SampleSizes.size() || f.Channels < 1 || f.Channels > 255)
            __builtin_trap();
    }
    return 0;
}
