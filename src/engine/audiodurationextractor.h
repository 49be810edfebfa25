#pragma once

#include "engine/proberunner.h"

/// Finds a media file's duration from the first ffprobe stream section with a whole-number
/// duration and a time base of the form 1/N. The INI output is left as "info.ini" in the
/// temporary folder for inspection.
class TAudioDurationExtractor : public TProbeRunner {
public:
    TAudioDurationExtractor(const QString& fileName, const QString& tempFolder, const QString& probePath);

    [[nodiscard]] QString TempFolder() const { return m_tempFolder; }
    /// Milliseconds, with fraction; 0 until the run has ended and when no stream gives a duration.
    [[nodiscard]] double DurationMs() const { return m_durationMs; }

    /// "  -print_format ini -show_streams -pretty -i " and the quoted file.
    static QString CommandLineFor(const QString& fileName);

protected:
    QString BuildCommandLine() const override { return CommandLineFor(FileName()); }
    void Parse(const QStringList& lines, const QStringList& standardOutput) override;

private:
    QString m_tempFolder;
    double m_durationMs = 0;
};
