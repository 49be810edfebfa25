// Makes the branding file shipped beside the program from its INI text: every line scrambled
// with the program's key table. Usage: ondrel-mkbranding INPUT.ini OUTPUT
#include "core/branding.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: ondrel-mkbranding INPUT.ini OUTPUT\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ondrel-mkbranding: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray scrambled = ScrambleBrandingText(in.readAll());
    // What the program reads back must be what was written.
    const TBrandingResult check = ParseBranding(scrambled);
    if (!check.Branding || check.Branding->Name.isEmpty()) {
        std::fprintf(stderr, "ondrel-mkbranding: %s has no [SYSTEM] Name\n", argv[1]);
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(scrambled) != scrambled.size()) {
        std::fprintf(stderr, "ondrel-mkbranding: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
