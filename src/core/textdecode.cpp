#include "core/textdecode.h"

#include "tags/toolkit/text.h"

#include <QStringDecoder>

QString DecodeTextBytes(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
        return utf16.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    const auto span = ondrel::tags::ByteSpan(
        reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    const std::string utf8 = ondrel::tags::utf8OrCp1252(span);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
