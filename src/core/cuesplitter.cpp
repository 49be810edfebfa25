/*
 * Reads a CUE sheet into sheet-level fields and one start, end and duration per audio track. The
 * constructor decodes the sheet into lines, AudioFilePath locates the first FILE on disk, and
 * Parse fills m_info, m_trackLines and m_tracks. Parse needs SetTotalDurationMs beforehand,
 * because the last track ends at the file's duration. Keywords match without regard to case at the
 * start of a line, after TrimControls. Every failure goes through setError, which clears the
 * tracks so a caller never sees a partial list.
 */
#include "core/cuesplitter.h"

#include "core/commontypes.h"

#include "tags/toolkit/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace {

// Real sheets are a few kilobytes; anything this large is not a CUE sheet.
constexpr qint64 kMaxSheetSize = 16 << 20;

// The first characters of the line, upper-cased, equal the keyword (so "title" and "REMARK" count).
bool StartsWithKeyword(const QString& line, QLatin1String keyword)
{
    return line.size() >= keyword.size() && line.left(keyword.size()).toUpper() == keyword;
}

// Splits at any character up to U+0020, so runs of blanks and control characters act as one
// separator and no empty part is produced.
QStringList splitBlanks(const QString& s)
{
    QStringList parts;
    QString cur;
    for (const QChar c : s) {
        if (c.unicode() <= 0x20) {
            if (!cur.isEmpty())
                parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        parts << cur;
    return parts;
}

void deleteLeadingQuote(QString& s)
{
    if (s.startsWith(QLatin1Char('"')))
        s.remove(0, 1);
}

void deleteTrailingQuote(QString& s)
{
    if (s.endsWith(QLatin1Char('"')))
        s.chop(1);
}

QString ParseFileLine(const QString& line)
{
    // mid(4) skips the keyword. A quoted name ends at its closing quote, so "\"a b.wav\" WAVE"
    // gives "a b.wav".
    QString s = TrimControls(line.mid(4));
    if (s.startsWith(QLatin1Char('"'))) {
        s.remove(0, 1);
        const int q = int(s.indexOf(QLatin1Char('"')));
        if (q >= 0)
            s.truncate(q);
        return TrimControls(s);
    }
    // Unquoted: the last word is the file type.
    const QStringList words = splitBlanks(s);
    static const QStringList kTypes = { "WAVE", "MP3", "AIFF", "BINARY", "MOTOROLA", "FLAC" };
    // For "a b.flac FLAC" the type word is cut from its last occurrence, leaving "a b.flac". A
    // single word is kept whole even when it names a type.
    if (words.size() >= 2 && kTypes.contains(words.last(), Qt::CaseInsensitive)) {
        const int cut = int(s.lastIndexOf(words.last()));
        s.truncate(cut);
    }
    return TrimControls(s);
}

QString ParseTitleLine(const QString& line)
{
    // mid(5) skips "TITLE". The value ends at the first quote after the leading one, so anything
    // after a closing quote is dropped.
    QString s = TrimControls(line.mid(5));
    deleteLeadingQuote(s);
    const int q = int(s.indexOf(QLatin1Char('"')));
    if (q >= 0)
        s.truncate(q);
    s = TrimControls(s);
    return s.isEmpty() ? QStringLiteral("Unkown") : s;
}

QString ParsePerformerLine(const QString& line)
{
    // Unlike a title, only one quote at each end is removed, so inner quotes survive.
    QString s = TrimControls(line.mid(9));
    deleteLeadingQuote(s);
    deleteTrailingQuote(s);
    s = TrimControls(s);
    return s.isEmpty() ? QStringLiteral("Unkown") : s;
}

TExtraComments ParseComment(const QString& line)
{
    // mid(3) skips "REM". The first word is the name, and the rest, with one quote at each end
    // removed, is the value. A line with a single word leaves Value empty.
    const QString s = TrimControls(line.mid(3));
    int blank = -1;
    for (int i = 0; i < s.size(); ++i)
        if (s[i].unicode() <= 0x20) {
            blank = i;
            break;
        }
    TExtraComments c;
    if (blank < 0) {
        c.Name = s;
        return c;
    }
    c.Name = TrimControls(s.left(blank));
    QString v = TrimControls(s.mid(blank));
    deleteLeadingQuote(v);
    deleteTrailingQuote(v);
    c.Value = v;
    return c;
}

struct IndexLine {
    int Number = -1; ///< -1 when it is not a whole number
    QString Time;
};

// INDEX nn mm:ss:ff; the time is the last word of the line.
IndexLine ParseIndexLine(const QString& line)
{
    IndexLine r;
    // The last word is the time, and the first word is read as the number only when there are at
    // least two words. So "INDEX 01:02:30" has a time but Number -1.
    const QStringList words = splitBlanks(line.mid(5));
    if (words.isEmpty())
        return r;
    QString t = words.last();
    deleteLeadingQuote(t);
    deleteTrailingQuote(t);
    r.Time = t;
    if (words.size() >= 2) {
        bool ok = false;
        const int n = words.first().toInt(&ok);
        if (ok && n >= 0)
            r.Number = n;
    }
    return r;
}

bool IsAudioTrackLine(const QString& line)
{
    // This compares with exact case: "track 01 audio" still counts as a TRACK line in Parse
    // through StartsWithKeyword, but not as an audio track.
    const QStringList parts = splitBlanks(line);
    return parts.size() >= 3 && parts[0] == QLatin1String("TRACK") && parts[2] == QLatin1String("AUDIO");
}

std::optional<qint64> wholeNumber(const QString& s)
{
    // Allowing at most nine digits keeps each part below 10^9, so the sums in IndexToMs cannot
    // overflow qint64 before the range check.
    if (s.isEmpty() || s.size() > 9)
        return std::nullopt;
    qint64 v = 0;
    for (const QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

} // namespace

QStringList TCueSplitter::DecodeLines(const QByteArray& bytes)
{
    using namespace ondrel::tags;
    const ByteSpan b(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    std::string text;
    // A UTF-8 byte order mark is dropped before sanitizing. A UTF-16 mark in either byte order
    // sends the whole buffer, mark included, to utf16ToUtf8.
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        text = sanitizeUtf8(b.subspan(3));
    else if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        text = utf16ToUtf8(b);
    else
        text = utf8OrCp1252(b);

    QStringList lines;
    std::size_t pos = 0;
    // CR LF, a lone CR and a lone LF each end a line. "a\n\nb" gives "a", "" and "b", and a final
    // line break adds no empty line.
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        lines << QString::fromUtf8(text.data() + pos, qsizetype(end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            pos += 2;
        else if (pos < text.size())
            pos += 1;
    }
    return lines;
}

std::optional<qint32> TCueSplitter::IndexToMs(const QString& time)
{
    const QStringList parts = time.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto mm = wholeNumber(parts[0]);
    const auto ss = wholeNumber(parts[1]);
    const auto ff = wholeNumber(parts[2]);
    if (!mm || !ss || !ff)
        return std::nullopt;
    // A CD frame is 1/75 s, 40/3 ms.
    const qint64 ms = std::llround(static_cast<long double>(*ff) * 40.0L / 3.0L) + *mm * 60000 + *ss * 1000;
    if (ms > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(ms);
}

QString TCueSplitter::CleanName(const QString& text)
{
    QString s = text;
    // Example: "AC/DC: Live?" becomes "ACDC Live". A text made only of these characters becomes
    // "Unknown".
    for (const QChar c : { u'<', u'>', u':', u'"', u'/', u'\\', u'|', u'?', u'*' })
        s.remove(c);
    return s.isEmpty() ? QStringLiteral("Unknown") : s;
}

TCueSplitter::TCueSplitter(const QString& sheetPath)
    : m_sheetPath(sheetPath)
{
    // stat comes first, so a directory, a device or a sheet over kMaxSheetSize is refused before
    // it is opened, and the read is capped at the same size. On any failure m_lines stays empty,
    // so later calls also report no lines.
    struct stat st { };
    const QByteArray native = QFile::encodeName(sheetPath);
    if (::stat(native.constData(), &st) != 0) {
        setError(CueError::NoSheet, QStringLiteral("Cue sheet not found: ") + sheetPath);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxSheetSize) {
        setError(CueError::NoSheet,
            QStringLiteral("Cue sheet ") + sheetPath
                + QStringLiteral(" is not a regular file of a sheet's size."));
        return;
    }
    QFile f(sheetPath);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(CueError::NoSheet,
            QStringLiteral("Cannot read cue sheet ") + sheetPath + QStringLiteral(": ") + f.errorString());
        return;
    }
    m_lines = DecodeLines(f.read(kMaxSheetSize));
}

TCueSplitter::TCueSplitter(const QString& sheetPath, const QByteArray& bytes)
    : m_sheetPath(sheetPath)
    , m_lines(DecodeLines(bytes))
{
}

void TCueSplitter::setError(int code, const QString& message)
{
    // A missing sheet also has no lines; its own message says more.
    if (!(m_errorCode == CueError::NoSheet && code == CueError::NoLines))
        m_errorMessage = message;
    // The code is always replaced, so a NoLines after NoSheet leaves code 2 with the NoSheet
    // message.
    m_errorCode = code;
    // Nothing half-read is handed out.
    m_tracks.clear();
    m_trackLines.clear();
}

QString TCueSplitter::AudioFilePath()
{
    // A sheet with no lines is an error here. A sheet without a FILE line only returns an empty
    // path, with no error set.
    if (m_lines.isEmpty()) {
        setError(
            CueError::NoLines, QStringLiteral("Cue sheet ") + m_sheetPath + QStringLiteral(" has no lines."));
        return {};
    }
    QString name;
    bool found = false;
    for (const QString& raw : m_lines) {
        const QString line = TrimControls(raw);
        if (!line.isEmpty() && StartsWithKeyword(line, QLatin1String("FILE"))) {
            name = ParseFileLine(line);
            found = true;
            break;
        }
    }
    if (!found || name.isEmpty())
        return {};

    // The name is always relative to the sheet's folder; "\" separates folders as "/" does.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString folder = QFileInfo(m_sheetPath).absolutePath();
    const QString exact = QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (name.contains(QChar(0)))
        return exact; // no file has such a name
    if (QFileInfo::exists(exact))
        return exact;

    // Not there as written: look each component up without regard to case.
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // More than 64 components skips the folder walk and returns the exact path.
    if (parts.size() > 64)
        return exact;
    // A component that exists as written, or is "." or "..", is taken as it is. Otherwise its
    // folder is listed and the first case-blind match is taken, so "Disc1\TRACK.FLAC" can resolve
    // to "disc1/Track.flac". The first component with no match ends the walk with the exact path.
    QString path = folder;
    for (const QString& part : parts) {
        const QString next = path + QLatin1Char('/') + part;
        if (part == QLatin1String(".") || part == QLatin1String("..") || QFileInfo::exists(next)) {
            path = next;
            continue;
        }
        const QStringList entries
            = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QString match;
        for (const QString& e : entries)
            if (e.compare(part, Qt::CaseInsensitive) == 0) {
                match = e;
                break;
            }
        if (match.isEmpty())
            return exact;
        path += QLatin1Char('/') + match;
    }
    return QDir::cleanPath(path);
}

void TCueSplitter::Parse()
{
    // Each run starts from empty results and default fields, so Parse may be called again after
    // SetTotalDurationMs changes.
    m_tracks.clear();
    m_trackLines.clear();
    m_info = TCueInfo();
    const QString sheet = QStringLiteral("Cue sheet ") + m_sheetPath;
    if (m_lines.isEmpty()) {
        setError(CueError::NoLines, sheet + QStringLiteral(" has no lines."));
        return;
    }

    QStringList lines;
    lines.reserve(m_lines.size());
    for (const QString& l : m_lines)
        lines << TrimControls(l);
    const int count = int(lines.size());
    auto is = [&](int i, const char* keyword) {
        return !lines[i].isEmpty() && StartsWithKeyword(lines[i], QLatin1String(keyword));
    };

    // Sheet-level fields come from the lines before the first TRACK.
    int firstTrack = count;
    // firstTrack stays at count when there is no TRACK, so every line then counts as sheet-level.
    for (int i = 0; i < count; ++i)
        if (is(i, "TRACK")) {
            firstTrack = i;
            break;
        }
    bool havePerformer = false;
    bool haveTitle = false;
    // The first PERFORMER and the first TITLE win. Every REM is kept, in order.
    for (int i = 0; i < firstTrack; ++i) {
        if (is(i, "REM"))
            m_info.Comments << ParseComment(lines[i]);
        else if (is(i, "PERFORMER") && !havePerformer) {
            m_info.Performer = ParsePerformerLine(lines[i]);
            havePerformer = true;
        } else if (is(i, "TITLE") && !haveTitle) {
            m_info.Title = ParseTitleLine(lines[i]);
            haveTitle = true;
        }
    }
    QList<int> fileLines;
    for (int i = 0; i < count; ++i)
        if (is(i, "FILE"))
            fileLines << i;
    // AudioFileName comes from the first FILE line anywhere in the sheet; without one it keeps its
    // default.
    if (!fileLines.isEmpty())
        m_info.AudioFileName = ParseFileLine(lines[fileLines.first()]);

    // Tracks of a second FILE would be cut from the first file: such sheets are refused.
    if (fileLines.size() > 1) {
        // Only a TRACK or INDEX after the second FILE is refused. A second FILE followed by
        // neither is accepted.
        for (int i = fileLines[1] + 1; i < count; ++i) {
            if (is(i, "TRACK") || is(i, "INDEX")) {
                setError(CueError::SeveralFiles,
                    sheet
                        + QStringLiteral(
                            " has tracks in more than one audio file (FILE lines %1 and %2); such "
                            "sheets are not supported.")
                              .arg(fileLines[0] + 1)
                              .arg(fileLines[1] + 1));
                return;
            }
        }
    }

    QList<int> anyTrackLines;
    // anyTrackLines holds every TRACK, audio or not, so a data track bounds the audio track before
    // it. m_trackLines holds only the audio ones.
    for (int i = firstTrack; i < count; ++i) {
        if (!is(i, "TRACK"))
            continue;
        anyTrackLines << i;
        if (IsAudioTrackLine(lines[i]))
            m_trackLines << i;
    }
    if (m_trackLines.isEmpty()) {
        setError(CueError::NoAudioTrack, sheet + QStringLiteral(" has no audio track."));
        return;
    }

    const QString album = m_info.Title.isEmpty() ? QStringLiteral("Unkown") : m_info.Title;
    QString performer; // carried from track to track
    qsizetype next = 0; // walks anyTrackLines alongside
    for (int k = 0; k < m_trackLines.size(); ++k) {
        const int first = m_trackLines[k];
        // next moves past every TRACK up to this one, so anyTrackLines[next] is the following
        // TRACK of any kind, and that line ends this track's block.
        while (next < anyTrackLines.size() && anyTrackLines[next] <= first)
            ++next;
        const int end = next < anyTrackLines.size() ? anyTrackLines[next] : count;
        TCueTrackInfo track;
        QString title;
        std::optional<qint32> index01;
        std::optional<qint32> lastIndex;
        for (int i = first + 1; i < end; ++i) {
            if (is(i, "TITLE")) {
                title = ParseTitleLine(lines[i]);
            } else if (is(i, "PERFORMER")) {
                // performer is not reset per track, so a track without its own PERFORMER inherits
                // the last one seen.
                performer = ParsePerformerLine(lines[i]);
            } else if (is(i, "INDEX")) {
                const IndexLine idx = ParseIndexLine(lines[i]);
                const auto ms = IndexToMs(idx.Time);
                if (!ms) {
                    setError(CueError::BadIndex,
                        sheet
                            + QStringLiteral(", line %1: \"%2\" has no valid time (mm:ss:ff).")
                                  .arg(i + 1)
                                  .arg(lines[i]));
                    return;
                }
                lastIndex = ms;
                if (idx.Number == 1)
                    index01 = ms;
            }
        }
        // The track starts at INDEX 01; INDEX 00 marks its pre-gap, INDEX 02 and later are inside it.
        const std::optional<qint32> start = index01 ? index01 : lastIndex;
        if (!start) {
            setError(CueError::BadIndex,
                sheet + QStringLiteral(", line %1: track %2 has no INDEX line.").arg(first + 1).arg(k + 1));
            return;
        }
        track.StartMs = *start;
        TCueTrackTagInfo& tag = track.Tag;
        tag.Title = title.isEmpty() ? QStringLiteral("Unkown") : title;
        tag.FileTitle = CleanName(tag.Title);
        // This falls back to the sheet performer only while no track has set one.
        // ParsePerformerLine never returns an empty text, so once set the value stays.
        if (performer.isEmpty())
            performer = m_info.Performer;
        tag.Performer = performer;
        tag.FilePerformer = CleanName(tag.Performer);
        tag.Album = album;
        tag.FileAlbum = CleanName(tag.Album);
        m_tracks << track;
    }

    // The duration is checked after all tracks are built, so a missing duration still discards
    // them through setError.
    if (m_totalDurationMs <= 0) {
        setError(CueError::UnknownEnd,
            sheet
                + QStringLiteral(
                    ": the duration of its audio file is unknown, so the last track has no end."));
        return;
    }
    for (int k = 0; k < m_tracks.size(); ++k) {
        TCueTrackInfo& t = m_tracks[k];
        // Each track ends where the next one begins, and the last ends at m_totalDurationMs.
        // Starts 0 and 182000 with a total of 300000 give 182000 and 118000 ms. A zero or negative
        // duration, as from unsorted or repeated starts, refuses the sheet.
        t.EndMs = k + 1 < m_tracks.size() ? m_tracks[k + 1].StartMs : m_totalDurationMs;
        t.DurationMs = t.EndMs - t.StartMs;
        if (t.DurationMs <= 0) {
            setError(CueError::BadRange,
                sheet
                    + QStringLiteral(": track %1 ends at %2 ms, not after its start at %3 ms.")
                          .arg(k + 1)
                          .arg(t.EndMs)
                          .arg(t.StartMs));
            return;
        }
    }
}
