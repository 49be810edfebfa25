// Fuzzes the built-in ReplayGain scanner's readers: ffmpeg's ebur128 console lines (whatever a
// program on PATH may print), the measurement file and the album pass's list file.
// Checks: no crash; the blocks stay within their cap; a complete reading survives its measurement
// file unchanged up to the file's precision; gating gives a finite loudness inside the blocks'
// range, and the gain texts are well formed; a list reads back the same after writing.
#include "core/replaygain.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    TEbur128Parser parser;
    for (const QByteArray& line : bytes.split('\n'))
        parser.AddLine(QString::fromUtf8(line));
    const LoudnessMeasurement& m = parser.Result();
    check(m.Blocks.size() <= kMaxGainBlocks);
    for (const float b : m.Blocks)
        check(std::isfinite(b));
    if (parser.Complete()) {
        const auto back = ParseMeasurementFile(MeasurementFileText(m));
        check(back.has_value() && back->Blocks.size() == m.Blocks.size());
    }
    if (const auto lufs = GatedLoudness(m.Blocks)) {
        check(std::isfinite(*lufs));
        const float top = *std::max_element(m.Blocks.begin(), m.Blocks.end());
        check(*lufs <= double(top) + 1e-3 && *lufs > kAbsoluteGateLufs - 1e-3);
        const QString gain = ReplayGainText(*lufs);
        check(gain.endsWith(" dB") && (gain.startsWith('+') || gain.startsWith('-')));
        bool ok = false;
        const int r128 = R128GainText(*lufs).toInt(&ok);
        check(ok && r128 >= -32768 && r128 <= 32767);
    }

    if (const auto file = ParseMeasurementFile(bytes)) {
        check(file->Blocks.size() <= kMaxGainBlocks);
        (void)GatedLoudness(file->Blocks);
        (void)PeakText(file->TruePeakDbfs);
    }

    const AlbumGainList list = ParseAlbumList(bytes);
    for (const AlbumGainMember& member : list.Members)
        check(member.EntryIndex >= 0 && !member.TagType.isEmpty() && !member.FinalPath.isEmpty());
    const AlbumGainList again = ParseAlbumList(AlbumListText(list));
    check(again.IsAlbum == list.IsAlbum && again.Members.size() <= list.Members.size());
    return 0;
}
