#pragma once

#include "core/tagtypes.h"
#include "engine/proberunner.h"

/// Reads the ReplayGain tags of a media file from ffprobe's JSON output (upper-case tag names;
/// the value printed last wins).
class TRGInfoExtractor : public TProbeRunner {
public:
    TRGInfoExtractor(const QString& fileName, const QString& probePath);

    /// Four empty texts until the run has ended; an empty text is a value that is not present.
    [[nodiscard]] const TRGInfo& RGInfo() const { return m_info; }

    /// "  -print_format json -show_streams -show_format -pretty -i " and the quoted file.
    static QString CommandLineFor(const QString& fileName);

protected:
    QString BuildCommandLine() const override { return CommandLineFor(FileName()); }
    void Parse(const QStringList& lines, const QStringList& standardOutput) override;

private:
    TRGInfo m_info;
};
