#pragma once

#include "core/fileentry.h"
#include "core/intakerules.h"
#include "core/programsettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TMediaInfo;

/// Reads the tags of one source file into a tag record that the caller passes empty (the tag
/// reader). It is called from several threads at once: each call must stand on its own.
using TagReadFunction = std::function<void(const QString& path, TTagInfo& tags)>;

/// True for an existing regular file (a symbolic link counts by what it points to). Folders,
/// devices, pipes and sockets are never admitted.
bool IsRegularFile(const QString& path);

// The MediaInfo questions of adding a file. Each routine without a TMediaInfo argument opens its
// own handle; the overloads read from a handle that is already open on the same file.

/// The duration in milliseconds: "Duration" of the first video stream, else of the general
/// stream, rounded to whole milliseconds; 0 when neither is a number.
qint64 ProbeDurationMs(const QString& path);
qint64 ProbeDurationMs(const TMediaInfo& info);
/// False for a missing file, the extension ".avs" and when MediaInfo cannot be used; otherwise
/// true unless the file has a video stream.
bool IsAudioOnly(const QString& path);
bool IsAudioOnly(const QString& path, const TMediaInfo& info);
/// True for an existing .m4a, .m4b, .aac or .mp4 file whose first audio stream (or, without a
/// format there, the general stream) has the format "ALAC".
bool IsAlacStream(const QString& path);
bool IsAlacStream(const QString& path, const TMediaInfo& info);
/// True for the lossless extensions (.flac .ape .tak .tta .wv .shn), else IsAlacStream.
bool IsLosslessSource(const QString& path);
bool IsLosslessSource(const QString& path, const TMediaInfo& info);

/// True for the files that MediaInfo describes the same with the quick reading (.m4a, .m4b,
/// .mp4: the movie header indexes the whole stream). Frame-based streams are not among them: the
/// quick reading takes an MP3 file's duration from its first frames only.
bool IsQuickReadable(const QString& path);

/// An entry as it goes into the list, with the texts of its row.
struct TAdmittedRow {
    TFileEntry Entry;
    TFileRow Row;
    bool operator==(const TAdmittedRow&) const = default;
};
// Texts and plain values only: a list of rows grows by moving its memory, not by copying rows.
Q_DECLARE_TYPEINFO(TAdmittedRow, Q_RELOCATABLE_TYPE);

/// What admitting one path gives: zero, one or several rows, and the main-log lines of its
/// refusals, in the order they arose.
struct TAdmission {
    QList<TAdmittedRow> Rows;
    QStringList LogLines;
};

/// Ways of describing a file with less work that give the very same entry. Each can be switched
/// off: the tests that compare entries and the benchmark do, and ONDREL_INTAKE_SPEEDUPS in the
/// environment overrides them in any program ("none", "all", or the names "own" and "quick"
/// separated by commas).
struct IntakeSpeedups {
    /// Files of a format whose headers the tag library reads fully are described from those
    /// headers, without MediaInfo (OwnStreamFacts).
    bool OwnStreamFacts = true;
    /// MediaInfo reads only as much of a file as the values the entry carries need, for the
    /// formats where that is known to give the same values (IsQuickReadable).
    bool QuickMediaInfo = true;

    /// Every speed-up off: the entries are made as MediaInfo alone makes them.
    static IntakeSpeedups None() { return { false, false }; }
    /// The speed-ups named by a text ("none", "all", or "own" and "quick" separated by commas);
    /// fallback for a text that names none of them.
    static IntakeSpeedups FromText(const QString& text, const IntakeSpeedups& fallback);
    bool operator==(const IntakeSpeedups&) const = default;
};

/// What adding files reads besides the paths.
struct IntakeContext {
    /// The program settings (the type filter, the length filter, "ignore CUE sheets", "read tags
    /// of videos with MediaInfo" and the temporary folder are read).
    ProgramSettings Settings;
    QString FFProbePath;
    QString CorvidPath;
    /// The tag reader; without one, the tags of ordinary files start empty.
    TagReadFunction ReadTags;
    IntakeSpeedups Speedups;
};

/// Turns one path into list rows without touching the list (TIntakeBatch appends them).
/// AdmitFile() may run on several threads at once (the probes it starts wait in their own event
/// loop).
class TFileAdmitter {
public:
    explicit TFileAdmitter(IntakeContext context);

    /// Admits one path: an ordinary media file becomes one row, a CUE sheet one row per track;
    /// anything else none. A relative path is taken from the current folder. Refusals are
    /// returned as log lines, not written.
    [[nodiscard]] TAdmission AdmitFile(const QString& path) const;

    /// Fills a tag record of an ordinary file: from the tag reader (or, for a file with video
    /// when the setting asks for it, from MediaInfo and the cover and ReplayGain probes), then
    /// completed (fallbacks, quotes, numbers, file-name fields, cover kind). Nothing happens for a
    /// file that does not exist. info, when given, is a handle already open on the file.
    void ReadEntryTags(
        const QString& path, bool audioOnly, TTagInfo& tags, const TMediaInfo* info = nullptr) const;

    [[nodiscard]] const IntakeContext& Context() const { return m_context; }

private:
    TAdmission AdmitMediaFile(const QString& path) const;
    /// ReadEntryTags with the file's ALAC question already answered when alac is given.
    void ReadEntryTags(const QString& path, bool audioOnly, TTagInfo& tags, const TMediaInfo* info,
        std::optional<bool> alac) const;
    TAdmission AdmitCueSheet(const QString& sheetPath) const;
    qint64 ProbedDurationMs(const QString& path) const;

    IntakeContext m_context;
    qint64 m_lengthLimitMs = 0;
};
