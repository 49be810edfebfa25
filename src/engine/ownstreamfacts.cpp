#include "engine/ownstreamfacts.h"

#include "core/mediainfocodec.h"
#include "engine/intake.h"
#include "engine/mediainfotexts.h"
#include "tags/facts/streamfacts.h"
#include "tags/toolkit/fileio.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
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

// The library's rounding of a double to a whole number (half away from zero for positive values).
qint64 roundedDouble(double value) { return qint64(std::floor(value + 0.5)); }

// A single-precision value as the library prints it with no decimals.
qint64 printedFloat(float value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", double(value));
    return QByteArray(buffer).toLongLong();
}

// The library's well-known AAC bit rates: a rate within 2 % of one of them is shown as it. Gives 0
// for a rate whose text is not known.
quint64 aacBitRate(quint64 bitsPerSecond)
{
    struct Band {
        quint64 low;
        quint64 high;
        quint64 rate;
    };
    static const Band bands[] = {
        { 46000, 50000, 48000 }, { 64827, 67473, 66150 }, { 70560, 73440, 72000 }, { 94080, 97920, 96000 },
        { 129654, 134946, 132300 }, { 141120, 146880, 144000 }, { 188160, 195840, 192000 },
        { 259308, 269892, 264600 }, { 282240, 293760, 288000 }, { 345744, 359856, 352800 },
        { 376320, 391680, 384000 }, { 518616, 539784, 529200 }, { 564480, 587520, 576000 },
        { 648270, 674730, 0 }, // 661 500: its text is not known
    };
    for (const Band& b : bands)
        if (bitsPerSecond >= b.low && bitsPerSecond <= b.high)
            return b.rate;
    return bitsPerSecond;
}

// The bit rate the library settles on for a measured rate: the nominal rate where it is within 5 %
// of the measured one, then the maximum where the rate is within 1 % of it, put to the format's
// well-known rates (AAC). 0 when unsure.
quint64 settledBitRate(quint64 measured, quint64 nominal, quint64 maximum, bool aac)
{
    quint64 rate = measured;
    if (nominal > 0 && float(nominal) > float(rate) * 0.95f && float(nominal) < float(rate) * 1.05f)
        rate = nominal;
    if (maximum > 0 && float(rate) > float(maximum) * 0.99f && float(rate) < float(maximum) * 1.01f)
        rate = maximum;
    return aac ? aacBitRate(rate) : rate;
}

// The library's stts bounds: the shortest and longest sample durations, leaving out a last entry of
// one sample after uniform ones (an AAC or ALAC stream's shorter last frame) in a table of two or
// three entries, and starting again after a first entry of one sample.
std::pair<quint32, quint32> sttsBounds(const TMp4Facts& m)
{
    quint32 low = 0xFFFFFFFFu;
    quint32 high = 0;
    quint64 frames = 0;
    const std::size_t n = m.TimeToSample.size();
    for (std::size_t pos = 0; pos < n; ++pos) {
        const auto [count, delta] = m.TimeToSample[pos];
        if (pos == 1 && n >= 2 && n <= 3 && frames == 1 && delta != high)
            low = high = delta;
        if (!(n >= 2 && n <= 3 && pos + 1 == n && count == 1 && low == high && delta != high)) {
            low = std::min(low, delta);
            high = std::max(high, delta);
        }
        frames += count;
    }
    return { low, high };
}

std::optional<TOwnStreamFacts> mp4Facts(const TMp4Facts& m, quint64 channels)
{
    // A language other than "undetermined" is part of the row.
    if (m.Language != 0x55C4)
        return std::nullopt;
    // The sample entry and the codec's own configuration agree (a rate above 65 535 Hz does not
    // fit the entry, which then says 0; an AAC entry may give two channels for any stream, the
    // standard's template value).
    if ((m.Codec == TMp4Codec::Alac && quint64(m.EntryChannels) != channels)
        || !(m.EntryRate == m.SampleRate || (m.SampleRate > 0xFFFF && m.EntryRate == 0)))
        return std::nullopt;
    const double track = double(m.TrackDuration);
    const double media = double(m.MediaDuration);
    // The library reads a track duration that is about the media's in a different scale as written
    // in the media's scale; left to it.
    if (track * 1.01 >= media * 0.99 && track * 0.99 <= media * 1.01 && m.MediaScale != m.MovieScale)
        return std::nullopt;
    quint64 ticks = 0;
    for (const auto& [count, delta] : m.TimeToSample) {
        // The library sums 32-bit products and takes durations from 2^31 up as negative.
        if (delta >= 0x80000000u || quint64(count) * delta > 0xFFFFFFFFu)
            return std::nullopt;
        ticks += quint64(count) * delta;
    }
    if (ticks == 0 || m.TrackDuration == 0)
        return std::nullopt;

    // The track header's duration, and the samples of the track's time only, when the samples'
    // duration is more than a tick of the movie away from it (an encoder's priming and padding).
    const float scaled = float(ticks) / float(m.MediaScale);
    const float low = float(m.TrackDuration - 1) / float(m.MovieScale);
    const float high = float(m.TrackDuration + 1) / float(m.MovieScale);
    const qint64 headerMs = roundedDouble(track * 1000 / double(m.MovieScale));
    qint64 durationMs = headerMs;
    quint64 streamSize = 0;
    if (!(scaled >= low && scaled <= high)) {
        durationMs = printedFloat(float(m.TrackDuration) / float(m.MovieScale) * 1000);
        const auto [shortest, longest] = sttsBounds(m);
        quint64 frames = 0;
        if (shortest != 0 && shortest == longest) {
            frames = quint64(
                roundedDouble(track / double(m.MovieScale) * double(m.MediaScale) / double(shortest)));
        } else {
            const quint64 wanted
                = quint64(roundedDouble(track / double(m.MovieScale) * double(m.MediaScale)));
            quint64 done = 0;
            for (const auto& [count, delta] : m.TimeToSample) {
                const quint64 whole = quint64(count) * delta;
                if (done + whole >= wanted) {
                    if (delta)
                        frames += quint64(roundedDouble(double(wanted - done) / double(delta)));
                    break;
                }
                done += whole;
                frames += count;
            }
        }
        if (frames > m.SampleSizes.size())
            return std::nullopt;
        for (quint64 i = 0; i < frames; ++i)
            streamSize += m.SampleSizes[i];
    } else {
        for (const quint32 size : m.SampleSizes)
            streamSize += size;
    }
    if (streamSize == 0 || durationMs < 1)
        return std::nullopt;

    const bool aac = m.Codec == TMp4Codec::Aac;
    const quint64 measured = MediaInfoBitRateOf(streamSize, durationMs);
    // The nominal rate (the esds' average, or the ALAC cookie's) and, for AAC, the maximum where
    // it is more than 0.5 % above the average; a decoder configuration whose three values are all
    // 4096 is not believed. A bit rate box gives its maximum as the maximum; beside an esds it
    // must say what the esds says.
    quint64 nominal = m.AvgBitRate;
    quint64 maximum = 0;
    const bool unbelieved = m.BufferSize == 0x1000 && m.AvgBitRate == 0x1000 && m.MaxBitRate == 0x1000;
    if (aac) {
        if (unbelieved)
            nominal = 0;
        else if (nominal > 0 && m.MaxBitRate > 0
            && !(m.MaxBitRate >= nominal && m.MaxBitRate <= nominal * 1.005))
            maximum = m.MaxBitRate;
        if (m.HasBtrt && (unbelieved || m.BtrtMaxBitRate != m.MaxBitRate || m.BtrtAvgBitRate != m.AvgBitRate))
            return std::nullopt;
    }
    if (m.HasBtrt && m.BtrtMaxBitRate > 0)
        maximum = m.BtrtMaxBitRate;
    // The nominal rate may or may not be put to the well-known rates when it is read; both must
    // give the same.
    const quint64 bitrate = settledBitRate(measured, nominal, maximum, aac);
    if (aac
        && (bitrate != settledBitRate(measured, aacBitRate(nominal), maximum, aac)
            || (nominal > 0 && aacBitRate(nominal) == 0)))
        return std::nullopt;
    if (bitrate == 0)
        return std::nullopt;

    TOwnStreamFacts f;
    f.DurationMs = durationMs;
    f.Stream.Bitrate = MediaInfoBitRateText(bitrate);
    if (aac) {
        f.Stream.Codec = CodecFromMediaInfo("AAC", QString());
    } else {
        f.Stream.Codec = CodecFromMediaInfo("ALAC", QString());
        f.Stream.BitDepth = QString::number(m.BitDepth);
        f.Alac = true;
    }
    if (f.Stream.Bitrate.isEmpty())
        return std::nullopt;
    return f;
}

} // namespace

std::optional<TOwnStreamFacts> OwnStreamFacts(const QString& path)
{
    const QString ext = LowerExtension(path);
    if (ext != QLatin1String(".flac") && ext != QLatin1String(".opus") && ext != QLatin1String(".ogg")
        && ext != QLatin1String(".mp3") && ext != QLatin1String(".mp2") && !IsQuickReadable(path))
        return std::nullopt;
    TagFile file;
    if (file.open(QFile::encodeName(path).toStdString()) != IoError::None)
        return std::nullopt;
    const TStreamFacts s = ReadStreamFacts(FileSource(file));
    // An MP4 movie under its own names only, and nothing else under them.
    if (!s.Plain || (s.Format == TStreamFactsFormat::Mp4) != IsQuickReadable(path))
        return std::nullopt;
    std::optional<TOwnStreamFacts> f;
    if (s.Format == TStreamFactsFormat::Flac)
        f = flacFacts(s);
    else if (s.Format == TStreamFactsFormat::Opus || s.Format == TStreamFactsFormat::Vorbis)
        f = oggFacts(s);
    else if (s.Format == TStreamFactsFormat::Mpeg)
        f = mpegFacts(s.Mpeg);
    else if (s.Format == TStreamFactsFormat::Mp4)
        f = mp4Facts(s.Mp4, quint64(s.Channels));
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
