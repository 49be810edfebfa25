/*
 * Maps each log page to its caption, control name, save name, bundle name and log channel through
 * one table indexed by the page's enum value. Every lookup goes through row(), which sends a value
 * outside the table to the main page, and an encoder number is clamped to 1..16 before it counts.
 */
#include "core/logpages.h"

#include "core/settingsdefaults.h"

#include <algorithm>

namespace {

struct PageRow {
    const char* Caption;
    const char* Control;
    const char* SaveName; ///< "%1" stands for the encoder number
    const char* BundleName; ///< empty for the main page (named by the title)
    int Channel; ///< the first channel; the encoders page adds the encoder number - 1
};

// Channels: 0 main, 1..16 encoders, 17 deleted, 18 command lines, 19 compression, 20 merge.
constexpr PageRow kPages[kLogPageCount] = {
    { "Main", "OutputList", "Main.txt", "", 0 },
    { "Encoders", "EncoderOutput", "Encoder%1.txt", "encoder%1.txt", 1 },
    { "Deleted", "DeletedLog", "Deleted.txt", "deleted.txt", 17 },
    { "Command lines", "CommandLinesList", "CMD.txt", "cmd.txt", 18 },
    { "Compression", "CompressionLog", "Comp.txt", "comp.txt", 19 },
    { "Merge", "MergeLog", "merge.txt", "merge.txt", 20 },
};

const PageRow& row(LogPage page)
{
    const int i = int(page);
    return kPages[i >= 0 && i < kLogPageCount ? i : 0];
}

int clampEncoder(int encoder) { return std::clamp(encoder, 1, kEncoderLogCount); }

} // namespace

QString LogPageCaption(LogPage page) { return QString::fromLatin1(row(page).Caption); }
QString LogPageControlName(LogPage page) { return QString::fromLatin1(row(page).Control); }

int LogPageChannel(LogPage page, int encoder)
{
    // Example: encoder 3 gives channel 1 + 3 - 1 = 3; encoder 0 is clamped to 1 and 40 to 16, so
    // the page stays within channels 1 to 16.
    return page == LogPage::Encoders ? row(page).Channel + clampEncoder(encoder) - 1 : row(page).Channel;
}

QString LogPageSaveName(LogPage page, int encoder)
{
    const QString name = QString::fromLatin1(row(page).SaveName);
    // arg fills "%1" with the clamped number, as in "Encoder7.txt"; the other rows have no marker.
    return page == LogPage::Encoders ? name.arg(clampEncoder(encoder)) : name;
}

QString LogBundleName(LogPage page, int encoder, const QString& title)
{
    // The main row's bundle name is empty; the title names the file instead.
    if (page == LogPage::Main)
        return (settingsdefaults::isSafeFolderName(title) ? title : QStringLiteral("Ondrel"))
            + QStringLiteral(".txt");
    const QString name = QString::fromLatin1(row(page).BundleName);
    return page == LogPage::Encoders ? name.arg(clampEncoder(encoder)) : name;
}

QString ChooseBundleFolder(const QString& desktopFolder, const QString& homeFolder)
{
    return desktopFolder.isEmpty() ? homeFolder : desktopFolder;
}
