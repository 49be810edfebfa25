// The image size reader: the JPEG marker walk on hand-made segment lists, PNG, GIF and BMP headers,
// and images written by Qt.
#include "tools/common/imgsize.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ondrel::tags;
using namespace ondrel::tools;

namespace {

// Joins byte lists in order, so a test stream can be built from the start marker, whole segments
// and loose bytes.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// A marker segment: FF, the marker, the length (counting itself) and the body.
Bytes segment(std::uint8_t marker, const Bytes& body)
{
    // The length field counts its own two bytes but not the marker: a 9-byte frame body gives 11,
    // written high byte first as 0x00, 0x0B.
    const std::size_t len = body.size() + 2;
    Bytes out = { 0xFF, marker, std::uint8_t(len >> 8), std::uint8_t(len) };
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

/// A frame header body: precision, height, width, one component.
Bytes frame(std::uint16_t width, std::uint16_t height)
{
    // Height comes before width, each high byte first: frame(640, 480) starts 8, 0x01, 0xE0, 0x02,
    // 0x80.
    return { 8, std::uint8_t(height >> 8), std::uint8_t(height), std::uint8_t(width >> 8),
        std::uint8_t(width), 1, 1, 0x11, 0 };
}

const Bytes kSoi = { 0xFF, 0xD8 };
// An application segment placed ahead of the frame, so the walk must skip a whole segment by its
// length to reach the size.
const Bytes kApp0 = segment(0xE0, { 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0 });

struct Size {
    std::uint16_t width;
    std::uint16_t height;
    // Defaulted equality lets whole sizes be compared in EXPECT_EQ.
    bool operator==(const Size&) const = default;
};
// No case expects 7 by 9 as a real size, so an unchanged result marks a read that wrote nothing.
constexpr Size kUnchanged { 7, 9 };

Size jpeg(const Bytes& data)
{
    Size s = kUnchanged;
    const bool set = ReadJpegDimensions(MemorySource(data), s.width, s.height);
    // The return value must agree with the output: true exactly when something moved off
    // kUnchanged, so a reader that writes and then reports failure, or reports success without
    // writing, fails here.
    EXPECT_EQ(set, !(s == kUnchanged));
    return s;
}

} // namespace

TEST(ImgSize, JpegMarkerWalk)
{
    struct Case {
        const char* what;
        Bytes data;
        Size want;
    };
    const Bytes eoi = { 0xFF, 0xD9 };
    // A scan header; a frame placed after it is never reached, as the cases below show.
    const Bytes sos = segment(0xDA, { 1, 1, 0, 0, 63, 0 });
    // Only the 0xC0 and 0xC1 frames give a size; the walk also stops on a length under 2, a length
    // past the data, a short frame, a byte other than 0xFF where a marker should be, or a stream
    // not opening with the start marker.
    const Case cases[] = {
        { "baseline after APP0", concat({ kSoi, kApp0, segment(0xC0, frame(640, 480)) }), { 640, 480 } },
        { "extended sequential", concat({ kSoi, segment(0xC1, frame(1, 65535)) }), { 1, 65535 } },
        { "progressive", concat({ kSoi, kApp0, segment(0xC2, frame(640, 480)) }), kUnchanged },
        { "lossless", concat({ kSoi, segment(0xC3, frame(64, 48)) }), kUnchanged },
        { "fill bytes before a marker", concat({ kSoi, { 0xFF, 0xFF, 0xFF }, segment(0xC0, frame(3, 4)) }),
            { 3, 4 } },
        { "restart and TEM markers carry no length",
            concat({ kSoi, { 0xFF, 0xD3, 0xFF, 0x01, 0xFF }, segment(0xC0, frame(5, 6)) }), { 5, 6 } },
        { "quantisation and Huffman tables are skipped",
            concat({ kSoi, segment(0xDB, Bytes(65, 1)), segment(0xC4, Bytes(30, 2)),
                segment(0xC0, frame(8, 9)) }),
            { 8, 9 } },
        { "start of scan before any frame", concat({ kSoi, sos, segment(0xC0, frame(8, 9)) }), kUnchanged },
        { "end of image before any frame", concat({ kSoi, eoi, segment(0xC0, frame(8, 9)) }), kUnchanged },
        { "segment length 1", concat({ kSoi, { 0xFF, 0xE1, 0x00, 0x01 }, segment(0xC0, frame(8, 9)) }),
            kUnchanged },
        { "segment length 0", concat({ kSoi, { 0xFF, 0xE1, 0x00, 0x00 }, segment(0xC0, frame(8, 9)) }),
            kUnchanged },
        { "segment longer than the data", concat({ kSoi, { 0xFF, 0xE1, 0xFF, 0xFF, 0, 0 } }), kUnchanged },
        { "frame header cut short", concat({ kSoi, { 0xFF, 0xC0, 0x00, 0x11, 8, 0x01 } }), kUnchanged },
        { "no marker after a segment", concat({ kSoi, kApp0, { 0x00 }, segment(0xC0, frame(8, 9)) }),
            kUnchanged },
        { "only the start of image", kSoi, kUnchanged },
        { "not a JPEG", concat({ { 0xFF, 0xD9 }, segment(0xC0, frame(8, 9)) }), kUnchanged },
        { "empty", {}, kUnchanged },
    };
    for (const auto& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.what);
        const Size got = jpeg(c.data);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
    }
}

TEST(ImgSize, PngGifBmpHeaders)
{
    Bytes png = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
        // width 70000 (0x00011170) and height 300: the 16-bit values are their low halves
        0x00, 0x01, 0x11, 0x70, 0x00, 0x00, 0x01, 0x2C, 8, 2, 0, 0, 0 };
    Size s = kUnchanged;
    EXPECT_TRUE(ReadPngDimensions(MemorySource(png), s.width, s.height));
    // Width 70000 does not fit in 16 bits, so only its low half 0x1170 is kept, unlike the BMP
    // case below.
    EXPECT_EQ(s, (Size { 0x1170, 300 }));

    Bytes badSignature = png;
    badSignature[1] = 'p';
    s = kUnchanged;
    EXPECT_FALSE(ReadPngDimensions(MemorySource(badSignature), s.width, s.height));
    // Twenty-three bytes end one byte before the end of the height field (bytes 20 to 23), so the
    // read must fail.
    const Bytes shortPng(png.begin(), png.begin() + 23);
    EXPECT_FALSE(ReadPngDimensions(MemorySource(shortPng), s.width, s.height));
    // Neither failed read may touch the output.
    EXPECT_EQ(s, kUnchanged);

    // Width and height are low byte first: 0x2C, 0x01 is 300 and 0xC8, 0x00 is 200.
    const Bytes gif = { 'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0xC8, 0x00, 0, 0, 0 };
    EXPECT_TRUE(ReadGifDimensions(MemorySource(gif), s.width, s.height));
    EXPECT_EQ(s, (Size { 300, 200 }));

    Bytes bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40; // BITMAPINFOHEADER
    writeU32le(&bmp[18], 33);
    // A negative height reads back as its size, 44.
    writeU32le(&bmp[22], std::uint32_t(-44)); // top-down
    s = kUnchanged;
    EXPECT_TRUE(ReadBmpDimensions(MemorySource(bmp), s.width, s.height));
    EXPECT_EQ(s, (Size { 33, 44 }));
    writeU32le(&bmp[18], 70000);
    s = kUnchanged;
    // Here a width too large for 16 bits fails the whole read and leaves both values untouched.
    EXPECT_FALSE(ReadBmpDimensions(MemorySource(bmp), s.width, s.height));
    EXPECT_EQ(s, kUnchanged);
}

// Images as Qt writes them, read from files and through the kind dispatch.
TEST(ImgSize, RealImages)
{
    QTemporaryDir tmp;
    QImage img(123, 45, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    for (const char* format : { "jpg", "png", "bmp" }) {
        SCOPED_TRACE(format);
        const QString path = tmp.path() + "/image." + format;
        ASSERT_TRUE(img.save(path, format));
        const std::string p = path.toStdString();
        // The BMP is checked only through the byte reader below.
        if (std::string(format) != "bmp") {
            Size s = kUnchanged;
            EXPECT_TRUE(std::string(format) == "jpg" ? ReadJpegDimensions(p, s.width, s.height)
                                                     : ReadPngDimensions(p, s.width, s.height));
            EXPECT_EQ(s, (Size { 123, 45 }));
        }

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        Size s = kUnchanged;
        // The whole file's bytes go in, so the format is picked from the content, not from the
        // extension.
        EXPECT_TRUE(ReadImageDimensions(
            ByteSpan(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size())), s.width,
            s.height));
        EXPECT_EQ(s, (Size { 123, 45 }));
    }
    // A file that is not there, or not of the kind, changes nothing.
    Size s = kUnchanged;
    EXPECT_FALSE(ReadJpegDimensions(tmp.path().toStdString() + "/none.jpg", s.width, s.height));
    // A PNG passed to the JPEG reader, and the reverse below, must be refused rather than misread.
    EXPECT_FALSE(ReadJpegDimensions(tmp.path().toStdString() + "/image.png", s.width, s.height));
    EXPECT_FALSE(ReadPngDimensions(tmp.path().toStdString() + "/image.jpg", s.width, s.height));
    EXPECT_EQ(s, kUnchanged);
}
