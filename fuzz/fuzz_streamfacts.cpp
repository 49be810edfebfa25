// Fuzzes the stream-facts reader (native FLAC, Ogg Opus and Ogg Vorbis headers, the last Ogg page,
// MPEG audio frames with their Xing header, and the tags at either end of a file): whatever it
// reads must stay inside the input.
#include "tags/facts/streamfacts.h"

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
    return 0;
}
