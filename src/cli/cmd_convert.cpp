// ondrel-cli convert: admits the paths, plans the job and runs it with the same scheduler as the
// window. Progress goes to stderr; the output check, speed and compression reports to stdout.
// Exit 0 only when every expected output exists.
#include "clicommand.h"
#include "core/settingssummary.h"
#include "engine/jobui.h"
#include "engine/logs.h"
#include "engine/pipeline.h"
#include "engine/progresslist.h"
#include "engine/scheduler.h"
#include "jobsetup.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/// Message boxes become stderr lines, questions are answered No, progress is one stderr line per change.
class CliJobView : public IJobView {
public:
    void showError(const QString& text, const QString& title) override { cliError(title + ": " + text); }
    bool ask(const QString& text, const QString& title) override
    {
        cliError(title + ": " + text + " (answered No)");
        return false;
    }
    void showBalloon(const QString&, const QString& text, Icon icon) override
    {
        // The speed report reaches stdout with the other reports; a failure is said at once.
        if (icon == Icon::Error)
            cliError(QString(text).replace("\n\r", "\n"));
    }
    void setCaption(const QString&) override { }
    void setTotalProgress(int, int maximum, const QString& label) override
    {
        if (maximum > 0 && label != m_lastLabel)
            cliError(label);
        m_lastLabel = label;
    }
    void setClock(const QString&) override { }
    void setRunning(bool) override { }
    void setPlanningProgress(int, int) override { }
    void processEvents() override { QCoreApplication::processEvents(); }

private:
    QString m_lastLabel;
};

/// The command line never saves the window's settings, closes, or ends the session.
class CliPostEncodeActions : public IPostEncodeActions {
public:
    void saveMainWindowState() override { }
    void closeApplication() override { }
    void openFolder(const QString&) override { }
    void shutdown() override { }
    void restart() override { }
    void logOff() override { }
};

// SIGINT and SIGTERM stop the job cleanly (every process ended, temporary files removed).
int g_signalPipe[2] = { -1, -1 };
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

void printHelp()
{
    cliOut("Usage: ondrel-cli convert [options] PATH...\n\n"
           "Adds the files, CUE sheets and folders as the file list does, plans the job and runs it.\n"
           "Progress goes to stderr; the output check, speed and compression reports to stdout. Exits 0\n"
           "only when every expected output exists.\n\nOptions:\n"
        + JobOptionsHelp());
}

int runConvert(const QStringList& args)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printHelp();
        return 0;
    }
    JobOptions options;
    options.CommandName = QStringLiteral("ondrel-cli convert");
    QString error;
    if (!ParseJobOptions(args, options, &error)) {
        cliError("ondrel-cli convert: " + error);
        return 2;
    }
    auto setup = PrepareJob(options, &error);
    if (!setup) {
        cliError("ondrel-cli convert: " + error);
        return 2;
    }
    if (setup->Settings.AudioMethodList == 2) {
        cliError("ondrel-cli convert: merging is not available from the command line yet");
        return 2;
    }
    for (const QString& c : setup->Corrections)
        WriteLog(LogMain, c);

    JobSettings js = MakeJobSettings(*setup);
    js.postEncodeIndex = 0; // "Do nothing": a script decides what happens next
    js.summaryLogLines
        = SettingsSummaryLogLines(BuildSettingsSummary(setup->All, js.selectedEncoder), setup->All);

    CliJobView view;
    CliPostEncodeActions actions;
    ProgressListModel progress;
    TJobScheduler scheduler(setup->Backends, &view, &actions, &progress);
    TPipeline pipeline(setup->Settings, setup->Backends, setup->Entries);

    JobResult result;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&scheduler, &TJobScheduler::jobFinished, &loop, [&](const JobResult& r) {
        result = r;
        finished = true;
        loop.quit();
    });

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        char c;
        [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
        cliError("ondrel-cli convert: stopping");
        scheduler.StopJob(false);
    });

    if (!scheduler.StartJob(js, int(setup->Entries.size()), pipeline.Planner()))
        return 1;
    if (!finished)
        loop.exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    if (result.stopped) {
        cliOut("Stopped.\n");
        return 1;
    }
    if (result.outputsOk) {
        cliOut(js.applicationTitle + " could locate all the output files\n");
    } else {
        for (const QString& m : result.missingOutputs)
            cliOut("Cannot find output file " + m + "\n");
    }
    if (!result.speedLine.isEmpty())
        cliOut(result.speedLine + "\n");
    for (const QString& l : result.compressionLines)
        cliOut(l + "\n");
    return result.outputsOk ? 0 : 1;
}

} // namespace

ONDREL_CLI_COMMAND(convert, "convert", "plan and run a job; exit 0 when every output exists", runConvert);
