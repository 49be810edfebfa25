#pragma once

#include "core/tagtypes.h"

#include <QString>
#include <QStringList>

// The pure rules of adding files to the list: which names each add command passes on, the type
// filter, the texts an entry and its row are made of, and the clean-up of a tag record.

/// Extensions (lower case, with the dot) that "Add Folder" passes on.
const QStringList& AddFolderExtensions();
/// Extensions of dropped files: the "Add Folder" set and ".ts".
const QStringList& DropExtensions();
/// Extensions that "Add Folder Tree" and the search of dropped folders match.
const QStringList& FolderTreeExtensions();
/// The filter text of the "Add Files" dialog.
QString OpenDialogFilter();

/// The file's extension with its dot, lower-cased ("" without one).
QString LowerExtension(const QString& path);
/// True when the file's lower-cased extension is one of extensions.
bool HasExtensionIn(const QString& path, const QStringList& extensions);

/// The type filter (`SettingsForm.FileExtFilterEdit`): the filter is split at every ";" (empty
/// pieces kept); false when one piece equals exactly, case-sensitively, the file's extension
/// lower-cased, without its dot and trimmed. True otherwise and for an empty filter.
bool PassesTypeFilter(const QString& path, const QString& filter);

/// The extensions of lossless formats recognised by name: .flac .ape .tak .tta .wv .shn.
bool IsLosslessExtension(const QString& path);
/// The extensions whose files may carry an ALAC stream: .m4a .m4b .aac .mp4.
bool IsAlacContainerExtension(const QString& path);

/// Removes every double quote; when nothing would remain, the text comes back unchanged.
QString StripQuotes(const QString& text);
/// Keeps only the digits 0-9; when there are none, the text comes back unchanged.
QString DigitsOnly(const QString& text);

/// A cover kind as the rest of the program expects it: a leading "." is dropped; "jpg", "png",
/// "gif" and "bmp" are kept; everything else (an unknown kind, an empty text) becomes "fff".
QString NormaliseCoverKind(const QString& kind);

/// Milliseconds as "HH:MM:SS.mmm": FormatHMS of the whole seconds, a point and three digits.
QString FormatRowTime(qint64 ms);

/// What MediaInfo says about one audio stream, with the replacements for empty values already made.
struct TAudioStreamValues {
    QString Bitrate = "0"; ///< "BitRate/String"
    QString Codec = "unk";
    QString Channels = "0"; ///< "Channel(s)/String"
    QString SamplingRate = "0"; ///< "SamplingRate/String"
    QString Language = "unk"; ///< "Language/String3"
    QString BitDepth = "unk"; ///< "BitDepth" of the first audio stream, trimmed

    /// The values as read (empty texts allowed); empty ones are replaced by their defaults.
    static TAudioStreamValues FromRaw(const QString& bitrate, const QString& codec, const QString& channels,
        const QString& samplingRate, const QString& language, const QString& bitDepth);
    bool operator==(const TAudioStreamValues&) const = default;
};

/// One text of `AudioTrackLines`: "ID, Codec, Bitrate, Channels, Sampling rate, Language,
/// Duration, <bit depth> bit, <file size>", the duration as FormatHMS of the whole seconds.
QString TrackDescription(
    const QString& id, const TAudioStreamValues& v, qint64 durationMs, const QString& fileSize);

/// The ID of the audio track at position index (from 0) of a file with video: the digits of the
/// probe's stream index when that text is shorter than three characters, else the position + 1.
QString TrackIdFor(const QString& probeIndex, int index);

/// The last steps of reading an entry's tags: the artist and album-artist fallbacks, quotes
/// removed, track and disc numbers padded to two digits, the file-name-safe copies of title,
/// artist and album, `LosslessSource` and `EntryKind` "audio".
void CompleteEntryTags(TTagInfo& tags, bool losslessSource);

/// A field of the tag record and the MediaInfo general-stream parameter that fills it when the
/// tags are read through MediaInfo.
struct TMediaInfoTagField {
    QString TTagInfo::*Field;
    const char* Parameter;
};
/// The table of fields read from MediaInfo, in the order they are read.
const QList<TMediaInfoTagField>& MediaInfoTagFields();

/// The kind of an entry, shown as the row's state image.
enum class TEntryImage : int {
    Video = 0, ///< a source with a video stream
    Audio = 1, ///< an audio-only source
    CueTrack = 2, ///< a track of a CUE sheet
};

/// The texts of one list row that do not come from the tags (the tag columns show the entry's
/// tag record).
struct TFileRow {
    QString Caption; ///< "File Name"
    QString Start;
    QString End;
    QString Bitrate;
    QString SampleRate;
    QString Channels;
    QString BitDepth;
    TEntryImage Image = TEntryImage::Audio;
    bool operator==(const TFileRow&) const = default;
};

/// The list's columns, in order.
enum class TFileColumn : int {
    FileName = 0,
    Start,
    End,
    Bitrate,
    SampleRate,
    Channels,
    BitDepth,
    Title,
    Album,
    Artist,
    Genre,
};
constexpr int kFileColumnCount = 11;
/// "File Name", "Start", "End", "Bitrate", "Sample Rate", "Channels", "Bit depth", "Title",
/// "Album", "Artist", "Genre".
QString FileColumnCaption(int column);
/// The text a row shows in a column; empty for a column outside the list.
QString FileColumnText(const TFileRow& row, const TTagInfo& tags, int column);

/// The list's sort comparison of two cell texts: letters A to Z compare without regard to case,
/// every other character by its code, so numbers and times sort as texts. Negative, 0, positive.
int CompareRowTexts(const QString& a, const QString& b);
