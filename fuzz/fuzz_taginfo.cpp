// Tag-info files from anywhere: the reader must never crash. And whatever text a value holds, the
// writer's file reads back with that value (controls blanked, surrounding blanks trimmed) and with
// no key that was not written.
#include "core/taginfofile.h"
#include "tools/tagger/taginfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// What the reader must give back for a written value, compared as UTF-8 bytes (QString's UTF-8
// decoder would drop a leading U+FEFF that the file rightly keeps).
std::string expected(const QString& value)
{
    std::string v = value.toUtf8().toStdString();
    for (char& c : v)
        if (static_cast<unsigned char>(c) < 32)
            c = ' ';
    std::size_t b = 0;
    std::size_t e = v.size();
    while (b < e && static_cast<unsigned char>(v[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(v[e - 1]) <= 0x20)
        --e;
    return v.substr(b, e - b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace ondrel::tags;
    TTags tags;
    LoadTagInfoFromBytes(ByteSpan(data, size), tags);

    // The same bytes as values: split at 0xFF into title, comment and cover.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\xff');
    const QString title = QString::fromUtf8(parts.value(0));
    const QString comment = QString::fromLatin1(parts.value(1));
    TTagInfoFile file(QStringLiteral("/nonexistent/0tag.txt"));
    file.WriteString(QStringLiteral("taginfo"), QStringLiteral("type"), QStringLiteral("flac"));
    file.WriteString(QStringLiteral("tag"), QStringLiteral("Title"), title);
    file.WriteString(QStringLiteral("tag"), QStringLiteral("Comment"), comment);
    file.WriteString(QStringLiteral("tag"), QStringLiteral("Cover"), QString());
    const QByteArray out = file.toBytes();
    TTags back;
    const bool known = LoadTagInfoFromBytes(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(out.constData()), std::size_t(out.size())), back);
    if (!known || back.type != "flac" || !back.Cover.empty())
        __builtin_trap();
    if (back.Title != expected(title) || back.Comment != expected(comment))
        __builtin_trap();
    const TagInfoText ini = TagInfoText::parse(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(out.constData()), std::size_t(out.size())));
    std::size_t keys = 0;
    for (const auto& s : ini.sections())
        keys += s.Values.size();
    if (ini.sections().size() != 2 || keys != 4)
        __builtin_trap();
    return 0;
}
