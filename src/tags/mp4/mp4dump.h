#pragma once

#include "tags/tagdump.h"

#include <string>

namespace ondrel::tags {

/// Fills out with what TMP4Tag reads when the file is of the MP4 family (.m4a/.m4b/.m4v/.mp4/.3g2...,
/// told by its first atom: "ftyp", or a bare "moov", or another top-level atom of the format); false
/// for other files.
bool dumpMp4(const std::string& path, TagDump& out);

} // namespace ondrel::tags
