#pragma once
// The readers behind dumpTags, one per family of formats, and what they share.

#include "tagdump.h"

#include "tags/toolkit/bytes.h"

#include <string>
#include <string_view>

namespace tagdump {

using ondrel::tags::Bytes;
using ondrel::tags::ByteSpan;
using ondrel::tags::startsWith;

/// The start of a file as the format tests see it.
struct Probe {
    std::string extension; ///< lower case, without the dot
    Bytes head; ///< the first bytes of the file
    Bytes body; ///< the first bytes after a leading ID3v2 tag (same as head when there is none)
};

/// The extension of path in lower case, without the dot ("" when there is none).
std::string lowerExtension(const std::string& path);
/// A picture with its size and the MD5 of its bytes.
DumpPicture pictureOf(std::string mime, int type, std::string description, std::uint32_t width,
    std::uint32_t height, ByteSpan data);

/// True when the Ogg file's first logical streams include the FLAC mapping.
bool isOggFlac(const Probe& p);
/// Native and Ogg FLAC.
TagDump dumpFlac(const std::string& path);
/// Ogg Vorbis, Opus and Theora.
TagDump dumpOgg(const std::string& path);
/// The MP4 family (.m4a/.m4b/.m4v/.mp4/.3g2...), told by its first atom: "ftyp", a bare "moov", or
/// another top-level atom of the format; false for other files.
bool dumpMp4(const std::string& path, TagDump& out);
/// ASF (WMA, WMV), told by the Header Object GUID; false for other files.
bool dumpWma(const std::string& path, TagDump& out);
/// MP3, bare ID3 and APEv2 tags, the APEv2 family (Monkey's Audio, Musepack, WavPack, TTA, TAK),
/// RIFF WAV, and the ID3v2 tags of AIFF and DSF files; false for other files.
bool dumpId3ApeWav(const std::string& path, TagDump& out);

} // namespace tagdump
