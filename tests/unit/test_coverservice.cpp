// The cover service's request address, the image address in its answer and the picture check.
#include "core/coverservice.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

// Lets gtest print a QString as quoted text in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(CoverService, RequestAddressEncodesEveryValue)
{
    const QString key = "0123456789abcdef0123456789abcdef";
    // The server gets "2.0/" added, then method, key, artist and album as four query items in that
    // order.
    EXPECT_EQ(BuildAlbumInfoUrl("http://127.0.0.1:5000/", key, "Band", "Record"),
        "http://127.0.0.1:5000/2.0/?method=album.getinfo&api_key=" + key + "&artist=Band&album=Record");
    // '&', '/', '?' and '#' in the values must not split the query: all four items decode back,
    // and blanks are encoded as %20, not '+'.
    const QString url
        = BuildAlbumInfoUrl("https://ws.example", key, "Simon & Garfunkel", "Sounds/of Silence?#1");
    const QUrlQuery q { QUrl(url) };
    EXPECT_EQ(q.queryItemValue("artist", QUrl::FullyDecoded), "Simon & Garfunkel");
    EXPECT_EQ(q.queryItemValue("album", QUrl::FullyDecoded), "Sounds/of Silence?#1");
    EXPECT_EQ(q.queryItems().size(), 4);
    EXPECT_TRUE(url.contains("artist=Simon%20%26%20Garfunkel"));
    // A scheme other than http or https, or an empty server, gives an empty address.
    EXPECT_EQ(BuildAlbumInfoUrl("ftp://ws.example", key, "a", "b"), "");
    EXPECT_EQ(BuildAlbumInfoUrl("", key, "a", "b"), "");
}

TEST(CoverService, ImageAddressOfTheAnswer)
{
    struct Row {
        const char* name;
        QByteArray body;
        const char* url;
    };
    // The first image element of size "extralarge" wins, and only when its text is on the same
    // line; that text is trimmed, and an empty element or an error answer gives "". &amp; and
    // &#50; are decoded, but a reference to a line break is left as it is.
    const Row rows[] = {
        { "plain",
            "<lfm>\n<image size=\"large\">http://x/l.png</image>\n"
            "<image size=\"extralarge\">http://x/xl.png</image>\n<image "
            "size=\"extralarge\">http://x/2.png</image>\n",
            "http://x/xl.png" },
        { "indented", "<album>\r\n\t  <image size=\"extralarge\"> https://x/a.jpg </image>  \r\n",
            "https://x/a.jpg" },
        { "split over two lines", "<image size=\"extralarge\">\nhttp://x/a.jpg</image>\n", "" },
        { "empty element", "<image size=\"extralarge\"></image>\n", "" },
        { "error answer", "<lfm status=\"failed\"><error code=\"6\">Album not found</error></lfm>", "" },
        { "character references", "<image size=\"extralarge\">http://x/a.jpg?a=1&amp;b=&#50;</image>",
            "http://x/a.jpg?a=1&b=2" },
        { "reference to a line break", "<image size=\"extralarge\">http://x/a&#10;b.jpg</image>",
            "http://x/a&#10;b.jpg" },
        { "empty", "", "" },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ParseAlbumInfoImageUrl(r.body), QString::fromLatin1(r.url));
    }
}

TEST(CoverService, WhatMayBeDownloadedAndKept)
{
    EXPECT_TRUE(IsAllowedImageUrl("https://img.example/a.jpg"));
    EXPECT_TRUE(IsAllowedImageUrl("http://127.0.0.1:81/a.png"));
    // Only http and https addresses pass; file, ftp, data and relative addresses are refused.
    for (const char* bad :
        { "file:///etc/passwd", "ftp://x/a.jpg", "data:image/png;base64,AAAA", "/a.jpg", "" })
        EXPECT_FALSE(IsAllowedImageUrl(QString::fromLatin1(bad))) << bad;
    // The kind comes from the leading signature bytes: JPEG and PNG are recognised, while GIF and
    // HTML bodies give None.
    EXPECT_EQ(CoverImageKindOf("\xFF\xD8\xFF\xE0rest"), CoverImageKind::Jpeg);
    EXPECT_EQ(CoverImageKindOf("\x89PNG\r\n\x1A\nrest"), CoverImageKind::Png);
    EXPECT_EQ(CoverImageKindOf("GIF89a"), CoverImageKind::None);
    EXPECT_EQ(CoverImageKindOf("<html>"), CoverImageKind::None);
    EXPECT_EQ(CoverErrorText(CoverError::NoImage), "Couldn't find image");
    EXPECT_EQ(CoverErrorText(CoverError::Transfer, "The server answered HTTP 404"),
        "Download failed: The server answered HTTP 404");
}
