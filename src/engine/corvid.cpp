/*
 * Runs the cover tool on one media file so that it writes the file's embedded picture next to
 * OutputBase. The base runner runs the command built here, and whether it worked is found
 * afterwards by probing the file system, not by reading the tool's output.
 */
#include "engine/corvid.h"

#include "core/commandline.h"
#include "engine/imagetypeextractor.h"

#include <QFileInfo>

TCorvid::TCorvid(const QString& fileName, const QString& toolPath, const QString& outputBase)
    : TProbeRunner(fileName, toolPath)
    , m_outputBase(outputBase)
{
}

QString TCorvid::CommandLineFor(const QString& fileName, const QString& outputBase)
{
    return " \" \" \" \" " + Quoted(fileName) + " " + Quoted(outputBase);
}

QStringList TCorvid::ArgumentsFor(const QString& commandLine) const
{
    return TImageTypeExtractor::CorvidArguments(commandLine);
}

QString TCorvid::RefusedPaths() const
{
    const QString refusal = TProbeRunner::RefusedPaths();
    // Any refusal the base runner gives for the input path wins; only when it has none is the
    // output base checked.
    return refusal.isEmpty() ? RefusalFor(m_outputBase, "an output name") : refusal;
}

QString TCorvid::WrittenImage() const
{
    for (const char* ext : { ".jpg", ".png", ".gif", ".bmp" }) {
        const QString path = m_outputBase + QLatin1String(ext);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

void TCorvid::Parse(const QStringList&, const QStringList&) { }
