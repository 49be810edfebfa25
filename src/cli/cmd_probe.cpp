// ondrel-cli probe: admits paths exactly as the window's list does and prints every entry.
#include "clicommand.h"
#include "runlogs.h"

#include "cliadmission.h"

#include "core/backendregistry.h"
#include "core/entryjson.h"
#include "core/inistore.h"
#include "core/settingsstore.h"
#include "engine/entrylist.h"
#include "engine/logs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cstdio>

namespace {

QString usage()
{
    return QStringLiteral(
        "Usage: ondrel-cli probe [--data-dir DIR] [--set Section.Key=Value]... [--jobs N] PATH...\n"
        "Adds the files, CUE sheets and folders (searched with their sub-folders) as the file list\n"
        "does, with the settings of DIR/settings.ini, and prints every entry as JSON.\n");
}

// Prints the entries as one indented JSON array, one entry at a time: built as a whole, a
// library's array would be held three times over (the JSON values, their text and its copy),
// several times the size of the list itself. The text is the same as the whole array's.
void printEntries(const TEntryList& list)
{
    if (list.Count() == 0) {
        cliOut(QString::fromUtf8(QJsonDocument(QJsonArray()).toJson(QJsonDocument::Indented)));
        return;
    }
    std::fputs("[\n", stdout);
    for (int r = 0; r < list.Count(); ++r) {
        QJsonObject o = FileEntryToJson(list.Entry(r));
        o.insert("Row", FileRowToJson(list.Row(r), list.Entry(r).Tags));
        QByteArray text = QJsonDocument(o).toJson(QJsonDocument::Indented);
        text.chop(1); // the document's own line end
        // One level deeper: every line moves in by four blanks.
        text.replace('\n', "\n    ");
        text.prepend("    ");
        text += r + 1 < list.Count() ? ",\n" : "\n";
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    }
    std::fputs("]\n", stdout);
    std::fflush(stdout);
}

int probeCommand(const QStringList& args)
{
    QString dataDir;
    QStringList sets;
    QStringList paths;
    int jobs = 0;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            paths << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            cliOut(usage());
            return 0;
        }
        QString name = a;
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = a.indexOf(QLatin1Char('=')); eq > 0 && a.startsWith(QLatin1String("--"))) {
            name = a.left(eq);
            value = a.mid(eq + 1);
            hasValue = true;
        }
        if (name != QLatin1String("--data-dir") && name != QLatin1String("--set")
            && name != QLatin1String("--jobs")) {
            cliError("ondrel-cli probe: unknown option " + a);
            return 2;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                cliError("ondrel-cli probe: " + name + " needs a value");
                return 2;
            }
            value = args[++i];
        }
        if (name == QLatin1String("--data-dir")) {
            dataDir = value;
        } else if (name == QLatin1String("--set")) {
            sets << value;
        } else {
            bool ok = false;
            jobs = value.toInt(&ok);
            if (!ok || jobs < 1 || jobs > 64) {
                cliError("ondrel-cli probe: --jobs needs a number from 1 to 64");
                return 2;
            }
        }
    }
    if (paths.isEmpty()) {
        cliError("ondrel-cli probe: no path given (see ondrel-cli probe --help)");
        return 2;
    }

    const QString dataFolder = dataDir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    StartRunLogs(dataFolder);

    IniFileError readError = IniFileError::None;
    IniDocument ini = IniFile(settingsIniPath(dataFolder)).read(&readError);
    if (readError != IniFileError::None && readError != IniFileError::Missing) {
        cliError("ondrel-cli probe: cannot read " + settingsIniPath(dataFolder) + ": "
            + iniFileErrorText(readError));
        return 2;
    }
    for (const QString& s : sets) {
        QString error;
        if (!applySetArgument(ini, s, &error)) {
            cliError("ondrel-cli probe: " + error);
            return 2;
        }
    }
    QStringList corrections;
    const ProgramSettings settings = LoadProgramSettings(ini, &corrections);
    for (const QString& c : corrections)
        WriteLog(LogMain, c);

    const BackendPaths backends = BackendPaths::resolve(QCoreApplication::applicationDirPath());
    TEntryList list;
    QStringList missing;
    QStringList notAdmitted;
    QString error;
    if (!AdmitToList(
            paths, settings, backends, jobs, "ondrel-cli probe: ", list, &missing, &error, &notAdmitted)) {
        cliError(error);
        return 1;
    }
    for (const QString& p : missing)
        cliError("ondrel-cli probe: not found: " + p);
    // A named path that gives no row (a pipe, a device, an unreadable file) is named, and the
    // run does not end as if everything was described.
    for (const QString& p : notAdmitted)
        cliError("ondrel-cli probe: not added: " + p);
    const int exitCode = missing.isEmpty() && notAdmitted.isEmpty() ? 0 : 1;

    printEntries(list);
    return exitCode;
}

} // namespace

ONDREL_CLI_COMMAND(
    probe, "probe", "add files as the file list does and print every entry as JSON", probeCommand);
