#include "joboptions.h"

#include "cliadmission.h"
#include "core/codeclist.h"
#include "core/inistore.h"
#include "engine/entrylist.h"
#include "engine/jobsetup.h"
#include "engine/logs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString knownCodecKeys()
{
    QStringList keys;
    for (const CodecListItem& c : codecListItems())
        keys << QString::fromLatin1(c.CustomKey);
    return keys.join(QStringLiteral(", "));
}

} // namespace

QString JobOptionsHelp()
{
    return QStringLiteral("  --codec KEY           codec by its custom.ini key (%1)\n"
                          "  --method encode|copy|merge\n"
                          "  --out DIR             output folder (with --method merge: the merged file)\n"
                          "  --same-as-source      write each output beside its source\n"
                          "  --processes N         backend processes, 1 to 16\n"
                          "  --preset NAME         apply a preset of the program's profiles folder\n"
                          "  --set Section.Key=Value   any settings.ini key, for this run only\n"
                          "  --data-dir DIR        where settings.ini, custom.ini and the logs live\n")
        .arg(knownCodecKeys());
}

bool ParseJobOptions(const QStringList& args, JobOptions& o, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnded || !a.startsWith(QLatin1Char('-')) || a == QLatin1String("-")) {
            o.Paths << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // "--name=value" and "--name value" both work for options with a value.
        QString name = a;
        std::optional<QString> inlineValue;
        if (const int eq = int(a.indexOf(QLatin1Char('='))); eq > 0 && a.startsWith(QLatin1String("--"))) {
            name = a.left(eq);
            inlineValue = a.mid(eq + 1);
        }
        auto value = [&](QString& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                err = name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        if (name == QLatin1String("--same-as-source") && !inlineValue) {
            o.SameAsSource = true;
        } else if (name == QLatin1String("--data-dir")) {
            if (!value(v))
                return false;
            o.DataDir = v;
        } else if (name == QLatin1String("--codec")) {
            if (!value(v))
                return false;
            if (!codecItemForCustomKey(v)) {
                err = "Unknown codec key \"" + v + "\" (known: " + knownCodecKeys() + ")";
                return false;
            }
            o.CodecKey = v;
        } else if (name == QLatin1String("--method")) {
            if (!value(v))
                return false;
            static const QStringList methods = { "encode", "copy", "merge" };
            const int m = int(methods.indexOf(v.toLower()));
            if (m < 0) {
                err = "Unknown method \"" + v + "\" (encode, copy or merge)";
                return false;
            }
            o.Method = m;
        } else if (name == QLatin1String("--out")) {
            if (!value(v))
                return false;
            if (v.isEmpty()) {
                err = "--out needs a folder";
                return false;
            }
            o.OutDir = v;
        } else if (name == QLatin1String("--processes")) {
            if (!value(v))
                return false;
            bool ok = false;
            const int n = v.toInt(&ok);
            if (!ok || n < 1 || n > 16) {
                err = "--processes takes a number from 1 to 16, not \"" + v + "\"";
                return false;
            }
            o.Processes = n;
        } else if (name == QLatin1String("--preset")) {
            if (!value(v))
                return false;
            o.Preset = v;
        } else if (name == QLatin1String("--set")) {
            if (!value(v))
                return false;
            o.Sets << v;
        } else {
            err = "Unknown option " + a;
            return false;
        }
    }
    return true;
}

std::optional<JobSetup> PrepareJobSettings(const JobOptions& o, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    JobSetup job;
    job.DataFolder = o.DataDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                         : absolute(o.DataDir);
    job.ProgramFolder = QCoreApplication::applicationDirPath();
    SetLogFolder(job.DataFolder);

    SettingsOverrides overrides;
    overrides.Sets = o.Sets;
    overrides.Preset = o.Preset;
    if (!o.CodecKey.isEmpty())
        overrides.CodecItem = *codecItemForCustomKey(o.CodecKey);
    if (o.Method)
        overrides.Method = audioMethod(*o.Method);
    if (!o.OutDir.isEmpty())
        overrides.OutDir = absolute(o.OutDir);
    overrides.SameAsSource = o.SameAsSource;
    overrides.Processes = o.Processes;
    const auto all = LoadRunSettings(job.DataFolder, job.ProgramFolder, overrides, &job.Corrections, &err);
    if (!all)
        return std::nullopt;
    job.All = *all;
    job.Settings = ConversionSettings::fromAll(job.All);

    job.Backends = BackendPaths::resolve(job.ProgramFolder);
    return job;
}

std::optional<JobSetup> PrepareJob(const JobOptions& o, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    auto prepared = PrepareJobSettings(o, &err);
    if (!prepared)
        return std::nullopt;
    JobSetup& job = *prepared;
    if (o.Paths.isEmpty()) {
        err = "No files given";
        return std::nullopt;
    }
    QStringList paths;
    for (const QString& p : o.Paths)
        paths << absolute(p);
    TEntryList list;
    QStringList missing;
    if (!AdmitToList(paths, job.All.Program, job.Backends, 0, o.CommandName + ": ", list, &missing, &err))
        return std::nullopt;
    if (!missing.isEmpty()) {
        err = "No such file or folder: " + missing.first();
        return std::nullopt;
    }
    if (list.Count() == 0) {
        err = "No audio files found in " + o.Paths.join(QStringLiteral(", "));
        return std::nullopt;
    }
    for (int r = 0; r < list.Count(); ++r)
        job.Entries << list.Entry(r);
    return job;
}
