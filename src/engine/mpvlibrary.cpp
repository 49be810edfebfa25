/*
 * Loads the playback library with dlopen and fills the public function pointers from dlsym.
 * Loading succeeds only when every named symbol resolves; otherwise the library is closed again
 * and errorText lists the missing names. The single instance is allocated on the heap and never
 * freed. errorString and loadFailureMessage build the texts shown to the user.
 */
#include "engine/mpvlibrary.h"

#include <dlfcn.h>
#include <type_traits>

MpvLibrary& MpvLibrary::instance()
{
    // Never destroyed: players may still be ending while static objects go away at exit.
    static auto* library = new MpvLibrary;
    return *library;
}

bool MpvLibrary::load(const QString& fileName)
{
    // No lock guards this check, unlike the media information loader, so this relies on loading
    // from one thread.
    if (m_handle)
        return true;
    void* handle = dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        m_errorText = e ? QString::fromLocal8Bit(e) : fileName + QStringLiteral(": cannot be loaded");
        return false;
    }
    QString missing;
    // resolve casts dlsym's result to the exact type of the member it is given, and joins the
    // missing names, e.g. "mpv_create, mpv_wait_event".
    auto resolve = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        if (!fn)
            missing += (missing.isEmpty() ? "" : ", ") + QString::fromLatin1(name);
    };
    resolve(create, "mpv_create");
    resolve(initialize, "mpv_initialize");
    resolve(terminateDestroy, "mpv_terminate_destroy");
    resolve(setOptionString, "mpv_set_option_string");
    resolve(setProperty, "mpv_set_property");
    resolve(setPropertyString, "mpv_set_property_string");
    resolve(getProperty, "mpv_get_property");
    resolve(command, "mpv_command");
    resolve(commandRet, "mpv_command_ret");
    resolve(freeNodeContents, "mpv_free_node_contents");
    resolve(observeProperty, "mpv_observe_property");
    resolve(waitEvent, "mpv_wait_event");
    resolve(setWakeupCallback, "mpv_set_wakeup_callback");
    resolve(errorStringFn, "mpv_error_string");
    if (!missing.isEmpty()) {
        m_errorText = fileName + QStringLiteral(" lacks ") + missing;
        dlclose(handle);
        return false;
    }
    // The handle is stored only after every symbol resolved, so after a partial lookup isLoaded()
    // stays false.
    m_handle = handle;
    m_errorText.clear();
    return true;
}

QString MpvLibrary::errorString(int code) const
{
    // When the library is not loaded, the code gives a plain text such as "error -5".
    if (!errorStringFn)
        return QStringLiteral("error %1").arg(code);
    return QString::fromUtf8(errorStringFn(code));
}

QString MpvLibrary::loadFailureMessage(int mpvCode, const QString& loadError)
{
    // For example, loadFailureMessage(-1) gives "Couldn't load libmpv.so.2 library. mpv code: -1".
    QString text = QStringLiteral("Couldn't load ") + QLatin1String(kDefaultFileName)
        + QStringLiteral(" library. mpv code: ") + QString::number(mpvCode);
    if (!loadError.isEmpty())
        text += QStringLiteral(" (") + loadError + QLatin1Char(')');
    return text;
}
