/*
 * Loads MediaInfo and splits the paths into existing and missing ones. The existing paths are then
 * fed to a TIntakeBatch bound to list, and the call blocks in a local event loop until the batch
 * reports BatchFinished. Each admission log line is echoed to stderr after prefix.
 */
#include "cliadmission.h"

#include "clicommand.h"

#include "engine/entrylist.h"
#include "engine/intakebatch.h"
#include "engine/mediainfo.h"
#include "engine/settingsviews.h"

#include <QEventLoop>
#include <QFileInfo>

bool AdmitToList(const QStringList& paths, const ProgramSettings& settings, const BackendPaths& backends,
    int jobs, const QString& prefix, TEntryList& list, QStringList* missing, QString* error,
    QStringList* notAdmitted)
{
    // MediaInfo is loaded first, so on failure nothing is added and missing is left untouched.
    if (!LoadMediaInfo()) {
        if (error)
            *error = MediaInfoLibrary::loadFailureMessage();
        return false;
    }
    const IntakeContext context = IntakeContextFor(settings, backends);

    QStringList existing;
    for (const QString& p : paths) {
        if (QFileInfo::exists(p))
            existing << p;
        else if (missing)
            *missing << p;
    }
    TIntakeBatch batch(&list, context);
    if (jobs > 0)
        batch.SetParallelism(jobs);
    QObject::connect(
        &batch, &TIntakeBatch::AdmissionLogLine, [&prefix](const QString& line) { cliError(prefix + line); });
    // With no existing path, no batch is started and notAdmitted keeps what it held.
    if (!existing.isEmpty()) {
        // The command line has nothing else to do meanwhile: its own loop runs until the batch ends.
        QEventLoop loop;
        QObject::connect(&batch, &TIntakeBatch::BatchFinished, &loop, &QEventLoop::quit);
        batch.AdmitPaths(existing);
        // The batch can end within AdmitPaths, so the loop runs only while the batch still runs.
        if (batch.IsRunning())
            loop.exec();
        if (notAdmitted)
            *notAdmitted = batch.LastNotAdmitted();
    }
    return true;
}
