/*
 * Builds the desktop entry that offers the program in the file managers' Open With menus.
 * AdmittedMimeTypes gathers the MIME types of every admitted extension, and DesktopExecArgument
 * quotes the program path for the Exec key. EncodeWithDesktopEntry then writes the entry's text
 * from these.
 */
#include "core/desktopentry.h"

#include "core/intakerules.h"

#include <QMimeDatabase>
#include <QSet>

QStringList AdmittedMimeTypes()
{
    QSet<QString> extensions;
    // A set merges the three extension lists, so an extension found in several lists is looked up
    // once.
    for (const QStringList* set : { &AddFolderExtensions(), &DropExtensions(), &FolderTreeExtensions() })
        for (const QString& e : *set)
            extensions.insert(e);
    const QMimeDatabase db;
    QSet<QString> types;
    for (const QString& e : extensions) {
        // The type is looked up by file name alone, for a name made of "x" and the extension.
        // Unknown extensions give the default type and are skipped, as text/plain is. The CUE type
        // is added whatever the lists hold.
        const QMimeType t = db.mimeTypeForFile(QStringLiteral("x") + e, QMimeDatabase::MatchExtension);
        if (t.isValid() && !t.isDefault() && t.name() != QLatin1String("text/plain"))
            types.insert(t.name());
    }
    types.insert(QStringLiteral("application/x-cue"));
    QStringList out(types.begin(), types.end());
    out.sort();
    return out;
}

QString DesktopExecArgument(const QString& argument)
{
    // Reserved characters of an Exec argument: they need the argument in double quotes, inside
    // which ", `, $ and \ take a backslash.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString a = argument;
    // Doubling "%" keeps a path from reading as a field code. An empty argument is quoted so that
    // it stays an argument.
    a.replace(u'%', QStringLiteral("%%"));
    bool quote = a.isEmpty();
    for (const QChar c : a)
        quote = quote || reserved.contains(c);
    if (quote) {
        QString q;
        for (const QChar c : a) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                q += u'\\';
            q += c;
        }
        a = u'"' + q + u'"';
    }
    // The value of a key takes its own escapes: a backslash is written twice.
    a.replace(u'\\', QStringLiteral("\\\\"));
    return a;
}

QString EncodeWithDesktopEntry(
    const QString& title, const QString& programPath, const QString& icon, const QStringList& mimeTypes)
{
    // Line breaks in a value become blanks, so a title or icon cannot start a new key.
    auto line = [](QString v) { return v.replace(u'\n', u' ').replace(u'\r', u' '); };
    QString t;
    t += QStringLiteral("[Desktop Entry]\n");
    t += QStringLiteral("Type=Application\n");
    t += QStringLiteral("Name=Encode with ") + line(title) + u'\n';
    t += QStringLiteral("Comment=Add the files to the list of ") + line(title) + u'\n';
    t += QStringLiteral("Exec=") + DesktopExecArgument(programPath) + QStringLiteral(" %F\n");
    if (!icon.isEmpty())
        t += QStringLiteral("Icon=") + line(icon) + u'\n';
    t += QStringLiteral("Terminal=false\n");
    t += QStringLiteral("NoDisplay=true\n");
    t += QStringLiteral("MimeType=") + mimeTypes.join(u';') + QStringLiteral(";\n");
    return t;
}
