/*
 * Runs the cover tool on a media file through TProbeRunner, with a command line of a quoted blank
 * and the quoted file, and keeps the picture type parsed from the tool's output lines.
 */
#include "engine/imagetypeextractor.h"

#include "core/commandline.h"
#include "core/probeparsers.h"

TImageTypeExtractor::TImageTypeExtractor(const QString& fileName, const QString& toolPath)
    : TProbeRunner(fileName, toolPath)
{
}

QString TImageTypeExtractor::CommandLineFor(const QString& fileName)
{
    return " \" \" \" \" " + Quoted(fileName);
}

QStringList TImageTypeExtractor::CorvidArguments(const QString& commandLine)
{
    qsizetype i = 0;
    while (i < commandLine.size() && (commandLine[i] == ' ' || commandLine[i] == '\t'))
        ++i;
    return CommandLineArguments(commandLine.mid(i));
}

void TImageTypeExtractor::Parse(const QStringList& lines, const QStringList&)
{
    m_imageType = ParseImageType(lines);
}
