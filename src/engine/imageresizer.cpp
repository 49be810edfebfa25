/*
 * Reads a picture by its content, stretches it to the clamped target size, flattens it to 8-bit
 * RGB over white, and writes it through a QSaveFile in the format its input extension names. GIF
 * output goes through giflib: writeGif quantises the pixels to a palette and streams the indexed
 * lines to the save file through writeToDevice. Other formats use QImageWriter. The output is
 * committed only after a successful write; otherwise the save file is cancelled.
 */
#include "engine/imageresizer.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <gif_lib.h>
#include <vector>

namespace {

// giflib's output callback: appends to the save file.
int writeToDevice(GifFileType* gif, const GifByteType* data, int length)
{
    auto* file = static_cast<QSaveFile*>(gif->UserData);
    // A short write returns 0, which giflib sees as a failed write.
    return file->write(reinterpret_cast<const char*>(data), length) == length ? length : 0;
}

// A 24-bit picture as a GIF with a palette of up to 256 colours chosen for it.
bool writeGif(const QImage& rgb, QSaveFile& file)
{
    const int w = rgb.width();
    const int h = rgb.height();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    // The red, green and blue values are kept in separate planes, as GifQuantizeBuffer takes them,
    // and each buffer holds w*h bytes.
    std::vector<GifByteType> red(n), green(n), blue(n), indexes(n);
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            red[i] = line[3 * x];
            green[i] = line[3 * x + 1];
            blue[i] = line[3 * x + 2];
        }
    }
    // The palette is zeroed so that any slot the quantiser does not fill holds defined values in
    // the 256-entry colour map.
    GifColorType palette[256] = {};
    int colours = 256;
    if (GifQuantizeBuffer(unsigned(w), unsigned(h), &colours, red.data(), green.data(), blue.data(),
            indexes.data(), palette)
        == GIF_ERROR)
        return false;
    ColorMapObject* map = GifMakeMapObject(256, palette);
    if (!map)
        return false;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, writeToDevice, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return false;
    }
    bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y)
        ok = EGifPutLine(gif, indexes.data() + std::size_t(y) * std::size_t(w), w) == GIF_OK;
    // The file is closed even after a failed line so that giflib frees its state; the result fails
    // if either the writing or the closing failed.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

// Transparent pixels over white, then 8 bits per channel without alpha.
QImage toRgb888(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB888);
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(argb.size(), QImage::Format_RGB888);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = qAlpha(src[x]);
            // Source-over onto white, with rounding: alpha 255 keeps the channel, alpha 0 gives
            // 255, and a black pixel at alpha 128 gives (0 + 255*127 + 127) / 255 = 127.
            auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            dst[3 * x] = uchar(over(qRed(src[x])));
            dst[3 * x + 1] = uchar(over(qGreen(src[x])));
            dst[3 * x + 2] = uchar(over(qBlue(src[x])));
        }
    }
    return out;
}

} // namespace

TImageResizer::TImageResizer(QString inputPath, QString outputPath)
    : m_inputPath(std::move(inputPath))
    , m_outputPath(std::move(outputPath))
{
}

bool TImageResizer::Resize()
{
    const QString ext = QFileInfo(m_inputPath).suffix().toLower();
    QByteArray format;
    // The output format follows the extension alone; any other extension, including none, refuses
    // before the output is touched.
    if (ext == "jpg" || ext == "jpeg")
        format = "jpeg";
    else if (ext == "png" || ext == "bmp" || ext == "gif")
        format = ext.toLatin1();
    else
        return false;
    if (!QFileInfo(m_inputPath).isFile())
        return false;

    QImageReader reader(m_inputPath);
    // The input is decoded by what its bytes are, so a PNG named .jpg still reads, and it is then
    // written as JPEG.
    reader.setDecideFormatFromContent(true);
    const QImage source = reader.read();
    if (source.isNull())
        return false;

    const int w = std::clamp(Width, 1, kMaxSide);
    const int h = std::clamp(Height, 1, kMaxSide);
    // The aspect ratio is ignored: a 600 by 300 picture at the default size becomes 300 by 300,
    // squeezed horizontally.
    const QImage stretched = toRgb888(source.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (stretched.isNull())
        return false;

    QSaveFile file(m_outputPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool written;
    if (format == "gif") {
        written = writeGif(stretched, file);
    } else {
        QImageWriter writer(&file, format);
        if (format == "jpeg")
            writer.setQuality(95);
        written = writer.write(stretched);
    }
    if (!written) {
        // Cancelling leaves any existing output untouched, which matters when input and output are
        // the same file.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
