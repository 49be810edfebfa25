#pragma once

#include <QString>

/// The pages of the log window, in order. The "Encoders" page shows the log of one backend slot
/// at a time (encoder 1 to 16).
enum class LogPage { Main = 0, Encoders = 1, Deleted = 2, CommandLines = 3, Compression = 4, Merge = 5 };
constexpr int kLogPageCount = 6;
/// The number of encoder logs the "Encoders" page chooses from.
constexpr int kEncoderLogCount = 16;

/// A page's caption ("Main", "Encoders", "Deleted", "Command lines", "Compression", "Merge").
QString LogPageCaption(LogPage page);
/// The object name of a page's text ("OutputList", "EncoderOutput", "DeletedLog",
/// "CommandLinesList", "CompressionLog", "MergeLog").
QString LogPageControlName(LogPage page);
/// The log channel a page shows; encoder is 1..16 and counts on the "Encoders" page only.
int LogPageChannel(LogPage page, int encoder);
/// The name Save proposes: "Main.txt", "Encoder<n>.txt", "Deleted.txt", "CMD.txt", "Comp.txt",
/// "merge.txt".
QString LogPageSaveName(LogPage page, int encoder);
/// The name of a page's file in the diagnostic bundle: the application title + ".txt" for the
/// main page, "encoder<n>.txt", "deleted.txt", "cmd.txt", "comp.txt", "merge.txt". A title that
/// could not name the program's folders (isSafeFolderName) gives "Ondrel.txt", so no name in the
/// archive can point outside the folder it is unpacked to.
QString LogBundleName(LogPage page, int encoder, const QString& title);

/// The folder the diagnostic bundle goes to: the desktop folder (made when it is missing), or the
/// home folder when the system names no desktop folder.
QString ChooseBundleFolder(const QString& desktopFolder, const QString& homeFolder);
