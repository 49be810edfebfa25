#pragma once

#include "core/commontypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// ReplayGain 2.0 from EBU R128 loudness: what the built-in scanner reads of ffmpeg's ebur128
// filter, the gating that combines the tracks of an album, and the texts written as tags.
//
// One track is measured by ffmpeg with "-af ebur128=peak=true:framelog=info". Every 100 ms it
// prints a line with the momentary loudness of the last 400 ms, which is exactly one gating block
// of ITU-R BS.1770 (400 ms blocks, 75 % overlap):
//   [Parsed_ebur128_0 @ 0x5592] t: 0.399977   TARGET:-23 LUFS    M: -38.1 S:-120.7     I: -38.1 LUFS ...
// and at the end a summary:
//   [Parsed_ebur128_0 @ 0x5592] Summary:
//     Integrated loudness:
//       I:         -38.1 LUFS
//     ...
//     True peak:
//       Peak:      -38.1 dBFS
// The blocks of all tracks of an album gated together give the album's integrated loudness; the
// tracks' own integrated values cannot be averaged into it.

/// The loudness of silence as ffmpeg prints it, and the absolute gate of BS.1770.
inline constexpr double kAbsoluteGateLufs = -70.0;
/// The ReplayGain 2.0 reference loudness.
inline constexpr double kReplayGainReferenceLufs = -18.0;
/// The reference of the Opus R128 gain tags.
inline constexpr double kOpusReferenceLufs = -23.0;
/// At most this many blocks are kept per track (about 28 hours of audio at 10 blocks a second).
inline constexpr int kMaxGainBlocks = 1'000'000;

/// What one measurement found.
struct LoudnessMeasurement {
    bool HasSummary = false; ///< the summary's integrated loudness was read
    double IntegratedLufs = kAbsoluteGateLufs;
    bool HasPeak = false;
    double TruePeakDbfs = -1000.0;
    /// The momentary loudness of every 100 ms step, in LUFS, in order.
    QList<float> Blocks;

    /// True when something above the absolute gate was heard.
    [[nodiscard]] bool Audible() const;
    bool operator==(const LoudnessMeasurement&) const = default;
};

/// Reads ffmpeg's ebur128 console output one line at a time (outside input: any text is taken).
class TEbur128Parser {
public:
    void AddLine(QStringView line);
    [[nodiscard]] const LoudnessMeasurement& Result() const { return m_result; }
    /// Whether the output was that of a finished ebur128 run (its summary with the integrated
    /// loudness and the true peak).
    [[nodiscard]] bool Complete() const { return m_result.HasSummary && m_result.HasPeak; }

private:
    enum class Section { None, Integrated, Range, Peak };
    LoudnessMeasurement m_result;
    bool m_inSummary = false;
    Section m_section = Section::None;
};

/// The integrated loudness of the gating blocks (BS.1770-4: the blocks above -70 LUFS, then those
/// above the mean of these minus 10 LU), or nullopt when no block passes the absolute gate.
[[nodiscard]] std::optional<double> GatedLoudness(const QList<float>& blocks);
/// The same over the blocks of several tracks together (an album).
[[nodiscard]] std::optional<double> GatedLoudness(const QList<const QList<float>*>& tracks);

/// "+5.00 dB": the ReplayGain 2.0 gain of a loudness (-18 LUFS minus it), two decimals, with sign.
[[nodiscard]] QString ReplayGainText(double lufs);
/// "0.100000": a peak in dBFS as a linear ratio with six decimals.
[[nodiscard]] QString PeakText(double dbfs);
/// The Opus R128 gain of a loudness: (-23 LUFS minus it) in steps of 1/256 dB as a whole number,
/// kept within a signed 16-bit value ("1280" for +5 dB).
[[nodiscard]] QString R128GainText(double lufs);

/// The measurement file a track's scan leaves for the album pass: a header line, "loudness",
/// "peak" and the blocks as text, one value a line.
[[nodiscard]] QByteArray MeasurementFileText(const LoudnessMeasurement& m);
/// Reads a measurement file; nullopt when it is not one (or holds more than kMaxGainBlocks blocks).
[[nodiscard]] std::optional<LoudnessMeasurement> ParseMeasurementFile(const QByteArray& bytes);

/// The tag kind (tag-info "type") the gain values of a target are written as, or empty for targets
/// whose tags hold no ReplayGain values (AC-3, DTS, AIFF, WAV).
[[nodiscard]] QString GainTagType(TEncoderType codec);

/// One file of the album pass: its entry, the tag kind and the file the values go into.
struct AlbumGainMember {
    int EntryIndex = -1;
    QString TagType;
    QString FinalPath;
    bool operator==(const AlbumGainMember&) const = default;
};
/// The files of one pass: an album (its members share album values) or a single file.
struct AlbumGainList {
    bool IsAlbum = false;
    QList<AlbumGainMember> Members;
    bool operator==(const AlbumGainList&) const = default;
};
/// The album pass's list file: "album" or "single" on the first line, then one line per member,
/// "index<TAB>type<TAB>path" (the path last, so that it may hold tabs; planning refuses paths with
/// line breaks).
[[nodiscard]] QByteArray AlbumListText(const AlbumGainList& list);
/// Reads a list file; lines that are not members are left out.
[[nodiscard]] AlbumGainList ParseAlbumList(const QByteArray& bytes);

/// Which files share album values: the same album and album artist (compared as written, the
/// album not empty); an entry without an album is a group of its own. Each group lists indexes
/// into keys, in order of first appearance.
[[nodiscard]] QList<QList<int>> AlbumGroups(const QList<std::pair<QString, QString>>& albumAndArtist);
