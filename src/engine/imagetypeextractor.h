#pragma once

#include "engine/proberunner.h"

/// Asks the cover tool which kind of picture a media file has embedded: the tool's first line
/// ("jpg", "png", ".jpg", "ff1", ...), or "fff" when it printed nothing.
class TImageTypeExtractor : public TProbeRunner {
public:
    TImageTypeExtractor(const QString& fileName, const QString& toolPath);

    /// Empty until the run has ended; "fff" after a run without output or a failed run.
    [[nodiscard]] QString ImageType() const { return m_imageType; }

    /// " \" \" \" \" " and the quoted file: the tool sees the arguments " " and the file.
    static QString CommandLineFor(const QString& fileName);
    /// The argument vector of a cover tool command line: the text starts with a blank before the
    /// quoted blank that stands in the program-name position, and the tool's reader skips such
    /// leading blanks, so the split starts after it.
    static QStringList CorvidArguments(const QString& commandLine);

protected:
    QString BuildCommandLine() const override { return CommandLineFor(FileName()); }
    QStringList ArgumentsFor(const QString& commandLine) const override
    {
        return CorvidArguments(commandLine);
    }
    void Parse(const QStringList& lines, const QStringList& standardOutput) override;
    void RunFailed() override { m_imageType = QStringLiteral("fff"); }

private:
    QString m_imageType;
};
