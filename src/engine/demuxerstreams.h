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
/// Only local files are read: the file itself may not make the library open anything else than
/// local files. Safe to call from several threads at once.
std::optional<QStringList> DemuxerAudioStreamIndexes(const QString& path);
