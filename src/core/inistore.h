#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

/// An INI text held in memory, line by line, so that a save keeps everything it does not touch:
/// comments, blank lines, unknown keys and sections, their order and spelling.
///
/// Reading follows the rules of the stored settings files: section and key names compare without
/// regard to case; names and values lose surrounding blanks and tabs; a value wrapped in one pair
/// of matching double or single quotes loses them; the first occurrence of a key wins (a section
/// written twice, as "Settings" and "settings", is searched in file order). Lines starting with
/// ";" or "#" are comments; other lines without "=" are kept and ignored. Each line is decoded as
/// UTF-8 when it is valid UTF-8, else as Windows-1252; a UTF-8 or UTF-16 byte order mark is
/// understood. Lines end at LF, CR LF or a lone CR.
///
/// Writing produces UTF-8 without a byte order mark and LF line ends. A value that would not read
/// back as written (surrounding blanks, surrounding quotes) is wrapped in double quotes; a line
/// break inside a value cannot be stored and becomes a blank, so no value can add a line.
class IniDocument {
public:
    IniDocument() = default;

    /// Parses file bytes. Never fails: lines that mean nothing are kept as they are.
    static IniDocument parse(const QByteArray& bytes);
    /// The text to store, UTF-8.
    [[nodiscard]] QByteArray serialize() const;

    /// The value of a key, unquoted; nullopt when the key is missing.
    [[nodiscard]] std::optional<QString> value(const QString& section, const QString& key) const;
    [[nodiscard]] QString readString(const QString& section, const QString& key, const QString& def) const;
    /// A decimal 32-bit integer with an optional sign; anything else (empty, "12a", "0x1F", out of
    /// range) gives def.
    [[nodiscard]] int readInteger(const QString& section, const QString& key, int def) const;
    /// Read as an integer: non-zero is true; a missing or unreadable number gives def.
    [[nodiscard]] bool readBool(const QString& section, const QString& key, bool def) const;

    /// Sets a key, replacing its first occurrence or adding it at the end of the first section of
    /// that name (or a new section at the end). False, and nothing changed, for a name that cannot
    /// be written (empty key, a key with "=" or a line break, or starting with "[", ";" or "#";
    /// a section with "]" or a line break).
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    /// Written as 1 or 0.
    bool writeBool(const QString& section, const QString& key, bool value);

    [[nodiscard]] bool hasSection(const QString& section) const;
    [[nodiscard]] bool hasKey(const QString& section, const QString& key) const;
    /// Section names in file order, each spelling once (case-insensitive duplicates dropped).
    [[nodiscard]] QStringList sections() const;
    /// Key names of every section of that name, in file order, first spelling of each.
    [[nodiscard]] QStringList keys(const QString& section) const;

    /// True for names writeString accepts.
    static bool isWritableSection(const QString& section);
    static bool isWritableKey(const QString& key);
    /// How a value is written after "key=" (quoted when needed, line breaks made blanks).
    static QString encodeValue(const QString& value);
    /// How the text after "=" reads (trimmed, one pair of matching quotes removed).
    static QString decodeValue(const QString& raw);

    bool operator==(const IniDocument&) const = default;

private:
    enum class LineKind { Other, Section, Key };
    struct Line {
        LineKind kind = LineKind::Other;
        QString text; ///< the whole line as read or as rendered
        QString name; ///< section or key name, trimmed
        QString value; ///< key lines: the decoded value
        QString sectionName; ///< key lines: name of the section they belong to
        bool inSection = false; ///< key lines: false before the first section header (never read)
        QString nameFold; ///< name, case-folded for comparisons
        QString sectionFold; ///< key lines: sectionName, case-folded
        bool operator==(const Line&) const = default;
    };

    [[nodiscard]] const Line* findKey(const QString& section, const QString& key) const;
    [[nodiscard]] Line* findKey(const QString& section, const QString& key);

    std::vector<Line> m_lines;
};

/// Why a settings file could not be read or written.
enum class IniFileError {
    None,
    Missing, ///< no such file (not an error for a reader: defaults apply)
    NotRegular, ///< a folder or device where the file should be
    TooLarge, ///< larger than kMaxIniFileSize
    ReadFailed,
    CannotCreateFolder,
    WriteFailed,
};

/// Largest settings file that is read; a larger one reads as unreadable.
constexpr qint64 kMaxIniFileSize = 16 * 1024 * 1024;

/// One INI file on disk. Every call opens the file, does its work and closes it.
class IniFile {
public:
    explicit IniFile(QString path)
        : m_path(std::move(path))
    {
    }
    [[nodiscard]] const QString& path() const { return m_path; }

    /// Reads and parses the file. A missing or unreadable file gives an empty document; error
    /// (when given) says which.
    [[nodiscard]] IniDocument read(IniFileError* error = nullptr) const;
    /// Replaces the file with the document, atomically (a scratch file renamed over it). The
    /// folder is created with its parents; a new file is readable by its owner only.
    [[nodiscard]] IniFileError write(const IniDocument& doc) const;
    /// Reads the file, lets edit change the document and writes it back; an unreadable existing
    /// file is left alone (ReadFailed, nothing written).
    template <class Edit> [[nodiscard]] IniFileError update(Edit&& edit) const
    {
        IniFileError err = IniFileError::None;
        IniDocument doc = read(&err);
        if (err != IniFileError::None && err != IniFileError::Missing)
            return err;
        edit(doc);
        return write(doc);
    }

private:
    QString m_path;
};

/// Text for a file error, for log lines.
QString iniFileErrorText(IniFileError e);
