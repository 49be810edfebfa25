/*
 * Reads, writes and updates the components list, a text of name|version lines, and works out what
 * a row needs from a backend: the switch that prints its version, the version found in that text,
 * and its licence. ParseComponents and FormatComponents read and write the same line format, with
 * separators inside a field blanked on writing. MergeComponents matches rows by ComponentKey, the
 * name before " (", so a fresh row replaces the old one even when its licence differs.
 * ComponentName builds the bracketed name that ComponentKey strips back.
 */
#include "core/components.h"

#include "core/textdecode.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

QList<TComponent> ParseComponents(const QByteArray& bytes)
{
    QString text = DecodeTextBytes(bytes);
    // CR LF is replaced before lone CRs are, so "a|1\r\nb|2" becomes two lines rather than two
    // lines with an empty one between them.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QList<TComponent> rows;
    for (const QString& line : text.split(u'\n')) {
        const QStringList fields = line.split(u'|');
        // Fields are not trimmed: "x | 1" keeps "x " and " 1", while "x|1|2" has three fields and
        // is dropped.
        if (fields.size() == 2)
            rows.append({ fields[0], fields[1] });
    }
    return rows;
}

QByteArray FormatComponents(const QList<TComponent>& rows)
{
    // The field is taken by value, so the lambda blanks a copy and the row itself is left as it
    // is.
    auto clean = [](QString field) {
        for (QChar& c : field)
            if (c == u'|' || c == u'\n' || c == u'\r')
                c = u' ';
        return field;
    };
    QByteArray out;
    for (const TComponent& r : rows)
        out += (clean(r.Name) + u'|' + clean(r.Version)).toUtf8() + '\n';
    return out;
}

void MergeComponents(QList<TComponent>& rows, const QList<TComponent>& fresh)
{
    // Each fresh row is looked up from the start of rows, so only the first row with the same key
    // is replaced. A fresh list holding the same key twice appends the first and then overwrites
    // it with the second.
    for (const TComponent& f : fresh) {
        const QString key = ComponentKey(f.Name);
        auto same = std::find_if(
            rows.begin(), rows.end(), [&](const TComponent& r) { return ComponentKey(r.Name) == key; });
        if (same != rows.end())
            *same = f;
        else
            rows.append(f);
    }
}

QString ComponentKey(const QString& name)
{
    // Cuts at the first " (": "libzip (BSD-3-Clause)" gives "libzip", and a name with no " (" is
    // returned whole.
    const qsizetype bracket = name.indexOf(QStringLiteral(" ("));
    return bracket < 0 ? name : name.left(bracket);
}

QString ComponentName(const QString& name, const QString& licence)
{
    // ComponentName("sox", "GPL-2.0-or-later") gives "sox (GPL-2.0-or-later)", which ComponentKey
    // turns back into "sox".
    return licence.isEmpty() ? name : name + QStringLiteral(" (") + licence + u')';
}

QString VersionFromText(const QString& text)
{
    // A dotted number not glued to a word or another number, with an optional "v" before it and
    // a distribution suffix after it ("-0+deb12u1").
    static const QRegularExpression version(
        QStringLiteral(R"((?<![\w.])v?(\d+(?:\.\d+)+(?:[-+~][0-9A-Za-z.+~]+)*))"));
    // The number needs at least one dot, so "version 5" gives an empty result. Capture 1 leaves
    // out the "v", so "SoX v14.4.2" gives "14.4.2".
    const QRegularExpressionMatch m = version.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString BackendVersionSwitch(Backend b)
{
    // Any backend not listed here gets "--version".
    switch (b) {
    case Backend::ffmpeg:
    case Backend::ffprobe:
        return QStringLiteral("-version");
    case Backend::wvgain:
    case Backend::mp3gain:
    case Backend::aacgain:
        return QStringLiteral("-v");
    default:
        return QStringLiteral("--version");
    }
}

QString BackendLicence(Backend b, const QString& versionText)
{
    switch (b) {
    case Backend::ffmpeg:
    case Backend::ffprobe:
        // "--enable-nonfree" is tested before the GPL flags, so a build showing both
        // "--enable-nonfree" and "--enable-gpl" is reported as non-free.
        if (versionText.contains(QStringLiteral("--enable-nonfree")))
            return QStringLiteral("non-free, not redistributable");
        // "--enable-gpl --enable-version3" gives GPL-3.0-or-later; "--enable-gpl" alone gives
        // GPL-2.0-or-later; neither flag gives LGPL-2.1-or-later.
        if (versionText.contains(QStringLiteral("--enable-gpl")))
            return versionText.contains(QStringLiteral("--enable-version3"))
                ? QStringLiteral("GPL-3.0-or-later")
                : QStringLiteral("GPL-2.0-or-later");
        return versionText.contains(QStringLiteral("--enable-version3"))
            ? QStringLiteral("LGPL-3.0-or-later")
            : QStringLiteral("LGPL-2.1-or-later");
    case Backend::sox:
    case Backend::flac:
    case Backend::metaflac:
        return QStringLiteral("GPL-2.0-or-later");
    case Backend::oggenc2:
        return QStringLiteral("GPL-2.0");
    case Backend::lame:
        return QStringLiteral("LGPL-2.0-or-later");
    case Backend::mp3gain:
    case Backend::mpcenc:
    case Backend::mpcgain:
    case Backend::vorbisgain:
    case Backend::dcaenc:
        return QStringLiteral("LGPL-2.1-or-later");
    case Backend::opusenc:
        return QStringLiteral("BSD-2-Clause");
    case Backend::wavpack:
    case Backend::wvgain:
        return QStringLiteral("BSD-3-Clause");
    case Backend::lossywav:
        return QStringLiteral("GPL-3.0-or-later");
    // versionText is read only for ffmpeg and ffprobe; every unlisted backend gets an empty
    // licence.
    default:
        return {};
    }
}
