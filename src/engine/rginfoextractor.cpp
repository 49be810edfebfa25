/*
 * Builds the probe's JSON stream-and-format command line for one file and, once the run has ended,
 * keeps the ReplayGain values that ParseRGInfo reads from the standard output.
 */
#include "engine/rginfoextractor.h"

#include "core/commandline.h"
#include "core/probeparsers.h"

TRGInfoExtractor::TRGInfoExtractor(const QString& fileName, const QString& probePath)
    : TProbeRunner(fileName, probePath)
{
}

QString TRGInfoExtractor::CommandLineFor(const QString& fileName)
{
    return "  -print_format json -show_streams -show_format -pretty -i " + Quoted(fileName);
}

void TRGInfoExtractor::Parse(const QStringList&, const QStringList& standardOutput)
{
    m_info = ParseRGInfo(standardOutput);
}
