// ondrel-cli: the conversion engine without windows, for scripts and end-to-end tests.
#include "clicommand.h"
#include "tags/toolkit/utf8locale.h"

#include <QCoreApplication>
#include <cstdio>

std::vector<CliCommand>& cliCommands()
{
    static std::vector<CliCommand> commands;
    return commands;
}

// Writes the UTF-8 bytes with a newline and flushes at once, so each error line appears
// immediately.
void cliError(const QString& line)
{
    const QByteArray b = line.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stderr);
    std::fflush(stderr);
}

// No newline is added; callers include their own.
void cliOut(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stdout);
    std::fflush(stdout);
}

static void printHelp()
{
    QString text = "Usage: ondrel-cli COMMAND [options] [PATH...]\n\n"
                   "Ondrel's batch audio conversion engine without windows.\n\nCommands:\n";
    for (const auto& c : cliCommands())
        text += QString("  %1%2\n").arg(QString::fromLatin1(c.name), -10).arg(QString::fromUtf8(c.summary));
    text += "\nEvery command takes --data-dir DIR (where settings.ini, custom.ini and the logs live)\n"
            "and -h/--help; \"ondrel-cli help COMMAND\" says the same. --version prints the version.\n";
    cliOut(text);
}

int main(int argc, char** argv)
{
    // Any file name in any locale: before Qt and MediaInfo look at it.
    ondrel::tags::UseUtf8Locale();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Ondrel");
    QStringList args = QCoreApplication::arguments().mid(1);
    // --version is recognised only as the first argument.
    if (!args.isEmpty() && args.first() == "--version") {
        cliOut(QStringLiteral("ondrel-cli " ONDREL_VERSION "\n"));
        return 0;
    }
    // "help COMMAND" is "COMMAND --help".
    if (args.size() >= 2 && args.first() == "help")
        args = { args[1], QStringLiteral("--help") };
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h" || args.first() == "help") {
        printHelp();
        // No arguments prints the help and exits with 2; an explicit request, or "help" alone,
        // exits with 0.
        return args.isEmpty() ? 2 : 0;
    }
    const QString name = args.takeFirst();
    for (const auto& c : cliCommands())
        if (name == QLatin1String(c.name))
            return c.run(args);
    cliError(QString("ondrel-cli: unknown command \"%1\" (see ondrel-cli --help)").arg(name));
    return 2;
}
