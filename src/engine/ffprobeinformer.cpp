/*
 * Supplies ffprobe's pretty JSON report arguments for one file and collects every line the probe
 * run passes to Parse.
 */
#include "engine/ffprobeinformer.h"

#include "core/commandline.h"

TFFProbeInformer::TFFProbeInformer(const QString& fileName, const QString& probePath)
    : TProbeRunner(fileName, probePath)
{
}

QString TFFProbeInformer::CommandLineFor(const QString& fileName)
{
    return "  -print_format json -show_streams -show_format -pretty -i " + Quoted(fileName);
}

void TFFProbeInformer::Parse(const QStringList& lines, const QStringList&) { m_lines += lines; }
