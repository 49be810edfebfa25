// Reading the update files: the addresses of "version.txt" and "whatsnew.txt", their lines, and
// the two readings of the release number (digits only at start-up, a whole number in the window).
#include "core/updatecheck.h"

#include <gtest/gtest.h>

// Blanks around the base are trimmed, a trailing slash is not doubled, the file name goes onto the
// path before any query, and the scheme and host come out lowercase.
TEST(UpdateCheck, FileAddresses)
{
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        { "http://example.org", "http://example.org/version.txt" },
        { "http://example.org/", "http://example.org/version.txt" },
        { "https://example.org/ondrel", "https://example.org/ondrel/version.txt" },
        { "  https://example.org/ondrel/  ", "https://example.org/ondrel/version.txt" },
        { "https://example.org/a/?lang=en", "https://example.org/a/version.txt?lang=en" },
        { "HTTP://Example.org:8080/x", "http://example.org:8080/x/version.txt" },
        // Nothing but http and https is ever fetched.
        { "ftp://example.org/", "" },
        { "file:///etc/", "" },
        { "javascript:alert(1)", "" },
        { "example.org", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateFileAddress(c.base, "version.txt").toStdString(), c.expected) << c.base;

    // A blank first argument falls back to the second. A non-http(s) address gives an empty result
    // rather than the fallback, whichever argument it came from.
    EXPECT_EQ(UpdateBaseAddress("", "https://home.example/"), "https://home.example/");
    EXPECT_EQ(UpdateBaseAddress("  ", "https://home.example/"), "https://home.example/");
    EXPECT_EQ(
        UpdateBaseAddress("http://127.0.0.1:8000/u", "https://home.example/"), "http://127.0.0.1:8000/u");
    EXPECT_EQ(UpdateBaseAddress("file:///tmp", "https://home.example/"), "");
    EXPECT_EQ(UpdateBaseAddress("", "mailto:someone@example.org"), "");
}

// One final newline ends the last line without adding an empty one, but a second newline adds an
// empty line; "\r\n", "\r" and "\n" each end a line.
TEST(UpdateCheck, TextLines)
{
    EXPECT_EQ(UpdateTextLines(""), QStringList());
    EXPECT_EQ(UpdateTextLines("one"), QStringList { "one" });
    EXPECT_EQ(UpdateTextLines("one\n"), QStringList { "one" });
    EXPECT_EQ(UpdateTextLines("one\n\n"), (QStringList { "one", "" }));
    EXPECT_EQ(UpdateTextLines("a\r\nb\rc\nd"), (QStringList { "a", "b", "c", "d" }));
    EXPECT_EQ(UpdateTextLines("\n"), QStringList { "" });
    // UTF-8 with or without a byte order mark, else Windows-1252.
    EXPECT_EQ(UpdateTextLines("\xEF\xBB\xBF"
                              "caf\xC3\xA9\n"),
        QStringList { QString::fromUtf8("café") });
    // These bytes are not valid UTF-8, so they are read as Windows-1252, where E9 is é and 80 is
    // €.
    EXPECT_EQ(UpdateTextLines("caf\xE9 \x80"), QStringList { QString::fromUtf8("café €") });
}

TEST(UpdateCheck, ReleaseNumber)
{
    using E = VersionFileError;
    // Each row gives the expected error and release for both readings, DigitsOnly first.
    const struct {
        QByteArray body;
        E digitsError; ///< at start-up
        qint64 digitsRelease;
        E wholeError; ///< in the update window
        qint64 wholeRelease;
    } cases[] = {
        { "2", E::None, 2, E::None, 2 },
        { "1", E::None, 1, E::None, 1 },
        { "0", E::None, 0, E::None, 0 },
        { "17\n", E::None, 17, E::None, 17 },
        { "17\r\n", E::None, 17, E::None, 17 },
        { "007", E::None, 7, E::None, 7 },
        { "\xEF\xBB\xBF"
          "3",
            E::None, 3, E::None, 3 },
        // The window is less strict: blanks around and a sign.
        { " 2 ", E::NotANumber, 0, E::None, 2 },
        { "+2", E::NotANumber, 0, E::None, 2 },
        { "-1", E::NotANumber, 0, E::None, -1 },
        { "\t5\t", E::NotANumber, 0, E::None, 5 },
        // A number followed by an empty line is two lines.
        { "2\n\n", E::NotOneLine, 0, E::NotOneLine, 0 },
        { "2\n3", E::NotOneLine, 0, E::NotOneLine, 0 },
        { "<html>\n<body>Not found</body>\n</html>\n", E::NotOneLine, 0, E::NotOneLine, 0 },
        { "", E::Empty, 0, E::Empty, 0 },
        { "\n", E::NotANumber, 0, E::NotANumber, 0 },
        { "two", E::NotANumber, 0, E::NotANumber, 0 },
        { "2.5", E::NotANumber, 0, E::NotANumber, 0 },
        { "1e3", E::NotANumber, 0, E::NotANumber, 0 },
        { "0x10", E::NotANumber, 0, E::NotANumber, 0 },
        { "+", E::NotANumber, 0, E::NotANumber, 0 },
        { QByteArray("2\0", 2), E::NotANumber, 0, E::NotANumber, 0 },
        { "\xD9\xA2", E::NotANumber, 0, E::NotANumber, 0 }, // an Arabic-Indic digit two
        { "99999999999999999999999", E::NotANumber, 0, E::NotANumber, 0 },
        { "\xFF\xFE"
          "2\x00",
            E::NotANumber, 0, E::NotANumber, 0 },
    };
    // An empty body is Empty, but a lone "\n" is one empty line and so NotANumber. Values too
    // large for the number, a NUL byte and non-ASCII digits are NotANumber in both readings.
    for (const auto& c : cases) {
        const VersionFileReading digits = ReadVersionFile(c.body, VersionReading::DigitsOnly);
        const VersionFileReading whole = ReadVersionFile(c.body, VersionReading::WholeNumber);
        EXPECT_EQ(digits.Error, c.digitsError) << c.body.toStdString();
        EXPECT_EQ(whole.Error, c.wholeError) << c.body.toStdString();
        // A release is present exactly when the error is None.
        EXPECT_EQ(digits.Release.has_value(), c.digitsError == E::None);
        EXPECT_EQ(whole.Release.has_value(), c.wholeError == E::None);
        // value_or(0) lets the failing rows compare against 0.
        EXPECT_EQ(digits.Release.value_or(0), c.digitsRelease) << c.body.toStdString();
        EXPECT_EQ(whole.Release.value_or(0), c.wholeRelease) << c.body.toStdString();
        // describe() gives text for every reading, including successful ones.
        EXPECT_FALSE(whole.describe().isEmpty());
    }
    // The log line shows a short, printable piece of what was read.
    const VersionFileReading junk
        = ReadVersionFile(QByteArray("x\x01y") + QByteArray(100, 'z'), VersionReading::DigitsOnly);
    // The control byte is shown as '?', the body is quoted, and a long body is cut short and ends
    // with "...".
    EXPECT_TRUE(junk.describe().contains("\"x?yzzz")) << junk.describe().toStdString();
    EXPECT_TRUE(junk.describe().endsWith("...")) << junk.describe().toStdString();

    // Of these values, only 2 counts as newer; 0, 1 and the negative number the lenient reading
    // allows do not.
    EXPECT_FALSE(IsNewerRelease(0));
    EXPECT_FALSE(IsNewerRelease(1));
    EXPECT_TRUE(IsNewerRelease(2));
    EXPECT_FALSE(IsNewerRelease(-3));
}
