/*
 * Maps MediaInfo's format and profile texts to a short lower-case codec name: MPEG audio by its
 * layer, any AAC variant to "aac", a few formats through a fixed table, and every other format
 * lower-cased as given.
 */
#include "core/mediainfocodec.h"

#include <QHash>

QString CodecFromMediaInfo(const QString& format, const QString& formatProfile)
{
    const QString f = format.trimmed().toLower();
    if (f.isEmpty())
        return {};
    if (f == QLatin1String("mpeg audio")) {
        const QString p = formatProfile.trimmed().toLower();
        if (p == QLatin1String("layer 3"))
            return QStringLiteral("mp3");
        if (p == QLatin1String("layer 2"))
            return QStringLiteral("mp2");
        if (p == QLatin1String("layer 1"))
            return QStringLiteral("mp1");
        // MPEG audio of another or no layer keeps "mpeg audio".
        return f;
    }
    if (f.startsWith(QLatin1String("aac")))
        return QStringLiteral("aac");
    static const QHash<QString, QString> names = {
        { "ac-3", "ac3" },
        { "e-ac-3", "ac3" },
        { "mlp fba", "truehd" },
        { "pcm", "wav" },
    };
    return names.value(f, f);
}
