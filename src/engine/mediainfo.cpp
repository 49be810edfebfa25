#include "engine/mediainfo.h"

#include "core/mediainfocodec.h"

#include <climits>
#include <dlfcn.h>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>

namespace {

// The library guards its own table of handles, so handles can be made, used and deleted on any
// thread. Its options are process-wide, though, and some of them change what opening a file
// reads: a call that sets an option (or switches one for a moment, as the reports and pictures
// do) takes this lock alone, and opening a file shares it. Several files are read at the same
// time on different handles.
std::shared_mutex& optionLock()
{
    static std::shared_mutex lock;
    return lock;
}

// Taken before the option lock on both sides: a caller that waits to set an option holds it, so
// files that come to be opened meanwhile wait behind it instead of keeping it out for ever.
std::mutex& optionGate()
{
    static std::mutex gate;
    return gate;
}

struct Exclusive {
    Exclusive()
        : gate(optionGate())
        , lock(optionLock())
    {
    }
    std::lock_guard<std::mutex> gate;
    std::unique_lock<std::shared_mutex> lock;
};

struct Shared {
    Shared()
    {
        std::lock_guard gate(optionGate());
        optionLock().lock_shared();
    }
    ~Shared() { optionLock().unlock_shared(); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
};

// The reading the library's "ParseSpeed" option is set for (guarded by the option lock).
MediaInfoReading g_reading = MediaInfoReading::Default;

const wchar_t* parseSpeedOf(MediaInfoReading reading)
{
    return reading == MediaInfoReading::Quick ? L"0" : L"0.5";
}

std::mutex& loadLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring wide(const QString& s) { return s.toStdWString(); }

QString fromWide(const wchar_t* s) { return s ? QString::fromWCharArray(s) : QString(); }

} // namespace

MediaInfoLibrary::~MediaInfoLibrary()
{
    if (m_handle && this != &instance())
        dlclose(m_handle);
}

MediaInfoLibrary& MediaInfoLibrary::instance()
{
    // Never destroyed: handles may still be closed while static objects go away at exit.
    static auto* library = new MediaInfoLibrary;
    return *library;
}

bool MediaInfoLibrary::load(const QString& fileName)
{
    std::lock_guard guard(loadLock());
    if (m_handle)
        return true;
    void* handle = dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        m_errorText = e ? QString::fromLocal8Bit(e) : fileName + ": cannot be loaded";
        return false;
    }
    QString missing;
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        if (!fn)
            missing += (missing.isEmpty() ? "" : ", ") + QString::fromLatin1(name);
    };
    resolve(m_new, "MediaInfo_New");
    resolve(m_delete, "MediaInfo_Delete");
    resolve(m_open, "MediaInfo_Open");
    resolve(m_close, "MediaInfo_Close");
    resolve(m_inform, "MediaInfo_Inform");
    resolve(m_get, "MediaInfo_Get");
    resolve(m_option, "MediaInfo_Option");
    resolve(m_countGet, "MediaInfo_Count_Get");
    if (!missing.isEmpty()) {
        m_errorText = fileName + " lacks " + missing;
        dlclose(handle);
        return false;
    }
    m_handle = handle;
    m_errorText.clear();
    // Every reader of values expects the complete set of values.
    m_option(nullptr, L"Complete", L"1");
    return true;
}

QString MediaInfoLibrary::loadFailureMessage()
{
    return QStringLiteral("Cannot load ") + QLatin1String(kDefaultFileName) + QStringLiteral("!");
}

QString MediaInfoLibrary::option(const QString& name, const QString& value)
{
    Exclusive guard;
    if (!m_handle)
        return {};
    return fromWide(m_option(nullptr, wide(name).c_str(), wide(value).c_str()));
}

QString MediaInfoLibrary::version() { return option("Info_Version", ""); }

bool LoadMediaInfo() { return MediaInfoLibrary::instance().load(); }

TMediaInfo::TMediaInfo()
    : TMediaInfo(MediaInfoLibrary::instance())
{
}

TMediaInfo::TMediaInfo(MediaInfoLibrary& library)
    : m_library(library)
{
    if (&library == &MediaInfoLibrary::instance())
        library.load();
    if (library.isLoaded())
        m_handle = library.m_new();
}

TMediaInfo::~TMediaInfo()
{
    if (m_handle) {
        m_library.m_close(m_handle);
        m_library.m_delete(m_handle);
    }
}

bool TMediaInfo::Open(const QString& path, MediaInfoReading reading)
{
    if (!m_handle)
        return false;
    const std::wstring name = wide(path);
    {
        Shared guard;
        if (g_reading == reading)
            return m_library.m_open(m_handle, name.c_str()) != 0;
    }
    // The option is switched, and this file opened before anyone can switch it back.
    Exclusive guard;
    if (g_reading != reading) {
        m_library.m_option(nullptr, L"ParseSpeed", parseSpeedOf(reading));
        g_reading = reading;
    }
    return m_library.m_open(m_handle, name.c_str()) != 0;
}

void TMediaInfo::Close()
{
    if (m_handle)
        m_library.m_close(m_handle);
}

QString TMediaInfo::Get(MediaInfoStream kind, int streamNumber, const QString& parameter, MediaInfoKind info,
    MediaInfoKind search) const
{
    if (!m_handle || streamNumber < 0)
        return {};
    return fromWide(m_library.m_get(
        m_handle, int(kind), std::size_t(streamNumber), wide(parameter).c_str(), int(info), int(search)));
}

int TMediaInfo::Count(MediaInfoStream kind, int streamNumber) const
{
    if (!m_handle)
        return 0;
    const std::size_t n = m_library.m_countGet(
        m_handle, int(kind), streamNumber < 0 ? std::size_t(-1) : std::size_t(streamNumber));
    return n > std::size_t(INT_MAX) ? 0 : int(n);
}

QString TMediaInfo::Inform(bool complete) const
{
    Exclusive guard;
    if (!m_handle)
        return {};
    m_library.m_option(nullptr, L"Complete", complete ? L"1" : L"");
    const QString report = fromWide(m_library.m_inform(m_handle, 0));
    m_library.m_option(nullptr, L"Complete", L"1");
    return report;
}

QString TMediaInfo::AudioCodec(int streamNumber) const
{
    return CodecFromMediaInfo(Get(MediaInfoStream::Audio, streamNumber, "Format"),
        Get(MediaInfoStream::Audio, streamNumber, "Format_Profile"));
}

QString TMediaInfo::CoverData(const QString& path)
{
    MediaInfoLibrary& library = MediaInfoLibrary::instance();
    if (!library.load())
        return {};
    // The picture is only given out as base64 when asked for before the file is opened; the
    // option is put back afterwards, so that complete reports stay free of picture data. No other
    // file is opened meanwhile.
    Exclusive guard;
    QString data;
    if (g_reading != MediaInfoReading::Default) {
        library.m_option(nullptr, L"ParseSpeed", parseSpeedOf(MediaInfoReading::Default));
        g_reading = MediaInfoReading::Default;
    }
    if (void* handle = library.m_new()) {
        library.m_option(nullptr, L"Cover_Data", L"base64");
        if (library.m_open(handle, wide(path).c_str()) != 0)
            data = fromWide(library.m_get(handle, int(MediaInfoStream::General), 0, L"Cover_Data",
                int(MediaInfoKind::Text), int(MediaInfoKind::Name)));
        library.m_option(nullptr, L"Cover_Data", L"");
        library.m_close(handle);
        library.m_delete(handle);
    }
    const qsizetype cut = data.indexOf(QLatin1String(" / "));
    return cut >= 0 ? data.left(cut) : data;
}
