// Tag-info files from anywhere: the reader must never crash. And whatever text a value holds, the
// writer's file reads back with that value (controls blanked, surrounding blanks trimmed) and with
// no key that was not written.
#include "core/taginfofile.h"
#include "tags/taginfo/taginfo.h"

#include <cstddef>
#include <cstdint>

namespace {

QString expected(const QString& value)
{
    QString v = QString::fromUtf8(value.toUtf8());
    for (QChar& c : v)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    int b = 0;
    int e = int(v.size());
    while (b < e && v[b].unicode() <= 0x20)
        ++b;
    while (e > b && v[e - 1].unicode() <= 0x20)
        --e;
    return v.mid(b, e - b);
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
    if (QString::fromStdString(back.Title) != expected(title)
        || QString::fromStdString(back.Comment) != expected(comment))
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
