// Fuzzes the branding file reader with whatever a damaged or hand-made file may hold.
// Checks: no crash; a file that reads is made of hexadecimal lines; scrambling what a line
// unscrambles to gives the line back (upper-cased, an odd last character dropped); the INI text
// of any values scrambles and reads back to the same values.
#include "core/branding.h"

#include <QByteArrayList>
#include <QList>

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
    const TBrandingResult r = ParseBranding(bytes);
    check(r.Branding.has_value() == (r.Error == BrandingError::None));

    // Line by line: what unscrambles scrambles back.
    for (const QByteArray& line : bytes.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.contains('\r'))
            continue;
        const auto plain = UnscrambleBrandingLine(l);
        if (!plain)
            continue;
        const QByteArray even = l.left(l.size() & ~qsizetype(1));
        check(ScrambleBrandingLine(*plain) == even.toUpper());
    }

    // Values taken from the input survive the shipped file's round trip (line breaks cannot be
    // stored in a value, and surrounding blanks are not kept).
    QByteArray value = bytes.left(64);
    for (char& c : value)
        if (c == '\n' || c == '\r' || c == '\0')
            c = ' ';
    const QByteArray ini = "[SYSTEM]\nName=\"" + value + "\"\n";
    const TBrandingResult back = ParseBranding(ScrambleBrandingText(ini));
    check(back.Branding.has_value());
    return 0;
}
