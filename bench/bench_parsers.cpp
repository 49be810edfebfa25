// Prints the time one console line takes through the progress dispatch, for every reader, on a typical
// line and on a 64 KiB line without line feeds (a backend that never ends its line).
#include "core/outputparsers.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace OutputParsers;

namespace {

// Calls ParseProgress the given number of times on one reader and line, always with "600" as its
// third argument. It returns the mean nanoseconds per call, loop included; adding each result to
// the volatile sink keeps the calls from being dropped.
double nanosPerCall(TEncoderType type, const QString& line, int calls)
{
    volatile int sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        sink = sink + ParseProgress(type, line, QStringLiteral("600"));
    return double(timer.nsecsElapsed()) / calls;
}

} // namespace

int main()
{
    const struct {
        TEncoderType type;
        const char* line;
    } cases[] = {
        { TEncoderType::etFFMpeg, "size=    3840kB time=00:04:17.56 bitrate= 122.1kbits/s speed= 129x" },
        { TEncoderType::etOgg, "[ 40.1%] [ 0m03s remaining] -" },
        { TEncoderType::etFDKAAC, "[45%] 00:12.345/03:00.000" },
        { TEncoderType::etSox, "In:60.3% 00:06:01.67 [00:03:58.33] Out:15.9M [     -|-     ]        Clip:0" },
        { TEncoderType::etLAME, "1000/22970  ( 4%)|    0:00/    0:07|    0:00/    0:07|   78.403x|    0:07" },
        { TEncoderType::etFLAC, "long.wav: 51% complete, ratio=0.078" },
        { TEncoderType::etFHGAAC, "Progress: 45%" },
        { TEncoderType::etOpus, "[-] 00:02:04.74 62.4x realtime, 104.8 kbit/s" },
        { TEncoderType::etMPC,
            "11.8   39.2 kbps 114.07x     1:10.7   10:00.0     0:00.6    0:05.2     0:04.6" },
        { TEncoderType::etAPE, "Progress:100.0%" },
        { TEncoderType::etTAK, "x.wav ....." },
        { TEncoderType::etNeroAAC, "Processed 83 seconds..." },
        { TEncoderType::etWMA, "Start encoding... 45%" },
        { TEncoderType::etLossyWAV, "Progress  : 45.3%" },
        { TEncoderType::etDCA, "[45.3%]" },
    };
    std::printf("%-14s %12s %16s\n", "kind", "ns/line", "ns/64KiB line");
    // Short lines are timed over 200,000 calls and long lines over 200; both columns are per call.
    for (const auto& c : cases) {
        const QString line = QString::fromLatin1(c.line);
        QString longLine = line;
        // Grows the line by a space and another copy until it reaches at least 65,536 characters:
        // a 30-character line grows 31 per pass. It never contains a line feed.
        while (longLine.size() < 65536)
            longLine += QLatin1Char(' ') + line;
        std::printf("%-14s %12.0f %16.0f\n", qPrintable(encoderTypeName(c.type)),
            nanosPerCall(c.type, line, 200000), nanosPerCall(c.type, longLine, 200));
    }
    return 0;
}
