// Fuzzes the stream-facts reader (native FLAC, Ogg Opus and Ogg Vorbis headers, the last Ogg page
// and the tags at the end of a file): whatever it reads must stay inside the input.
#include "tags/facts/streamfacts.h"

using namespace ondrel::tags;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MemorySource source(ByteSpan(data, size));
    const TStreamFacts f = ReadStreamFacts(source);
    if (f.Format == TStreamFactsFormat::Flac && f.AudioStart > size)
        __builtin_trap();
    return 0;
}
