#pragma once

#include <QString>
#include <mpv/client.h>

/// The playback library, loaded at run time with dlopen (as the media information library is), so
/// that a missing or broken copy gives the start-up message instead of a program that cannot
/// start. Only the types of its header are used at build time; every call goes through the
/// entry points looked up here. Loading happens once, from the main thread.
class MpvLibrary {
public:
    /// The library's file name on Linux.
    static constexpr const char* kDefaultFileName = "libmpv.so.2";

    /// The library every player uses; loaded by its first use.
    static MpvLibrary& instance();

    /// Loads the library and looks up every entry point the player calls. True when all are
    /// there; a later call after success does nothing. On failure errorText() says what failed.
    bool load(const QString& fileName = QString::fromLatin1(kDefaultFileName));
    [[nodiscard]] bool isLoaded() const { return m_handle != nullptr; }
    [[nodiscard]] QString errorText() const { return m_errorText; }

    /// The library's own text for one of its (negative) error codes.
    [[nodiscard]] QString errorString(int code) const;

    /// The start-up message when the player cannot be made: the library's error code, or what
    /// the system said when the library itself could not be loaded.
    static QString loadFailureMessage(int mpvCode, const QString& loadError = {});

    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&mpv_set_option_string) setOptionString = nullptr;
    decltype(&mpv_set_property) setProperty = nullptr;
    decltype(&mpv_set_property_string) setPropertyString = nullptr;
    decltype(&mpv_get_property) getProperty = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_command_ret) commandRet = nullptr;
    decltype(&mpv_free_node_contents) freeNodeContents = nullptr;
    decltype(&mpv_observe_property) observeProperty = nullptr;
    decltype(&mpv_wait_event) waitEvent = nullptr;
    decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&mpv_error_string) errorStringFn = nullptr;

private:
    MpvLibrary() = default;
    void* m_handle = nullptr;
    QString m_errorText;
};
