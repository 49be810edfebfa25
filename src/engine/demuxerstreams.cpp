/*
 * Lists a media file's audio stream indexes through libavformat, loaded at run time with dlopen so
 * the program still runs when the library is absent. A function-local static Demuxer resolves
 * every needed symbol once. DemuxerAudioStreamIndexes then opens the file with only the file
 * protocol allowed, bounds the blocking reads with an interrupt callback and a deadline, and
 * collects every stream whose codec type is audio. The context is always closed before returning.
 */
#include "engine/demuxerstreams.h"

#include <QFile>

#include <chrono>
#include <dlfcn.h>
#include <type_traits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {

struct Demuxer {
    decltype(&avformat_version) version = nullptr;
    decltype(&avformat_alloc_context) allocContext = nullptr;
    decltype(&avformat_open_input) openInput = nullptr;
    decltype(&avformat_find_stream_info) findStreamInfo = nullptr;
    decltype(&avformat_close_input) closeInput = nullptr;
    decltype(&av_dict_set) dictSet = nullptr;
    decltype(&av_dict_free) dictFree = nullptr;
    decltype(&av_log_set_level) logSetLevel = nullptr;
    // True only when the library opened, every symbol resolved and the runtime major version
    // matched the headers; when false, none of the pointers may be called.
    bool loaded = false;

    Demuxer()
    {
        // The major version fixes the layout of the structures read below.
        const QByteArray name = "libavformat.so." + QByteArray::number(LIBAVFORMAT_VERSION_MAJOR);
        void* handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        // Stores dlsym's result cast to fn's own pointer type; the && chain below stops at the
        // first symbol that is missing.
        auto resolve = [handle](auto& fn, const char* symbol) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, symbol));
            return fn != nullptr;
        };
        const bool all = resolve(version, "avformat_version")
            && resolve(allocContext, "avformat_alloc_context") && resolve(openInput, "avformat_open_input")
            && resolve(findStreamInfo, "avformat_find_stream_info")
            && resolve(closeInput, "avformat_close_input") && resolve(dictSet, "av_dict_set")
            && resolve(dictFree, "av_dict_free") && resolve(logSetLevel, "av_log_set_level");
        // Any failure unloads the library again and returns with loaded still false.
        if (!all || AV_VERSION_MAJOR(version()) != LIBAVFORMAT_VERSION_MAJOR) {
            dlclose(handle);
            return;
        }
        // Its messages about damaged files would land on our console.
        logSetLevel(AV_LOG_QUIET);
        loaded = true;
    }
};

// Reading a file has the time limit of every probe.
constexpr auto kTimeLimit = std::chrono::seconds(60);

// A nonzero return makes libavformat abort the blocking operation in progress; opaque is the
// deadline set in DemuxerAudioStreamIndexes.
int pastDeadline(void* deadline)
{
    return std::chrono::steady_clock::now() > *static_cast<std::chrono::steady_clock::time_point*>(deadline)
        ? 1
        : 0;
}

const Demuxer& demuxer()
{
    // Built on the first call; C++ makes the initialisation of a function-local static
    // thread-safe, and the object is only read after that.
    static const Demuxer d;
    return d;
}

} // namespace

std::optional<QStringList> DemuxerAudioStreamIndexes(const QString& path)
{
    const Demuxer& d = demuxer();
    if (!d.loaded)
        return std::nullopt;

    QStringList indexes;
    AVDictionary* options = nullptr;
    d.dictSet(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* context = d.allocContext();
    if (!context) {
        d.dictFree(&options);
        return indexes;
    }
    // The deadline lives in this frame, which outlives every libavformat call that can invoke the
    // callback.
    auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    context->interrupt_callback.callback = pastDeadline;
    context->interrupt_callback.opaque = &deadline;
    // "file:" so that no part of the name is taken for another protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = d.openInput(&context, url.constData(), nullptr, &options);
    // openInput leaves the options it did not use in the dictionary, so the dictionary is freed
    // whether or not the open succeeded.
    d.dictFree(&options);
    if (opened < 0)
        return indexes; // the library has freed the context
    // When the stream info cannot be read, the list stays empty but the context is still closed.
    if (d.findStreamInfo(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* s = context->streams[i];
            if (s && s->codecpar && s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                indexes << QString::number(s->index);
        }
    }
    // closeInput frees the context and sets the pointer to null.
    d.closeInput(&context);
    return indexes;
}
