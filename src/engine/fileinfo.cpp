/*
 * Probes a file with ffprobe in INI form, saves all captured lines as fileinfo.ini in the
 * temporary folder, then reads the audio stream indexes from standard output alone.
 */
#include "engine/fileinfo.h"

#include "core/commandline.h"
#include "core/probeparsers.h"

TFileInfo::TFileInfo(const QString& fileName, const QString& tempFolder, const QString& probePath)
    : TProbeRunner(fileName, probePath)
    , m_tempFolder(tempFolder)
{
}

QString TFileInfo::CommandLineFor(const QString& fileName)
{
    return "  -print_format ini -show_streams -show_format -pretty -i " + Quoted(fileName);
}

void TFileInfo::Parse(const QStringList& lines, const QStringList& standardOutput)
{
    SaveDump(m_tempFolder, "fileinfo.ini", lines);
    m_indexes = ParseAudioStreamIndexes(standardOutput);
}
