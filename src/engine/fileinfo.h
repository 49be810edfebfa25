#pragma once

#include "engine/proberunner.h"

/// Finds the ffprobe index of every audio stream of a media file, in stream order. The probe's
/// INI output is also left as "fileinfo.ini" in the temporary folder for inspection.
class TFileInfo : public TProbeRunner {
public:
    TFileInfo(const QString& fileName, const QString& tempFolder, const QString& probePath);

    [[nodiscard]] QString TempFolder() const { return m_tempFolder; }
    /// Empty until the run has ended, and after a failed run.
    [[nodiscard]] const QStringList& AudioStreamIndexes() const { return m_indexes; }

    /// "  -print_format ini -show_streams -show_format -pretty -i " and the quoted file.
    static QString CommandLineFor(const QString& fileName);

protected:
    QString BuildCommandLine() const override { return CommandLineFor(FileName()); }
    void Parse(const QStringList& lines, const QStringList& standardOutput) override;

private:
    QString m_tempFolder;
    QStringList m_indexes;
};
