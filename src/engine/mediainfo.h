#pragma once

#include <QString>
#include <cstddef>

/// The stream kinds of the media information library, in its own numbering.
enum class MediaInfoStream : int {
    General = 0,
    Video = 1,
    Audio = 2,
    Text = 3,
    Other = 4,
    Image = 5,
    Menu = 6,
};

/// The kinds of information a value can be asked for, in the library's numbering.
enum class MediaInfoKind : int {
    Name = 0,
    Text = 1,
    Measure = 2,
    Options = 3,
    NameText = 4,
};

/// How much of a file the library reads when it opens it.
enum class MediaInfoReading : int {
    /// The library's own default: enough to measure every stream.
    Default,
    /// Less of the file (a lower "ParseSpeed"), for the values of a file list entry, which come
    /// out the same.
    Quick,
};

/// The media information library, loaded at run time with dlopen and used through its C
/// interface (the wide-character entry points, which take wchar_t texts on Linux). Every call into
/// the library may come from any thread. The library keeps the texts it returns in a buffer of
/// each handle, so one handle is used by one thread at a time; its options are process-wide, so
/// setting one waits until no file is being opened, and no file is opened meanwhile.
class MediaInfoLibrary {
public:
    /// The library's file name on Linux.
    static constexpr const char* kDefaultFileName = "libmediainfo.so.0";

    MediaInfoLibrary() = default;
    ~MediaInfoLibrary();
    MediaInfoLibrary(const MediaInfoLibrary&) = delete;
    MediaInfoLibrary& operator=(const MediaInfoLibrary&) = delete;

    /// The library every TMediaInfo uses; loaded by LoadMediaInfo() or on first use.
    static MediaInfoLibrary& instance();

    /// Loads the library and looks up every entry point this program calls. True when all are
    /// there; a later call after success does nothing. On failure errorText() says what failed.
    bool load(const QString& fileName = QString::fromLatin1(kDefaultFileName));
    [[nodiscard]] bool isLoaded() const { return m_handle != nullptr; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    /// The library's version text, e.g. "MediaInfoLib - v23.04"; empty when not loaded.
    [[nodiscard]] QString version();

    /// The start-up message when the library cannot be loaded: "Cannot load libmediainfo.so.0!".
    static QString loadFailureMessage();

    /// Sets a process-wide option (a null handle); returns the library's answer.
    QString option(const QString& name, const QString& value);

private:
    friend class TMediaInfo;
    using NewFn = void* (*)();
    using DeleteFn = void (*)(void*);
    using OpenFn = std::size_t (*)(void*, const wchar_t*);
    using CloseFn = void (*)(void*);
    using InformFn = const wchar_t* (*)(void*, std::size_t);
    using GetFn = const wchar_t* (*)(void*, int, std::size_t, const wchar_t*, int, int);
    using OptionFn = const wchar_t* (*)(void*, const wchar_t*, const wchar_t*);
    using CountGetFn = std::size_t (*)(void*, int, std::size_t);

    void* m_handle = nullptr;
    QString m_errorText;
    NewFn m_new = nullptr;
    DeleteFn m_delete = nullptr;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    InformFn m_inform = nullptr;
    GetFn m_get = nullptr;
    OptionFn m_option = nullptr;
    CountGetFn m_countGet = nullptr;
};

/// Loads the process-wide library (see MediaInfoLibrary::load). The caller that gets false shows
/// MediaInfoLibrary::loadFailureMessage().
bool LoadMediaInfo();

/// One handle of the media information library over one file. Created empty; a handle that
/// could not be created (library not loaded) answers every question with an empty text or 0.
class TMediaInfo {
public:
    /// Creates a handle of the process-wide library, loading it first when needed.
    TMediaInfo();
    /// Creates a handle of a given library (tests).
    explicit TMediaInfo(MediaInfoLibrary& library);
    ~TMediaInfo();
    TMediaInfo(const TMediaInfo&) = delete;
    TMediaInfo& operator=(const TMediaInfo&) = delete;

    /// True when a handle exists.
    [[nodiscard]] bool IsValid() const { return m_handle != nullptr; }
    /// Opens a file with the "Complete" option on (as every reader of values expects). True when
    /// the library could read it. The reading is a process-wide option: openings of the other
    /// kind wait while it is switched.
    bool Open(const QString& path, MediaInfoReading reading = MediaInfoReading::Default);
    void Close();

    /// A value of a stream: stream kind, stream number, parameter name; the value's text (search
    /// by name). Empty when absent.
    [[nodiscard]] QString Get(MediaInfoStream kind, int streamNumber, const QString& parameter,
        MediaInfoKind info = MediaInfoKind::Text, MediaInfoKind search = MediaInfoKind::Name) const;
    /// The number of streams of a kind, or with streamNumber ≥ 0 the number of values of that stream.
    [[nodiscard]] int Count(MediaInfoStream kind, int streamNumber = -1) const;
    /// The text report of the open file; complete = false gives the standard report.
    [[nodiscard]] QString Inform(bool complete = false) const;
    /// The codec text of an audio stream, from its "Format" and "Format_Profile" (CodecFromMediaInfo).
    [[nodiscard]] QString AudioCodec(int streamNumber) const;

    /// The first embedded picture of a file as base64 text (the "Cover_Data" of the general
    /// stream with the base64 option set before opening; of several pictures, which the library
    /// joins with " / ", only the first). Empty without a picture or without the library.
    static QString CoverData(const QString& path);

private:
    MediaInfoLibrary& m_library;
    void* m_handle = nullptr;
};
