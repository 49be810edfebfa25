/*
 * Wraps the mpv library as a player of one file at a time, driven from the object's own thread.
 * The constructor loads the library, sets the numeric locale, applies the program's options and
 * then the caller's, initializes the handle and observes four properties. The library's wakeup
 * callback queues drainEvents, which tracks position, duration and stalls and passes file ends to
 * handleEndFile. Play loads a file with start, end and track as per-file options and remembers its
 * playlist entry id so that ends of earlier files are ignored. m_active, m_paused and m_stalled
 * give ChannelState. If setup fails, m_mpv stays null and Play, Stop, Seek and SetVolume return
 * early.
 */
#include "engine/player.h"

#include "core/commontypes.h"
#include "engine/mpvlibrary.h"

#include <QFileInfo>
#include <clocale>
#include <cmath>
#include <cstring>

namespace {

// Observed properties, by the reply id the library hands back.
enum Observed : quint64 { ObsTimePos = 1, ObsDuration, ObsPause, ObsStalled };

// The program's own options: no sound output choice of the user's mpv set-up, no scripts,
// no configuration files, no helper processes, nothing loaded beside the file, and precise
// seeks (a piece starts where it is cut).
const char* const kOwnOptions[][2] = {
    { "config", "no" },
    { "terminal", "no" },
    { "idle", "yes" },
    { "vo", "null" },
    { "video", "no" },
    { "load-scripts", "no" },
    { "ytdl", "no" },
    { "osc", "no" },
    { "input-default-bindings", "no" },
    { "input-vo-keyboard", "no" },
    { "resume-playback", "no" },
    { "load-unsafe-playlists", "no" },
    { "audio-file-auto", "no" },
    { "sub-auto", "no" },
    { "audio-display", "no" },
    { "keep-open", "no" },
    { "hr-seek", "yes" },
    { "audio-client-name", "ondrel" },
};

// A position as mpv takes it: seconds with milliseconds.
QString mpvSeconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 3); }

} // namespace

// Every setup failure is recorded as InitFailed. Once the handle exists, a failure destroys it and
// resets m_mpv, so the destructor does not destroy it twice.
TPlayer::TPlayer(const QStringList& options, QObject* parent)
    : QObject(parent)
{
    MpvLibrary& lib = MpvLibrary::instance();
    if (!lib.load()) {
        setError(Error::InitFailed, -1, lib.errorText());
        return;
    }
    // The library refuses to start unless numbers are read and written with "." (the
    // application object sets the user's locale); Qt formats numbers on its own.
    if (const char* lc = std::setlocale(LC_NUMERIC, nullptr); !lc || std::strcmp(lc, "C") != 0)
        std::setlocale(LC_NUMERIC, "C");
    m_mpv = lib.create();
    if (!m_mpv) {
        setError(Error::InitFailed, MPV_ERROR_NOMEM, QStringLiteral("the player could not be created"));
        return;
    }
    // The results of the program's own options are not checked. The caller's options are set after
    // them and can override any of them.
    for (const auto& o : kOwnOptions)
        lib.setOptionString(m_mpv, o[0], o[1]);
    // An option without "=" is switched on: "mute" is set as mute=yes. The first option the
    // library rejects aborts setup, and its name goes into the error text.
    for (const QString& o : options) {
        const qsizetype eq = o.indexOf(u'=');
        const QByteArray name = o.left(eq).toUtf8();
        const QByteArray value = eq < 0 ? QByteArray("yes") : o.mid(eq + 1).toUtf8();
        if (const int r = lib.setOptionString(m_mpv, name.constData(), value.constData()); r < 0) {
            setError(Error::InitFailed, r,
                QStringLiteral("option %1: %2").arg(QString::fromUtf8(name), lib.errorString(r)));
            lib.terminateDestroy(m_mpv);
            m_mpv = nullptr;
            return;
        }
    }
    if (const int r = lib.initialize(m_mpv); r < 0) {
        setError(Error::InitFailed, r, lib.errorString(r));
        lib.terminateDestroy(m_mpv);
        m_mpv = nullptr;
        return;
    }
    // The reply ids are the Observed values, so drainEvents can tell the four properties apart by
    // reply_userdata.
    lib.observeProperty(m_mpv, ObsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    lib.observeProperty(m_mpv, ObsDuration, "duration", MPV_FORMAT_DOUBLE);
    lib.observeProperty(m_mpv, ObsPause, "pause", MPV_FORMAT_FLAG);
    lib.observeProperty(m_mpv, ObsStalled, "paused-for-cache", MPV_FORMAT_FLAG);
    // The callback is installed last; from here on, events can queue drainEvents.
    lib.setWakeupCallback(m_mpv, &TPlayer::wakeup, this);
}

TPlayer::~TPlayer()
{
    // A null handle means construction failed and already destroyed the handle, if one was
    // created.
    if (!m_mpv)
        return;
    MpvLibrary& lib = MpvLibrary::instance();
    // After this returns the library calls no more (it takes the same lock as the call).
    lib.setWakeupCallback(m_mpv, nullptr, nullptr);
    lib.terminateDestroy(m_mpv);
}

// Returns 0 when a probe player with null audio output builds. It returns -1 when the library does
// not load or the failure has no negative mpv code, and the negative code otherwise, e.g.
// MPV_ERROR_NOMEM when create fails. loadError gets the error text, or an empty string on success.
int TPlayer::CheckLibrary(QString* loadError)
{
    MpvLibrary& lib = MpvLibrary::instance();
    if (!lib.load()) {
        if (loadError)
            *loadError = lib.errorText();
        return -1;
    }
    TPlayer probe({ QStringLiteral("ao=null") });
    if (loadError)
        *loadError = probe.ErrorKind() == Error::None ? QString() : probe.ErrorText();
    return probe.ErrorKind() == Error::None ? 0 : (probe.MpvError() < 0 ? probe.MpvError() : -1);
}

void TPlayer::wakeup(void* self)
{
    // On one of the library's threads: only hand the work to the player's thread, once.
    auto* p = static_cast<TPlayer*>(self);
    // Only the first wakeup since the last drain queues a call. drainEvents clears the flag before
    // reading, so a wakeup during a drain queues another drain.
    if (!p->m_wakePending.exchange(true))
        QMetaObject::invokeMethod(p, &TPlayer::drainEvents, Qt::QueuedConnection);
}

void TPlayer::setError(Error error, int code, const QString& text)
{
    m_error = error;
    m_mpvError = code;
    m_errorText = text;
}

bool TPlayer::setFlag(const char* name, bool on)
{
    int flag = on ? 1 : 0;
    // True when the library accepted the property.
    return MpvLibrary::instance().setProperty(m_mpv, name, MPV_FORMAT_FLAG, &flag) >= 0;
}

void TPlayer::Play(const QString& file, qint64 startMs, qint64 endMs, int audioTrack)
{
    if (!m_mpv)
        return; // the sound output could not be set up: nothing plays, nothing is said
    MpvLibrary& lib = MpvLibrary::instance();
    // If stopping the current file fails, Play gives up and that file stays active.
    if (m_active) {
        const char* stop[] = { "stop", nullptr };
        if (const int r = lib.command(m_mpv, stop); r < 0) {
            setError(Error::StopFailed, r, lib.errorString(r));
            return;
        }
        m_active = false;
    }
    m_fileName = file;
    // For example, startMs -500 becomes 0. An endMs that is not past the start becomes 0, which
    // means no end option.
    m_startMs = std::max<qint64>(0, startMs);
    m_endMs = endMs > m_startMs ? endMs : 0;
    m_position = double(m_startMs) / 1000.0;
    m_duration = 0;
    // Clears any pause left over, so the new file does not load paused.
    setFlag("pause", false);

    // For example, 1500, 4000 and track 2 give "start=1.500,end=4.000,aid=2". A track of 0 or
    // below leaves the choice to the library.
    QStringList fileOptions { QStringLiteral("start=") + mpvSeconds(m_startMs) };
    if (m_endMs > 0)
        fileOptions << QStringLiteral("end=") + mpvSeconds(m_endMs);
    if (audioTrack > 0)
        fileOptions << QStringLiteral("aid=%1").arg(audioTrack);
    const QByteArray path = QFileInfo(file).absoluteFilePath().toUtf8();
    const QByteArray opts = fileOptions.join(u',').toUtf8();
    const char* load[] = { "loadfile", path.constData(), "replace", opts.constData(), nullptr };
    // Zero-initialized so that the format test is sound if the command fills nothing. Its contents
    // are freed below in every path that reaches the test.
    mpv_node result {};
    const int r = lib.commandRet(m_mpv, load, &result);
    if (r < 0) {
        setError(Error::StartFailed, r, lib.errorString(r));
        m_state = State::Stopped;
        emit stateChanged();
        return;
    }
    // Stays -1 when the reply has no entry id; handleEndFile then accepts the end of any file.
    m_currentEntry = -1;
    if (result.format == MPV_FORMAT_NODE_MAP && result.u.list) {
        for (int i = 0; i < result.u.list->num; ++i)
            if (std::strcmp(result.u.list->keys[i], "playlist_entry_id") == 0
                && result.u.list->values[i].format == MPV_FORMAT_INT64)
                m_currentEntry = result.u.list->values[i].u.int64;
    }
    lib.freeNodeContents(&result);
    // A successful start clears the error of an earlier attempt.
    setError(Error::None, 0, {});
    m_active = true;
    m_paused = false;
    m_stalled = false;
    m_state = State::Playing;
    emit stateChanged();
}

void TPlayer::Pause()
{
    // Only from Playing: a stalled or stopped channel is not paused. State changes only if the
    // library accepts the flag.
    if (ChannelState() == ChannelStateKind::Playing && setFlag("pause", true)) {
        m_paused = true;
        m_state = State::Paused;
        emit stateChanged();
    }
}

void TPlayer::Resume()
{
    // Only from Paused; a stalled channel is not resumed here.
    if (ChannelState() == ChannelStateKind::Paused && setFlag("pause", false)) {
        m_paused = false;
        m_state = State::Playing;
        emit stateChanged();
    }
}

void TPlayer::Stop()
{
    if (!m_mpv || ChannelState() == ChannelStateKind::Stopped)
        return;
    const char* stop[] = { "stop", nullptr };
    // State changes only on success. The end event that follows is ignored by handleEndFile,
    // because m_active is already false.
    if (MpvLibrary::instance().command(m_mpv, stop) >= 0) {
        m_active = false;
        m_state = State::Stopped;
        emit stateChanged();
    }
}

bool TPlayer::Seek(double secondsFromStart)
{
    if (!m_mpv || !m_active || !std::isfinite(secondsFromStart))
        return false;
    // Infinite and NaN targets are refused, and negative ones clamp to 0. For example, 12.3456
    // becomes "12.346", an absolute position in the file's timeline.
    const QByteArray target = QByteArray::number(std::max(0.0, secondsFromStart), 'f', 3);
    const char* seek[] = { "seek", target.constData(), "absolute", nullptr };
    return MpvLibrary::instance().command(m_mpv, seek) >= 0;
}

void TPlayer::SetVolume(int percent)
{
    if (!m_mpv)
        return;
    // For example, 150 is sent as 100. m_volume changes only if the library accepts the value.
    double v = std::clamp(percent, 0, 100);
    if (MpvLibrary::instance().setProperty(m_mpv, "volume", MPV_FORMAT_DOUBLE, &v) >= 0)
        m_volume = std::clamp(percent, 0, 100);
}

TPlayer::ChannelStateKind TPlayer::ChannelState() const
{
    // The order matters: a paused channel reports Paused even while stalled.
    if (!m_active)
        return ChannelStateKind::Stopped;
    if (m_paused)
        return ChannelStateKind::Paused;
    if (m_stalled)
        return ChannelStateKind::Stalled;
    return ChannelStateKind::Playing;
}

// Rounds to whole seconds and treats negatives as 0: 61.6 s gives the text of 62.
QString TPlayer::PositionText() const { return FormatHMS(qint64(std::llround(std::max(0.0, m_position)))); }

qint64 TPlayer::PositionOf(qint64 range) const
{
    // An unknown duration (0 or NaN) gives 0.
    if (!(m_duration > 0) || !std::isfinite(m_position))
        return 0;
    // For example, position 30 s of 120 s with range 1000 gives 250. Positions past the end clamp
    // to range.
    const double part = std::clamp(m_position / m_duration, 0.0, 1.0);
    return std::clamp<qint64>(qint64(part * double(range)), 0, range);
}

void TPlayer::drainEvents()
{
    m_wakePending = false;
    if (!m_mpv)
        return;
    MpvLibrary& lib = MpvLibrary::instance();
    for (;;) {
        // A timeout of 0 only takes events already waiting, so the drain never blocks the thread.
        mpv_event* e = lib.waitEvent(m_mpv, 0);
        if (!e || e->event_id == MPV_EVENT_NONE)
            return;
        switch (e->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto* p = static_cast<const mpv_event_property*>(e->data);
            if (e->reply_userdata == ObsTimePos) {
                // Positions that arrive while nothing is active are dropped, so a stopped file
                // does not move the position.
                if (p->format == MPV_FORMAT_DOUBLE && m_active) {
                    m_position = *static_cast<const double*>(p->data);
                    emit positionChanged(m_position);
                }
            } else if (e->reply_userdata == ObsDuration) {
                // A duration the library does not know reads as 0, which PositionOf treats as
                // unknown.
                m_duration = p->format == MPV_FORMAT_DOUBLE ? *static_cast<const double*>(p->data) : 0.0;
            } else if (e->reply_userdata == ObsPause) {
                // Pausing is this object's own doing; the library only confirms it.
            } else if (e->reply_userdata == ObsStalled) {
                const bool stalled = p->format == MPV_FORMAT_FLAG && *static_cast<const int*>(p->data) != 0;
                if (stalled != m_stalled) {
                    m_stalled = stalled;
                    emit stateChanged();
                }
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            // Load events of a file replaced or stopped meanwhile emit nothing.
            if (m_active)
                emit started();
            break;
        case MPV_EVENT_END_FILE: {
            const auto* end = static_cast<const mpv_event_end_file*>(e->data);
            handleEndFile(int(end->reason), end->error, end->playlist_entry_id);
            break;
        }
        case MPV_EVENT_SHUTDOWN:
            // After shutdown no further events are read.
            m_active = false;
            return;
        default:
            break;
        }
    }
}

void TPlayer::handleEndFile(int reason, int error, qint64 entryId)
{
    // The end of an earlier file (replaced by Play, or stopped) says nothing about this one.
    if (!m_active || (m_currentEntry >= 0 && entryId != m_currentEntry))
        return;
    MpvLibrary& lib = MpvLibrary::instance();
    m_active = false;
    m_paused = false;
    m_stalled = false;
    m_state = State::Stopped;
    if (reason == MPV_END_FILE_REASON_EOF) {
        emit stateChanged();
        emit ended();
        return;
    }
    if (reason == MPV_END_FILE_REASON_REDIRECT) {
        // A playlist in disguise: what it names is not played.
        const char* stop[] = { "stop", nullptr };
        // The error is still reported through failed, like a load error.
        lib.command(m_mpv, stop);
        setError(Error::CannotOpen, 0, QStringLiteral("the file is a playlist"));
    } else if (reason == MPV_END_FILE_REASON_ERROR) {
        const QFileInfo info(m_fileName);
        Error kind = Error::StartFailed;
        // Checked in this order: a missing or unreadable file gives CannotOpen, an empty file or
        // nothing to play gives NothingToPlay, an unknown format gives NotSupported, and a failed
        // load gives CannotOpen. Anything else stays StartFailed.
        if (!info.isFile() || !info.isReadable())
            kind = Error::CannotOpen;
        else if (info.size() == 0 || error == MPV_ERROR_NOTHING_TO_PLAY)
            kind = Error::NothingToPlay;
        else if (error == MPV_ERROR_UNKNOWN_FORMAT)
            kind = Error::NotSupported;
        else if (error == MPV_ERROR_LOADING_FAILED)
            kind = Error::CannotOpen;
        setError(kind, error, lib.errorString(error));
    } else {
        // Stopped from outside this object (the library shutting down).
        emit stateChanged();
        return;
    }
    emit stateChanged();
    emit failed(m_error, m_errorText);
}
