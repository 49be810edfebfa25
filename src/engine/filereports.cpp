/*
 * Gathers both reports of one regular file: ffprobe's JSON lines, or its error text when the probe
 * fails, then MediaInfo's report when its library is there and opens the file.
 */
#include "engine/filereports.h"

#include "core/filereports.h"
#include "engine/ffprobeinformer.h"
#include "engine/mediainfo.h"

#include <QFileInfo>

TFileReports ReadFileReports(const QString& path, const QString& ffprobePath)
{
    TFileReports r;
    if (!QFileInfo(path).isFile())
        return r;
    r.Exists = true;

    TFFProbeInformer probe(path, ffprobePath);
    if (probe.Run())
        r.FFProbeLines = probe.Lines();
    else
        r.Error = probe.ErrorText();

    TMediaInfo info;
    if (info.IsValid() && info.Open(path)) {
        r.ReportLines = SplitReportLines(info.Inform(false));
        info.Close();
    }
    return r;
}
