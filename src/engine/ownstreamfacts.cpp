#include "engine/ownstreamfacts.h"

#include "core/mediainfocodec.h"
#include "engine/mediainfotexts.h"
#include "tags/facts/streamfacts.h"
#include "tags/toolkit/fileio.h"

#include <QFile>
#include <cmath>

using namespace ondrel::tags;

namespace {

std::optional<TOwnStreamFacts> flacFacts(const TStreamFacts& s)
{
    // STREAMINFO's duration; the stream is every byte after the metadata blocks.
    if (s.SampleCount == 0)
        return std::nullopt;
    TOwnStreamFacts f;
    f.DurationMs = MediaInfoDurationOf(s.SampleCount, s.SampleRate);
    const QString bitrate = MediaInfoBitRateText(MediaInfoBitRateOf(s.FileSize - s.AudioStart, f.DurationMs));
    if (bitrate.isEmpty())
        return std::nullopt;
    f.Stream = TAudioStreamValues::FromRaw(bitrate, CodecFromMediaInfo("FLAC", QString()), QString(),
        QString(), QString(), QString::number(s.BitsPerSample));
    return f;
}

std::optional<TOwnStreamFacts> oggFacts(const TStreamFacts& s)
{
    TOwnStreamFacts f;
    std::uint64_t resolution = 0;
    if (s.Format == TStreamFactsFormat::Opus) {
        // The input rate, or 48 kHz without one; granules count at 48 kHz. No bit rate.
        resolution = 48000;
        f.Stream.Codec = CodecFromMediaInfo("Opus", QString());
    } else {
        // The nominal bit rate of the header; granules count at the sampling rate.
        resolution = s.SampleRate;
        if (s.NominalBitRate == 0 || s.NominalBitRate >= 0x80000000u)
            return std::nullopt;
        f.Stream.Bitrate = MediaInfoBitRateText(s.NominalBitRate);
        f.Stream.Codec = CodecFromMediaInfo("Vorbis", QString());
        if (f.Stream.Bitrate.isEmpty())
            return std::nullopt;
    }
    if (resolution == 0)
        return std::nullopt;
    // The last granule position at the rate, rounded half up (the container's own rounding).
    f.DurationMs = qint64(std::floor(double(s.LastGranule) * 1000 / double(resolution) + 0.5));
    return f;
}

} // namespace

std::optional<TOwnStreamFacts> OwnStreamFacts(const QString& path)
{
    const QString ext = LowerExtension(path);
    if (ext != QLatin1String(".flac") && ext != QLatin1String(".opus") && ext != QLatin1String(".ogg"))
        return std::nullopt;
    TagFile file;
    if (file.open(QFile::encodeName(path).toStdString()) != IoError::None)
        return std::nullopt;
    const TStreamFacts s = ReadStreamFacts(FileSource(file));
    if (!s.Plain)
        return std::nullopt;
    std::optional<TOwnStreamFacts> f;
    if (s.Format == TStreamFactsFormat::Flac)
        f = flacFacts(s);
    else if (s.Format == TStreamFactsFormat::Opus || s.Format == TStreamFactsFormat::Vorbis)
        f = oggFacts(s);
    if (!f || f->DurationMs < 1)
        return std::nullopt;
    const std::uint32_t rate
        = s.Format == TStreamFactsFormat::Opus && s.SampleRate == 0 ? 48000 : s.SampleRate;
    f->FileSize = MediaInfoSizeText(s.FileSize);
    f->Stream.Channels = MediaInfoChannelsText(s.Channels);
    f->Stream.SamplingRate = MediaInfoSamplingRateText(rate);
    if (f->FileSize.isEmpty() || f->Stream.Channels.isEmpty() || f->Stream.SamplingRate.isEmpty())
        return std::nullopt;
    return f;
}
