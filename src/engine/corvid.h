#pragma once

#include "engine/proberunner.h"

/// Has the cover tool write the embedded picture of a media file to OutputBase plus the
/// extension of the picture's kind (".jpg", ".png", ...). Nothing is parsed: whether a picture
/// was written shows in the file system (WrittenImage()).
class TCorvid : public TProbeRunner {
public:
    TCorvid(const QString& fileName, const QString& toolPath, const QString& outputBase);

    [[nodiscard]] QString OutputBase() const { return m_outputBase; }
    /// The first of OutputBase + ".jpg", ".png", ".gif", ".bmp" that exists as a regular file;
    /// empty when none does.
    [[nodiscard]] QString WrittenImage() const;

    /// " \" \" \" \" ", the quoted file, " " and the quoted output base: the tool sees the
    /// arguments " ", the file and the output base.
    static QString CommandLineFor(const QString& fileName, const QString& outputBase);

protected:
    QString BuildCommandLine() const override { return CommandLineFor(FileName(), m_outputBase); }
    QStringList ArgumentsFor(const QString& commandLine) const override;
    QString RefusedPaths() const override;
    void Parse(const QStringList& lines, const QStringList& standardOutput) override;

private:
    QString m_outputBase;
};
