// The INI store: reading hand-written files, case-insensitive names, numbers, keeping what a
// save does not touch, and the file edge (atomic rewrite, private new files, errors).
#include "core/inistore.h"

#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

IniDocument parse(const char* text) { return IniDocument::parse(QByteArray(text)); }

} // namespace

TEST(IniStore, HandWrittenFileOddities)
{
    // BOM, CRLF, a lone CR, blank lines, comments of both kinds, garbage, odd casing and blanks,
    // keys before any section, a section written twice with different case.
    const QByteArray bytes = "\xEF\xBB\xBF"
                             "orphan=1\r\n"
                             "\r\n"
                             "; a comment=with equals\r\n"
                             "# another = comment\r\n"
                             "  [ Settings ]  ; trailing text\r\n"
                             "this line is garbage\r\n"
                             "  LaMeQ  =  5  \r"
                             "=no name\n"
                             "[other]\n"
                             "x=1\n"
                             "[SETTINGS]\n"
                             "lameq=9\n"
                             "Process=3\n"
                             "[broken\n"
                             "after=broken";
    const IniDocument doc = IniDocument::parse(bytes);
    EXPECT_EQ(doc.readString("settings", "lameq", "?"), "5"); // first occurrence wins
    EXPECT_EQ(doc.readInteger("Settings", "PROCESS", -1), 3); // found in the second spelling
    EXPECT_EQ(doc.readInteger("other", "x", 0), 1);
    EXPECT_FALSE(doc.hasKey("", "orphan")); // keys before the first section are never read
    EXPECT_FALSE(doc.hasKey("settings", "; a comment"));
    EXPECT_FALSE(doc.hasKey("settings", "# another"));
    EXPECT_FALSE(doc.hasKey("settings", "this line is garbage"));
    EXPECT_EQ(doc.readString("SETTINGS", "after", "?"), "broken"); // "[broken" is no header
    EXPECT_EQ(doc.sections(), QStringList({ "Settings", "other" }));
    EXPECT_EQ(doc.keys("settings"), QStringList({ "LaMeQ", "Process", "after" }));
    // Nothing is lost when the document is written back untouched.
    EXPECT_EQ(IniDocument::parse(doc.serialize()), doc);
}

TEST(IniStore, EncodingsPerLine)
{
    // One line in Windows-1252, one in UTF-8: each is decoded on its own.
    const IniDocument doc = IniDocument::parse("[s]\nartist=Bj\xF6rk \x80\nalbum=J\xC3\xB3ga\n");
    EXPECT_EQ(doc.readString("s", "artist", {}), QString::fromUtf8("Bj\xC3\xB6rk \xE2\x82\xAC"));
    EXPECT_EQ(doc.readString("s", "album", {}), QString::fromUtf8("J\xC3\xB3ga"));
    // Written back as UTF-8.
    EXPECT_TRUE(doc.serialize().contains("Bj\xC3\xB6rk \xE2\x82\xAC"));

    // UTF-16 little-endian with its byte order mark.
    const QString text = QStringLiteral("[Settings]\r\ncdemail=\u00e9@x\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(IniDocument::parse(utf16).readString("settings", "CDEMAIL", {}), QStringLiteral("\u00e9@x"));
}

TEST(IniStore, ByteOrderMarksInsideTheText)
{
    // Marks at the start of the file all go; a U+FEFF that begins a later line is text, and a
    // key written with one reads back (found by fuzzing: the UTF-8 decoder dropped it).
    const IniDocument doc = IniDocument::parse("\xEF\xBB\xBF\xEF\xBB\xBF[s]\n\xEF\xBB\xBFk=1\n");
    EXPECT_EQ(doc.sections(), QStringList({ "s" }));
    EXPECT_FALSE(doc.hasKey("s", "k"));
    EXPECT_EQ(doc.readString("s", QStringLiteral("\uFEFFk"), {}), "1");
    IniDocument written = doc;
    ASSERT_TRUE(written.writeString("s", QStringLiteral("\uFEFF; ha"), "v"));
    const IniDocument back = IniDocument::parse(written.serialize());
    EXPECT_EQ(back.readString("s", QStringLiteral("\uFEFF; ha"), {}), "v");
    EXPECT_EQ(back.serialize(), written.serialize());
}

TEST(IniStore, Integers)
{
    struct Case {
        const char* stored;
        int expected;
    };
    const Case cases[] = {
        { "12", 12 },
        { "+5", 5 },
        { "-31", -31 },
        { "  7  ", 7 },
        { "\"8\"", 8 },
        { "2147483647", 2147483647 },
        { "-2147483648", -2147483647 - 1 },
        { "2147483648", -99 },
        { "99999999999999999999", -99 },
        { "12a", -99 },
        { "1.5", -99 },
        { "0x10", -99 },
        { "$10", -99 },
        { "", -99 },
        { "-", -99 },
        { "true", -99 },
    };
    for (const Case& c : cases) {
        const IniDocument doc = IniDocument::parse(QByteArray("[s]\nk=") + c.stored + "\n");
        EXPECT_EQ(doc.readInteger("s", "k", -99), c.expected) << c.stored;
    }
    EXPECT_EQ(parse("[s]\n").readInteger("s", "k", 42), 42);

    // Booleans are integers: non-zero is true, anything unreadable gives the default.
    EXPECT_TRUE(parse("[s]\nb=2\n").readBool("s", "b", false));
    EXPECT_TRUE(parse("[s]\nb=-1\n").readBool("s", "b", false));
    EXPECT_FALSE(parse("[s]\nb=0\n").readBool("s", "b", true));
    EXPECT_TRUE(parse("[s]\nb=false\n").readBool("s", "b", true));
    EXPECT_FALSE(parse("[s]\nb=true\n").readBool("s", "b", false));
}

TEST(IniStore, ValuesRoundTripExactly)
{
    const QString values[] = { "", " ", "  lead", "trail ", "\"quoted\"", "'single'", "\"", "'", "\"\"",
        "a=b=c", "; not a comment", "[not a section]", "tab\t", "\tx",
        QString::fromUtf8("\xC3\xBC\xE2\x82\xAC"), "C:\\path\\", "-q 5 --foo \"bar baz\"" };
    IniDocument doc;
    int n = 0;
    for (const QString& v : values)
        ASSERT_TRUE(doc.writeString("s", QString("k%1").arg(n++), v));
    const IniDocument back = IniDocument::parse(doc.serialize());
    n = 0;
    for (const QString& v : values)
        EXPECT_EQ(back.readString("s", QString("k%1").arg(n++), "?"), v) << v.toStdString();

    // A line break cannot be stored: it becomes a blank and cannot add a key.
    ASSERT_TRUE(doc.writeString("s", "inject", "x\nTemp=/home\r[evil]"));
    const IniDocument again = IniDocument::parse(doc.serialize());
    EXPECT_EQ(again.readString("s", "inject", {}), "x Temp=/home [evil]");
    EXPECT_FALSE(again.hasKey("s", "Temp"));
    EXPECT_FALSE(again.hasSection("evil"));
}

TEST(IniStore, NamesThatCannotBeWritten)
{
    IniDocument doc;
    for (const QString& key : { QString(), QString(" "), QString("a=b"), QString("[x"), QString(";x"),
             QString("#x"), QString(" pad"), QString("a\nb") })
        EXPECT_FALSE(doc.writeString("s", key, "v")) << key.toStdString();
    for (const QString& section : { QString("a]b"), QString("a\nb"), QString(" pad") })
        EXPECT_FALSE(doc.writeString(section, "k", "v")) << section.toStdString();
    EXPECT_TRUE(doc.serialize().isEmpty());
}

TEST(IniStore, SaveKeepsWhatItDoesNotKnow)
{
    const char* original = "; written by hand\n"
                           "[Settings]\n"
                           "Unknown1=keep me\n"
                           "LAMEQ=3\n"
                           "\n"
                           "; about the next section\n"
                           "[Mystery]\n"
                           "a=1\n"
                           "garbage line\n"
                           "[settings]\n"
                           "Process=2\n";
    IniDocument doc = parse(original);
    ASSERT_TRUE(doc.writeString("settings", "LameQ", "7")); // existing key: its spelling stays
    ASSERT_TRUE(doc.writeInteger("SETTINGS", "process", 5)); // in the second spelling of the section
    ASSERT_TRUE(doc.writeString("Settings", "NewKey", "n")); // goes after the section's last key
    ASSERT_TRUE(doc.writeBool("sox", "Enable", true)); // a new section at the end
    EXPECT_EQ(doc.serialize(),
        QByteArray("; written by hand\n"
                   "[Settings]\n"
                   "Unknown1=keep me\n"
                   "LAMEQ=7\n"
                   "NewKey=n\n"
                   "\n"
                   "; about the next section\n"
                   "[Mystery]\n"
                   "a=1\n"
                   "garbage line\n"
                   "[settings]\n"
                   "Process=5\n"
                   "\n"
                   "[sox]\n"
                   "Enable=1\n"));
}

TEST(IniStore, FileEdge)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString path = tmp.filePath("a/b/settings.ini");

    IniFileError err = IniFileError::None;
    EXPECT_EQ(IniFile(path).read(&err), IniDocument());
    EXPECT_EQ(err, IniFileError::Missing);

    // A new file: folders created with their parents, the file private to its owner.
    IniDocument doc;
    doc.writeString("Settings", "k", "v");
    ASSERT_EQ(IniFile(path).write(doc), IniFileError::None);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    EXPECT_EQ(IniFile(path).read(&err).readString("settings", "K", {}), "v");
    EXPECT_EQ(err, IniFileError::None);

    // update reads, edits and writes back; the rest of the file stays.
    ASSERT_TRUE(testutil::writeFile(path, "[x]\nkeep=1\n"));
    ASSERT_EQ(
        IniFile(path).update([](IniDocument& d) { d.writeString("x", "new", "2"); }), IniFileError::None);
    EXPECT_EQ(testutil::readFile(path), QByteArray("[x]\nkeep=1\nnew=2\n"));

    // A symbolic link stays a link; its target is rewritten.
    const QString link = tmp.filePath("link.ini");
    ASSERT_TRUE(QFile::link(path, link));
    ASSERT_EQ(
        IniFile(link).update([](IniDocument& d) { d.writeString("x", "via", "link"); }), IniFileError::None);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(IniFile(path).read().readString("x", "via", {}), "link");

    // A folder where the file should be.
    const QString folder = tmp.filePath("folder.ini");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(IniFile(folder).read(&err), IniDocument());
    EXPECT_EQ(err, IniFileError::NotRegular);
    EXPECT_EQ(IniFile(folder).write(doc), IniFileError::NotRegular);

    // An unreadable file is reported and never overwritten by update.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
        EXPECT_EQ(IniFile(path).read(&err), IniDocument());
        EXPECT_EQ(err, IniFileError::ReadFailed);
        EXPECT_EQ(IniFile(path).update([](IniDocument& d) { d.writeString("x", "lost", "1"); }),
            IniFileError::ReadFailed);
        ::chmod(QFile::encodeName(path).constData(), 0600);
        EXPECT_FALSE(IniFile(path).read().hasKey("x", "lost"));
    }
}
