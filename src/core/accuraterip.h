#pragma once

#include "core/cddb.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// Verification of ripped tracks against the AccurateRip database, as pure functions: the disc's
// three ids and the address of its database file, the v1 and v2 checksums of a track's samples,
// the reading of the binary answer, and the verdict per track. The answer is outside input: every
// count is checked against the bytes that are really there.

/// Samples (stereo frames) per sector of CD audio.
inline constexpr int kCdSamplesPerSector = 588;
/// The drive read offsets the settings take, in samples. The checksums leave out five sectors at
/// the disc's start and end, so a larger correction could not be verified at all.
inline constexpr int kArMaxReadOffset = 5 * kCdSamplesPerSector;

/// The ids a disc is filed under. TrackCount counts the audio tracks only; 0 means the disc has
/// none and cannot be looked up.
struct TArDiscIds {
    int TrackCount = 0;
    quint32 Id1 = 0; ///< the sum of the audio tracks' first sectors and the lead-out
    quint32 Id2 = 0; ///< the sum of each first sector (at least 1) times its place, and the lead-out times
                     ///< (count + 1)
    quint32 CddbId = 0; ///< the CDDB disc id of the whole disc, data tracks included
    bool operator==(const TArDiscIds&) const = default;
};

/// The ids of a table of contents. Sectors are counted without the 150-sector lead-in; data tracks
/// are left out of the two sums, and the lead-out is the disc's real one (after a data session).
[[nodiscard]] TArDiscIds AccurateRipDiscIds(const TCdToc& toc);

/// "dBAR-NNN-id1-id2-cddbid.bin": the name of the disc's database file (hexadecimal in lower case).
[[nodiscard]] QString AccurateRipFileName(const TArDiscIds& ids);

/// "<server>/accuraterip/a/b/c/dBAR-....bin", where a, b and c are the last three hexadecimal
/// digits of id1, last first. nullopt when the server setting is not an http or https address or
/// the disc has no audio track.
[[nodiscard]] std::optional<QUrl> AccurateRipUrl(const QString& server, const TArDiscIds& ids);

/// The drive read offset of the settings in samples: an integer within ±kArMaxReadOffset (an empty
/// text is 0). nullopt for anything else.
[[nodiscard]] std::optional<int> ParseReadOffset(const QString& text);

/// The two checksums of one track.
struct TArChecksums {
    quint32 V1 = 0;
    quint32 V2 = 0;
    bool Valid = false; ///< false until the track was summed in full
    bool operator==(const TArChecksums&) const = default;
};

/// Sums a track's samples as they arrive (16-bit little-endian stereo, a sample being one left and
/// one right value read together as one 32-bit little-endian word). The first track of the disc
/// leaves out its first five sectors but one sample, the last track its last five sectors.
class TAccurateRipSummer {
public:
    /// totalSamples: the track's length in samples, known before the first byte.
    TAccurateRipSummer(qint64 totalSamples, bool firstTrack, bool lastTrack);

    /// Adds bytes; a sample cut between two calls is completed by the next call. Bytes past the
    /// announced length are ignored.
    void Add(const char* data, qint64 bytes);
    /// The checksums; Valid only when exactly the announced number of samples was added.
    [[nodiscard]] TArChecksums Result() const;

private:
    qint64 m_total;
    qint64 m_from;
    qint64 m_to;
    qint64 m_position = 0; ///< samples added so far
    quint32 m_low = 0;
    quint32 m_high = 0;
    unsigned char m_carry[4] {};
    int m_carried = 0;
};

/// The checksums of a whole track held in memory.
[[nodiscard]] TArChecksums AccurateRipChecksums(const QByteArray& pcm, bool firstTrack, bool lastTrack);

/// One track of a pressing in the database file.
struct TArTrackEntry {
    int Confidence = 0; ///< how many rips agreed
    quint32 Crc = 0; ///< the track's checksum (v1 or v2)
    quint32 FrameCrc = 0; ///< the checksum of one sector 450 sectors in (for finding offsets; unused)
    bool operator==(const TArTrackEntry&) const = default;
};

/// One record of the database file: the disc it belongs to and an entry per track.
struct TArPressing {
    TArDiscIds Disc;
    QList<TArTrackEntry> Tracks;
    bool operator==(const TArPressing&) const = default;
};

/// The most records read from one answer (a real file has a handful).
inline constexpr int kArMaxPressings = 4096;

/// Reads a database file: records of a 13-byte head (track count, id1, id2, CDDB id, the ids
/// little-endian) and 9 bytes per track (confidence, checksum, frame checksum). False with a reason
/// for an empty answer, a record with no track, one cut short, or more records than the cap;
/// nothing is kept then.
[[nodiscard]] bool ParseAccurateRipAnswer(
    const QByteArray& answer, QList<TArPressing>& pressings, QString* error = nullptr);

/// What verification says about one track.
enum class ArVerdict {
    NotVerified, ///< no checksum (not ripped) or the database could not be asked
    Accurate, ///< a record holds the track's v1 or v2 checksum
    NotInDatabase, ///< the database has no record of the disc, or none for this track
    Mismatch, ///< the database knows the track, but not with these samples
};

struct TArTrackResult {
    ArVerdict Verdict = ArVerdict::NotVerified;
    int Confidence = 0; ///< for Accurate: the agreeing rips (the larger of the v1 and the v2 sum)
    bool V2 = false; ///< for Accurate: the v2 checksum gave the confidence
    bool operator==(const TArTrackResult&) const = default;
};

/// The verdict of every audio track of the disc (in disc order; checksums.size() of them). Records
/// of another disc (other ids or another track count) are ignored; an entry with checksum 0 and
/// confidence 0 stands for a track the database does not hold.
[[nodiscard]] QList<TArTrackResult> MatchAccurateRip(
    const TArDiscIds& disc, const QList<TArPressing>& pressings, const QList<TArChecksums>& checksums);

/// "Accurately ripped (confidence N)", "Not in database", "Mismatch" or "Not verified".
[[nodiscard]] QString AccurateRipResultText(const TArTrackResult& result);
