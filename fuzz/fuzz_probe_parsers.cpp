// The parsers of what ffprobe and the cover tool print: console bytes to lines, the INI reader
// and stream indexes, the duration, the ReplayGain JSON lines and the cover kind.
#include "core/mediainfocodec.h"
#include "core/probeparsers.h"

#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = SplitProbeOutput(bytes);

    const QList<ProbeIniSection> sections = ReadProbeIni(lines);
    const QStringList indexes = ParseAudioStreamIndexes(lines);
    int streamSections = 0;
    for (const auto& s : sections)
        streamSections += IsProbeStreamSection(s.Name) ? 1 : 0;
    if (indexes.size() > streamSections)
        std::abort(); // an index that no stream section gave

    const double ms = ParseDurationMs(lines);
    if (!std::isfinite(ms) || ms < 0)
        std::abort();

    const TRGInfo rg = ParseRGInfo(lines);
    for (const QString* v : { &rg.AlbumGain, &rg.AlbumPeak, &rg.TrackGain, &rg.TrackPeak })
        if (v->contains('"') || v->contains(','))
            std::abort();

    const QString kind = ParseImageType(lines);
    if (kind != (lines.isEmpty() ? QStringLiteral("fff") : lines.first()))
        std::abort();

    if (!lines.isEmpty())
        (void)CodecFromMediaInfo(lines.first(), lines.size() > 1 ? lines[1] : QString());
    return 0;
}
