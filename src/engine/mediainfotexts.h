#pragma once

#include <QString>
#include <QtGlobal>

// The texts the media information library (libmediainfo 23.04, English) gives for a few values,
// made without it: the file list shows them, and a file whose values are known from its own
// headers need not be opened by the library. Each routine gives an empty text for a value whose
// text it cannot promise to be the library's, and the caller then asks the library.

/// "FileSize/String": the size in bytes, KiB, MiB or GiB with three significant digits
/// ("9.25 KiB", "63.1 KiB", "145 MiB").
QString MediaInfoSizeText(quint64 bytes);
/// "BitRate/String" of a bit rate in bits per second ("2 764 b/s", "32.0 kb/s", "145 kb/s").
QString MediaInfoBitRateText(quint64 bitsPerSecond);
/// "SamplingRate/String" of a sampling rate in hertz ("8 000 Hz", "44.1 kHz", "48.0 kHz", "192 kHz").
QString MediaInfoSamplingRateText(quint64 hertz);
/// "Channel(s)/String" ("1 channel", "2 channels").
QString MediaInfoChannelsText(int channels);
/// A duration of samples at a rate in whole milliseconds, rounded as the library rounds (to the
/// nearest, an exact half to the even neighbour); 0 for a rate of 0.
qint64 MediaInfoDurationOf(quint64 samples, quint64 rate);
/// The bit rate the library works out from a stream's size and duration (rounded to whole bits
/// per second), or 0 when either is 0.
quint64 MediaInfoBitRateOf(quint64 streamBytes, qint64 durationMs);
/// A measured MPEG audio bit rate as the library gives it: put to the format's table's rate when
/// within about 2 % of it (125 440 to 130 560 b/s: 128 000), else as it is.
quint64 MediaInfoMpegBitRate(quint64 bitsPerSecond);
