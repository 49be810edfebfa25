/*
 * Decodes an audio file inside the process instead of running ffmpeg, when ffmpeg's command line
 * asks only for one input decoded to WAV on standard output. InProcessDecodeFor checks the
 * arguments and yields the source and depth. DecodeInProcess then runs a Decode, which opens the
 * file with libav libraries loaded at run time and feeds packets to the decoder. It converts each
 * frame to the format the first frame fixed and pushes a WAV header and PCM into the sink. The
 * cancel flag is polled in every loop and also given to the demuxer's interrupt callback.
 */
#include "engine/libavdecoder.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <vector>

#if ONDREL_HAVE_LIBAV
#include <dlfcn.h>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#endif

namespace {

// Only these three little-endian signed PCM codecs are accepted; any other -acodec value makes the
// whole command line unsuitable.
std::optional<int> pcmBits(const QString& codec)
{
    if (codec == QLatin1String("pcm_s16le"))
        return 16;
    if (codec == QLatin1String("pcm_s24le"))
        return 24;
    if (codec == QLatin1String("pcm_s32le"))
        return 32;
    return std::nullopt;
}

} // namespace

// Accepts these switches in any order: -y, -vn, one -i with a non-empty path, -threads 1, -acodec
// with a PCM codec, -f wav, and a final "-". For -i a.flac -acodec pcm_s24le -f wav - it gives
// SourcePath a.flac and Bits 24. Any other switch or value, a second -i, or a missing -f wav or
// "-" gives nullopt.
std::optional<InProcessDecode> InProcessDecodeFor(const QStringList& args)
{
    InProcessDecode d;
    bool haveInput = false;
    bool wav = false;
    bool output = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool last = i + 1 >= args.size();
        const QString next = last ? QString() : args[i + 1];
        if (output)
            return std::nullopt; // nothing may follow the output
        // These two take no value, so continue skips the ++i below.
        if (a == QLatin1String("-y") || a == QLatin1String("-vn")) {
            continue;
        } else if (a == QLatin1String("-i") && !last && !haveInput) {
            d.SourcePath = next;
            haveInput = !next.isEmpty();
        } else if (a == QLatin1String("-threads") && next == QLatin1String("1")) {
        } else if (a == QLatin1String("-acodec") && pcmBits(next)) {
            d.Bits = *pcmBits(next);
        } else if (a == QLatin1String("-f") && next == QLatin1String("wav")) {
            wav = true;
        } else if (a == QLatin1String("-") && last) {
            output = true;
            continue;
        } else {
            return std::nullopt;
        }
        ++i; // the switch's value
    }
    // Without -acodec, Bits keeps the value InProcessDecode starts with.
    if (!haveInput || !wav || !output)
        return std::nullopt;
    return d;
}

#if !ONDREL_HAVE_LIBAV

// A build without the decoder libraries always answers false here, and DecodeInProcess below
// always fails with exit code 1.
bool InProcessDecoderAvailable() { return false; }

InProcessDecodeResult DecodeInProcess(
    const InProcessDecode&, const PcmSink&, const std::atomic<bool>*, DecodeProgress*)
{
    InProcessDecodeResult r;
    r.ExitCode = 1;
    r.Lines << QStringLiteral("This build decodes no file in process.");
    return r;
}

#else

namespace {

/// The functions of the four libraries, resolved once. Their major versions must be those of the
/// headers: the structures are read directly.
struct Libav {
    // Each pointer has the exact type of the libav function whose symbol it receives, so calls
    // through it are checked against the headers.
    decltype(&avutil_version) utilVersion = nullptr;
    decltype(&av_frame_alloc) frameAlloc = nullptr;
    decltype(&av_frame_free) frameFree = nullptr;
    decltype(&av_frame_unref) frameUnref = nullptr;
    decltype(&av_channel_layout_default) layoutDefault = nullptr;
    decltype(&av_channel_layout_copy) layoutCopy = nullptr;
    decltype(&av_channel_layout_uninit) layoutUninit = nullptr;
    decltype(&av_channel_layout_compare) layoutCompare = nullptr;
    decltype(&av_strerror) strError = nullptr;
    decltype(&av_opt_set_int) optSetInt = nullptr;
    decltype(&av_log_set_level) logSetLevel = nullptr;

    decltype(&swresample_version) swrVersion = nullptr;
    decltype(&swr_alloc_set_opts2) swrAllocSetOpts2 = nullptr;
    decltype(&swr_init) swrInit = nullptr;
    decltype(&swr_convert) swrConvert = nullptr;
    decltype(&swr_get_out_samples) swrGetOutSamples = nullptr;
    decltype(&swr_free) swrFree = nullptr;

    decltype(&avcodec_version) codecVersion = nullptr;
    decltype(&avcodec_find_decoder) findDecoder = nullptr;
    decltype(&avcodec_alloc_context3) allocContext3 = nullptr;
    decltype(&avcodec_parameters_to_context) parametersToContext = nullptr;
    decltype(&avcodec_open2) open2 = nullptr;
    decltype(&avcodec_send_packet) sendPacket = nullptr;
    decltype(&avcodec_receive_frame) receiveFrame = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_packet_unref) packetUnref = nullptr;

    decltype(&avformat_version) formatVersion = nullptr;
    decltype(&avformat_alloc_context) formatAllocContext = nullptr;
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_read_frame) readFrame = nullptr;

    // Set only when every library opened, every symbol resolved and every runtime major version
    // matched the headers.
    bool loaded = false;

    Libav()
    {
        // Each library is opened by its versioned name built from the headers' major version;
        // RTLD_NOW resolves everything at load and RTLD_LOCAL keeps the symbols out of the global
        // namespace.
        const auto open = [](const char* base, int major) {
            const QByteArray name = QByteArray(base) + ".so." + QByteArray::number(major);
            return dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        };
        // Each library is tried only if the one before it opened.
        void* util = open("libavutil", LIBAVUTIL_VERSION_MAJOR);
        void* swr = util ? open("libswresample", LIBSWRESAMPLE_VERSION_MAJOR) : nullptr;
        void* codec = swr ? open("libavcodec", LIBAVCODEC_VERSION_MAJOR) : nullptr;
        void* format = codec ? open("libavformat", LIBAVFORMAT_VERSION_MAJOR) : nullptr;
        if (!format)
            return; // the ones loaded stay: nothing else is tried
        bool all = true;
        // A symbol not found leaves its pointer null and clears all, so one missing function keeps
        // loaded false.
        const auto resolve = [&all](void* handle, auto& fn, const char* symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, symbol));
            all = all && fn != nullptr;
        };
        resolve(util, utilVersion, "avutil_version");
        resolve(util, frameAlloc, "av_frame_alloc");
        resolve(util, frameFree, "av_frame_free");
        resolve(util, frameUnref, "av_frame_unref");
        resolve(util, layoutDefault, "av_channel_layout_default");
        resolve(util, layoutCopy, "av_channel_layout_copy");
        resolve(util, layoutUninit, "av_channel_layout_uninit");
        resolve(util, layoutCompare, "av_channel_layout_compare");
        resolve(util, strError, "av_strerror");
        resolve(util, optSetInt, "av_opt_set_int");
        resolve(util, logSetLevel, "av_log_set_level");
        resolve(swr, swrVersion, "swresample_version");
        resolve(swr, swrAllocSetOpts2, "swr_alloc_set_opts2");
        resolve(swr, swrInit, "swr_init");
        resolve(swr, swrConvert, "swr_convert");
        resolve(swr, swrGetOutSamples, "swr_get_out_samples");
        resolve(swr, swrFree, "swr_free");
        resolve(codec, codecVersion, "avcodec_version");
        resolve(codec, findDecoder, "avcodec_find_decoder");
        resolve(codec, allocContext3, "avcodec_alloc_context3");
        resolve(codec, parametersToContext, "avcodec_parameters_to_context");
        resolve(codec, open2, "avcodec_open2");
        resolve(codec, sendPacket, "avcodec_send_packet");
        resolve(codec, receiveFrame, "avcodec_receive_frame");
        resolve(codec, freeContext, "avcodec_free_context");
        resolve(codec, packetAlloc, "av_packet_alloc");
        resolve(codec, packetFree, "av_packet_free");
        resolve(codec, packetUnref, "av_packet_unref");
        resolve(format, formatVersion, "avformat_version");
        resolve(format, formatAllocContext, "avformat_alloc_context");
        resolve(format, openInput, "avformat_open_input");
        resolve(format, findStreamInfo, "avformat_find_stream_info");
        resolve(format, closeInput, "avformat_close_input");
        resolve(format, readFrame, "av_read_frame");
        // Because the test on all comes first, the version functions are never called through a
        // null pointer.
        if (!all || AV_VERSION_MAJOR(utilVersion()) != LIBAVUTIL_VERSION_MAJOR
            || AV_VERSION_MAJOR(swrVersion()) != LIBSWRESAMPLE_VERSION_MAJOR
            || AV_VERSION_MAJOR(codecVersion()) != LIBAVCODEC_VERSION_MAJOR
            || AV_VERSION_MAJOR(formatVersion()) != LIBAVFORMAT_VERSION_MAJOR)
            return;
        // Their messages would land on our console; the decode reports its errors itself.
        logSetLevel(AV_LOG_QUIET);
        loaded = true;
    }
};

const Libav& libav()
{
    // A function-local static: the libraries are loaded once, on first use, and the language makes
    // that initialization thread-safe.
    static const Libav l;
    return l;
}

// The demuxer's interrupt callback: a nonzero return aborts the blocking open or read in progress;
// a null opaque, meaning no cancel flag, never interrupts.
int interrupted(void* cancel)
{
    return cancel && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// Little-endian byte writers for the WAV header: putLe32 of 0x12345678 appends the bytes 78 56 34
// 12.
void putLe16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void putLe32(QByteArray& b, quint32 v)
{
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}

/// One decode, shaped like ffmpeg's handling of one input stream decoded into a PCM WAV: its
/// packets go to the decoder one at a time, a packet that fails is counted and skipped, the end
/// drains the decoder, and every frame is converted to the format the first frame fixed.
class Decode {
public:
    // sink and cancel are kept by reference and pointer, so they must outlive the decode;
    // DecodeInProcess holds them for its whole synchronous call.
    Decode(const Libav& l, const InProcessDecode& d, const PcmSink& sink, const std::atomic<bool>* cancel,
        DecodeProgress* progress)
        : L(l)
        , m_request(d)
        , m_sink(sink)
        , m_cancel(cancel)
        , m_progress(progress)
    {
    }

    // Each free is guarded because run can stop after any step; a layout is uninitialized only if
    // a copy into it succeeded.
    ~Decode()
    {
        if (m_swr)
            L.swrFree(&m_swr);
        if (m_frame)
            L.frameFree(&m_frame);
        if (m_packet)
            L.packetFree(&m_packet);
        if (m_ctx)
            L.freeContext(&m_ctx);
        if (m_fmt)
            L.closeInput(&m_fmt);
        if (m_haveOutput)
            L.layoutUninit(&m_outLayout);
        if (m_haveSwrInput)
            L.layoutUninit(&m_swrInLayout);
    }

    Decode(const Decode&) = delete;
    Decode& operator=(const Decode&) = delete;

    // The order matters. open picks the stream and decoder, and readAll decodes up to the drained
    // end. outputFromDecoder covers a file that gave no frame, and flushConverter writes what the
    // resampler still holds.
    InProcessDecodeResult run()
    {
        if (!open())
            return m_result;
        m_packet = L.packetAlloc();
        m_frame = L.frameAlloc();
        if (!m_packet || !m_frame)
            return fail(QStringLiteral("Out of memory"));
        if (!readAll())
            return m_result;
        if (!m_haveOutput && !outputFromDecoder())
            return m_result;
        if (!flushConverter())
            return m_result;
        // ffmpeg's limit: more than two thirds of the frames failed.
        if ((m_decoded + m_failed) * 2 < m_failed * 3) {
            // For 10 frames of which 7 failed, 20 < 21 holds; with 6 failed, 20 < 18 does not. The
            // output already written stays; only the exit code changes.
            m_result.Lines
                << QString("%1 of %2 frames could not be decoded.").arg(m_failed).arg(m_decoded + m_failed);
            m_result.ExitCode = 69;
        }
        // The summary line is added on success and after the frame-failure limit alike.
        m_result.Lines << QString(
            "Decoded in process by %1: %2 Hz, %3 channel(s), %4-bit PCM, %5 sample frames.")
                              .arg(QString::fromLatin1(m_ctx->codec->name))
                              .arg(m_outRate)
                              .arg(m_outLayout.nb_channels)
                              .arg(m_request.Bits)
                              .arg(m_result.SampleFrames);
        return m_result;
    }

private:
    // av_strerror fills a fixed 256-byte buffer; when it returns an error the bare number is shown
    // instead.
    QString errorText(int code) const
    {
        std::array<char, 256> buffer {};
        if (L.strError(code, buffer.data(), buffer.size()) < 0)
            return "Error number " + QString::number(code);
        return QString::fromUtf8(buffer.data());
    }

    bool cancelled() const { return m_cancel && m_cancel->load(); }

    // Returns the result so that run can end in one statement; an empty line only sets the exit
    // code.
    InProcessDecodeResult fail(const QString& line, int exitCode = 1)
    {
        if (!line.isEmpty())
            m_result.Lines << line;
        m_result.ExitCode = exitCode;
        return m_result;
    }

    // The bool form is for the steps, which all report failure as false.
    bool stopWith(const QString& line, int exitCode = 1)
    {
        fail(line, exitCode);
        return false;
    }

    // A cancel is told apart by Cancelled and exit code 255, and adds no line.
    bool stopCancelled()
    {
        m_result.Cancelled = true;
        m_result.ExitCode = 255;
        return false;
    }

    bool open()
    {
        const QString path = m_request.SourcePath;
        m_fmt = L.formatAllocContext();
        if (!m_fmt)
            return stopWith(QStringLiteral("Out of memory"));
        // The callback is set before the open so that a cancel can already interrupt opening and
        // probing.
        m_fmt->interrupt_callback.callback = interrupted;
        m_fmt->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(m_cancel);
        int ret = L.openInput(&m_fmt, QFile::encodeName(path).constData(), nullptr, nullptr);
        if (ret < 0) {
            m_fmt = nullptr; // freed by the failed open
            // A failed open caused by the cancel is reported as a cancel, not as an error of the
            // file.
            return cancelled() ? stopCancelled() : stopWith(path + ": " + errorText(ret));
        }
        ret = L.findStreamInfo(m_fmt, nullptr);
        if (cancelled())
            return stopCancelled();
        // Missing codec parameters are only a warning while there is any stream to try.
        if (ret < 0) {
            m_result.Lines << path + ": could not find codec parameters";
            if (m_fmt->nb_streams == 0)
                return stopWith(QString());
        }
        // ffmpeg's choice of the audio stream: most channels, before that a default stream.
        int bestScore = 0;
        for (unsigned i = 0; i < m_fmt->nb_streams; ++i) {
            const AVStream* st = m_fmt->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            // A default stereo stream scores 5000002 and beats a six-channel stream without the
            // flag, which scores 6. Since bestScore starts at 0, an audio stream with no channels
            // and no flags is never chosen.
            const int score = st->codecpar->ch_layout.nb_channels
                + 100000000 * ((st->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) != 0)
                + 5000000 * ((st->disposition & AV_DISPOSITION_DEFAULT) != 0);
            if (score > bestScore) {
                bestScore = score;
                m_streamIndex = int(i);
            }
        }
        if (m_streamIndex < 0)
            return stopWith(QStringLiteral("Output file #0 does not contain any stream"));
        // The demuxer then drops the packets of every other stream.
        for (unsigned i = 0; i < m_fmt->nb_streams; ++i)
            if (int(i) != m_streamIndex)
                m_fmt->streams[i]->discard = AVDISCARD_ALL;
        AVStream* st = m_fmt->streams[m_streamIndex];
        const AVCodec* decoder = L.findDecoder(st->codecpar->codec_id);
        if (!decoder)
            return stopWith(QString("Decoder not found for input stream #0:%1").arg(m_streamIndex));
        m_ctx = L.allocContext3(decoder);
        if (!m_ctx || L.parametersToContext(m_ctx, st->codecpar) < 0)
            return stopWith(QStringLiteral("Out of memory"));
        m_ctx->pkt_timebase = st->time_base;
        // The decoder runs on a single thread.
        m_ctx->thread_count = 1;
        // A layout the source leaves open is taken as the usual one of its channel count.
        if (m_ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && m_ctx->ch_layout.nb_channels > 0) {
            const int channels = m_ctx->ch_layout.nb_channels;
            L.layoutUninit(&m_ctx->ch_layout);
            L.layoutDefault(&m_ctx->ch_layout, channels);
        }
        ret = L.open2(m_ctx, decoder, nullptr);
        if (ret < 0)
            return stopWith(QString("Error while opening decoder for input stream #0:%1 : %2")
                                .arg(m_streamIndex)
                                .arg(errorText(ret)));
        // duration is in AV_TIME_BASE units, microseconds: 3000000 gives TotalMs 3000. An unknown
        // duration leaves TotalMs untouched.
        if (m_progress && m_fmt->duration > 0)
            m_progress->TotalMs = m_fmt->duration / (AV_TIME_BASE / 1000);
        return true;
    }

    // Reads packets until the end or an error and hands those of the chosen stream to the decoder;
    // a packet's corrupt flag only adds a warning line.
    bool readAll()
    {
        for (;;) {
            if (cancelled())
                return stopCancelled();
            const int ret = L.readFrame(m_fmt, m_packet);
            // EAGAIN asks for another read attempt, not an end.
            if (ret == AVERROR(EAGAIN))
                continue;
            if (ret < 0) {
                // A read broken by the cancel counts as a cancel rather than as the end of the
                // audio.
                if (cancelled())
                    return stopCancelled();
                // A read error ends the audio where it is, as the end of the file does.
                if (ret != AVERROR_EOF)
                    m_result.Lines << m_request.SourcePath + ": " + errorText(ret);
                return drain();
            }
            // Packets of other streams are released undecoded.
            if (m_packet->stream_index != m_streamIndex) {
                L.packetUnref(m_packet);
                continue;
            }
            if (m_packet->flags & AV_PKT_FLAG_CORRUPT)
                m_result.Lines << QString("%1: corrupt input packet in stream %2")
                                      .arg(m_request.SourcePath)
                                      .arg(m_streamIndex);
            bool eof = false;
            const bool ok = decodePacket(m_packet, eof);
            // The packet is released after each decode so the next readFrame can fill it again.
            L.packetUnref(m_packet);
            if (!ok)
                return false;
        }
    }

    bool drain()
    {
        // An empty packet asks the decoder for what it holds, one frame a round, until it has
        // given everything.
        L.packetUnref(m_packet);
        // Sending the released, empty packet puts the decoder into draining. The round limit
        // bounds a decoder that never reports its end, and reaching it still counts as success.
        for (int rounds = 0; rounds < 100000; ++rounds) {
            if (cancelled())
                return stopCancelled();
            bool eof = false;
            if (!decodePacket(m_packet, eof, true))
                return false;
            if (eof)
                return true;
        }
        return true;
    }

    /// One packet as ffmpeg hands it to the decoder: sent once, then frames are taken while
    /// they come (at the end, one frame a call).
    bool decodePacket(AVPacket* packet, bool& eof, bool draining = false)
    {
        // repeating marks the later rounds, which only receive, so the packet is sent at most once
        // per call.
        bool repeating = false;
        for (;;) {
            bool got = false;
            bool failed = false;
            int ret = 0;
            if (!repeating) {
                ret = L.sendPacket(m_ctx, packet);
                // AVERROR_EOF from sending means draining had already begun, as with the repeated
                // empty packets of drain, so it is not a failure.
                if (ret < 0 && ret != AVERROR_EOF)
                    failed = true;
            }
            if (!failed) {
                ret = L.receiveFrame(m_ctx, m_frame);
                if (ret >= 0) {
                    got = true;
                    ret = 0;
                } else if (ret == AVERROR(EAGAIN)) {
                    // EAGAIN means the decoder wants more input: no frame and no failure.
                    ret = 0;
                } else {
                    // Any other error, the decoder's end included, marks the round as failed with
                    // ret kept.
                    failed = true;
                }
            }
            bool bad = false; // not a decoding failure: the decoded data cannot be used
            // A decoder with no usable rate spoils even a good frame: it is counted as failed and
            // not written.
            if (ret >= 0 && m_ctx->sample_rate <= 0) {
                m_result.Lines << QString("Sample rate %1 invalid").arg(m_ctx->sample_rate);
                ret = AVERROR_INVALIDDATA;
                bad = true;
            }
            if (ret != AVERROR_EOF) {
                // Each round with a frame or an error counts once toward m_decoded or m_failed,
                // which feed the two-thirds limit in run; the end itself is not counted.
                if (got || ret < 0)
                    ++(ret < 0 ? m_failed : m_decoded);
                if (got && (m_frame->decode_error_flags || (m_frame->flags & AV_FRAME_FLAG_CORRUPT)))
                    m_result.Lines << QString("%1: corrupt decoded frame in stream %2")
                                          .arg(m_request.SourcePath)
                                          .arg(m_streamIndex);
            }
            if (got) {
                // A frame with an unusable rate is not written but is still released.
                const bool written = ret < 0 || output(m_frame);
                L.frameUnref(m_frame);
                if (!written)
                    return false;
            }
            if (ret == AVERROR_EOF) {
                eof = true;
                return true;
            }
            if (ret < 0) {
                // Here a round that did not fail can only be a bad rate, so an unusable sample
                // rate ends the decode, while a decoding error adds a line and goes on with the
                // next packet.
                if (bad || !failed)
                    return stopWith(QString("Error while processing the decoded data for stream #0:%1")
                                        .arg(m_streamIndex));
                m_result.Lines << QString("Error while decoding stream #0:%1: %2")
                                      .arg(m_streamIndex)
                                      .arg(errorText(ret));
                return true;
            }
            // While draining, one frame is taken per call and drain sends again; otherwise frames
            // are received until the decoder asks for more input.
            if (!got || draining)
                return true;
            repeating = true;
        }
    }

    // A false from the sink stops the decode; it counts as a cancel when the flag is set,
    // otherwise as a broken pipe.
    bool write(const char* data, qsizetype size)
    {
        if (size <= 0)
            return true;
        if (!m_sink(data, size))
            return cancelled() ? stopCancelled()
                               : stopWith(QStringLiteral("Error writing the output: Broken pipe"));
        return true;
    }

    /// The header ffmpeg's WAV writer gives a stream on a pipe: the lengths left open, the
    /// extensible format for more than 16 bits, a rate above 48 kHz or a layout other than mono
    /// or stereo (its channel mask when the channels have known places).
    bool writeHeader()
    {
        // block is the size of one sample frame in bytes: 24-bit stereo gives 6, so at 44100 Hz
        // the byte rate written below is 264600.
        const int channels = m_outLayout.nb_channels;
        const quint32 block = quint32(m_request.Bits * channels / 8);
        AVChannelLayout mono {};
        AVChannelLayout stereo {};
        L.layoutDefault(&mono, 1);
        L.layoutDefault(&stereo, 2);
        const bool native = m_outLayout.order == AV_CHANNEL_ORDER_NATIVE;
        // 16-bit stereo at 44100 Hz keeps the plain 16-byte PCM format; 24-bit or 32-bit samples,
        // rates above 48 kHz, or native layouts other than mono and stereo take the 40-byte
        // extensible one.
        const bool extensible = (native && L.layoutCompare(&m_outLayout, &mono) != 0
                                    && L.layoutCompare(&m_outLayout, &stereo) != 0)
            || m_outRate > 48000 || m_request.Bits > 16;
        QByteArray h;
        h += "RIFF";
        // The RIFF and data lengths are written as 0xFFFFFFFF, since a stream on a pipe cannot go
        // back to fill them in.
        putLe32(h, 0xFFFFFFFFu);
        h += "WAVEfmt ";
        putLe32(h, extensible ? 40 : 16);
        putLe16(h, extensible ? 0xFFFE : 1);
        putLe16(h, quint32(channels));
        putLe32(h, quint32(m_outRate));
        putLe32(h, quint32(m_outRate) * block);
        putLe16(h, block);
        putLe16(h, quint32(m_request.Bits));
        if (extensible) {
            // The extension holds 22 bytes: valid bits, channel mask and the 16-byte subtype.
            putLe16(h, 22);
            putLe16(h, quint32(m_request.Bits));
            // Only a native layout whose mask is below 0x40000 gives its channel mask; any other
            // layout writes 0.
            const quint64 mask = native && m_outLayout.u.mask < 0x40000 ? m_outLayout.u.mask : 0;
            putLe32(h, quint32(mask));
            // KSDATAFORMAT_SUBTYPE_PCM
            putLe32(h, 1);
            putLe32(h, 0x00100000);
            putLe32(h, 0xAA000080);
            putLe32(h, 0x719B3800);
        }
        h += "data";
        putLe32(h, 0xFFFFFFFFu);
        return write(h.constData(), h.size());
    }

    /// With no frame at all, the stream's own parameters give the header (ffmpeg writes an
    /// empty WAV then).
    bool outputFromDecoder()
    {
        // Without any frame, the decoder context must still know rate and channels, or no header
        // can be written.
        if (m_ctx->sample_rate <= 0 || m_ctx->ch_layout.nb_channels <= 0)
            return stopWith(
                QString("Cannot determine format of input stream 0:%1 after EOF").arg(m_streamIndex));
        if (L.layoutCopy(&m_outLayout, &m_ctx->ch_layout) < 0)
            return stopWith(QStringLiteral("Out of memory"));
        m_haveOutput = true;
        m_outRate = m_ctx->sample_rate;
        return writeHeader();
    }

    bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b) const
    {
        return L.layoutCompare(&a, &b) == 0;
    }

    /// A converter from the frame's format to the output's, made again when the frames change.
    bool converterFor(const AVFrame* f)
    {
        // Frames with the same format, rate and layout reuse the converter; the first frame always
        // builds one, since m_swr starts null.
        if (m_swr && f->format == m_swrInFormat && f->sample_rate == m_swrInRate
            && sameLayout(f->ch_layout, m_swrInLayout))
            return true;
        // A changed stream is converted by a new converter; what the old one held is dropped.
        if (m_swr)
            L.swrFree(&m_swr);
        if (m_haveSwrInput)
            L.layoutUninit(&m_swrInLayout);
        m_haveSwrInput = L.layoutCopy(&m_swrInLayout, &f->ch_layout) >= 0;
        if (!m_haveSwrInput)
            return stopWith(QStringLiteral("Out of memory"));
        m_swrInFormat = f->format;
        m_swrInRate = f->sample_rate;
        // 24-bit and 32-bit output both convert to 32-bit samples; writeConverted narrows the
        // 24-bit ones.
        const AVSampleFormat outFormat = m_request.Bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
        int ret = L.swrAllocSetOpts2(&m_swr, &m_outLayout, outFormat, m_outRate, &m_swrInLayout,
            AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        // ffmpeg tells the converter when the 32-bit samples are to keep 24 bits.
        if (ret >= 0 && m_request.Bits == 24)
            ret = L.optSetInt(m_swr, "output_sample_bits", 24, 0);
        if (ret >= 0)
            ret = L.swrInit(m_swr);
        if (ret < 0)
            return stopWith("Cannot convert the decoded samples: " + errorText(ret));
        return true;
    }

    /// Writes `count` converted sample frames from m_buffer in the output's depth.
    bool writeConverted(int count)
    {
        if (count <= 0)
            return true;
        const int channels = m_outLayout.nb_channels;
        const qsizetype values = qsizetype(count) * channels;
        // Bytes 1 to 3 of each 4-byte sample are kept and byte 0 is dropped, giving three bytes
        // per value.
        if (m_request.Bits == 24) {
            // The 24-bit PCM writer keeps the upper three bytes of each 32-bit sample.
            m_packed.resize(std::size_t(values) * 3);
            for (qsizetype i = 0; i < values; ++i) {
                const auto* s = reinterpret_cast<const quint8*>(m_buffer.data()) + i * 4;
                m_packed[std::size_t(i * 3)] = char(s[1]);
                m_packed[std::size_t(i * 3 + 1)] = char(s[2]);
                m_packed[std::size_t(i * 3 + 2)] = char(s[3]);
            }
            if (!write(m_packed.data(), qsizetype(m_packed.size())))
                return false;
        } else if (!write(reinterpret_cast<const char*>(m_buffer.data()), values * (m_request.Bits / 8))) {
            return false;
        }
        m_result.SampleFrames += count;
        // DoneMs follows the frames written: 88200 frames at 44100 Hz give 2000 ms.
        if (m_progress && m_outRate > 0)
            m_progress->DoneMs = m_result.SampleFrames * 1000 / m_outRate;
        return true;
    }

    bool convert(const quint8** in, int inCount)
    {
        // swr_get_out_samples gives an upper bound for the frames this input can yield together
        // with what the converter still holds, so the buffer sized from it is large enough.
        const int capacity = L.swrGetOutSamples(m_swr, inCount);
        if (capacity < 0)
            return stopWith("Cannot convert the decoded samples: " + errorText(capacity));
        if (capacity == 0)
            return true;
        const int bytes = m_request.Bits == 16 ? 2 : 4;
        m_buffer.resize(std::size_t(capacity) * std::size_t(m_outLayout.nb_channels) * std::size_t(bytes));
        quint8* out = m_buffer.data();
        const int n = L.swrConvert(m_swr, &out, capacity, in, inCount);
        if (n < 0)
            return stopWith("Cannot convert the decoded samples: " + errorText(n));
        // Only the n frames the converter actually produced are written.
        return writeConverted(n);
    }

    bool output(const AVFrame* f)
    {
        // Later frames with another rate or layout are resampled to the first frame's format; the
        // header is never rewritten.
        if (!m_haveOutput) {
            // The first frame fixes the output: its rate and channels, in the asked depth.
            if (L.layoutCopy(&m_outLayout, &f->ch_layout) < 0)
                return stopWith(QStringLiteral("Out of memory"));
            m_haveOutput = true;
            m_outRate = f->sample_rate;
            if (!writeHeader())
                return false;
        }
        if (!converterFor(f))
            return false;
        // extended_data gives one pointer per plane, so planar and packed frames go through the
        // same call.
        return convert(const_cast<const quint8**>(f->extended_data), f->nb_samples);
    }

    bool flushConverter()
    {
        // With no frame decoded there is no converter and nothing to flush.
        if (!m_swr)
            return true;
        // A null input with count 0 makes the converter give out the samples it still holds.
        return convert(nullptr, 0);
    }

    const Libav& L;
    // A copy of the request, so the source path and depth do not depend on the caller's object
    // during the decode.
    const InProcessDecode m_request;
    const PcmSink& m_sink;
    const std::atomic<bool>* m_cancel;
    DecodeProgress* m_progress;
    InProcessDecodeResult m_result;

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    // Stays -1 until open picks a stream.
    int m_streamIndex = -1;
    qint64 m_decoded = 0;
    qint64 m_failed = 0;

    // Set once the first frame, or the decoder after a frameless end, fixed the output; from then
    // on m_outLayout must be uninitialized.
    bool m_haveOutput = false;
    AVChannelLayout m_outLayout {};
    int m_outRate = 0;

    SwrContext* m_swr = nullptr;
    bool m_haveSwrInput = false;
    AVChannelLayout m_swrInLayout {};
    int m_swrInFormat = -1;
    int m_swrInRate = 0;
    // m_buffer holds converted samples and m_packed their 24-bit repacking; both are reused from
    // frame to frame.
    std::vector<quint8> m_buffer;
    std::vector<char> m_packed;
};

} // namespace

// The variable is read once per process; setting it later has no effect.
bool InProcessDecoderAvailable()
{
    // ONDREL_NO_INPROCESS_DECODE=1 keeps the ffmpeg process (to compare the two, as the job
    // benchmark does).
    static const bool off = qEnvironmentVariableIntValue("ONDREL_NO_INPROCESS_DECODE") == 1;
    // Asking also triggers the one-time loading of the libraries.
    return !off && libav().loaded;
}

InProcessDecodeResult DecodeInProcess(
    const InProcessDecode& d, const PcmSink& sink, const std::atomic<bool>* cancel, DecodeProgress* progress)
{
    const Libav& l = libav();
    // A failed load is reported as an ordinary failed decode with exit code 1.
    if (!l.loaded) {
        InProcessDecodeResult r;
        r.ExitCode = 1;
        r.Lines << QStringLiteral("The decoder libraries could not be loaded.");
        return r;
    }
    Decode decode(l, d, sink, cancel, progress);
    return decode.run();
}

#endif
