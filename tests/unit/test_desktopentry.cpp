// The "Encode with" desktop entry and the hints for missing backends.
#include "core/backendpackages.h"
#include "core/desktopentry.h"

#include <gtest/gtest.h>

// Each pair is an input path and its exact Exec argument. A path with nothing special stays bare,
// and a percent is doubled even then. A blank, quote or dollar brings double quotes, and inside
// them the character gets a backslash. Every backslash is then doubled again, so one backslash in
// the path becomes four.
TEST(DesktopEntry, ExecArgumentsAreQuoted)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/usr/lib/ondrel/ondrel", "/usr/lib/ondrel/ondrel" },
        { "/opt/My Apps/ondrel", "\"/opt/My Apps/ondrel\"" },
        { "/opt/100%/ondrel", "/opt/100%%/ondrel" },
        { "/opt/$HOME/x", "\"/opt/\\\\$HOME/x\"" }, // \$ inside quotes, the backslash doubled for the value
        { "/opt/a\"b", "\"/opt/a\\\\\"b\"" },
        { "/opt/back\\slash", "\"/opt/back\\\\\\\\slash\"" },
        { "", "\"\"" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromLatin1(in)).toStdString(), out) << in;
}

TEST(DesktopEntry, EntryText)
{
    const QString text = EncodeWithDesktopEntry(
        "Ondrel\nExec=evil", "/opt/ondrel/ondrel", "/opt/ondrel/ondrel.svg", { "audio/flac", "audio/mpeg" });
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nName=Encode with Ondrel Exec=evil\n")); // a title cannot add a key
    // %F follows the path undoubled, unlike a percent inside the path.
    EXPECT_TRUE(text.contains("\nExec=/opt/ondrel/ondrel %F\n"));
    EXPECT_TRUE(text.contains("\nMimeType=audio/flac;audio/mpeg;\n"));
    // A second Exec= line would mean the newline in the title had let it add a key.
    EXPECT_EQ(text.count("\nExec="), 1);
}

// FLAC may be listed under either name. The list must come out in ascending order and must not
// include the generic binary type.
TEST(DesktopEntry, AdmittedMimeTypes)
{
    const QStringList types = AdmittedMimeTypes();
    EXPECT_TRUE(types.contains("audio/mpeg"));
    EXPECT_TRUE(types.contains("audio/flac") || types.contains("audio/x-flac"));
    EXPECT_TRUE(types.contains("video/x-matroska"));
    EXPECT_TRUE(types.contains("application/x-cue"));
    EXPECT_FALSE(types.contains("application/octet-stream"));
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
}

// opusenc is checked because its package name differs from the program. A backend with a package
// gets the apt-get sentence, while neroaacenc gets a text naming the given folder instead.
TEST(BackendPackages, Hints)
{
    EXPECT_EQ(DebianPackageFor(Backend::opusenc), "opus-tools");
    EXPECT_EQ(MissingBackendHint(Backend::lame, "/opt/ondrel"),
        "lame is not installed. Install the Debian package \"lame\" (apt-get install lame).");
    const QString nero = MissingBackendHint(Backend::neroaacenc, "/opt/ondrel");
    EXPECT_TRUE(nero.contains("no Debian package")) << nero.toStdString();
    EXPECT_TRUE(nero.contains("/opt/ondrel/")) << nero.toStdString();
}
