#pragma once

#include <string>

namespace corvid {

/// The media information library, loaded at run time through its C interface.
class MediaInfoLibrary {
public:
    /// The shared library's file name.
    static constexpr const char* kFileName = "libmediainfo.so.0";

    MediaInfoLibrary() = default;
    MediaInfoLibrary(const MediaInfoLibrary&) = delete;
    MediaInfoLibrary& operator=(const MediaInfoLibrary&) = delete;
    ~MediaInfoLibrary();

    /// Loads the library; false when it cannot be loaded.
    bool Load();

    /// The general parameter "Cover_Data" of the file: the embedded picture as base64 text (several
    /// pictures joined by " / "), or an empty text.
    std::string CoverData(const std::string& path) const;

private:
    using NewFn = void* (*)();
    using DeleteFn = void (*)(void*);
    using OpenFn = std::size_t (*)(void*, const wchar_t*);
    using CloseFn = void (*)(void*);
    using OptionFn = const wchar_t* (*)(void*, const wchar_t*, const wchar_t*);
    using GetFn = const wchar_t* (*)(void*, int, std::size_t, const wchar_t*, int, int);

    void* m_handle = nullptr;
    NewFn m_new = nullptr;
    DeleteFn m_delete = nullptr;
    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    OptionFn m_option = nullptr;
    GetFn m_get = nullptr;
};

} // namespace corvid
