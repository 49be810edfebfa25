#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

/// The branding values of the program folder's branding file ("quarn.dll"), section "SYSTEM".
struct TBranding {
    QString Name; ///< the application title
    QString Version;
    QString Copyright;
    QString Skin;
    QString HelpContectLink;
    QString HelpHowTosTutorialVideosLink;
    QString HelpHomePageLink;
    QString HelpMoreFreeToolsLink;
    QString HelpCheckForUpdatesLink;
    QString HelpSupportLink;
    bool operator==(const TBranding&) const = default;
};

/// The file name of the branding file in the program folder.
inline constexpr const char* kBrandingFileName = "quarn.dll";
/// The largest branding file that is read; a larger one counts as unreadable.
inline constexpr qint64 kMaxBrandingFileSize = 256 * 1024;

/// The eight values every line of the branding file is combined with, entry i mod 8 for the
/// i-th character of a line. Not a secret: it only keeps the file from being edited by accident,
/// and the shipped file is made with the same table.
const std::array<std::uint8_t, 8>& BrandingKeyTable();

/// Unscrambles one line: each pair of hexadecimal digits is one byte, combined by exclusive-or
/// with the key table (the position starts at entry 0 on every line). A line of odd length drops
/// its last character; an empty line stays empty. nullopt when a pair is not hexadecimal.
std::optional<QByteArray> UnscrambleBrandingLine(const QByteArray& line);
/// The reverse: every byte of the text as two upper-case hexadecimal digits.
QByteArray ScrambleBrandingLine(const QByteArray& text);

/// Why the branding file could not be used.
enum class BrandingError {
    None,
    Missing, ///< no such file
    NotRegular, ///< a folder, device or pipe where the file should be
    TooLarge,
    ReadFailed, ///< the file could not be opened or read
    BadHexPair, ///< a line holds a pair that is not hexadecimal
};

/// The outcome of reading the branding file.
struct TBrandingResult {
    std::optional<TBranding> Branding; ///< set exactly when Error is None
    BrandingError Error = BrandingError::None;
    int Line = 0; ///< BadHexPair: the line (from 1)
    /// One sentence for the "Fatal Error" box; empty when Error is None.
    QString Message;
};

/// Unscrambles every line of the file's bytes (lines end at LF, CR LF or a lone CR) and reads the
/// INI text they make. The unscrambled bytes are read as UTF-8 when they are valid UTF-8, else as
/// Windows-1252. Missing keys are empty.
TBrandingResult ParseBranding(const QByteArray& bytes);
/// The reverse, for the tool that makes the shipped file: the INI text scrambled line by line.
QByteArray ScrambleBrandingText(const QByteArray& iniText);

/// Reads the branding file at path. Error and Message tell what went wrong.
TBrandingResult ReadBrandingFile(const QString& path);

/// True for an address the program may hand to the desktop or fetch: an http or https URL with a
/// host. Everything else (file:, javascript:, a bare path, an empty text) is refused.
bool IsWebLink(const QString& address);
