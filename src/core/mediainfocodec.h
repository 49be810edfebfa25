#pragma once

#include <QString>

/// The codec text of an audio stream from MediaInfo's "Format" and "Format_Profile" (the library
/// no longer fills "Codec"). The texts are the short names the copy mode classifies by:
/// MPEG Audio layer 3 "mp3", layer 2 "mp2", layer 1 "mp1", AAC "aac", AC-3 and E-AC-3 "ac3",
/// MLP FBA (TrueHD) "truehd", DTS "dts", FLAC "flac", PCM "wav", Vorbis "vorbis", Opus "opus",
/// WavPack "wavpack", Monkey's Audio "monkey's audio", AMR "amr", ALAC "alac", WMA "wma";
/// any other format lower-cased; empty for an empty format.
QString CodecFromMediaInfo(const QString& format, const QString& formatProfile);
