#pragma once

#include <QString>

/// Stretches a cover picture to a fixed size (the aspect ratio is not kept) and saves it to
/// OutputPath in the format that InputPath's extension names: ".jpg"/".jpeg" as JPEG at quality
/// 95, ".png", ".bmp", and ".gif" (256 colours); any other extension does nothing. The picture
/// itself is read by its content. Transparent parts become white, since the result has no alpha.
class TImageResizer {
public:
    static constexpr int kMaxSide = 4096;

    TImageResizer(QString inputPath, QString outputPath);

    [[nodiscard]] QString InputPath() const { return m_inputPath; }
    [[nodiscard]] QString OutputPath() const { return m_outputPath; }

    /// Target size in pixels; Resize clamps each to 1..4096.
    int Width = 300;
    int Height = 300;

    /// True when the stretched picture was written. When the input cannot be read (missing, not
    /// a regular file, not a picture) or the output cannot be written, nothing changes: the
    /// output is replaced only by a completely written file, so resizing a picture onto itself
    /// keeps the unresized picture on any failure.
    bool Resize();

private:
    QString m_inputPath;
    QString m_outputPath;
};
