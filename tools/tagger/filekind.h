#pragma once

#include <string>

namespace tagger {

/// True when the file holds MPEG audio frames (an MP3), after a leading ID3v2 tag if there is one:
/// a frame header followed by a second one where the first frame ends, within the first 64 KiB.
bool IsMpegAudioFile(const std::string& path);

/// True when the file, after a leading ID3v2 tag if there is one, is a Monkey's Audio, WavPack,
/// True Audio, TAK or Musepack stream: the kinds that carry an APEv2 tag.
bool IsApeTaggedAudioFile(const std::string& path);

} // namespace tagger
