#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// The index of every audio stream of a media file, in stream order, exactly as ffprobe numbers
/// them: read with the demuxer library that ffprobe itself is built on, loaded into this process
/// on first use. This spares a process start for every file with video.
///
/// nullopt when the library cannot be loaded, or is not the major version this program was built
/// against; the caller then runs ffprobe. An empty list when the library cannot read the file.
/// Only the file protocol is allowed, so a file cannot make the library open a network address;
/// reading one has the 60 s time limit of every probe. Safe to call from several
/// threads at once.
std::optional<QStringList> DemuxerAudioStreamIndexes(const QString& path);
