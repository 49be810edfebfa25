#pragma once

#include "engine/proberunner.h"

/// Runs ffprobe's JSON report of a media file for the information window: every captured line,
/// unchanged, including what ffprobe writes to its error channel.
class TFFProbeInformer : public TProbeRunner {
public:
    TFFProbeInformer(const QString& fileName, const QString& probePath);

    [[nodiscard]] const QStringList& Lines() const { return m_lines; }

    /// "  -print_format json -show_streams -show_format -pretty -i " and the quoted file.
    static QString CommandLineFor(const QString& fileName);

protected:
    QString BuildCommandLine() const override { return CommandLineFor(FileName()); }
    void Parse(const QStringList& lines, const QStringList& standardOutput) override;

private:
    QStringList m_lines;
};
