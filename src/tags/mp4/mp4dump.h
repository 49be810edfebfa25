#pragma once

#include "tags/tagdump.h"

#include <string>

namespace ondrel::tags {

/// Fills out with what TMP4Tag reads when the file is of the MP4 family (an "ftyp" or "moov" atom
/// first, or an .m4a/.m4b/.m4v/.m4r/.mp4/.3gp/.3g2 name); false for other files.
bool dumpMp4(const std::string& path, TagDump& out);

} // namespace ondrel::tags
