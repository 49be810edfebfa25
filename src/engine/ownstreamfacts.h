#pragma once

#include "core/intakerules.h"

#include <QString>
#include <optional>

/// What adding a file reads about its streams: whether it has video, its size text, its duration
/// and its audio streams, as the media information library gives them.
struct TOwnStreamFacts {
    QString FileSize; ///< "FileSize/String"
    qint64 DurationMs = 0; ///< the general "Duration", rounded to whole milliseconds
    TAudioStreamValues Stream; ///< the one audio stream
    bool Alac = false;
};

/// The facts of an audio-only file of a format whose headers the tag library reads fully, made
/// from those headers with the library's own rules and texts, so that the entry is the same as
/// with the library. Nothing for any other file, and for any file where a value might come out
/// differently (a leading ID3v2 tag in a FLAC file, tags at the end of a file, a language field,
/// several Ogg streams, a size or rate whose text is not known): those are left to the library.
///
/// Native FLAC, Ogg Opus and Ogg Vorbis with one logical stream, and MPEG audio Layer II and III
/// (".mp3", ".mp2") whose frames run unbroken to the end tags, with a constant bit rate or a Xing
/// or Info header that counts the frames, and MP4 audio (".m4a", ".m4b", ".mp4") of one AAC LC or
/// ALAC track and nothing else, whose AAC configuration says it has no SBR.
std::optional<TOwnStreamFacts> OwnStreamFacts(const QString& path);
