// ondrel-cli codecs, presets and settings: what can be asked for, and what each setting means.
#include "clicommand.h"
#include "core/backendpackages.h"
#include "core/backendregistry.h"
#include "core/codeclist.h"
#include "core/controlcaptions.h"
#include "core/inistore.h"
#include "core/presets.h"
#include "core/settingsstore.h"
#include "joboptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

bool wantsHelp(const QStringList& args)
{
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

// --data-dir is taken by every command; these two read nothing from it.
QStringList withoutDataDir(QStringList args)
{
    // Only the first --data-dir is removed, with the value after it; std::min keeps a trailing
    // --data-dir without a value in range.
    const qsizetype i = args.indexOf(QLatin1String("--data-dir"));
    if (i >= 0)
        args.remove(i, std::min<qsizetype>(2, args.size() - i));
    args.removeIf([](const QString& a) { return a.startsWith(QLatin1String("--data-dir=")); });
    return args;
}

int runCodecs(const QStringList& given)
{
    const QStringList args = withoutDataDir(given);
    if (wantsHelp(args)) {
        cliOut("Usage: ondrel-cli codecs [--data-dir DIR]\n\n"
               "Lists every target codec: the key --codec takes and the other names it knows, the\n"
               "codec, the output's extension, whether it is lossless, and whether the programs it\n"
               "needs were found (with the Debian package that provides a missing one).\n");
        return 0;
    }
    if (!args.isEmpty()) {
        cliError("ondrel-cli codecs: takes no arguments");
        return 2;
    }
    // Programs are looked up relative to the executable's folder, not the data folder.
    const BackendPaths backends = BackendPaths::resolve(QCoreApplication::applicationDirPath());
    // The alias table is inverted to key → aliases, so each row can list every other name that
    // --codec accepts for its key.
    QMultiHash<QString, QString> aliases;
    for (const auto& [alias, key] : CodecNameAliases())
        aliases.insert(key, alias);
    // "[Lossless] [*.flac] Free Lossless Audio Codec"
    static const QRegularExpression text(QStringLiteral("^\\[([^\\]]+)\\] \\[\\*(\\.[^\\]]+)\\] (.*)$"));
    // Negative field widths pad on the right, giving left-aligned columns; the data rows below use
    // the same widths.
    QString out = QString("%1 %2 %3 %4 %5\n")
                      .arg("KEY (NAMES)", -26)
                      .arg("CODEC", -40)
                      .arg("EXT", -6)
                      .arg("KIND", -16)
                      .arg("PROGRAMS");
    for (const CodecListItem& c : codecListItems()) {
        const QString key = QString::fromLatin1(c.CustomKey);
        QStringList names = aliases.values(key);
        names.sort();
        // Group 1 is the kind, group 2 the extension with its dot and group 3 the codec name. Text
        // that does not match leaves those columns empty.
        const auto m = text.match(QString::fromUtf8(c.ListText));
        QStringList programs;
        for (const Backend b : BackendPaths::programsForCodec(c.Encoder)) {
            QString p = BackendPaths::displayName(b);
            if (backends.exists(b)) {
                p += " found";
            } else {
                // An empty package name means no Debian package is known, so the advice is to
                // place the program in the program folder.
                const QString package = DebianPackageFor(b);
                p += package.isEmpty() ? QString(" missing (place it in the program folder)")
                                       : " missing (Debian package " + package + ")";
            }
            programs << p;
        }
        // A codec whose encoding needs no external program still gets a non-empty PROGRAMS column.
        if (programs.isEmpty())
            programs << QStringLiteral("none needed");
        // The key is shown alone when it has no aliases; otherwise its sorted aliases follow in
        // parentheses, separated by spaces.
        const QString shownKey = names.isEmpty() ? key : key + " (" + names.join(QLatin1Char(' ')) + ")";
        out += QString("%1 %2 %3 %4 %5\n")
                   .arg(shownKey, -26)
                   .arg(m.captured(3), -40)
                   .arg(m.captured(2), -6)
                   .arg(m.captured(1).toLower(), -16)
                   .arg(programs.join(QStringLiteral(", ")));
    }
    cliOut(out);
    return 0;
}

int runPresets(const QStringList& given)
{
    const QStringList args = withoutDataDir(given);
    if (wantsHelp(args)) {
        cliOut("Usage: ondrel-cli presets [--data-dir DIR]\n\n"
               "Lists the presets of the program's profiles folder (for --preset NAME) with the codec\n"
               "each selects.\n");
        return 0;
    }
    if (!args.isEmpty()) {
        cliError("ondrel-cli presets: takes no arguments");
        return 2;
    }
    const QString programFolder = QCoreApplication::applicationDirPath();
    // Presets come from the program folder, which is why --data-dir is dropped rather than used.
    const QList<TPreset> presets = LoadPresetList(programFolder);
    if (presets.isEmpty()) {
        cliOut("No presets in " + presetsFolder(programFolder) + "\n");
        return 0;
    }
    QString out;
    for (const TPreset& p : presets) {
        // A preset whose encoder is not in the codec list is shown with "-" for its key.
        const auto item = codecListItem(p.Encoder);
        out += QString("%1 %2\n")
                   .arg(p.Name, -40)
                   .arg(item ? QString::fromLatin1(item->CustomKey) : QString("-"));
    }
    cliOut(out);
    return 0;
}

QString kindText(SettingKind k)
{
    switch (k) {
    case SettingKind::Bool:
        return QStringLiteral("check box (true/false)");
    case SettingKind::List:
        return QStringLiteral("list (item number)");
    case SettingKind::Bar:
        return QStringLiteral("track bar");
    case SettingKind::Integer:
        return QStringLiteral("whole number");
    case SettingKind::Text:
        return QStringLiteral("text");
    case SettingKind::Number:
        return QStringLiteral("number");
    case SettingKind::Folder:
        return QStringLiteral("absolute folder");
    }
    // Reached only for a kind the switch does not handle; the kind text is then empty.
    return {};
}

// Every settings.ini key as the program would write it for these settings.
IniDocument iniOf(const AllSettings& all)
{
    // All six groups are saved into one document, so any catalogue key can be read back by section
    // and key.
    IniDocument ini;
    SaveProgramSettings(ini, all.Program);
    SaveCodecSettings(ini, all.Codec);
    SaveEffectsSettings(ini, all.Effects);
    SaveCustomTags(ini, all.Tags);
    SaveMergeTags(ini, all.Merge);
    SaveMainWindowState(ini, all.Main);
    return ini;
}

int runSettings(const QStringList& args)
{
    if (wantsHelp(args)) {
        cliOut("Usage: ondrel-cli settings [--data-dir DIR] [KEY...]\n\n"
               "Lists every settings.ini key (or those named: Section.Key, Key, or a part of it or\n"
               "of its caption) with its section, the control that shows it, the control's caption\n"
               "and where it sits in the windows, its kind, the meaning of each list item, its range,\n"
               "its first-start value and the value stored in the data folder. Any of them can be\n"
               "set for one run with --set Section.Key=Value.\n");
        return 0;
    }
    QString dataDir;
    QStringList wanted;
    // A trailing --data-dir with no value matches neither data-dir branch and is refused as an
    // unknown option.
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--data-dir") && i + 1 < args.size())
            dataDir = args[++i];
        else if (args[i].startsWith(QLatin1String("--data-dir=")))
            dataDir = args[i].mid(11);
        else if (args[i].startsWith(QLatin1Char('-'))) {
            cliError("ondrel-cli settings: unknown option " + args[i]);
            return 2;
        } else
            wanted << args[i];
    }
    const QString dataFolder = dataDir.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : QDir::cleanPath(QFileInfo(dataDir).absoluteFilePath());
    // Loading from two empty documents yields the first-start values, which become the "default"
    // column.
    const IniDocument defaults = iniOf(LoadAllSettings(IniDocument(), IniDocument()));
    const IniDocument current = iniOf(LoadAllSettings(dataFolder));

    QString out;
    int shown = 0;
    for (const SettingInfo& s : settingsCatalogue()) {
        const QString name = s.Section + '.' + s.Key;
        const ControlCaption caption = controlCaption(s.Name).value_or(ControlCaption());
        const QString captionShown = withoutAccelerator(caption.Text);
        // A setting is shown when any wanted term equals Section.Key or Key, or occurs in
        // Section.Key, the control name or the caption. Every comparison ignores case.
        if (!wanted.isEmpty()) {
            bool match = false;
            for (const QString& w : wanted)
                match = match || name.compare(w, Qt::CaseInsensitive) == 0
                    || s.Key.compare(w, Qt::CaseInsensitive) == 0 || name.contains(w, Qt::CaseInsensitive)
                    || s.Name.contains(w, Qt::CaseInsensitive)
                    || captionShown.contains(w, Qt::CaseInsensitive);
            if (!match)
                continue;
        }
        ++shown;
        out += name + "\n";
        out += "  section: " + s.Section + ", control: " + s.Name + ", kind: " + kindText(s.Kind) + "\n";
        if (!captionShown.isEmpty()) {
            out += "  caption: " + captionShown + "\n";
            out += "  " + captionPlace(caption) + "\n";
        } else {
            out += "  caption: none, "
                + (caption.Note.isEmpty() ? QStringLiteral("no control") : caption.Note) + "\n";
        }
        // Items are numbered from 0, the number that settings.ini stores and --set takes.
        if (s.Kind == SettingKind::List)
            for (int i = 0; i < s.Items.size(); ++i)
                out += QString("    %1 = %2\n").arg(i).arg(s.Items[i]);
        if (s.Kind == SettingKind::Bar)
            out += QString("  range: %1 to %2\n").arg(s.Min).arg(s.Max);
        // For a secret setting, neither the default nor the current value is printed.
        if (s.Secret) {
            out += "  (secret: its value is not shown)\n";
        } else {
            out += "  default: " + defaults.readString(s.Section, s.Key, {}) + "\n";
            out += "  current: " + current.readString(s.Section, s.Key, {}) + "\n";
        }
    }
    // NormalizeSetArgument is called only to borrow its suggestion for the first term, with a
    // "Settings." section assumed when the term has none. If its message holds "did you mean", the
    // text after its first '(' is appended inside new parentheses.
    if (shown == 0) {
        QString why;
        QString first = wanted.value(0);
        if (!first.contains(QLatin1Char('.')))
            first = "Settings." + first;
        NormalizeSetArgument(first + "=0", &why);
        cliError("ondrel-cli settings: no setting matches " + wanted.join(QStringLiteral(", "))
            + (why.contains(QLatin1String("did you mean")) ? " (" + why.section('(', 1) : QString()));
        return 2;
    }
    cliOut(out);
    return 0;
}

} // namespace

// Each registrar runs during static initialisation and appends its command to cliCommands().
ONDREL_CLI_COMMAND(
    codecs, "codecs", "list the codecs, their names and whether their programs are found", runCodecs);
ONDREL_CLI_COMMAND(presets, "presets", "list the presets --preset takes", runPresets);
ONDREL_CLI_COMMAND(
    settings, "settings", "list the settings --set takes, with their meaning and values", runSettings);
