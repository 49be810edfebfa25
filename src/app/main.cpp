// ondrel: the converter window. A second start hands its paths to the running window and ends.
#include "appenvironment.h"
#include "engine/singleinstance.h"
#include "mainform.h"
#include "tags/toolkit/utf8locale.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <clocale>
#include <cstdio>

namespace {

void printLine(FILE* stream, const QString& text)
{
    const QByteArray b = text.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, std::size_t(b.size()), stream);
    std::fflush(stream);
}

// Every fatal message is shown (and written to stderr, for starts without a desktop), then the
// program ends with a non-zero exit code.
int showFatal(const QStringList& messages)
{
    for (const QString& m : messages) {
        printLine(stderr, QStringLiteral("ondrel: ") + m);
        QMessageBox::critical(nullptr, QStringLiteral("Fatal Error"), m);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Any file name in any locale: before Qt and MediaInfo look at it.
    ondrel::tags::UseUtf8Locale();
    // The options are read before the window system is opened, so --help works without one.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const TCommandLine commandLine = ParseCommandLine(args, QDir::currentPath());
    if (commandLine.Help) {
        printLine(stdout, CommandLineHelp());
        return 0;
    }
    if (commandLine.Version) {
        printLine(stdout, QStringLiteral("ondrel " ONDREL_VERSION));
        return 0;
    }
    if (!commandLine.Error.isEmpty()) {
        printLine(stderr, QStringLiteral("ondrel: ") + commandLine.Error);
        return 2;
    }

    QApplication app(argc, argv);
    // The playback library reads and writes numbers with "."; the application object has just
    // set the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QGuiApplication::setDesktopFileName(QStringLiteral("ondrel"));

    TStartup startup = ReadBrandingAndFolders(QCoreApplication::applicationDirPath(), commandLine.DataDir);
    if (!startup.Fatal.isEmpty())
        return showFatal(startup.Fatal);
    startup.Env.Paths = commandLine.Paths;

    TSingleInstance instance(TSingleInstance::SocketPathFor(startup.Env.DataFolder));
    switch (instance.Claim()) {
    case TSingleInstance::Role::Second:
        if (TSingleInstance::HandOver(instance.SocketPath(), commandLine.Paths))
            return 0;
        printLine(stderr,
            QStringLiteral(
                "ondrel: the running window did not take the paths; starting a window of its own"));
        break;
    case TSingleInstance::Role::Failed:
        printLine(stderr,
            QStringLiteral("ondrel: cannot listen on %1 (%2); later starts will open windows of their own")
                .arg(instance.SocketPath(), instance.ErrorText()));
        break;
    case TSingleInstance::Role::First:
        break;
    }

    CheckBackends(startup);
    if (!startup.Fatal.isEmpty())
        return showFatal(startup.Fatal);

    TMainForm window(startup.Env);
    QObject::connect(&instance, &TSingleInstance::pathsReceived, &window, &TMainForm::AcceptHandOver);
    window.show();
    return QApplication::exec();
}
