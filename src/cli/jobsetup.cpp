/*
 * Turns a job command line into a JobSetup. ParseJobOptions fills JobOptions from the arguments.
 * PrepareJobSettings reads settings.ini and writes each --set into it before custom.ini is read
 * and the settings are loaded. It then lays the preset, codec, method, output folder,
 * same-as-source and process count over the loaded settings, derives ConversionSettings and
 * resolves the backends. PrepareJob runs it first and then admits the paths into entries, and
 * MakeJobSettings copies a prepared setup into the engine's JobSettings.
 */
#include "jobsetup.h"

#include "cliadmission.h"
#include "core/codeclist.h"
#include "core/inistore.h"
#include "core/pipelinecommands.h"
#include "core/presets.h"
#include "engine/entrylist.h"
#include "engine/logs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Relative paths resolve against the current working directory; cleanPath drops "." and ".."
// segments and doubled separators.
QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The custom.ini keys of every codec list item in list order, comma-separated, for the help text
// and the unknown-codec error.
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
    // The codec keys are filled in from codecListItems at run time.
    return QStringLiteral("  --codec KEY           codec by its custom.ini key (%1)\n"
                          "  --method encode|copy|merge\n"
                          "  --out DIR             output folder\n"
                          "  --same-as-source      write each output beside its source\n"
                          "  --processes N         backend processes, 1 to 16\n"
                          "  --preset NAME         apply a preset of the program's profiles folder\n"
                          "  --set Section.Key=Value   any settings.ini key, for this run only\n"
                          "  --data-dir DIR        where settings.ini, custom.ini and the logs live\n")
        .arg(knownCodecKeys());
}

// Options apply in the order given, so a later --codec or --out overwrites an earlier one, while
// --set accumulates. Fields of o that no argument touches keep whatever they held before the call.
bool ParseJobOptions(const QStringList& args, JobOptions& o, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A lone "-" and everything after "--" are taken as paths, never as options.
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
        // Only arguments starting with "--" are split at "=": "--out=/tmp/a" gives name "--out"
        // and value "/tmp/a", while "-x=1" stays whole and is reported as unknown.
        if (const int eq = int(a.indexOf(QLatin1Char('='))); eq > 0 && a.startsWith(QLatin1String("--"))) {
            name = a.left(eq);
            inlineValue = a.mid(eq + 1);
        }
        // Without an inline value the next argument is consumed by advancing i, even if it starts
        // with "-": "--out --quiet" sets OutDir to "--quiet".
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
        // "--same-as-source=yes" carries an inline value, so it reaches the unknown-option branch.
        if (name == QLatin1String("--same-as-source") && !inlineValue) {
            o.SameAsSource = true;
        } else if (name == QLatin1String("--data-dir")) {
            if (!value(v))
                return false;
            o.DataDir = v;
        } else if (name == QLatin1String("--codec")) {
            if (!value(v))
                return false;
            // Checking the key here lets PrepareJobSettings dereference codecItemForCustomKey
            // without a test.
            if (!codecItemForCustomKey(v)) {
                err = "Unknown codec key \"" + v + "\" (known: " + knownCodecKeys() + ")";
                return false;
            }
            o.CodecKey = v;
        } else if (name == QLatin1String("--method")) {
            if (!value(v))
                return false;
            static const QStringList methods = { "encode", "copy", "merge" };
            // Compared in lower case; the index (encode 0, copy 1, merge 2) is what
            // MakeJobSettings tests for merge mode.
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
            // toInt fails on "4x" or an empty value; "0" and "17" parse but fall outside the
            // range.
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
            // Kept as given; they are checked and applied in PrepareJobSettings.
            o.Sets << v;
        } else {
            // The error quotes the whole argument, any "=value" included.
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
    // An empty --data-dir falls back to Qt's writable app data location.
    job.DataFolder = o.DataDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                         : absolute(o.DataDir);
    job.ProgramFolder = QCoreApplication::applicationDirPath();
    SetLogFolder(job.DataFolder);

    // settings.ini with the run's overrides, then custom.ini.
    IniFileError readError = IniFileError::None;
    IniDocument settingsIni = IniFile(settingsIniPath(job.DataFolder)).read(&readError);
    // A missing settings.ini is accepted; any other read error stops the job.
    if (readError != IniFileError::None && readError != IniFileError::Missing) {
        err = "Cannot read " + settingsIniPath(job.DataFolder) + ": " + iniFileErrorText(readError);
        return std::nullopt;
    }
    // Each --set is written into the in-memory settings.ini document before LoadAllSettings, so
    // overrides go through the same loading as stored values; the first failing assignment stops
    // the job.
    for (const QString& assignment : o.Sets) {
        QString why;
        if (!applySetArgument(settingsIni, assignment, &why)) {
            err = "--set " + why;
            return std::nullopt;
        }
    }
    // Read errors of custom.ini are not checked, unlike those of settings.ini.
    const IniDocument customIni = IniFile(customIniPath(job.DataFolder)).read();
    job.All = LoadAllSettings(settingsIni, customIni, &job.Corrections);

    // The preset is applied after --set, so --codec and the options below override what the preset
    // chose.
    if (!o.Preset.isEmpty()) {
        const QList<TPreset> presets = LoadPresetList(job.ProgramFolder);
        const auto found = findPreset(presets, o.Preset);
        if (!found) {
            // The error names the presets folder; when any preset exists, the list of known names
            // replaces it.
            err = "Unknown preset \"" + o.Preset + "\" (none in " + presetsFolder(job.ProgramFolder) + ")";
            if (!presets.isEmpty()) {
                QStringList names;
                for (const TPreset& p : presets)
                    names << p.Name;
                err = "Unknown preset \"" + o.Preset + "\" (known: " + names.join(QStringLiteral(", ")) + ")";
            }
            return std::nullopt;
        }
        const int item = ApplyPreset(presets[*found], job.All.Codec, &job.Corrections);
        // A negative item leaves the codec selection as loaded.
        if (item >= 0)
            job.All.Main.AudioCodecList = item;
    }
    if (!o.CodecKey.isEmpty())
        job.All.Main.AudioCodecList = *codecItemForCustomKey(o.CodecKey);
    if (o.Method)
        job.All.Main.AudioMethodList = *o.Method;
    // --out clears same-as-source, but --same-as-source wins when both are given, whatever their
    // order on the command line.
    if (!o.OutDir.isEmpty()) {
        job.All.Main.DirectoryEdit = absolute(o.OutDir);
        job.All.Main.SameAsSourceBtn = false;
    }
    if (o.SameAsSource)
        job.All.Main.SameAsSourceBtn = true;
    if (o.Processes)
        job.All.Program.ProcessCountList = *o.Processes - 1;
    // The check sees the final codec item, whether it came from settings.ini, a preset or --codec.
    if (!encoderForCodecItem(job.All.Main.AudioCodecList)) {
        err = "No codec selected: use --codec KEY";
        return std::nullopt;
    }
    // Derived only after every override, so the builders see the run's values.
    job.Settings = ConversionSettings::fromAll(job.All);

    job.Backends = BackendPaths::resolve(job.ProgramFolder);
    return job;
}

std::optional<JobSetup> PrepareJob(const JobOptions& o, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    // Errors of PrepareJobSettings land in the same err.
    auto prepared = PrepareJobSettings(o, &err);
    if (!prepared)
        return std::nullopt;
    JobSetup& job = *prepared;
    // Checked after the settings, so a settings error is reported before a missing path list.
    if (o.Paths.isEmpty()) {
        err = "No files given";
        return std::nullopt;
    }
    QStringList paths;
    for (const QString& p : o.Paths)
        paths << absolute(p);
    TEntryList list;
    QStringList missing;
    // Lines AdmitToList writes start with the command name; paths that do not exist are collected
    // in missing, and only the first one is reported.
    if (!AdmitToList(paths, job.All.Program, job.Backends, 0, o.CommandName + ": ", list, &missing, &err))
        return std::nullopt;
    if (!missing.isEmpty()) {
        err = "No such file or folder: " + missing.first();
        return std::nullopt;
    }
    // Reached when every path exists but none yields an entry, such as a folder without audio
    // files.
    if (list.Count() == 0) {
        err = "No audio files found in " + o.Paths.join(QStringLiteral(", "));
        return std::nullopt;
    }
    for (int r = 0; r < list.Count(); ++r)
        job.Entries << list.Entry(r);
    return job;
}

JobSettings MakeJobSettings(const JobSetup& setup)
{
    JobSettings j;
    j.programFolder = setup.ProgramFolder;
    j.tempFolder = setup.Settings.Program.TempEdit;
    j.sameAsSource = setup.Settings.SameAsSourceBtn;
    j.outputFolder = setup.Settings.DirectoryEdit;
    j.selectedEncoder = setup.Settings.SelectedEncoder;
    j.processCountIndex = setup.Settings.Program.ProcessCountList;
    j.logEnableBtn = setup.Settings.Program.LogEnableBtn;
    j.postEncodeIndex = setup.All.Main.PostEncodeList;
    j.playWavBtn = setup.Settings.Program.PlayWavBtn;
    j.clrListAfterEncodeBtn = setup.Settings.Program.ClrListAfterEncodeBtn;
    // Merge mode is on only for method item 2 (merge).
    j.mergeMode = setup.Settings.AudioMethodList == 2;
    j.extraPrograms = ExtraProgramsFor(setup.Settings);
    return j;
}
