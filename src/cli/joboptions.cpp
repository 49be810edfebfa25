/*
 * Turns the job options shared by the CLI commands into a prepared JobSetup. ParseJobOptions fills
 * a JobOptions from the arguments: most named options become "Section.Key=Value" overrides in Sets
 * (a --set value is checked by NormalizeSetArgument), while paths, codec, method, folders, preset,
 * report and shard are kept in their own fields. PrepareJobSettings then resolves the data and
 * program folders, starts the run logs and loads the settings with those overrides. PrepareJob
 * does the same and also admits the given paths as entries. A command calls ParseJobOptions first,
 * then one of the Prepare functions, then ReportNotAdmitted for the paths that were left out.
 */
#include "joboptions.h"

#include "cliadmission.h"
#include "clicommand.h"
#include "core/codeclist.h"
#include "core/inistore.h"
#include "engine/entrylist.h"
#include "engine/jobsetup.h"
#include "engine/logs.h"
#include "runlogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

namespace {

// A relative path is resolved against the current working directory, and cleanPath folds "." and
// "..", so "a/../b.flac" becomes "<cwd>/b.flac".
QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Lists every codec's custom key in catalogue order, comma-joined, for the help text and the
// unknown-codec error.
QString knownCodecKeys()
{
    QStringList keys;
    for (const CodecListItem& c : codecListItems())
        keys << QString::fromLatin1(c.CustomKey);
    return keys.join(QStringLiteral(", "));
}

// The edit distance of two texts, for "did you mean".
int distance(const QString& a, const QString& b)
{
    // Levenshtein distance kept in one row, comparing characters case-insensitively. After outer
    // step i, row[j] is the distance between the first i characters of a and the first j of b.
    // diagonal holds the previous row's value at j-1. For example, "flac" against "FLAK" gives 1,
    // because only c and k differ.
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[std::size_t(j)];
            const int cost = a[i - 1].toLower() == b[j - 1].toLower() ? 0 : 1;
            // The three choices are deletion (above + 1), insertion (left + 1) and substitution or
            // match (diagonal + cost).
            row[std::size_t(j)] = std::min({ above + 1, row[std::size_t(j - 1)] + 1, diagonal + cost });
            diagonal = above;
        }
    }
    return row.back();
}

} // namespace

// The aliases are checked first and case-insensitively, so "MP3" resolves through "lame". Any
// other name is passed unchanged to codecItemForCustomKey as a custom key.
std::optional<int> CodecItemForName(const QString& name)
{
    for (const auto& [alias, key] : CodecNameAliases())
        if (alias.compare(name, Qt::CaseInsensitive) == 0)
            return codecItemForCustomKey(key);
    return codecItemForCustomKey(name);
}

// Several aliases can share one key: both "aac" and "m4a" map to "ffmpegaac".
QList<std::pair<QString, QString>> CodecNameAliases()
{
    return { { "mp3", "lame" }, { "aac", "ffmpegaac" }, { "m4a", "ffmpegaac" }, { "vorbis", "ogg" },
        { "alac", "alac2" }, { "wavpack", "wv" }, { "musepack", "mpc" }, { "dts", "dcaenc" } };
}

// The assignment is split at the first '=' and the first '.'. The dot must come before the '=' and
// cannot be the first character. "Settings.watchdog=0" gives section "Settings", key "watchdog"
// and value "0", while "a=b.c" is rejected. A dot inside the value is kept. On success it returns
// the assignment with its value normalised; on failure it writes err and returns nullopt.
std::optional<QString> NormalizeSetArgument(const QString& assignment, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    const qsizetype eq = assignment.indexOf(u'=');
    const qsizetype dot = assignment.indexOf(u'.');
    if (eq < 0 || dot <= 0 || dot > eq) {
        err = "--set needs Section.Key=Value, not \"" + assignment + "\"";
        return std::nullopt;
    }
    const QString section = assignment.left(dot);
    const QString key = assignment.mid(dot + 1, eq - dot - 1);
    QString value = assignment.mid(eq + 1);
    const auto info = findSetting(section, key);
    if (!info) {
        // The nearest keys by spelling, the key alone weighing most (sections are easy to miss).
        const QString wanted = section + '.' + key;
        // Every catalogue entry is scored by the smaller of two distances: the typed key against
        // the bare key, and the typed full name against the full name. This way a right key under
        // a wrong section still scores low.
        QList<std::pair<int, QString>> near;
        for (const SettingInfo& s : settingsCatalogue()) {
            const int d = std::min(distance(key, s.Key), distance(wanted, s.Section + '.' + s.Key));
            near.append({ d, s.Section + '.' + s.Key });
        }
        // Stable sort, so entries with equal distance keep their catalogue order.
        std::stable_sort(
            near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList names;
        // Keeps at most three names, and only those within max(2, key length / 2). For a
        // 7-character key such as "watchdg", the limit is 3.
        for (const auto& [d, name] : near)
            if (names.size() < 3 && d <= std::max<qsizetype>(2, key.size() / 2))
                names << name;
        err = "--set: unknown setting \"" + wanted + "\""
            + (names.isEmpty() ? QString(" (ondrel-cli settings lists them all)")
                               : " (did you mean " + names.join(QStringLiteral(", ")) + "?)");
        return std::nullopt;
    }
    const QString name = info->Section + '.' + info->Key;
    // Boolean words are matched case-insensitively and stored as "1" or "0", so "On" becomes "1".
    if (info->Kind == SettingKind::Bool) {
        static const QStringList yes = { "1", "true", "yes", "on" };
        static const QStringList no = { "0", "false", "no", "off" };
        if (yes.contains(value.toLower()))
            value = QStringLiteral("1");
        else if (no.contains(value.toLower()))
            value = QStringLiteral("0");
        else {
            err = "--set " + name + " takes true/false, yes/no, on/off or 1/0, not \"" + value + "\"";
            return std::nullopt;
        }
    } else if (info->Kind == SettingKind::List) {
        // A list value may be an item's text, matched case-insensitively (the last match wins if
        // texts repeat), or an in-range number. With items {"a","b","c"}, "B" becomes "1", "2"
        // stays "2", and "3" or "-1" is rejected with the numbered item list.
        bool isNumber = false;
        const int n = value.toInt(&isNumber);
        int found = -1;
        for (int i = 0; i < info->Items.size(); ++i)
            if (info->Items[i].compare(value, Qt::CaseInsensitive) == 0)
                found = i;
        if (found >= 0)
            value = QString::number(found);
        else if (!isNumber || n < 0 || n >= info->Items.size()) {
            QStringList items;
            for (int i = 0; i < info->Items.size(); ++i)
                items << QString("%1 = %2").arg(i).arg(info->Items[i]);
            err = "--set " + name + " takes an item number: " + items.join(QStringLiteral("; ")) + " (not \""
                + value + "\")";
            return std::nullopt;
        }
    }
    // The result is rebuilt from the section and key as the catalogue spells them, not as they
    // were typed.
    return info->Section + '.' + info->Key + '=' + value;
}

// Only %1 is a QString::arg place marker here. It is filled with the codec keys, and tag patterns
// such as %artist% have no digit after the % so arg leaves them as they are.
QString JobOptionsHelp()
{
    return QStringLiteral(
        "  -c, --codec NAME      codec: a name such as mp3, aac, opus, vorbis, flac, alac, wv\n"
        "                        (ondrel-cli codecs lists them) or a custom.ini key (%1)\n"
        "  --method encode|copy|merge\n"
        "  -o, --out DIR         output folder (with --method merge: the merged file)\n"
        "  --same-as-source      write each output beside its source; the folder structure\n"
        "                        below still applies there\n"
        "  --layout flat|tree|parent|depth:N|custom:PATTERN\n"
        "                        folders below the output folder: none, the source's whole\n"
        "                        folder tree (the first-start setting), its last folder, its\n"
        "                        last N folders, or folders named from tags (%artist%/%album%)\n"
        "  --name PATTERN        file names from tags, \"%tracknumber% - %title%\" (tags:\n"
        "                        %title% %artist% %album% %albumartist% %genre% %date%\n"
        "                        %tracknumber% %discnumber%); without it the source's name\n"
        "  --existing skip|overwrite|number   an output that exists already: leave it and\n"
        "                        skip the file, replace it, or add an index to the new name\n"
        "                        (number is the first-start setting)\n"
        "  --covers / --no-covers    embed the cover art in the outputs, or leave it out\n"
        "  --suffix / --no-suffix    add the encoder's name to the output folders (\"_FLAC\")\n"
        "  -j, --processes N     backend processes, 1 to 16\n"
        "  -p, --preset NAME     apply a preset of the program's profiles folder\n"
        "                        (ondrel-cli presets lists them)\n"
        "  --set Section.Key=Value   any settings.ini key, for this run only (ondrel-cli\n"
        "                        settings lists them); check boxes take true/false, yes/no,\n"
        "                        on/off or 1/0; lists an item number or the item's text\n"
        "  -q, --quiet           no progress, only the end\n"
        "  -v, --verbose         every command as it starts and ends\n"
        "  -n, --dry-run         plan only: print the commands as plan does, run nothing\n"
        "  --json                the outcome of every file as JSON on stdout\n"
        "  --verify / --no-verify    check every output's length after the job (on by default)\n"
        "  --verify-lossless     also compare a lossless output's samples with its source's\n"
        "  --watchdog SECONDS|off    end a backend that prints nothing this long (120)\n"
        "  --free-slots          each process takes the next file when it is done\n"
        "  --resume              skip files whose output exists and is whole\n"
        "  --fast                decode straight into the encoder, tags and names in process\n"
        "  --report FILE         write a JSON report of every file and command\n"
        "  --shard K/N           convert only the files whose position modulo N is K\n"
        "  --data-dir DIR        where settings.ini, custom.ini and logs/ live\n")
        .arg(knownCodecKeys());
}

// A word that does not start with '-', a lone "-", or any word after "--" is a path, kept in
// order. The first bad option writes err and returns false, and o may already be partly filled.
// Value options given twice keep the last value, while Sets entries are appended in argument
// order.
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
        // Only long options are split at '=', and only when eq > 0: "--out=/tmp" gives name
        // "--out" and inline value "/tmp".
        if (const int eq = int(a.indexOf(QLatin1Char('='))); eq > 0 && a.startsWith(QLatin1String("--"))) {
            name = a.left(eq);
            inlineValue = a.mid(eq + 1);
        }
        // The short options: "-c flac" and "-cflac".
        static const QHash<QChar, QString> shortNames
            = { { 'c', "--codec" }, { 'o', "--out" }, { 'j', "--processes" }, { 'p', "--preset" },
                  { 'q', "--quiet" }, { 'v', "--verbose" }, { 'n', "--dry-run" } };
        // The second character picks the long name, and any remaining characters become an inline
        // value, so "-j4" means --processes 4. Flags cannot be bundled: "-qv" becomes --quiet with
        // inline value "v", which no flag branch accepts, so it ends as an unknown option.
        if (!a.startsWith(QLatin1String("--")) && a.size() >= 2 && shortNames.contains(a[1])) {
            name = shortNames.value(a[1]);
            if (a.size() > 2)
                inlineValue = a.mid(2);
        }
        // Without an inline value, the next argument is consumed whatever it looks like, so "--out
        // --quiet" takes "--quiet" as the folder.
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
        // Named options for what everyone sets: each is one or more settings keys.
        auto setFlag = [&](const char* on, const char* off, const QString& key) {
            if (inlineValue || (name != QLatin1String(on) && name != QLatin1String(off)))
                return false;
            o.Sets << key + (name == QLatin1String(on) ? "=1" : "=0");
            return true;
        };
        // These four plain flags only set booleans in o and add nothing to Sets.
        if (!inlineValue
            && (name == QLatin1String("--quiet") || name == QLatin1String("--verbose")
                || name == QLatin1String("--dry-run") || name == QLatin1String("--json"))) {
            (name == QLatin1String("--quiet")            ? o.Quiet
                    : name == QLatin1String("--verbose") ? o.Verbose
                    : name == QLatin1String("--json")    ? o.Json
                                                         : o.PlanOnly)
                = true;
        } else if (setFlag("--covers", "--no-covers", QStringLiteral("Settings.artwork"))) {
            // --covers also sets artworklist=1, while --no-covers writes only artwork=0.
            if (name == QLatin1String("--covers"))
                o.Sets << QStringLiteral("Settings.artworklist=1");
        } else if (setFlag("--suffix", "--no-suffix", QStringLiteral("Settings.FolderSuf"))) {
        } else if (name == QLatin1String("--layout")) {
            if (!value(v))
                return false;
            bool ok = false;
            // depth is parsed only after a "depth:" prefix, so ok stays false for every other
            // value. The folder3 values written below are tree 0, parent 1, custom 2 and depth 3.
            // For example, "depth:3" adds folder=1, folder3=3 and dirdepth=3.
            const int depth = v.startsWith(QLatin1String("depth:")) ? v.mid(6).toInt(&ok) : 0;
            if (v == QLatin1String("flat")) {
                o.Sets << QStringLiteral("Settings.folder=0");
            } else if (v == QLatin1String("tree") || v == QLatin1String("parent")) {
                o.Sets << QStringLiteral("Settings.folder=1")
                       << QStringLiteral("Settings.folder3=") + (v == QLatin1String("tree") ? "0" : "1");
            } else if (ok && depth >= 1) {
                o.Sets << QStringLiteral("Settings.folder=1") << QStringLiteral("Settings.folder3=3")
                       << "Settings.dirdepth=" + QString::number(depth);
            } else if (v.startsWith(QLatin1String("custom:")) && v.size() > 7) {
                o.Sets << QStringLiteral("Settings.folder=1") << QStringLiteral("Settings.folder3=2")
                       << "Settings.folderstr=" + v.mid(7);
            } else {
                err = "--layout takes flat, tree, parent, depth:N (N at least 1) or custom:PATTERN, not \""
                    + v + "\"";
                return false;
            }
        } else if (name == QLatin1String("--name")) {
            if (!value(v))
                return false;
            if (v.trimmed().isEmpty()) {
                err = "--name needs a pattern such as \"%tracknumber% - %title%\"";
                return false;
            }
            // filenamealways=1 is set too, so the pattern is used rather than the source name.
            o.Sets << "Settings.filenamestr=" + v << QStringLiteral("Settings.filenamealways=1");
        } else if (name == QLatin1String("--existing")) {
            if (!value(v))
                return false;
            // The position in this list is the stored skiplist value (number 0, skip 1, overwrite
            // 2), so reordering the list changes what is written.
            static const QStringList choices = { "number", "skip", "overwrite" };
            const int c = int(choices.indexOf(v.toLower()));
            if (c < 0) {
                err = "--existing takes skip, overwrite or number, not \"" + v + "\"";
                return false;
            }
            o.Sets << "Settings.skiplist=" + QString::number(c);
        } else if (name == QLatin1String("--same-as-source") && !inlineValue) {
            o.SameAsSource = true;
        } else if (name == QLatin1String("--data-dir")) {
            if (!value(v))
                return false;
            o.DataDir = v;
        } else if (name == QLatin1String("--codec")) {
            if (!value(v))
                return false;
            const auto item = CodecItemForName(v);
            if (!item) {
                err = "Unknown codec \"" + v + "\" (ondrel-cli codecs lists them; keys: " + knownCodecKeys()
                    + ")";
                return false;
            }
            // Stores the catalogue's custom key rather than the typed name, so "mp3" is kept as
            // "lame". PrepareJobSettings dereferences the lookup of this key without a check.
            o.CodecKey = QString::fromLatin1(codecListItem(*item)->CustomKey);
        } else if (name == QLatin1String("--method")) {
            if (!value(v))
                return false;
            // The index 0 to 2 is kept in o.Method and turned into a method by audioMethod in
            // PrepareJobSettings, so the order matters.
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
            // Made absolute while parsing, so a relative report path follows the working directory
            // at that point.
            o.Report = absolute(v);
        } else if (name == QLatin1String("--shard")) {
            if (!value(v))
                return false;
            // "2/4" gives K=2 and N=4. "1/2/3" (three parts), "4/4" (K not below N) and "x/4" are
            // all rejected.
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
            // NormalizeSetArgument writes its own message into err, including any spelling
            // suggestions.
            const auto set = NormalizeSetArgument(v, &err);
            if (!set)
                return false;
            o.Sets << *set;
        } else {
            // The word is reported exactly as typed, including any "=value" part.
            err = "Unknown option " + a;
            return false;
        }
    }
    return true;
}

// An empty DataDir means the platform's writable app data folder. StartRunLogs runs before the
// settings are loaded, so the logs are started even when loading fails. Codec, method and output
// folder are overridden only when they were given, so otherwise the loaded settings keep their own
// values. A LoadRunSettings failure returns nullopt with its message left in err.
std::optional<JobSetup> PrepareJobSettings(const JobOptions& o, QString* error)
{
    QString dummy;
    QString& err = error ? *error : dummy;
    JobSetup job;
    job.DataFolder = o.DataDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                         : absolute(o.DataDir);
    job.ProgramFolder = QCoreApplication::applicationDirPath();
    job.LogFolder = StartRunLogs(job.DataFolder);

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

// Settings are prepared before the paths are checked, so a settings error is reported even when no
// files were given.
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
    // Paths are made absolute before admission, so entries do not depend on later changes of the
    // working directory.
    for (const QString& p : o.Paths)
        paths << absolute(p);
    TEntryList list;
    QStringList missing;
    if (!AdmitToList(paths, job.All.Program, job.Backends, 0, o.CommandName + ": ", list, &missing, &err,
            &job.NotAdmitted))
        return std::nullopt;
    // Only the first missing path is reported, and the job is refused as a whole.
    if (!missing.isEmpty()) {
        // A name that is not valid UTF-8 reaches us with replacement characters: say so instead
        // of calling an existing file missing.
        err = (missing.first().contains(QChar::ReplacementCharacter)
                      ? "Cannot handle the file name (not valid UTF-8; rename the file): "
                      : "No such file or folder: ")
            + missing.first();
        return std::nullopt;
    }
    // Every path existed, but nothing was admitted as an audio file.
    if (list.Count() == 0) {
        err = "No audio files found in " + o.Paths.join(QStringLiteral(", "));
        return std::nullopt;
    }
    // Copies the admitted entries in list order.
    for (int r = 0; r < list.Count(); ++r)
        job.Entries << list.Entry(r);
    return job;
}

// Prints one line per path that was not added, prefixed with the command's name. It returns true
// when there was any, so the caller can choose the exit code.
bool ReportNotAdmitted(const JobOptions& o, const JobSetup& setup)
{
    for (const QString& p : setup.NotAdmitted)
        cliError(o.CommandName + ": not added: " + p);
    return !setup.NotAdmitted.isEmpty();
}
