#include "cliadmission.h"

#include "clicommand.h"

#include "engine/entrylist.h"
#include "engine/intakebatch.h"
#include "engine/mediainfo.h"
#include "engine/tagreading.h"

#include <QFileInfo>

bool AdmitToList(const QStringList& paths, const ProgramSettings& settings, const BackendPaths& backends,
    int jobs, const QString& prefix, TEntryList& list, QStringList* missing, QString* error)
{
    if (!LoadMediaInfo()) {
        if (error)
            *error = MediaInfoLibrary::loadFailureMessage();
        return false;
    }
    IntakeContext context;
    context.Settings = settings;
    context.FFProbePath = backends.path(Backend::ffprobe);
    context.CorvidPath = backends.path(Backend::corvid);
    context.ReadTags = SourceTagReader();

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
    if (!existing.isEmpty())
        batch.AdmitPaths(existing);
    return true;
}
