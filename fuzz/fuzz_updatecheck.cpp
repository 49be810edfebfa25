// Fuzzes the reading of the update server's two text files with whatever a server may send.
// Checks: no crash; a release is read exactly when no error is given; a release read at start-up
// (digits only) is read the same by the window; the lines hold no line breaks, and there are no
// more of them than line breaks plus one.
#include "core/updatecheck.h"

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
    const VersionFileReading digits = ReadVersionFile(bytes, VersionReading::DigitsOnly);
    const VersionFileReading whole = ReadVersionFile(bytes, VersionReading::WholeNumber);
    check(digits.Release.has_value() == (digits.Error == VersionFileError::None));
    check(whole.Release.has_value() == (whole.Error == VersionFileError::None));
    if (digits.Release)
        check(whole.Release == digits.Release && *digits.Release >= 0);
    check(!digits.describe().isEmpty() && !whole.describe().isEmpty());

    const QStringList lines = UpdateTextLines(bytes);
    qsizetype breaks = 0;
    for (const char c : bytes)
        breaks += (c == '\n' || c == '\r') ? 1 : 0;
    check(lines.size() <= breaks + 1);
    for (const QString& l : lines)
        check(!l.contains(u'\n') && !l.contains(u'\r'));
    return 0;
}
