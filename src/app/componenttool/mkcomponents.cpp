// Writes "components.txt" for the program folder: the libraries this build uses and the backends
// found for it, each with its licence and version. Run by the build and by the install.
//
//   ondrel-mkcomponents --program-folder DIR --out FILE [--mpv-version VERSION]
#include "core/components.h"
#include "engine/componentlist.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString programFolder, out, mpvVersion;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--program-folder")
            programFolder = args[i + 1];
        else if (args[i] == "--out")
            out = args[i + 1];
        else if (args[i] == "--mpv-version")
            mpvVersion = args[i + 1];
    }
    if (programFolder.isEmpty() || out.isEmpty()) {
        std::fprintf(
            stderr, "Usage: ondrel-mkcomponents --program-folder DIR --out FILE [--mpv-version V]\n");
        return 2;
    }
    QList<TComponent> rows = LibraryComponents(mpvVersion);
    rows += BackendComponents(BackendPaths::resolve(QDir(programFolder).absolutePath()));
    const QByteArray text = FormatComponents(rows);
    QSaveFile f(out);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        std::fprintf(stderr, "ondrel-mkcomponents: cannot write %s: %s\n", qPrintable(out),
            qPrintable(f.errorString()));
        return 1;
    }
    return 0;
}
