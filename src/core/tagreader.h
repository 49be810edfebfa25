#pragma once

#include "core/tagtypes.h"

#include <QString>

/// Reads the tags of a source audio file into a tag record. The tag classes of the tag library are
/// asked in a fixed order to load the file (ID3v2, MP4, APEv2, FLAC, Ogg Vorbis/Opus, WMA, WAV,
/// ID3v1); the first that loads it decides which field names are read.
///
/// A reader keeps no state between calls: one reader may serve several threads at once.
class TTagReader {
public:
    /// Fills the fields that the file's format supplies, and `CoverKind` ("fff" when there is no
    /// usable cover, "" for a cover of another image kind). The caller passes an empty record; a
    /// file that no class loads, or whose class finds no tag, leaves it as it was (apart from
    /// `CoverKind`). Nothing is reported.
    void ReadTags(const QString& path, TTagInfo& tags) const;

    /// "jpg" for "image/jpeg" and "image/jpg", "png", "bmp", "gif" for their types (exact,
    /// case-sensitive comparisons); an empty text for anything else.
    [[nodiscard]] static QString KindOfMime(const QString& mime);
};
