/*
 * Loads the media information library at run time and asks it for a file's cover data. Load opens
 * the shared object and looks up six C entry points. CoverData goes ahead only when all six were
 * found, passing the path as wide text and turning the wide answer back into UTF-8. The object
 * owns the library handle and closes it when destroyed.
 */
#include "mediainfolib.h"

#include "tags/toolkit/text.h"

#include <dlfcn.h>

namespace corvid {

namespace {

    std::wstring wide(const std::string& utf8)
    {
        std::wstring out;
        // The loop has no step of its own, so nextCodePoint must move i past the bytes it reads.
        // Each code point becomes one wchar_t.
        for (std::size_t i = 0; i < utf8.size();)
            out.push_back(wchar_t(ondrel::tags::nextCodePoint(utf8, i)));
        return out;
    }

    std::string narrow(const wchar_t* s)
    {
        std::string out;
        // A null answer from the library yields an empty string.
        for (; s && *s; ++s)
            ondrel::tags::appendUtf8(out, char32_t(*s));
        return out;
    }

    // Stream kind General, info kind Text, search kind Name (the library's C enumerations).
    constexpr int kStreamGeneral = 0;
    constexpr int kInfoText = 1;
    constexpr int kInfoName = 0;

} // namespace

MediaInfoLibrary::~MediaInfoLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

bool MediaInfoLibrary::Load()
{
    m_handle = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        return false;
    m_new = reinterpret_cast<NewFn>(dlsym(m_handle, "MediaInfo_New"));
    m_delete = reinterpret_cast<DeleteFn>(dlsym(m_handle, "MediaInfo_Delete"));
    m_open = reinterpret_cast<OpenFn>(dlsym(m_handle, "MediaInfo_Open"));
    m_close = reinterpret_cast<CloseFn>(dlsym(m_handle, "MediaInfo_Close"));
    m_option = reinterpret_cast<OptionFn>(dlsym(m_handle, "MediaInfo_Option"));
    m_get = reinterpret_cast<GetFn>(dlsym(m_handle, "MediaInfo_Get"));
    return true;
}

std::string MediaInfoLibrary::CoverData(const std::string& path) const
{
    if (!m_new || !m_delete || !m_open || !m_close || !m_option || !m_get)
        return {};
    // Without this option the library leaves the picture out.
    m_option(nullptr, L"Cover_Data", L"base64");
    void* handle = m_new();
    if (!handle)
        return {};
    m_open(handle, wide(path).c_str());
    m_option(nullptr, L"Complete", L"1");
    // The call reads stream 0 of the General kind, parameter Cover_Data, in its text form. For
    // several pictures the answer still holds them all, joined.
    std::string data = narrow(m_get(handle, kStreamGeneral, 0, L"Cover_Data", kInfoText, kInfoName));
    m_close(handle);
    m_delete(handle);
    return data;
}

} // namespace corvid
