#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

struct mpv_handle;

/// Plays one piece of one file at a time through the playback library: from a start to an end
/// (a CUE track or a trimmed entry plays only its piece), with pause, resume, stop, absolute seeks
/// and a volume. The library plays on threads of its own and tells this object about changes
/// through its wake-up call, which is posted to the object's thread; every signal and every value
/// below therefore changes on that thread only, and nothing here waits or polls.
///
/// Opening a file is asynchronous: Play() returns once the library has taken the file, and a file
/// that turns out to be unplayable is reported by failed() a moment later.
class TPlayer : public QObject {
    Q_OBJECT
public:
    /// The state as last set by the player's own operations.
    enum class State : int { Playing = 0, Paused = 1, Stopped = 2 };
    /// The live state of the playback.
    enum class ChannelStateKind : int { Playing = 0, Paused = 1, Stopped = 2, Stalled = 3, Other = 4 };
    /// Why the last operation failed.
    enum class Error : int {
        None = 0,
        InitFailed = 1, ///< the library could not be loaded or set up: every request does nothing
        StopFailed = 2, ///< the previous file could not be stopped
        StartFailed = 3, ///< the library refused the file or failed while playing it
        NotSupported = 4, ///< a format the library cannot decode: the desktop's application may
        CannotOpen = 5, ///< the file is missing or unreadable, or it is a playlist
        NothingToPlay = 6, ///< an empty file or a file without audio
    };

    /// options: further "name=value" options of the library, set after the program's own (tests
    /// pass "ao=null" to play without a sound device).
    explicit TPlayer(const QStringList& options = {}, QObject* parent = nullptr);
    ~TPlayer() override;
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    /// Loads the library and makes a player to see whether playback can work at all: 0 when it
    /// can, else the library's (negative) error code, or -1 when the library itself is missing
    /// (loadError then says what the system said).
    static int CheckLibrary(QString* loadError = nullptr);

    /// Plays file from startMs to endMs (the whole rest of the file when endMs is not after
    /// startMs). audioTrack chooses the file's audio track from 1; 0 lets the library choose.
    /// Replaces what was playing. ErrorKind() tells at once whether the library took the file.
    void Play(const QString& file, qint64 startMs, qint64 endMs, int audioTrack = 0);
    /// Pauses when playing.
    void Pause();
    /// Resumes when paused.
    void Resume();
    /// Stops when not stopped.
    void Stop();
    /// Seeks to a position in seconds from the start of the file. False when nothing plays or
    /// the library refused.
    bool Seek(double seconds);
    /// Sets the volume (0 to 100); Volume() keeps it when the library took it.
    void SetVolume(int percent);

    [[nodiscard]] Error ErrorKind() const { return m_error; }
    /// The library's error code of the last failure (0 none).
    [[nodiscard]] int MpvError() const { return m_mpvError; }
    /// The last failure in words.
    [[nodiscard]] QString ErrorText() const { return m_errorText; }
    [[nodiscard]] State PlayerState() const { return m_state; }
    [[nodiscard]] ChannelStateKind ChannelState() const;
    [[nodiscard]] QString FileName() const { return m_fileName; }
    [[nodiscard]] int Volume() const { return m_volume; }
    [[nodiscard]] qint64 StartMs() const { return m_startMs; }
    /// The end of the piece; 0 when the piece runs to the end of the file.
    [[nodiscard]] qint64 EndMs() const { return m_endMs; }

    /// The position in seconds from the start of the file (0 before the first report).
    [[nodiscard]] double PositionSeconds() const { return m_position; }
    /// The file's duration in seconds; 0 while it is unknown.
    [[nodiscard]] double DurationSeconds() const { return m_duration; }
    /// The position rounded to whole seconds, as "HH:MM:SS".
    [[nodiscard]] QString PositionText() const;
    /// The position as a part of range (the position bar): position ÷ duration × range; 0 while
    /// the duration is unknown.
    [[nodiscard]] qint64 PositionOf(qint64 range) const;

signals:
    /// The library reported a new position (seconds from the start of the file).
    void positionChanged(double seconds);
    /// The file is open and plays (its duration is known when the file tells it).
    void started();
    /// The piece or the file has played to its end.
    void ended();
    /// The file could not be played (also when this shows only while it plays); ErrorKind() and
    /// ErrorText() tell why. Playback has stopped.
    void failed(TPlayer::Error error, const QString& text);
    /// PlayerState() or ChannelState() changed.
    void stateChanged();

private:
    static void wakeup(void* self);
    void drainEvents();
    void handleEndFile(int reason, int error, qint64 entryId);
    void setError(Error error, int code, const QString& text);
    bool setFlag(const char* name, bool on);

    mpv_handle* m_mpv = nullptr;
    std::atomic<bool> m_wakePending { false };
    Error m_error = Error::None;
    int m_mpvError = 0;
    QString m_errorText;
    State m_state = State::Stopped;
    QString m_fileName;
    qint64 m_startMs = 0;
    qint64 m_endMs = 0;
    int m_volume = 100;
    qint64 m_currentEntry = -1; ///< the library's playlist id of the file being played
    bool m_active = false; ///< a file was given to the library and has not ended
    bool m_paused = false;
    bool m_stalled = false;
    double m_position = 0;
    double m_duration = 0;
};
