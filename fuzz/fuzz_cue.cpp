// CUE sheets from anywhere: the parser must never crash, and a sheet it accepts must give tracks
// that run forward inside the audio file.
#include "core/cuesplitter.h"

#include <cstddef>
#include <cstdint>

// Parses the same sheet twice, once with no known length and once with a length of one hour. Each
// run must either fail cleanly or give tracks that cover the file in order.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const qint32 total : { 0, 3600000 }) {
        // The folder does not exist, so the sheet is parsed only from the bytes given.
        TCueSplitter cue(QStringLiteral("/nonexistent-fuzz-folder/sheet.cue"), bytes);
        (void)cue.AudioFilePath();
        cue.SetTotalDurationMs(total);
        cue.Parse();
        if (cue.ErrorCode() != 0) {
            // A failed parse must explain itself and leave no tracks behind.
            if (cue.ErrorMessage().isEmpty() || !cue.Tracks().isEmpty())
                __builtin_trap();
            continue;
        }
        const auto& tracks = cue.Tracks();
        if (tracks.isEmpty() || tracks.size() != cue.TrackCount())
            __builtin_trap();
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            const TCueTrackInfo& t = tracks[i];
            if (t.StartMs < 0 || t.DurationMs <= 0 || t.EndMs != t.StartMs + t.DurationMs)
                __builtin_trap();
            // Tracks must leave no gap: each ends where the next starts, and the last ends at the
            // total length given.
            if (i + 1 < tracks.size() ? t.EndMs != tracks[i + 1].StartMs : t.EndMs != total)
                __builtin_trap();
            // Every accepted track must carry a title, a file title and a file album.
            if (t.Tag.Title.isEmpty() || t.Tag.FileTitle.isEmpty() || t.Tag.FileAlbum.isEmpty())
                __builtin_trap();
        }
    }
    return 0;
}
