// ondrel-cli tags FILE...: what the tag reader reads from each file, as JSON.
#include "clicommand.h"

#include "core/entryjson.h"
#include "core/tagreader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Prints the usage text to standard output.
void printHelp()
{
    cliOut("Usage: ondrel-cli tags [--data-dir DIR] FILE...\n\n"
           "Prints as JSON the tags the tag reader reads from each FILE, as the file list reads\n"
           "them when a file is added. Exits 0 when every FILE is a file, 1 when one is not,\n"
           "2 for a usage error.\n\nOptions:\n"
           "  --data-dir DIR        accepted like everywhere else (nothing here reads settings)\n"
           "  -h, --help            this text\n"
           "  --                    every argument after it is a FILE\n");
}

// Reads the arguments left to right. A separate --data-dir value is skipped and the "=" form is
// ignored. "--" makes every later argument a file, and any other word starting with "--" is a
// usage error that exits 2. Everything else is a file, including "-" and single-dash words such as
// "-x". Help returns 0 at once, even if files came before it.
int runTags(const QStringList& args)
{
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "-h" || a == "--help") {
            printHelp();
            return 0;
        }
        if (a == "--data-dir") {
            if (++i >= args.size()) {
                cliError("ondrel-cli tags: --data-dir needs a folder");
                return 2;
            }
        } else if (a.startsWith("--data-dir=")) {
            // Nothing here reads settings; the option is accepted like everywhere else.
        } else if (a == "--") {
            files += args.mid(i + 1);
            break;
        } else if (a.startsWith("--")) {
            cliError(QString("ondrel-cli tags: unknown option \"%1\"").arg(a));
            return 2;
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) {
        cliError("Usage: ondrel-cli tags FILE...");
        return 2;
    }
    const TTagReader reader;
    QJsonArray out;
    int rc = 0;
    // A path that is not a regular file, such as a folder, is reported and sets the exit code to
    // 1, but the remaining paths are still read. The array gets one object per accepted path, in
    // argument order, with the path as it was given.
    for (const QString& path : files) {
        if (!QFileInfo(path).isFile()) {
            cliError(QString("ondrel-cli tags: \"%1\" is not a file").arg(path));
            rc = 1;
            continue;
        }
        TTagInfo tags;
        reader.ReadTags(path, tags);
        QJsonObject entry;
        entry.insert("Path", path);
        entry.insert("Tags", TagInfoToJson(tags));
        out.append(entry);
    }
    // The array is printed even when it is empty, for example when every path failed, so standard
    // output is always a JSON array.
    cliOut(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented)));
    return rc;
}

} // namespace

// Registers the command under the name "tags", with runTags as its handler.
ONDREL_CLI_COMMAND(tags, "tags", "print the tags the tag reader reads from each FILE, as JSON", runTags);
