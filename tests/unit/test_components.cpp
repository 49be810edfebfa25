// "components.txt": which lines are rows, writing it so every row reads back, version numbers in
// the programs' own texts, and the rows the running program refreshes.
#include "core/components.h"

#include <gtest/gtest.h>

namespace {

TEST(Components, OnlyLinesOfTwoFieldsAreRows)
{
    // Lines end in \r\n, a lone \r or \n, or nothing at the end of the file; lines with no bar or
    // two bars are skipped, blanks around fields are kept, and a lone "|" gives a row of two empty
    // fields.
    const QByteArray text = "Qt (LGPL-3.0-only)|6.4.2\r\n"
                            "\n"
                            "three|fields|here\n"
                            "no bar at all\n"
                            " blanks kept | 1.0 \r"
                            "|\n"
                            "last|2";
    const QList<TComponent> rows = ParseComponents(text);
    const QList<TComponent> expected
        = { { "Qt (LGPL-3.0-only)", "6.4.2" }, { " blanks kept ", " 1.0 " }, { "", "" }, { "last", "2" } };
    EXPECT_EQ(rows, expected);
    // A byte order mark and a file that is not UTF-8.
    EXPECT_EQ(ParseComponents("\xEF\xBB\xBFx|1\n"), QList<TComponent>({ { "x", "1" } }));
    EXPECT_EQ(ParseComponents("caf\xE9|1\n"), QList<TComponent>({ { QString::fromUtf8("café"), "1" } }));
    EXPECT_TRUE(ParseComponents("").isEmpty());
}

TEST(Components, WrittenRowsReadBack)
{
    // FormatComponents turns the '|' in a name and the line break in a version into blanks, so
    // each row stays one line of two fields.
    const QList<TComponent> rows = { { "odd|name", "1\n2" }, { "ffmpeg (GPL-2.0-or-later)", "5.1.4" } };
    const QList<TComponent> back = ParseComponents(FormatComponents(rows));
    const QList<TComponent> expected = { { "odd name", "1 2" }, { "ffmpeg (GPL-2.0-or-later)", "5.1.4" } };
    EXPECT_EQ(back, expected);
}

TEST(Components, VersionsFromTheProgramsTexts)
{
    struct Case {
        const char* text;
        const char* version;
    };
    // VersionFromText takes the first dotted number, with any suffix such as "-0+deb12u1" and
    // without a leading "v"; in the opusenc text 0.2 wins over 1.3.1, and with no dotted number
    // the result is empty.
    const Case cases[] = {
        { "ffmpeg version 5.1.4-0+deb12u1 Copyright (c) 2000-2023", "5.1.4-0+deb12u1" },
        { "sox:      SoX v14.4.2", "14.4.2" },
        { "LAME 64bits version 3.100 (http://lame.sf.net)", "3.100" },
        { "flac 1.4.2", "1.4.2" },
        { "opusenc opus-tools 0.2 (using libopus 1.3.1)", "0.2" },
        { "2.1.0 x86_64-pc-linux-gnu", "2.1.0" },
        { "MediaInfoLib - v23.04", "23.04" },
        { "x264 core 164 r3095", "" }, // no dotted number
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VersionFromText(c.text), c.version) << c.text;
}

TEST(Components, FreshRowsReplaceTheirKey)
{
    QList<TComponent> rows = { { "Qt (LGPL-3.0-only)", "6.4.2" }, { "lame (LGPL-2.0-or-later)", "3.99" },
        { "sox (GPL-2.0-or-later)", "14.4.2" } };
    // A fresh row replaces the version of the row with the same key in its place, and a new key is
    // added at the end.
    MergeComponents(
        rows, { { "lame (LGPL-2.0-or-later)", "3.100" }, { "flac (GPL-2.0-or-later)", "1.4.2" } });
    const QList<TComponent> expected
        = { { "Qt (LGPL-3.0-only)", "6.4.2" }, { "lame (LGPL-2.0-or-later)", "3.100" },
              { "sox (GPL-2.0-or-later)", "14.4.2" }, { "flac (GPL-2.0-or-later)", "1.4.2" } };
    EXPECT_EQ(rows, expected);
    // The key is the name without its "(licence)" part.
    EXPECT_EQ(ComponentKey("libzip (BSD-3-Clause)"), "libzip");
    // With an empty licence the name is just the key, with no parentheses.
    EXPECT_EQ(ComponentName("libzip", ""), "libzip");

    // The licence is read from ffmpeg's configure flags: --enable-gpl gives GPL-2.0, and adding
    // --enable-version3 makes it GPL-3.0; without either it is LGPL-2.1, and --enable-nonfree
    // overrides all of them.
    EXPECT_EQ(
        BackendLicence(Backend::ffmpeg, "configuration: --enable-gpl --enable-libx264"), "GPL-2.0-or-later");
    EXPECT_EQ(BackendLicence(Backend::ffmpeg, "--enable-gpl --enable-version3"), "GPL-3.0-or-later");
    EXPECT_EQ(BackendLicence(Backend::ffmpeg, "configuration: --disable-debug"), "LGPL-2.1-or-later");
    EXPECT_EQ(
        BackendLicence(Backend::ffmpeg, "--enable-gpl --enable-nonfree"), "non-free, not redistributable");
}

} // namespace
