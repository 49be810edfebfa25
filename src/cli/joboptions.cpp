#include "joboptions.h"

#include "cliadmission.h"
#include "clicommand.h"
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
    return QStringLiteral(
        "  --codec KEY           codec by its custom.ini key (%1)\n"
        "  --method encode|copy|merge\n"
        "  --out DIR             output folder (with --method merge: the merged file)\n"
        "  --same-as-source      write each output beside its source\n"
        "  --processes N         backend processes, 1 to 16\n"
        "  --preset NAME         apply a preset of the program's profiles folder\n"
        "  --set Section.Key=Value   any settings.ini key, for this run only\n"
        "  --verify / --no-verify    check every output's length after the job (on by default)\n"
        "  --verify-lossless     also compare a lossless output's samples with its source's\n"
        "  --watchdog SECONDS|off    end a backend that prints nothing this long (120)\n"
        "  --free-slots          each process takes the next file when it is done\n"
        "  --resume              skip files whose output exists and is whole\n"
        "  --fast                decode straight into the encoder, tags and names in process\n"
        "  --report FILE         write a JSON report of every file and command\n"
        "  --shard K/N           convert only the files whose position modulo N is K\n"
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
        } else if ((name == QLatin1String("--verify") || name == QLatin1String("--no-verify"))
            && !inlineValue) {
            o.Sets << QStringLiteral("Settings.verifyoutputs=")
                    + (name == QLatin1String("--verify") ? "1" : "0");
        } else if (name == QLatin1String("--verify-lossless") && !inlineValue) {
            o.Sets << QStringLiteral("Settings.verifyoutputs=1")
                   << QStringLiteral("Settings.verifylossless=1");
        } else if (name == QLatin1String("--free-slots") && !inlineValue) {
            o.Sets << QStringLiteral("Settings.freeslots=1");
        } else if (name == QLatin1String("--resume") && !inlineValue) {
            o.Sets << QStringLiteral("Settings.resume=1");
        } else if (name == QLatin1String("--fast") && !inlineValue) {
            o.Sets << QStringLiteral("Settings.fastroute=1");
        } else if (name == QLatin1String("--watchdog")) {
            if (!value(v))
                return false;
            bool ok = false;
            const int seconds = v.toInt(&ok);
            if (v == QLatin1String("off") || v == QLatin1String("0")) {
                o.Sets << QStringLiteral("Settings.watchdog=0");
            } else if (ok && seconds > 0) {
                o.Sets << QStringLiteral("Settings.watchdog=1")
                       << "Settings.watchdogtime=" + QString::number(seconds);
            } else {
                err = "--watchdog takes a number of seconds or \"off\", not \"" + v + "\"";
                return false;
            }
        } else if (name == QLatin1String("--report")) {
            if (!value(v))
                return false;
            if (v.isEmpty()) {
                err = "--report needs a file";
                return false;
            }
            o.Report = absolute(v);
        } else if (name == QLatin1String("--shard")) {
            if (!value(v))
                return false;
            const QStringList parts = v.split(QLatin1Char('/'));
            bool okK = false;
            bool okN = false;
            const int k = parts.value(0).toInt(&okK);
            const int n = parts.value(1).toInt(&okN);
            if (parts.size() != 2 || !okK || !okN || n < 1 || k < 0 || k >= n) {
                err = "--shard takes K/N with N at least 1 and K from 0 to N-1, not \"" + v + "\"";
                return false;
            }
            o.ShardIndex = k;
            o.ShardCount = n;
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
    if (!AdmitToList(paths, job.All.Program, job.Backends, 0, o.CommandName + ": ", list, &missing, &err,
            &job.NotAdmitted))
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

bool ReportNotAdmitted(const JobOptions& o, const JobSetup& setup)
{
    for (const QString& p : setup.NotAdmitted)
        cliError(o.CommandName + ": not added: " + p);
    return !setup.NotAdmitted.isEmpty();
}
