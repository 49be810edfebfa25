/*
 * Turns one list entry's source path, tags and settings into its planned output paths. Folder and
 * name rules build texts that use "\" as separator; FinalPath then splits them, makes each piece
 * file-system safe and joins the pieces under the output folder with "/". PlanOutputPaths runs the
 * steps in order: OutputExtension, RelativeFolder, FinalPath, EncodedPath, then
 * ApplyExistingOutputRule. That last step checks the name against a TPlannedNames set shared by
 * all of the job's calls and, optionally, against the disk. Each unskipped final path is added to
 * that set, so a later entry that would get the same name gets an index. CreateOutputFolder
 * creates the folders a plan needs.
 */
#include "core/naming.h"

#include "core/commontypes.h"
#include "core/listpositions.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// The category is created with QtInfoMsg, so the qCDebug "Output file name" lines stay off unless
// logging rules enable debug for it.
Q_LOGGING_CATEGORY(lcNaming, "ondrel.naming", QtInfoMsg)

namespace {

// The internal separator. Pattern and folder texts keep it until FinalPath splits them into native
// components.
constexpr QChar kSep = QLatin1Char('\\');

// A name from the file system as one component of a "\"-separated text: a backslash in it is no
// separator, so it becomes "_".
QString nativeNameToInternal(const QString& name)
{
    QString out = name;
    // "a\b.flac" becomes "a_b.flac", so a backslash in a real file name cannot open a sub-folder
    // once the text is split on kSep.
    out.replace(kSep, QLatin1Char('_'));
    return out;
}

// "/home/u/Music" -> "home\u\Music": the leading "/" of an absolute folder goes, as a drive
// colon would.
QString nativeFolderToInternal(const QString& folder)
{
    // SkipEmptyParts drops the empty piece before the leading "/" and any piece between doubled
    // slashes.
    QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = nativeNameToInternal(p);
    return parts.join(kSep);
}

// For "/a/b.flac" these give "/a" and "b.flac".
QString sourceFolder(const QString& sourcePath) { return QFileInfo(sourcePath).path(); }
QString sourceFileName(const QString& sourcePath) { return QFileInfo(sourcePath).fileName(); }

// The name without its extension; a name whose only dot is its first character has no extension.
QString baseName(const QString& fileName)
{
    // "a.b.flac" gives "a.b". ".hidden" (dot at 0) and "readme" (no dot, -1) come back unchanged.
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// One path component made safe for the file system: no "/" and no control characters inside,
// never "." or "..", never longer than the file system takes.
QString safeComponent(const QString& component, int maxBytes)
{
    QString c = component;
    // The backslash is not replaced here; callers pass pieces already split on kSep.
    for (QChar& ch : c)
        if (ch == QLatin1Char('/') || ch.unicode() < 32 || ch.unicode() == 127)
            ch = QLatin1Char('_');
    // The "." and ".." checks come after truncation, so they also catch a name that cutting
    // reduced to one of them.
    c = TruncateUtf8(c, maxBytes);
    if (c == QLatin1String("."))
        return QStringLiteral("_");
    if (c == QLatin1String(".."))
        return QStringLiteral("__");
    return c;
}

// The non-empty components of a "\"-separated text, each made safe.
QStringList safeComponents(const QString& internal)
{
    QStringList out;
    // Empty pieces from leading, trailing or doubled "\" come out empty and are dropped, so
    // "\Music\" gives the single component "Music".
    for (const QString& part : internal.split(kSep)) {
        const QString c = safeComponent(part, kFileNameMaxBytes);
        if (!c.isEmpty())
            out << c;
    }
    return out;
}

// The eight values a name pattern can insert, trimmed and with track and disc numbers padded.
struct NameValues {
    QString Title, Artist, Album, Genre, Date, TrackNo, DiscNo, AlbumArtist;
};

NameValues nameValues(const TTagInfo& t, const NamingOptions::TagFormValues& form)
{
    NameValues v;
    v.Title = TrimControls(t.FileTitle);
    // "7" becomes "07"; "12" and an empty value stay as they are.
    v.TrackNo = PadTwoDigits(TrimControls(t.TrackNo));
    v.DiscNo = PadTwoDigits(TrimControls(t.DiscNo));
    // The album artist always comes from the tags, even when the custom tag window's values are
    // used for the other fields.
    QString albumArtist = t.AlbumArtist;
    if (form.UseValuesBtn) {
        v.Artist = TrimControls(form.ArtistEdit);
        // An empty artist falls back to the performer, in both branches.
        if (v.Artist.isEmpty())
            v.Artist = TrimControls(form.PerformerEdit);
        v.Album = TrimControls(form.AlbumEdit);
        v.Genre = TrimControls(form.GenreEdit);
        v.Date = TrimControls(form.DateEdit);
    } else {
        v.Artist = TrimControls(t.FileArtist);
        if (v.Artist.isEmpty())
            v.Artist = TrimControls(t.Performer);
        v.Album = TrimControls(t.FileAlbum);
        v.Genre = TrimControls(t.Genre);
        v.Date = TrimControls(t.Date);
    }
    // Only the album artist is stripped here. The other values are stripped later, together with
    // the whole expanded text. An empty album artist takes the artist.
    v.AlbumArtist = TrimControls(StripFileNameChars(albumArtist));
    if (v.AlbumArtist.isEmpty())
        v.AlbumArtist = v.Artist;
    return v;
}

bool pathExists(const QString& path)
{
    // lstat does not follow a symlink, so a link whose target is missing still counts as an
    // existing name.
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

QString TruncateUtf8(const QString& text, int maxBytes)
{
    // Fast path: text that already fits comes back as it is.
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QString out;
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        int len = 1;
        // A surrogate pair is measured and copied as one unit, so its 4 UTF-8 bytes are never
        // split. Example with maxBytes 4 and "aé€": a (1) and é (2) fit; € (3) would make 6, so
        // the result is "aé".
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            len = 2;
        const int n = int(text.mid(i, len).toUtf8().size());
        if (bytes + n > maxBytes)
            break;
        out += text.mid(i, len);
        bytes += n;
        // Skips the low surrogate just copied with its pair.
        i += len - 1;
    }
    return out;
}

QString StripFileNameChars(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Control characters and DEL are dropped, not replaced.
        if (u < 32 || u == 127)
            continue;
        switch (u) {
        case u'"':
        case u'*':
        case u'/':
        case u':':
        case u'<':
        case u'>':
        case u'?':
        case u'|':
            continue;
        default:
            out += c;
        }
    }
    return out.isEmpty() ? text : out;
}

// "5" gives "05". An empty or longer text is returned unchanged.
QString PadTwoDigits(const QString& text) { return text.size() == 1 ? QStringLiteral("0") + text : text; }

QString ExpandNamePattern(
    const TTagInfo& tags, const QString& pattern, const NamingOptions::TagFormValues& tagForm)
{
    const NameValues v = nameValues(tags, tagForm);
    // With all eight values empty the result is empty. FinalPath then falls back to the source's
    // base name.
    if (v.Title.isEmpty() && v.Artist.isEmpty() && v.Album.isEmpty() && v.Genre.isEmpty() && v.Date.isEmpty()
        && v.TrackNo.isEmpty() && v.DiscNo.isEmpty() && v.AlbumArtist.isEmpty())
        return {};

    // No placeholder is a prefix of another, because "%album%" needs its closing "%". So
    // "%albumartist%" never matches "%album%", and the order of the table does not matter. The
    // pointers stay valid because v lives until the function returns.
    const std::array<std::pair<QLatin1String, const QString*>, 8> placeholders = { {
        { QLatin1String("%title%"), &v.Title },
        { QLatin1String("%artist%"), &v.Artist },
        { QLatin1String("%album%"), &v.Album },
        { QLatin1String("%genre%"), &v.Genre },
        { QLatin1String("%date%"), &v.Date },
        { QLatin1String("%tracknumber%"), &v.TrackNo },
        { QLatin1String("%discnumber%"), &v.DiscNo },
        { QLatin1String("%albumartist%"), &v.AlbumArtist },
    } };
    // One pass over the pattern: a value that itself reads like a placeholder stays as it is.
    QString text;
    // Only "/" typed in the pattern becomes a separator. A "/" from a tag value is removed by
    // StripFileNameChars below, while a "\" in a value stays and makes a sub-folder.
    const QString pat = QString(pattern).replace(QLatin1Char('/'), kSep);
    for (int i = 0; i < pat.size();) {
        bool replaced = false;
        if (pat[i] == QLatin1Char('%')) {
            for (const auto& [name, value] : placeholders) {
                // Matches ignore case, so "%TITLE%" is replaced too.
                if (QStringView(pat).mid(i).startsWith(name, Qt::CaseInsensitive)) {
                    text += *value;
                    // Jumping past the placeholder means the inserted value is never scanned
                    // again. A title reading "%artist%" stays literal.
                    i += int(name.size());
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            text += pat[i++];
    }
    // Trimming runs before stripping, so blanks left next to removed characters stay.
    const QString result = StripFileNameChars(TrimControls(text));
    qCDebug(lcNaming).noquote() << "Output file name: " + result;
    return result;
}

QString CustomFileName(
    const QString& pattern, const QString& sourcePath, const TTagInfo& tags, const NamingOptions& options)
{
    QString result;
    // The pattern is used only when the folder structure or the "always" option is on. It also
    // needs a non-empty pattern and a source that exists on disk.
    const bool patternApplies
        = options.SettingsForm.FolderStructBtn || options.SettingsForm.FileNameAlwaysBtn;
    if (!patternApplies || pattern.isEmpty() || !QFileInfo::exists(sourcePath)) {
        // This fallback keeps the source's extension and only replaces backslashes.
        result = nativeNameToInternal(sourceFileName(sourcePath));
        qCDebug(lcNaming).noquote() << "Output file name: " + result;
    } else {
        result = ExpandNamePattern(tags, pattern, options.TagForm);
    }
    return result;
}

QString EncodeExtension(TEncoderType kind, int aacExtList)
{
    // An aacExtList outside 0..4 falls back to index 0, ".m4a". For example, 2 gives ".aac" and 7
    // gives ".m4a".
    static constexpr std::array<const char*, 5> kAacExt = { ".m4a", ".m4b", ".aac", ".mp4", ".m4r" };
    switch (kind) {
    case TEncoderType::etFDKAAC:
    case TEncoderType::etFHGAAC:
    case TEncoderType::etNeroAAC:
    case TEncoderType::etQAAC:
    case TEncoderType::etFFmpegALAC:
        return QLatin1String(kAacExt[aacExtList >= 0 && aacExtList < 5 ? std::size_t(aacExtList) : 0]);
    case TEncoderType::etFFMpegAAC:
        return QStringLiteral(".m4a");
    case TEncoderType::etFFMpegAC3:
        return QStringLiteral(".ac3");
    case TEncoderType::etLAME:
        return QStringLiteral(".mp3");
    case TEncoderType::etMPC:
        return QStringLiteral(".mpc");
    case TEncoderType::etOgg:
        return QStringLiteral(".ogg");
    case TEncoderType::etOpus:
        return QStringLiteral(".opus");
    case TEncoderType::etWMA:
        return QStringLiteral(".wma");
    case TEncoderType::etFLAC:
    case TEncoderType::etFLACCL:
        return QStringLiteral(".flac");
    case TEncoderType::etAPE:
        return QStringLiteral(".ape");
    case TEncoderType::etTAK:
        return QStringLiteral(".tak");
    case TEncoderType::etTTA:
        return QStringLiteral(".tta");
    case TEncoderType::etWavPack:
        return QStringLiteral(".wv");
    case TEncoderType::etAIFF:
        return QStringLiteral(".aiff");
    case TEncoderType::etWAV:
        return QStringLiteral(".wav");
    case TEncoderType::etDCA:
        return QStringLiteral(".dts");
    // Any kind not listed above gives an empty extension.
    default:
        return {};
    }
}

QString CopyExtension(const QString& codec, int aacExtList)
{
    // Substring tests ignore case, and the first matching test wins, so the order of the tests
    // below decides the result.
    auto has = [&](const char* s) { return codec.contains(QLatin1String(s), Qt::CaseInsensitive); };
    if (has("vorbis"))
        return QStringLiteral(".ogg");
    if (codec == QLatin1String("MPEG-1 Audio layer 2") || has("mp2"))
        return QStringLiteral(".mp2");
    if (codec == QLatin1String("MPEG-1 Audio layer 3") || has("mp3") || has("lame") || has("mpeg")
        || has("mpa1l3"))
        return QStringLiteral(".mp3");
    // AAC in copy mode uses the same AAC extension setting as encode mode.
    if (has("aac"))
        return EncodeExtension(TEncoderType::etFDKAAC, aacExtList);
    if (has("truehd"))
        return QStringLiteral(".thd");
    if (has("ac3"))
        return QStringLiteral(".ac3");
    // This has to come before the "wav" test, or a "WavPack" codec text would get ".wav".
    if (has("wavpack"))
        return QStringLiteral(".wv");
    if (has("wav") || has("pcm"))
        return QStringLiteral(".wav");
    if (has("mpa1l2"))
        return QStringLiteral(".mp2");
    if (has("amr"))
        return QStringLiteral(".amr");
    if (has("flac"))
        return QStringLiteral(".flac");
    if (has("dts"))
        return QStringLiteral(".dts");
    if (has("monkey"))
        return QStringLiteral(".ape");
    // Codecs the table above leaves without a container; ffmpeg cannot write a file without one.
    if (has("opus"))
        return QStringLiteral(".opus");
    if (has("alac"))
        return QStringLiteral(".m4a");
    // An empty result when no test matches.
    return {};
}

QString OutputExtension(const NamingOptions& options, const QString& audioCodec)
{
    if (audioMethod(options.MainForm.AudioMethodList) == AudioMethod::Copy)
        return CopyExtension(audioCodec, options.SettingsForm.AACExtList);
    return EncodeExtension(options.MainForm.SelectedEncoder, options.SettingsForm.AACExtList);
}

QString FolderSuffix(const NamingOptions& options)
{
    if (audioMethod(options.MainForm.AudioMethodList) == AudioMethod::Copy)
        return QStringLiteral("_COPY");
    // The table is indexed by the encoder's ordinal, so its order has to follow the ordinals. An
    // ordinal outside 0..kTargetCodecCount-1 gives no suffix.
    static constexpr std::array<const char*, kTargetCodecCount> kSuffixes = { "_FDKAAC", "_FFMpegAAC",
        "_FHGAAC", "_NEROAAC", "_Qaac", "_AC3", "_Lame", "_MPC", "_OggVorbis", "_Opus", "_WMA", "_ALAC",
        "_FLAC", "_FLACCL", "_APE", "_TAK", "_TTA", "_WavPack", "_AIFF", "_WAV", "_DCAENC" };
    const int i = ordinal(options.MainForm.SelectedEncoder);
    return i >= 0 && i < kTargetCodecCount ? QLatin1String(kSuffixes[std::size_t(i)]) : QString();
}

QString RelativeFolder(const QString& sourcePath, const TTagInfo& tags, const NamingOptions& options)
{
    const auto& s = options.SettingsForm;
    if (!s.FolderStructBtn)
        return {};
    const QString folder = sourceFolder(sourcePath);
    QString rel;
    switch (s.FolderStructList) {
    // Keeps only the parent folder's name: "/m/Music/Album/x.flac" gives "Album". A source in "/"
    // gives an empty text and so no suffix.
    case 1: {
        const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        rel = parts.isEmpty() ? QString() : StripFileNameChars(nativeNameToInternal(parts.last()));
        break;
    }
    // A custom tree needs an existing source. An empty pattern gives just "\", which
    // safeComponents later reduces to no folder at all.
    case 2:
        if (QFileInfo::exists(sourcePath))
            rel = s.CustomFolderEdit.isEmpty()
                ? QString(kSep)
                : StripFileNameChars(ExpandNamePattern(tags, s.CustomFolderEdit, options.TagForm));
        break;
    case 3: {
        bool ok = false;
        // A non-number or a value below 1 gives depth 1. For "/home/u/Music/Album" with depth 2
        // the result is "\Music\Album"; FinalPath drops the leading separator later.
        const int depth = std::max(1, TrimControls(s.DirDepthEdit).toInt(&ok));
        const QStringList parts = nativeFolderToInternal(folder).split(kSep, Qt::SkipEmptyParts);
        if (parts.size() > depth)
            rel = kSep + parts.mid(parts.size() - depth).join(kSep);
        else
            rel = parts.join(kSep);
        rel = StripFileNameChars(rel);
        break;
    }
    default:
        rel = StripFileNameChars(nativeFolderToInternal(folder));
        break;
    }
    if (!rel.isEmpty() && s.FolderSuffixBtn && s.FolderStructList != 2)
        rel += FolderSuffix(options);
    return rel;
}

std::optional<QString> ResolveFolderSetting(const QString& text)
{
    // "~/x/../y" gives the home folder plus "/y". "~user", a relative path or an empty text gives
    // nullopt.
    if (text == QLatin1String("~"))
        return QDir::homePath();
    if (text.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + text.mid(1));
    if (text.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(text);
    return std::nullopt;
}

// Both lookup and insert clean the path, so "/a//b.mp3" and "/a/b.mp3" count as one name. The
// comparison is case-sensitive.
bool TPlannedNames::contains(const QString& path) const { return m_names.contains(QDir::cleanPath(path)); }
void TPlannedNames::add(const QString& path) { m_names.insert(QDir::cleanPath(path)); }

QString FinalPath(const QString& outputFolder, const QString& relativeFolder, const TFileEntry& entry,
    const QString& extension, const NamingOptions& options)
{
    const auto& s = options.SettingsForm;
    const bool isCue = entry.Tags.EntryKind == QLatin1String("cue");
    const QString srcName = nativeNameToInternal(sourceFileName(entry.SourcePath));

    // The name part, "\"-separated, without the extension; a CUE track's name keeps its dots.
    QString name;
    // The custom pattern names the file in custom-tree mode, or when "always" is on with a
    // non-empty pattern. Otherwise a CUE track gets a fixed pattern, and any other entry keeps its
    // source name without the extension.
    if ((s.FolderStructBtn && s.FolderStructList == 2)
        || (s.FileNameAlwaysBtn && !s.CustomFileNameEdit.isEmpty()))
        name = CustomFileName(s.CustomFileNameEdit, entry.SourcePath, entry.Tags, options);
    else if (isCue)
        name = ExpandNamePattern(
            entry.Tags, QStringLiteral("%tracknumber% - %title% - %album%"), options.TagForm);
    else
        name = baseName(srcName);

    QStringList components = safeComponents(relativeFolder);
    // Only the last "\" piece is the file name; earlier pieces become folders below the relative
    // folder. "Artist\Album\01 - T" gives folders Artist and Album and the stem "01 - T".
    QStringList nameParts = name.split(kSep);
    const QString last = nameParts.takeLast();
    components << safeComponents(nameParts.join(kSep));

    const int extBytes = int(extension.toUtf8().size());
    // Room is kept for the extension and for later "_n" indexes: with ".flac" the stem may take
    // 255 - 5 - 16 = 234 bytes. The limit never drops below 1.
    const int stemMax = std::max(1, kFileNameMaxBytes - extBytes - kNameIndexReserve);
    QString stem = safeComponent(last, stemMax);
    if (stem.isEmpty())
        stem = safeComponent(baseName(srcName), stemMax); // a name that came out empty
    // Used when the source's own name gives nothing usable either.
    if (stem.isEmpty())
        stem = QStringLiteral("_");

    QString path = outputFolder;
    // Trailing slashes go, but the root "/" itself is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QString& c : components)
        path += (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + c;
    path += (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + stem + extension;
    return path;
}

QString EncodedPath(const QString& finalPath, const QString& tempBaseName, const QString& extension)
{
    // "/out/a/song.mp3" with "tmp1" and ".mp3" gives "/out/a/tmp1.mp3". A file in "/" gets no
    // doubled slash.
    QString folder = QFileInfo(finalPath).path();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + tempBaseName + extension;
}

ExistingOutputResult ApplyExistingOutputRule(const QString& finalPath, const QString& extension,
    int overWriteList, const TPlannedNames& planned, const QString& sourcePath, bool checkDisk,
    const QStringList& companionExtensions)
{
    // With checkDisk false nothing counts as present on disk. Otherwise the name itself or any
    // companion counts: for "song.wv", a "song.wvc" beside it makes the name taken.
    const auto onDisk = [&](const QString& p) {
        if (!checkDisk)
            return false;
        if (pathExists(p))
            return true;
        const QString stem = !extension.isEmpty() && p.endsWith(extension) ? p.chopped(extension.size()) : p;
        return std::any_of(companionExtensions.begin(), companionExtensions.end(),
            [&](const QString& ext) { return pathExists(stem + ext); });
    };
    // The source is compared in cleaned form, so an output that would land on its own source
    // always gets an index, even in overwrite mode.
    const QString source = sourcePath.isEmpty() ? QString() : QDir::cleanPath(sourcePath);
    auto takenInJob = [&](const QString& p) { return planned.contains(p) || QDir::cleanPath(p) == source; };

    ExistingOutputResult r;
    r.FinalPath = finalPath;
    // A name free in the job and absent on disk is kept as it is. A name that is only on disk
    // follows the skip and overwrite modes. Every other case, including a name taken in the job,
    // falls through to indexing.
    if (!takenInJob(finalPath)) {
        if (!onDisk(finalPath))
            return r;
        if (existingOutput(overWriteList) == ExistingOutput::Skip) {
            r.Skip = true;
            r.LogLine = finalPath + QStringLiteral(" already exists, so it is skipped.");
            return r;
        }
        if (existingOutput(overWriteList) == ExistingOutput::Overwrite) {
            r.LogLine = finalPath + QStringLiteral(" already exists, overwriting.");
            return r;
        }
    }
    // Add index: song.m4a, song_1.m4a, song_1_2.m4a, ...
    QString stem = finalPath;
    if (!extension.isEmpty() && stem.endsWith(extension))
        stem.chop(extension.size());
    // If none of the 99999 candidates is free, FinalPath stays the original path.
    for (int n = 1; n < 100000; ++n) {
        stem += QLatin1Char('_') + QString::number(n);
        const QString candidate = stem + extension;
        if (!takenInJob(candidate) && !onDisk(candidate)) {
            r.FinalPath = candidate;
            break;
        }
    }
    return r;
}

std::optional<QString> CreateOutputFolder(const QString& folder)
{
    // Builds the main-log line from the errno text.
    auto failure = [&](int err) {
        return QStringLiteral("Could not create folder: ") + folder + QStringLiteral(". Exception message: ")
            + QString::fromLocal8Bit(std::strerror(err));
    };
    // An existing folder, or a symlink to one, needs no work.
    if (QFileInfo(folder).isDir())
        return std::nullopt;
    // Relative folders are rejected with the EINVAL text.
    if (!folder.startsWith(QLatin1Char('/')))
        return failure(EINVAL);
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat st { };
        // Walks the prefixes from the root. stat follows symlinks, so a link to a folder is
        // accepted, and any non-folder on the way gives ENOTDIR.
        if (::stat(native.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return failure(ENOTDIR);
            continue;
        }
        // EEXIST is tolerated, which covers a folder created by someone else between the stat and
        // the mkdir. The 0777 mode is reduced by the process umask.
        if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
            return failure(errno);
    }
    return std::nullopt;
}

OutputPlan PlanOutputPaths(const TFileEntry& entry, const NamingOptions& options, TPlannedNames& planned,
    const QString& tempBaseName, bool checkDisk)
{
    OutputPlan p;
    // A relative source is rejected before anything else is computed, and Ok stays false.
    if (!entry.SourcePath.startsWith(QLatin1Char('/'))) {
        p.Error = QStringLiteral("Source is not an absolute path: ") + entry.SourcePath;
        return p;
    }
    TFileEntry e = entry;
    // The cleaned path is used everywhere below, so comparisons with planned names and with the
    // source see one form.
    e.SourcePath = QDir::cleanPath(entry.SourcePath);

    if (options.MainForm.SameAsSourceBtn) {
        p.OutputFolder = sourceFolder(e.SourcePath);
    } else {
        // A setting that does not resolve (relative or empty) ends the plan with an error.
        const auto folder = ResolveFolderSetting(options.MainForm.DirectoryEdit);
        if (!folder) {
            p.Error
                = QStringLiteral("Output folder is not an absolute path: ") + options.MainForm.DirectoryEdit;
            return p;
        }
        p.OutputFolder = *folder;
    }
    p.Extension = OutputExtension(options, e.AudioCodec);
    p.RelativeFolder = RelativeFolder(e.SourcePath, e.Tags, options);
    const QString finalPath = FinalPath(p.OutputFolder, p.RelativeFolder, e, p.Extension, options);
    // A new temporary base name is made only when the caller passes none.
    p.Paths.EncodedPath
        = EncodedPath(finalPath, tempBaseName.isEmpty() ? NewTempName() : tempBaseName, p.Extension);

    // Only the WavPack correction flag adds a companion extension.
    const QStringList companions
        = options.MainForm.WavPackCorrectionFile ? QStringList { QStringLiteral(".wvc") } : QStringList();
    const ExistingOutputResult rule = ApplyExistingOutputRule(finalPath, p.Extension,
        options.SettingsForm.OverWriteList, planned, e.SourcePath, checkDisk, companions);
    p.Paths.FinalPath = rule.FinalPath;
    p.Skip = rule.Skip;
    if (!rule.LogLine.isEmpty())
        p.LogLines << rule.LogLine;
    // A skipped entry's path is not recorded, so it does not reserve the name for later entries.
    if (!p.Skip)
        planned.add(p.Paths.FinalPath);
    // Ok is true even when the entry is skipped; Skip tells the caller to plan no command for it.
    p.Ok = true;
    return p;
}
