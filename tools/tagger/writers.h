#pragma once

#include "taginfo.h"

#include <string>

namespace tagger {

/// The save code reported when the audio file is not of the kind its tag type is written into (an
/// ID3v2 tag only goes into MP3 files, an APEv2 tag only into the lossless kinds that carry one).
inline constexpr int kWrongFileKind = 7;

/// Runs the writer that tags.type selects (compared as written: "apev2", "mp4" or "alac", "flac",
/// "wma", "id3v2", "ogg", "wav") on the audio file and returns the exit code: 0 written (or no writer
/// selected), 4 the save failed.
int WriteTags(const ondrel::tags::TTags& tags, const std::string& audioPath);

/// One run of the tool on a tag-info file and an audio file: checks that both exist, reads the
/// tag-info file and writes its tags. Returns the exit code (see main.cpp); what it does is printed
/// through the console output.
int RunTagInfoFile(const std::string& tagInfoPath, const std::string& audioPath);

} // namespace tagger
