/*
 * Turns the program's arguments into a TCommandLine and gathers the start-up environment in two
 * steps. ReadBrandingAndFolders reads the branding file and sets the application name and folders.
 * CheckBackends then checks the player library, the backends and MediaInfo, using the
 * ProgramFolder that the first step stored. Problems are collected into Fatal instead of stopping
 * at the first one, so the caller can show every message at once.
 */
#include "appenvironment.h"

#include "core/settingsdefaults.h"
#include "engine/mediainfo.h"
#include "engine/mpvlibrary.h"
#include "engine/player.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Expands only a leading "~/" to the home folder. Relative paths are resolved against workingDir
// and cleaned; for example, "/w" with "../a/./b" gives "/a/b".
QString absoluteFrom(const QString& workingDir, const QString& path)
{
    const QString p = path.startsWith(QLatin1String("~/")) ? QDir::homePath() + path.mid(1) : path;
    return QDir::cleanPath(QDir(workingDir).absoluteFilePath(p));
}
} // namespace

TCommandLine ParseCommandLine(const QStringList& args, const QString& workingDir)
{
    TCommandLine c;
    // The environment variable is only the starting value; a later --data-dir argument overrides
    // it.
    c.DataDir = qEnvironmentVariable("ONDREL_DATA_DIR");
    bool optionsEnded = false;
    // "-h" is the only single-dash option; any other argument without a leading "--", such as
    // "-x", is taken as a path. After "--", every argument is a path, even "--help". Empty
    // arguments are skipped.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (!optionsEnded && a == QLatin1String("-h")) {
            c.Help = true;
            continue;
        }
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            if (!a.isEmpty())
                c.Paths << absoluteFrom(workingDir, a);
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--help")) {
            c.Help = true;
        } else if (a == QLatin1String("--version")) {
            c.Version = true;
        } else if (a == QLatin1String("--data-dir")) {
            // When "--data-dir" is the last argument, parsing stops right away with this error,
            // and the fields keep whatever was read before it.
            if (i + 1 >= args.size()) {
                c.Error = QStringLiteral("--data-dir needs a folder");
                return c;
            }
            c.DataDir = args[++i];
        } else if (a.startsWith(QLatin1String("--data-dir="))) {
            // Drops the 11 characters of "--data-dir=". If nothing follows, DataDir becomes empty
            // and is treated as not given.
            c.DataDir = a.mid(11);
        } else {
            c.Error = QStringLiteral("Unknown option %1 (see --help)").arg(a);
            return c;
        }
    }
    // Resolved after the loop, so a folder taken from the environment variable is also made
    // absolute from workingDir.
    if (!c.DataDir.isEmpty())
        c.DataDir = absoluteFrom(workingDir, c.DataDir);
    return c;
}

QString CommandLineHelp()
{
    return QStringLiteral("Usage: ondrel [--data-dir DIR] [--] [PATH...]\n\n"
                          "Starts the converter window with the files, folders and CUE sheets given added\n"
                          "to its list. When it already runs, the paths go to the running window.\n\n"
                          "  --data-dir DIR   where settings.ini, custom.ini, pos.ini and the logs live\n"
                          "                   (also ONDREL_DATA_DIR); each data folder runs its own window\n"
                          "  -h, --help       this text\n"
                          "  --version        the version\n");
}

TStartup ReadBrandingAndFolders(const QString& programFolder, const QString& dataDir)
{
    TStartup s;
    s.Env.ProgramFolder = programFolder;
    const TBrandingResult branding
        = ReadBrandingFile(QDir(programFolder).filePath(QString::fromLatin1(kBrandingFileName)));
    // A missing or bad branding file adds its message to Fatal, but start-up goes on, so the
    // folders are still worked out with the default title.
    if (!branding.Branding) {
        s.Fatal << branding.Message;
    } else {
        s.Env.Branding = *branding.Branding;
        if (!branding.Branding->Name.isEmpty())
            s.Env.Title = branding.Branding->Name;
    }
    // The title names the folders only when it is one harmless path component.
    settingsdefaults::setApplicationFolderName(s.Env.Title);
    // Set before writableLocation is called, because Qt builds AppDataLocation from the
    // application name.
    QCoreApplication::setApplicationName(settingsdefaults::applicationFolderName());
    s.Env.DataFolder = dataDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                         : QDir::cleanPath(dataDir);
    s.Env.DocumentsFolder = settingsdefaults::defaultDocumentsFolder();
    return s;
}

void CheckBackends(TStartup& s)
{
    QString playerError;
    // Any non-zero code means the playback library cannot be used, and the message built from the
    // code and the error text is added.
    if (const int code = TPlayer::CheckLibrary(&playerError); code != 0)
        s.Fatal << MpvLibrary::loadFailureMessage(code, playerError);
    s.Env.Backends = BackendPaths::resolve(s.Env.ProgramFolder);
    // Appends all start-up messages of the resolved backends; an empty list adds nothing.
    s.Fatal << s.Env.Backends.startupMessages();
    if (!LoadMediaInfo())
        s.Fatal << MediaInfoLibrary::loadFailureMessage();
}
