/*
 * Runs ffprobe through TProbeRunner with the INI command line built here, then keeps the parsed
 * output as info.ini in the temporary folder and reads the duration from standard output.
 */
#include "engine/audiodurationextractor.h"

#include "core/commandline.h"
#include "core/probeparsers.h"

TAudioDurationExtractor::TAudioDurationExtractor(
    const QString& fileName, const QString& tempFolder, const QString& probePath)
    : TProbeRunner(fileName, probePath)
    , m_tempFolder(tempFolder)
{
}

QString TAudioDurationExtractor::CommandLineFor(const QString& fileName)
{
    return "  -print_format ini -show_streams -pretty -i " + Quoted(fileName);
}

void TAudioDurationExtractor::Parse(const QStringList& lines, const QStringList& standardOutput)
{
    SaveDump(m_tempFolder, "info.ini", lines);
    m_durationMs = ParseDurationMs(standardOutput);
}
