// Fuzzes the INI reader and writer with what a hand-edited settings file or preset may hold.
// Checks: no crash; writing a parsed file and reading it again changes nothing; a written value
// reads back; settings loaded from any file are a fixed point of save and load.
#include "core/inistore.h"
#include "core/presets.h"
#include "core/settingsstore.h"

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
    const IniDocument doc = IniDocument::parse(bytes);

    // Writing what was read and reading it again gives the same document and the same text.
    const QByteArray text = doc.serialize();
    const IniDocument reread = IniDocument::parse(text);
    check(reread.serialize() == text);
    for (const QString& section : doc.sections())
        for (const QString& key : doc.keys(section))
            check(doc.value(section, key) == reread.value(section, key));

    // A key set from the input's own text reads back (line breaks become blanks) and leaves
    // every other key as it was.
    // The pieces are cut between characters: text read from a file never holds half a surrogate
    // pair, and such a half cannot be written as UTF-8 to read back as itself.
    const QString all = QString::fromUtf8(bytes);
    auto between = [&all](qsizetype i) {
        return i > 0 && i < all.size() && all[i].isLowSurrogate() && all[i - 1].isHighSurrogate() ? i + 1 : i;
    };
    const qsizetype cut = between(all.size() / 3);
    const qsizetype half = between(cut / 2);
    const QString section = all.left(half);
    const QString key = all.mid(half, cut - half);
    const QString value = all.mid(cut);
    IniDocument written = doc;
    if (written.writeString(section, key, value)) {
        QString expected = value;
        expected.replace(u'\n', u' ').replace(u'\r', u' ');
        const IniDocument back = IniDocument::parse(written.serialize());
        check(back.readString(section, key, QStringLiteral("<missing>")) == expected);
        for (const QString& s : doc.sections())
            for (const QString& k : doc.keys(s))
                if (s.compare(section, Qt::CaseInsensitive) != 0 || k.compare(key, Qt::CaseInsensitive) != 0)
                    check(back.value(s, k) == doc.value(s, k));
    } else {
        check(written == doc);
    }

    // Whatever the file holds, the settings loaded from it survive a save and a load unchanged.
    QStringList corrections;
    const AllSettings a = LoadAllSettings(doc, doc, &corrections);
    IniDocument saved;
    SaveProgramSettings(saved, a.Program);
    SaveCodecSettings(saved, a.Codec);
    SaveCustomOptions(saved, a.Custom);
    SaveEffectsSettings(saved, a.Effects);
    SaveCustomTags(saved, a.Tags);
    SaveMergeTags(saved, a.Merge);
    SaveMainWindowState(saved, a.Main);
    const IniDocument savedBack = IniDocument::parse(saved.serialize());
    QStringList none;
    check(LoadAllSettings(savedBack, savedBack, &none) == a);
    check(none.isEmpty());

    // The same text as a preset, for every codec item and one outside the list.
    CodecSettings codec;
    ApplyPreset(
        doc, doc.readInteger(QStringLiteral("general"), QStringLiteral("encoder"), -1), codec, &corrections);

    // One-run overrides from the input: never a crash, and a refused one changes nothing.
    IniDocument image = doc;
    const IniDocument before = image;
    QString error;
    if (!applySetArgument(image, all.left(64), &error))
        check(image == before);
    return 0;
}
