#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

/// The two small text files of the update check, which lie next to the home page.
inline constexpr const char* kVersionFileName = "version.txt";
inline constexpr const char* kWhatsNewFileName = "whatsnew.txt";
/// The largest answers read: a version file is one short line, a what's-new list a page of text.
inline constexpr qint64 kMaxVersionFileBytes = 1024;
inline constexpr qint64 kMaxWhatsNewFileBytes = 1024 * 1024;

/// Where the update files are looked for: the "updateurl" setting when it is set, else the
/// branding home page. Empty when that address is not http or https (nothing is fetched then).
QString UpdateBaseAddress(const QString& updateUrlSetting, const QString& homePageLink);
/// The address of one update file: base with the file name as its last path segment (a "/" goes
/// between them unless base already ends with one). Empty when base is not http or https.
QString UpdateFileAddress(const QString& base, const QString& fileName);

/// The lines of an answer: UTF-8 when valid (a byte order mark is dropped), else Windows-1252;
/// lines end at CR LF, LF or CR, and a line break at the very end starts no further line.
QStringList UpdateTextLines(const QByteArray& body);

/// How strictly the release number is read.
enum class VersionReading {
    DigitsOnly, ///< the check at start-up: the line holds the digits 0 to 9 and nothing else
    WholeNumber, ///< the update window: blanks around, an optional sign, then digits
};

/// Why a version file was not taken.
enum class VersionFileError {
    None,
    Empty, ///< no bytes
    NotOneLine, ///< more or fewer than one line ("1" followed by an empty line counts as two)
    NotANumber, ///< the line is not a number of the reading, or too large for one
};

struct VersionFileReading {
    std::optional<qint64> Release; ///< set exactly when Error is None
    VersionFileError Error = VersionFileError::None;
    /// Error in words, for the log (with the line when it was short enough to show).
    [[nodiscard]] QString describe() const;
    QString Line; ///< the line that was read (for describe)
};

/// Reads the release number of "version.txt".
VersionFileReading ReadVersionFile(const QByteArray& body, VersionReading how);

/// True when the release number means that a newer release than this one exists (2 and above;
/// 0 and 1 mean that none does).
[[nodiscard]] constexpr bool IsNewerRelease(qint64 release) { return release > 1; }
