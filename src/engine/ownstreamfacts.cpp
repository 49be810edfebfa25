#include "engine/ownstreamfacts.h"

#include "core/mediainfocodec.h"
#include "engine/mediainfotexts.h"
#include "tags/facts/streamfacts.h"
#include "tags/toolkit/fileio.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <string_view>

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

// Whether the library reads the encoder's extension after a Xing or Info header: when the header
// announces it, or the extension names LAME, GOGO or "L3.9", and then only for the versions that
// write the extension's fields (LAME 3.90 and later).
bool lameExtensionRead(const TMpegFacts& m)
{
    const std::string& t = m.EncoderTag;
    if (t.size() < 9)
        return false;
    const std::string_view name(t.data(), 4);
    if (!(m.XingFlags & 16) && name != "LAME" && name != "GOGO" && name != "L3.9")
        return false;
    if (name == "LAME" && t[5] == '.')
        return t[4] > '3' || (t[4] == '3' && t[6] == '9') || (t[4] == '3' && t[8] >= '0' && t[8] <= '9');
    return name == "L3.9" && t[4] == '9';
}

// The library's rounding of a single-precision value to a whole number.
std::uint64_t roundedFloat(float value)
{
    const int whole = int(value);
    return std::uint64_t(double(value - float(whole)) >= 0.5 ? whole + 1 : whole);
}

std::optional<TOwnStreamFacts> mpegFacts(const TMpegFacts& m)
{
    // The frame count of a Xing or Info header, unless the encoder's extension names a constant
    // bit rate (its method 1 or 8); then the frames' own rate holds. Methods 2 to 6 and 9 name a
    // variable rate, which the frames do not give; 2 and 9 (an average rate) name the rate asked
    // for, which stands for the measured one when they are within 5 % of each other.
    std::uint32_t frames = (m.XingFlags & 1) ? m.XingFrames : 0;
    bool variable = false; // the library then keeps the measured rate as it is
    std::uint64_t nominal = 0;
    if (lameExtensionRead(m) && (m.EncoderFlags & 0xF0) <= 0x20) {
        const int method = m.EncoderFlags & 0x0F;
        if (method == 1 || method == 8)
            frames = 0;
        variable = (method >= 2 && method <= 6) || method == 9;
        if ((method == 2 || method == 9) && m.EncoderBitRate != 0 && m.EncoderBitRate != 0xFF)
            nominal = std::uint64_t(m.EncoderBitRate) * 1000;
    }
    // The stream's size: the Xing header's byte count less its own frame, else every byte from the
    // first frame to the end tags, less the end tags' size once more (the library takes the
    // ID3v1 and APEv2 tags off twice there).
    const std::uint64_t stream = (m.XingFlags & 2) && m.XingBytes > m.FirstFrameSize
        ? m.XingBytes - m.FirstFrameSize
        : m.StreamEnd - m.BeginTagSize - std::min(m.EndTagSize, m.StreamEnd - m.BeginTagSize);
    std::uint64_t bitrate = 0;
    if (frames > 0) {
        // The mean frame length at the frames' rate (bytes per frame / samples per frame * 8).
        const std::uint32_t divider = m.Layer == 3 && m.VersionBits != 3 ? 72 : 144;
        const float frameLength = float(stream) / float(frames);
        bitrate = roundedFloat(frameLength * float(m.SampleRate) / float(divider));
    } else if (!variable) {
        bitrate = std::uint64_t(m.FrameBitRate) * 1000;
    }
    if (bitrate == 0 || stream == 0)
        return std::nullopt;
    TOwnStreamFacts f;
    // The duration comes from the measured rate; the text from the rate asked for where that
    // stands, else from the measured one, put to the nearest rate of the format's table unless
    // the encoder named a variable rate.
    f.DurationMs = qint64(stream * 8 * 1000 / bitrate);
    std::uint64_t shown = bitrate;
    if (nominal > 0 && double(float(nominal)) > double(float(bitrate)) * 0.95
        && double(float(nominal)) < double(float(bitrate)) * 1.05)
        shown = nominal;
    else if (!variable)
        shown = MediaInfoMpegBitRate(bitrate);
    f.Stream.Bitrate = MediaInfoBitRateText(shown);
    f.Stream.Codec = CodecFromMediaInfo("MPEG Audio", m.Layer == 3 ? "Layer 3" : "Layer 2");
    if (f.Stream.Bitrate.isEmpty())
        return std::nullopt;
    return f;
}

} // namespace

std::optional<TOwnStreamFacts> OwnStreamFacts(const QString& path)
{
    const QString ext = LowerExtension(path);
    if (ext != QLatin1String(".flac") && ext != QLatin1String(".opus") && ext != QLatin1String(".ogg")
        && ext != QLatin1String(".mp3") && ext != QLatin1String(".mp2"))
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
    else if (s.Format == TStreamFactsFormat::Mpeg)
        f = mpegFacts(s.Mpeg);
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
