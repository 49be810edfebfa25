#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

/// Error codes of TCueSplitter.
namespace CueError {
constexpr int None = 0;
constexpr int NoSheet = 1; ///< the sheet does not exist or cannot be read as a file
constexpr int NoLines = 2; ///< the sheet has no lines
constexpr int NoAudioTrack = 3; ///< the sheet has no audio track
constexpr int BadIndex = 4; ///< a track has no INDEX or its time is not mm:ss:ff in whole numbers
constexpr int BadRange = 5; ///< a track does not end after it starts
constexpr int UnknownEnd = 6; ///< the audio file's duration (end of the last track) is unknown
constexpr int SeveralFiles = 7; ///< the tracks span more than one FILE
}

/// One REM line.
struct TExtraComments {
    QString Name;
    QString Value;
    bool operator==(const TExtraComments&) const = default;
};

/// The sheet-level fields, taken from the lines before the first TRACK.
struct TCueInfo {
    QString AudioFileName = "Unkown";
    QString Performer = "Unkown";
    QString Title = "Unkown";
    QList<TExtraComments> Comments;
};

struct TCueTrackTagInfo {
    QString Title;
    QString Performer;
    QString Album;
    QString FileTitle; ///< Title without the characters file names cannot hold
    QString FilePerformer;
    QString FileAlbum;
    QString Composer; ///< never filled from the sheet
    bool operator==(const TCueTrackTagInfo&) const = default;
};

struct TCueTrackInfo {
    TCueTrackTagInfo Tag;
    qint32 StartMs = 0; ///< milliseconds from the start of the audio file
    qint32 EndMs = 0;
    qint32 DurationMs = 0;
    bool operator==(const TCueTrackInfo&) const = default;
};

/// Reads a CUE sheet into its sheet-level fields and one record per audio track. Use: construct,
/// AudioFilePath, SetTotalDurationMs (the audio file's duration), Parse, then ErrorCode, Tracks
/// and Info. A non-zero ErrorCode comes with a log line in ErrorMessage.
class TCueSplitter {
public:
    /// Loads the sheet's lines (a byte-order mark selects UTF-8 or UTF-16; without one the text is
    /// UTF-8 when valid, else Windows-1252). A missing, non-regular or oversized sheet gives
    /// error 1.
    explicit TCueSplitter(const QString& sheetPath);
    /// A sheet given as bytes (sheetPath names where it lives, for the audio file's folder).
    TCueSplitter(const QString& sheetPath, const QByteArray& bytes);

    /// The sheet's folder and the first FILE name ("\" read as "/"), found without regard to case
    /// when the exact name does not exist; empty when the sheet has no FILE line (error 2 when the
    /// sheet has no lines).
    QString AudioFilePath();
    void SetTotalDurationMs(qint32 ms) { m_totalDurationMs = ms; }
    [[nodiscard]] qint32 TotalDurationMs() const { return m_totalDurationMs; }
    void Parse();

    [[nodiscard]] int ErrorCode() const { return m_errorCode; }
    [[nodiscard]] const QString& ErrorMessage() const { return m_errorMessage; }
    [[nodiscard]] int TrackCount() const { return int(m_trackLines.size()); }
    [[nodiscard]] const QList<TCueTrackInfo>& Tracks() const { return m_tracks; }
    [[nodiscard]] const TCueInfo& Info() const { return m_info; }
    [[nodiscard]] const QStringList& Lines() const { return m_lines; }
    [[nodiscard]] const QString& SheetPath() const { return m_sheetPath; }

    /// Sheet text to lines, decoded as the constructor does.
    static QStringList DecodeLines(const QByteArray& bytes);
    /// Whole-number minutes, seconds and frames (1/75 s) to milliseconds; nullopt for anything
    /// else or a value beyond the 32-bit range.
    static std::optional<qint32> IndexToMs(const QString& time);
    /// Removes < > : " / \ | ? * ; an empty result becomes "Unknown".
    static QString CleanName(const QString& text);

private:
    void setError(int code, const QString& message);

    QString m_sheetPath;
    QStringList m_lines;
    TCueInfo m_info;
    QList<TCueTrackInfo> m_tracks;
    QList<int> m_trackLines;
    int m_errorCode = 0;
    QString m_errorMessage;
    qint32 m_totalDurationMs = 0;
};
