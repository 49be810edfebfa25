// The branding file: unscrambling lines, reading the INI it makes, the file's failures, the
// links the program may open, and the file the build ships.
#include "core/branding.h"
#include "core/settingsdefaults.h"

#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Wraps ScrambleBrandingText so that a case can be written as plain INI text and handed to
// ParseBranding in the scrambled form the real file has.
QByteArray scrambled(const QByteArray& ini) { return ScrambleBrandingText(ini); }

} // namespace

TEST(Branding, LineRoundTripAndKeyPosition)
{
    // Every line starts at key entry 0, and pairs beyond the eighth wrap around.
    const QByteArray text = "Name=An application title longer than eight";
    const QByteArray line = ScrambleBrandingLine(text);
    // Each byte becomes two hexadecimal characters, so a 44-byte text gives an 88-character line;
    // the checks below index into the line by that rule.
    ASSERT_EQ(line.size(), text.size() * 2);
    EXPECT_EQ(UnscrambleBrandingLine(line), text);
    // Only the first pair is compared: a one-byte line and a four-byte line scramble their first
    // byte alike, so the key position depends on a byte's place in the line and not on the line's
    // length.
    EXPECT_EQ(ScrambleBrandingLine("N").left(2), ScrambleBrandingLine("Name").left(2));
    const auto& key = BrandingKeyTable();
    // The ninth byte (index 8) sits at characters 16 and 17, and since 8 wraps to key entry 0 it
    // is combined with key[0], as the first byte is.
    const QByteArray nine = ScrambleBrandingLine(QByteArray(9, 'A'));
    EXPECT_EQ(nine.mid(16, 2).toInt(nullptr, 16), 'A' ^ key[0]);
    // Lower-case hexadecimal reads as well.
    EXPECT_EQ(UnscrambleBrandingLine(line.toLower()), text);
}

TEST(Branding, OddEmptyAndBadLines)
{
    struct Case {
        QByteArray line;
        std::optional<QByteArray> expected;
    };
    const QByteArray ab = ScrambleBrandingLine("ab");
    // "4" is a lone odd character, so dropping it leaves an empty result rather than a failure;
    // "0g" fails on the 'g'; the leading blank keeps the length even but moves every pair by one,
    // so the first pair holds a blank.
    const Case cases[] = {
        { "", QByteArray() }, // an empty line stays empty
        { ab + "7", QByteArray("ab") }, // odd length: the last character is dropped
        { "4", QByteArray() },
        { "ZZ", std::nullopt }, // not hexadecimal
        { ab + "0g", std::nullopt },
        { " " + ab.mid(1), std::nullopt },
    };
    // The line is streamed with each check so that a failing case names its own input.
    for (const Case& c : cases)
        EXPECT_EQ(UnscrambleBrandingLine(c.line), c.expected) << c.line.constData();
}

TEST(Branding, ReadsTheSystemSection)
{
    // Line ends mix \r\n, a blank line and a bare \n, and a second section repeats Name; only
    // [SYSTEM] values may reach the result, so "not this" must not replace the name.
    const QByteArray ini
        = "[SYSTEM]\r\nName=Quiet Converter\r\n\r\nversion=2.5\nHelpHomePageLink=https://a.example/\n"
          "[Other]\nName=not this\n";
    const TBrandingResult r = ParseBranding(scrambled(ini));
    ASSERT_TRUE(r.Branding);
    EXPECT_EQ(r.Error, BrandingError::None);
    EXPECT_EQ(r.Branding->Name, "Quiet Converter");
    EXPECT_EQ(r.Branding->Version, "2.5"); // keys compare without regard to case
    EXPECT_EQ(r.Branding->HelpHomePageLink, "https://a.example/");
    // A key absent from the file leaves its field empty and does not fail the parse.
    EXPECT_TRUE(r.Branding->HelpSupportLink.isEmpty());

    // Bytes that make UTF-8 read as UTF-8; others as Windows-1252.
    const TBrandingResult utf8 = ParseBranding(scrambled("[SYSTEM]\nName=Chor\xC3\xA4le\n"));
    EXPECT_EQ(utf8.Branding->Name, QString::fromUtf8("Chor\xC3\xA4le"));
    // 0xE4 alone is not valid UTF-8, so the Windows-1252 fallback reads it as the same ä that
    // UTF-8 writes as C3 A4, and both names must compare equal.
    const TBrandingResult latin = ParseBranding(scrambled("[SYSTEM]\nName=Chor\xE4le\n"));
    EXPECT_EQ(latin.Branding->Name, QString::fromUtf8("Chor\xC3\xA4le"));
}

TEST(Branding, DamagedFileNamesTheLine)
{
    // "XYZW" has an even length but is not hexadecimal.
    const QByteArray bytes = scrambled("[SYSTEM]\n") + "\r\nXYZW\r\n" + scrambled("Name=x\n");
    const TBrandingResult r = ParseBranding(bytes);
    // One bad line fails the whole file, although a valid Name line comes after it; r.Line names
    // the line where decoding stopped.
    EXPECT_FALSE(r.Branding);
    EXPECT_EQ(r.Error, BrandingError::BadHexPair);
    EXPECT_EQ(r.Line, 3);
}

TEST(Branding, FileFailures)
{
    QTemporaryDir dir;
    const TBrandingResult missing = ReadBrandingFile(dir.filePath("quarn.dll"));
    EXPECT_EQ(missing.Error, BrandingError::Missing);
    // A file that does not exist still yields a message, and the message names the path it looked
    // for.
    EXPECT_TRUE(missing.Message.contains(dir.filePath("quarn.dll")));

    QDir().mkpath(dir.filePath("folder"));
    // A folder at the path is told apart from a missing file.
    EXPECT_EQ(ReadBrandingFile(dir.filePath("folder")).Error, BrandingError::NotRegular);

    const QString big = dir.filePath("big");
    // The content is all hex digits, so TooLarge can only come from the size being one byte over
    // kMaxBrandingFileSize.
    testutil::writeFile(big, QByteArray(kMaxBrandingFileSize + 1, '0'));
    EXPECT_EQ(ReadBrandingFile(big).Error, BrandingError::TooLarge);

    const QString bad = dir.filePath("bad");
    testutil::writeFile(bad, "not hex at all\n");
    const TBrandingResult r = ReadBrandingFile(bad);
    EXPECT_EQ(r.Error, BrandingError::BadHexPair);
    // The message must not be empty, so the user learns why the file was refused.
    EXPECT_FALSE(r.Message.isEmpty());

    // A process running as root can read the file whatever its permission bits, so the unreadable
    // case runs only for other users.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath("locked");
        testutil::writeFile(locked, scrambled("[SYSTEM]\nName=x\n"));
        // Only the owner's write bit is left, so the file exists and is regular but cannot be
        // opened for reading.
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        EXPECT_EQ(ReadBrandingFile(locked).Error, BrandingError::ReadFailed);
    }
}

TEST(Branding, OnlyWebLinksOpen)
{
    // The rows show the rule: only http and https count, the scheme in any letter case, blanks
    // around the address are ignored, and a scheme with nothing after it is refused.
    const std::pair<const char*, bool> cases[] = {
        { "https://ondrel.example.org/", true },
        { "http://ondrel.example.org/help", true },
        { "HTTPS://ondrel.example.org", true },
        { "  https://ondrel.example.org/  ", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://ondrel.example.org/", false },
        { "/usr/bin/xterm", false },
        { "https://", false },
        { "", false },
    };
    for (const auto& [address, ok] : cases)
        EXPECT_EQ(IsWebLink(QString::fromLatin1(address)), ok) << address;
}

TEST(Branding, ShippedFileReadsBack)
{
    // The build makes the shipped file from data/branding.ini.in with the project's version.
    const QString path = testutil::binDir() + "/quarn.dll";
    // The step is skipped rather than failed when the shipped file is not beside the binaries.
    if (!QFile::exists(path))
        GTEST_SKIP() << "the window program is not built";
    const TBrandingResult r = ReadBrandingFile(path);
    // If reading fails, the message is printed, so the output shows which error the shipped file
    // hit.
    ASSERT_TRUE(r.Branding) << r.Message.toStdString();
    EXPECT_EQ(r.Branding->Name, "Ondrel");
    EXPECT_TRUE(settingsdefaults::isSafeFolderName(r.Branding->Name));
    EXPECT_FALSE(r.Branding->Version.isEmpty());
    // No '@' may be left in the version, so a template placeholder that the build did not fill in
    // is caught.
    EXPECT_FALSE(r.Branding->Version.contains('@'));
    // Every help link in the shipped file must pass IsWebLink, the check that decides which links
    // the program may open.
    for (const QString& link : { r.Branding->HelpHomePageLink, r.Branding->HelpMoreFreeToolsLink,
             r.Branding->HelpSupportLink, r.Branding->HelpCheckForUpdatesLink })
        EXPECT_TRUE(IsWebLink(link)) << link.toStdString();
}
