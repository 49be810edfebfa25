// Output folder, relative folder, file name and existing-output rule.
#include "core/naming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GoogleTest calls a PrintTo overload for the value's type when an assertion fails, so mismatched
// QStrings show up as quoted text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Creates the parent folders and then an empty file. A failed ASSERT here only leaves this helper,
// not the calling test.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// EntryKind "cue" makes the default file name "track - title - album", and both the display and
// file variants of title and album are set.
TTagInfo cueTags(const QString& track, const QString& title, const QString& album)
{
    TTagInfo t;
    t.EntryKind = "cue";
    t.TrackNo = track;
    t.Title = t.FileTitle = title;
    t.Album = t.FileAlbum = album;
    return t;
}

TFileEntry entryFor(const QString& source, const TTagInfo& tags)
{
    TFileEntry e;
    e.SourcePath = source;
    e.Tags = tags;
    return e;
}

// Folder structure is off, so a final path is the output folder plus the file name alone.
NamingOptions optionsTo(const QString& out)
{
    NamingOptions o;
    o.MainForm.DirectoryEdit = out;
    o.SettingsForm.FolderStructBtn = false;
    return o;
}

// True when path lies inside folder and holds no "." or ".." component below it.
bool staysInside(const QString& path, const QString& folder)
{
    // The trailing "/" keeps a sibling such as "/out2" from passing for "/out".
    if (!path.startsWith(folder + "/"))
        return false;
    // An empty component rejects "//" and a trailing slash.
    for (const QString& c : path.mid(folder.size() + 1).split('/'))
        if (c.isEmpty() || c == "." || c == "..")
            return false;
    // Anything else cleanPath would rewrite also fails the check.
    return QDir::cleanPath(path) == path;
}

} // namespace

TEST(Naming, StripFileNameChars)
{
    const struct {
        QString in, out;
    } cases[] = {
        { "AC/DC: Live?", "ACDC Live" },
        { "a<b>c|d*e\"f", "abcdef" },
        { "Artist\\Album", "Artist\\Album" }, // the backslash makes sub-folders
        { "tab\there\x7f", "tabhere" }, // controls and DEL go
        { QString::fromUtf8("Ελληνικά 日本"), QString::fromUtf8("Ελληνικά 日本") },
        { "???", "???" }, // nothing left: the input comes back
        { "", "" },
    };
    // Characters that are not allowed in file names, controls and DEL are removed, while backslash
    // and non-Latin letters stay. If nothing would be left, the input is returned unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(StripFileNameChars(c.in), c.out) << c.in.toStdString();
    // One digit is padded to two, two digits stay, and empty stays empty.
    EXPECT_EQ(PadTwoDigits("3"), "03");
    EXPECT_EQ(PadTwoDigits("12"), "12");
    EXPECT_EQ(PadTwoDigits(""), "");
}

TEST(Naming, ExpandNamePattern)
{
    TTagInfo full;
    full.FileTitle = " Intro ";
    full.FileArtist = "Band";
    full.FileAlbum = "Live";
    full.Genre = "Rock";
    full.Date = "1999";
    full.TrackNo = "3";
    full.DiscNo = "1";
    full.AlbumArtist = "Various: Artists";

    TTagInfo performerOnly;
    performerOnly.Performer = "Solo";
    performerOnly.TrackNo = "7";

    // A backslash in a value should yield a sub-folder, while '?' and ':' should be removed.
    TTagInfo slashes = full;
    slashes.Genre = "Rock\\Hard";
    slashes.FileTitle = "What? Why:";

    TTagInfo trick = full;
    // A title that looks like a placeholder must come out literally.
    trick.FileTitle = "%album%";

    const struct {
        const char* what;
        TTagInfo tags;
        QString pattern;
        QString expected;
    } cases[] = {
        { "cue default", cueTags("3", "Intro", "Live"), "%tracknumber% - %title% - %album%",
            "03 - Intro - Live" },
        { "every placeholder, any case", full,
            "%TrackNumber%.%DISCNUMBER% %title% %artist% %album% %genre% %date% %albumartist%",
            "03.01 Intro Band Live Rock 1999 Various Artists" },
        { "artist from performer, album artist from artist", performerOnly,
            "%artist%-%albumartist%-%tracknumber%", "Solo-Solo-07" },
        { "no values at all", TTagInfo(), "%artist% - %title%", "" },
        { "backslash makes folders, : and ? go", slashes, "%genre%\\%title%", "Rock\\Hard\\What Why" },
        { "slash in the pattern is a separator", full, "%artist%/%album%/%title%", "Band\\Live\\Intro" },
        { "a value is not expanded again", trick, "%title%", "%album%" },
        { "surrounding blanks go", full, "  %title%  ", "Intro" },
    };
    // Placeholders match in any case, and track and disc numbers are padded to two digits.
    // %artist% falls back to the performer, and %albumartist% falls back to the artist.
    for (const auto& c : cases)
        EXPECT_EQ(ExpandNamePattern(c.tags, c.pattern), c.expected) << c.what;

    // Custom tags replace artist, album, genre and date; title and numbers stay the entry's.
    NamingOptions::TagFormValues form;
    form.UseValuesBtn = true;
    // A blank custom artist counts as empty, so the custom performer fills %artist%. The date
    // comes from the form rather than the entry's 1999, while %albumartist% keeps the entry's
    // value.
    form.ArtistEdit = " ";
    form.PerformerEdit = "Guest";
    form.AlbumEdit = "Custom";
    EXPECT_EQ(ExpandNamePattern(full, "%tracknumber% %title% %artist% %album% %date% %albumartist%", form),
        "03 Intro Guest Custom 2014 Various Artists");
}

TEST(Naming, Extensions)
{
    const struct {
        TEncoderType kind;
        int aac;
        const char* ext;
        const char* suffix;
    } encode[] = {
        { TEncoderType::etFDKAAC, 0, ".m4a", "_FDKAAC" },
        { TEncoderType::etQAAC, 1, ".m4b", "_Qaac" },
        { TEncoderType::etFFmpegALAC, 4, ".m4r", "_ALAC" },
        { TEncoderType::etNeroAAC, 9, ".m4a", "_NEROAAC" }, // an index outside the list: first item
        { TEncoderType::etFFMpegAAC, 2, ".m4a", "_FFMpegAAC" },
        { TEncoderType::etFFMpegAC3, 0, ".ac3", "_AC3" },
        { TEncoderType::etLAME, 0, ".mp3", "_Lame" },
        { TEncoderType::etOgg, 0, ".ogg", "_OggVorbis" },
        { TEncoderType::etOpus, 0, ".opus", "_Opus" },
        { TEncoderType::etFLACCL, 0, ".flac", "_FLACCL" },
        { TEncoderType::etWavPack, 0, ".wv", "_WavPack" },
        { TEncoderType::etAIFF, 0, ".aiff", "_AIFF" },
        { TEncoderType::etDCA, 0, ".dts", "_DCAENC" },
    };
    // AACExtList only picks among the extensions of the AAC-family encoders; the others ignore the
    // 0.
    for (const auto& c : encode) {
        NamingOptions o;
        o.MainForm.SelectedEncoder = c.kind;
        o.SettingsForm.AACExtList = c.aac;
        EXPECT_EQ(OutputExtension(o, "flac"), c.ext) << encoderTypeName(c.kind).toStdString();
        EXPECT_EQ(FolderSuffix(o), c.suffix);
    }

    // When copying (AudioMethodList 1), the extension follows the source codec name and the chosen
    // encoder does not matter; an unknown codec gives no extension.
    const struct {
        const char* codec;
        const char* ext;
    } copy[] = {
        { "Vorbis", ".ogg" },
        { "MPEG-1 Audio layer 2", ".mp2" },
        { "MPEG-1 Audio layer 3", ".mp3" },
        { "AAC LC", ".m4b" },
        { "TrueHD", ".thd" },
        { "E-AC3", ".ac3" },
        { "WavPack", ".wv" },
        { "PCM", ".wav" },
        { "FLAC", ".flac" },
        { "DTS", ".dts" },
        { "Monkey's Audio", ".ape" },
        { "Opus", ".opus" },
        { "ALAC", ".m4a" },
        { "AMR", ".amr" },
        { "speex", "" },
    };
    NamingOptions o;
    o.MainForm.AudioMethodList = 1;
    o.MainForm.SelectedEncoder = TEncoderType::etFLAC;
    // Index 1 is why "AAC LC" copies to .m4b.
    o.SettingsForm.AACExtList = 1;
    for (const auto& c : copy)
        EXPECT_EQ(OutputExtension(o, c.codec), c.ext) << c.codec;
    EXPECT_EQ(FolderSuffix(o), "_COPY"); // whatever the codec
}

TEST(Naming, RelativeFolder)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString src = root + "/Music/Pop/song.flac";
    touch(src);
    // Relative folders use backslash separators and no leading separator: "/tmp/x" becomes
    // "tmp\x".
    const QString rootInternal = root.mid(1).replace('/', '\\');

    TTagInfo tags;
    tags.FileArtist = "AC/DC";
    tags.FileAlbum = "Back\\In Black";

    // List 0 keeps the source folder's whole path. List 1 keeps only the parent folder. List 2
    // expands the custom pattern, with "/" turned into a separator and "AC/DC" stripped to "ACDC",
    // and gives "\" for an empty pattern. List 3 keeps as many parent folders as the depth says:
    // "x" acts as 1 and 99 as everything. A backslash inside a source folder name becomes '_'.
    const struct {
        int list;
        QString depth, pattern;
        bool suffix;
        QString source;
        QString expected;
    } cases[] = {
        { 0, "1", "", true, src, rootInternal + "\\Music\\Pop_Lame" },
        { 0, "1", "", false, src, rootInternal + "\\Music\\Pop" },
        { 1, "1", "", true, src, "Pop_Lame" },
        { 2, "1", "%artist%/%album%", true, src, "ACDC\\Back\\In Black" }, // no suffix on a custom tree
        { 2, "1", "", true, src, "\\" },
        { 2, "1", "%artist%", true, root + "/missing.flac", "" },
        { 3, "2", "", true, src, "\\Music\\Pop_Lame" },
        { 3, "x", "", false, src, "\\Pop" },
        { 3, "99", "", false, src, rootInternal + "\\Music\\Pop" },
        { 1, "1", "", false, "/a\\b:c/song.flac", "a_bc" }, // a backslash in a folder name is no separator
        { 0, "1", "", true, "/song.flac", "" },
    };
    for (const auto& c : cases) {
        NamingOptions o;
        o.SettingsForm.FolderStructList = c.list;
        o.SettingsForm.DirDepthEdit = c.depth;
        o.SettingsForm.CustomFolderEdit = c.pattern;
        o.SettingsForm.FolderSuffixBtn = c.suffix;
        EXPECT_EQ(RelativeFolder(c.source, tags, o), c.expected) << c.list << " " << c.pattern.toStdString();
    }
    NamingOptions off;
    off.SettingsForm.FolderStructBtn = false;
    // With folder structure off the relative folder is empty, whatever the other settings.
    EXPECT_EQ(RelativeFolder(src, tags, off), "");
}

TEST(Naming, FinalPaths)
{
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/out";
    const QString src = tmp.path() + "/in/Pop/song.flac";
    touch(src);
    // A file name with a backslash, which must not turn into a folder.
    const QString odd = tmp.path() + "/in/Pop/a\\b.flac"; // legal on Linux
    touch(odd);

    TTagInfo audio;
    audio.EntryKind = "audio";
    audio.FileTitle = "Title";
    audio.FileArtist = "Artist";
    TTagInfo dotted = cueTags("1", "Mr. Jones", "X");
    TTagInfo bare; // no values at all
    bare.EntryKind = "audio";

    struct Case {
        const char* what;
        QString source;
        TTagInfo tags;
        bool structure;
        int list;
        QString filePattern;
        QString expected; // below out
    };
    // Internal backslashes become "/" in final paths. A file pattern that expands to nothing, or
    // that ends in a separator, falls back to the source name. Without a pattern on a custom tree
    // the whole source name, "song.flac", is kept before ".mp3". Dots in a cue title are not taken
    // as an extension.
    const Case cases[] = {
        { "plain file", src, audio, false, 0, "", "song.mp3" },
        { "one parent folder", src, audio, true, 1, "", "Pop_Lame/song.mp3" },
        { "custom tree and name", src, audio, true, 2, "%artist% - %title%", "Artist/Artist - Title.mp3" },
        { "custom tree, no name pattern", src, audio, true, 2, "", "Artist/song.flac.mp3" },
        { "cue track", src, cueTags("3", "Intro", "Live"), false, 0, "", "03 - Intro - Live.mp3" },
        { "cue track keeps its dots", src, dotted, true, 1, "", "Pop_Lame/01 - Mr. Jones - X.mp3" },
        { "empty expansion falls back", src, bare, true, 2, "%title%", "song.mp3" },
        { "name ending in a separator", src, audio, true, 2, "%title%\\", "Artist/Title/song.mp3" },
        { "backslash in a source name", odd, audio, false, 0, "", "a_b.mp3" },
    };
    for (const auto& c : cases) {
        NamingOptions o = optionsTo(out);
        o.SettingsForm.FolderStructBtn = c.structure;
        o.SettingsForm.FolderStructList = c.list;
        o.SettingsForm.CustomFolderEdit = "%artist%";
        o.SettingsForm.CustomFileNameEdit = c.filePattern;
        TPlannedNames planned;
        // The last argument names the encoder's temporary output file.
        const OutputPlan p = PlanOutputPaths(entryFor(c.source, c.tags), o, planned, "{GUID}");
        ASSERT_TRUE(p.Ok) << c.what << ": " << p.Error.toStdString();
        EXPECT_EQ(p.Paths.FinalPath, out + "/" + c.expected) << c.what;
        // The temporary file lies in the final file's folder, named by the given token plus the
        // output extension.
        EXPECT_EQ(p.Paths.EncodedPath, QFileInfo(p.Paths.FinalPath).path() + "/{GUID}.mp3") << c.what;
    }
}

// No tag value and no pattern may lead outside the output folder.
TEST(Naming, TagValuesNeverLeaveTheOutputFolder)
{
    // Every title is tried with every pattern in three modes, and each result must be planned and
    // stay inside out.
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/out";
    const QString src = tmp.path() + "/in/song.flac";
    touch(src);

    // Parent references with either separator, absolute and home paths, a NUL character, a
    // double-backslash share name and a 300-character name.
    const QString titles[] = { "..\\..\\x", "../../x", "/etc/passwd", "..", ".", "\\..\\..\\", "..\\",
        "a\\.\\..\\b", QString("nul") + QChar(0) + "x", "\\\\server\\share", "~/x", QString(300, 'a') };
    const QString patterns[] = { "%title%", "..\\%title%", "../../%title%", "/%title%", "%title%/..", "." };
    for (const QString& title : titles) {
        TTagInfo tags = cueTags("1", title, title);
        tags.Genre = title;
        tags.FileArtist = title;
        // Mode 0 has no folder structure, mode 1 uses the "%genre%" folder, and mode 2 uses the
        // hostile pattern for the folder as well.
        for (int mode = 0; mode < 3; ++mode) {
            for (const QString& pattern : patterns) {
                NamingOptions o = optionsTo(out);
                o.SettingsForm.FolderStructBtn = mode > 0;
                o.SettingsForm.FolderStructList = 2;
                o.SettingsForm.CustomFolderEdit = mode == 2 ? pattern : "%genre%";
                o.SettingsForm.CustomFileNameEdit = pattern;
                TPlannedNames planned;
                const OutputPlan p = PlanOutputPaths(entryFor(src, tags), o, planned, "{G}");
                // Every combination must give a plan rather than an error.
                ASSERT_TRUE(p.Ok);
                EXPECT_TRUE(staysInside(p.Paths.FinalPath, out))
                    << title.toStdString() << " | " << pattern.toStdString() << " -> "
                    << p.Paths.FinalPath.toStdString();
                EXPECT_TRUE(staysInside(p.Paths.EncodedPath, out)) << p.Paths.EncodedPath.toStdString();
                // Each path component must fit in 255 bytes of UTF-8, so the 300-character title
                // has to be shortened.
                for (const QString& c : p.Paths.FinalPath.split('/'))
                    EXPECT_LE(c.toUtf8().size(), 255);
            }
        }
    }
}

TEST(Naming, ExistingOutputRule)
{
    QTemporaryDir tmp;
    const QString out = tmp.path();
    touch(out + "/a.flac");
    touch(out + "/a_1.flac");
    touch(out + "/b.flac");
    TPlannedNames none;

    // Rule 0 adds an index to the name already tried, so with a_1.flac taken the result is
    // a_1_2.flac, not a_2.flac.
    auto r = ApplyExistingOutputRule(out + "/a.flac", ".flac", 0, none, {});
    EXPECT_EQ(r.FinalPath, out + "/a_1_2.flac");
    EXPECT_FALSE(r.Skip);
    EXPECT_TRUE(r.LogLine.isEmpty());

    r = ApplyExistingOutputRule(out + "/b.flac", ".flac", 1, none, {});
    EXPECT_TRUE(r.Skip);
    EXPECT_EQ(r.LogLine, out + "/b.flac already exists, so it is skipped.");

    r = ApplyExistingOutputRule(out + "/b.flac", ".flac", 2, none, {});
    EXPECT_FALSE(r.Skip);
    EXPECT_EQ(r.FinalPath, out + "/b.flac");
    EXPECT_EQ(r.LogLine, out + "/b.flac already exists, overwriting.");

    // A free name is used as it is, even in skip mode, and gets no log line.
    r = ApplyExistingOutputRule(out + "/new.flac", ".flac", 1, none, {});
    EXPECT_EQ(r.FinalPath, out + "/new.flac");
    EXPECT_FALSE(r.Skip);

    // A name without extension and with dots keeps them.
    r = ApplyExistingOutputRule(out + "/b.flac", "", 0, none, {});
    // With no extension given, the index goes after the whole name, dots included.
    EXPECT_EQ(r.FinalPath, out + "/b.flac_1");
}

TEST(Naming, NamesPlannedInTheJobAreTaken)
{
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/out";
    touch(tmp.path() + "/in/song.flac");
    touch(tmp.path() + "/in/song.wav");
    touch(tmp.path() + "/in/song.ogg");

    // The three sources share the base name "song" and all become .mp3. Nothing exists on disk,
    // yet the names already planned count as taken, so each later one is indexed in every mode,
    // even skip and overwrite.
    for (int mode : { 0, 1, 2 }) {
        NamingOptions o = optionsTo(out);
        o.SettingsForm.OverWriteList = mode;
        TPlannedNames planned;
        QStringList finals;
        for (const char* name : { "song.flac", "song.wav", "song.ogg" }) {
            const OutputPlan p
                = PlanOutputPaths(entryFor(tmp.path() + "/in/" + name, TTagInfo()), o, planned);
            ASSERT_TRUE(p.Ok);
            EXPECT_FALSE(p.Skip);
            finals << p.Paths.FinalPath;
        }
        EXPECT_EQ(finals, QStringList({ out + "/song.mp3", out + "/song_1.mp3", out + "/song_1_2.mp3" }));
        // Each planned name is recorded in planned.
        EXPECT_EQ(planned.size(), 3);
    }

    // "Same as source" with the source's own extension never names the source itself.
    NamingOptions same;
    same.MainForm.SameAsSourceBtn = true;
    same.MainForm.SelectedEncoder = TEncoderType::etFLAC;
    same.SettingsForm.FolderStructBtn = false;
    same.SettingsForm.OverWriteList = 2;
    TPlannedNames planned;
    // The output goes next to the source, and with FLAC the name would be the source itself. Even
    // in overwrite mode it is indexed to song_1.flac, and nothing is logged.
    const OutputPlan p = PlanOutputPaths(entryFor(tmp.path() + "/in/song.flac", TTagInfo()), same, planned);
    EXPECT_EQ(p.Paths.FinalPath, tmp.path() + "/in/song_1.flac");
    EXPECT_TRUE(p.LogLines.isEmpty());
}

TEST(Naming, CorrectionFileNameCountsForTheFinalName)
{
    QTemporaryDir tmp;
    const QString out = tmp.path() + "/out";
    touch(tmp.path() + "/in/song.flac");
    touch(out + "/song.wvc"); // the user's own file, next to a free song.wv

    NamingOptions o = optionsTo(out);
    // With a WavPack correction file the existing song.wvc makes song.wv count as taken. Mode 0
    // indexes, mode 1 skips and mode 2 keeps the name.
    o.MainForm.SelectedEncoder = TEncoderType::etWavPack;
    o.MainForm.WavPackCorrectionFile = true;
    struct Case {
        int mode;
        QString final;
        bool skip;
    };
    for (const Case& c : { Case { 0, out + "/song_1.wv", false }, Case { 1, out + "/song.wv", true },
             Case { 2, out + "/song.wv", false } }) {
        o.SettingsForm.OverWriteList = c.mode;
        TPlannedNames planned;
        const OutputPlan p = PlanOutputPaths(entryFor(tmp.path() + "/in/song.flac", TTagInfo()), o, planned);
        ASSERT_TRUE(p.Ok);
        EXPECT_EQ(p.Paths.FinalPath, c.final) << c.mode;
        EXPECT_EQ(p.Skip, c.skip) << c.mode;
    }

    // Without a correction file the stray .wvc does not matter.
    o.MainForm.WavPackCorrectionFile = false;
    o.SettingsForm.OverWriteList = 0;
    TPlannedNames planned;
    EXPECT_EQ(PlanOutputPaths(entryFor(tmp.path() + "/in/song.flac", TTagInfo()), o, planned).Paths.FinalPath,
        out + "/song.wv");
}

TEST(Naming, FoldersAndSettings)
{
    QTemporaryDir tmp;
    const QString deep = tmp.path() + "/a/b/c";
    // Success is nullopt, for a new tree of folders and again for one that exists.
    EXPECT_EQ(CreateOutputFolder(deep), std::nullopt);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(CreateOutputFolder(deep), std::nullopt);

    touch(tmp.path() + "/file");
    // A file in the way of the folder makes the creation fail, and the log line ends with the
    // system's text for ENOTDIR.
    const auto line = CreateOutputFolder(tmp.path() + "/file/sub");
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line,
        "Could not create folder: " + tmp.path()
            + "/file/sub. Exception message: " + QString(strerror(ENOTDIR)));

    // A leading "~" expands to the home folder, and trailing and doubled slashes go.
    EXPECT_EQ(ResolveFolderSetting("~"), QDir::homePath());
    EXPECT_EQ(ResolveFolderSetting("~/Music/"), QDir::homePath() + "/Music");
    EXPECT_EQ(ResolveFolderSetting("/srv//out/"), "/srv/out");
    // Empty and relative settings, text starting with '|' or '-', and "~user" are all refused.
    for (const char* bad : { "", "out", "./out", "|cat", "-rf", "~user/x" })
        EXPECT_EQ(ResolveFolderSetting(bad), std::nullopt) << bad;

    NamingOptions o = optionsTo("relative/out");
    TPlannedNames planned;
    const OutputPlan p = PlanOutputPaths(entryFor(tmp.path() + "/song.flac", TTagInfo()), o, planned);
    // A relative output folder fails the plan with an error text instead of being resolved.
    EXPECT_FALSE(p.Ok);
    EXPECT_EQ(p.Error, "Output folder is not an absolute path: relative/out");
    o.MainForm.DirectoryEdit = tmp.path();
    EXPECT_FALSE(PlanOutputPaths(entryFor("song.flac", TTagInfo()), o, planned).Ok);
    // A relative source also fails, and neither failed plan reserves a name.
    EXPECT_EQ(planned.size(), 0);
}
