#pragma once

#include <QString>

/// Built-in values and first-start values that depend on the machine. Every address and key the
/// program uses is a setting (see settingsstore.h); the values here are only their defaults.
namespace settingsdefaults {

/// The CDDB user e-mail sent in the hello of every CDDB request ("cdemail").
inline constexpr const char* kCddbEmail = "ondrel@localhost";
/// The CDDB server's web address ("cdserver").
inline constexpr const char* kCddbServer = "https://gnudb.gnudb.org/~cddb/cddb.cgi";
/// The MusicBrainz web service ("mbserver"); requests add "/ws/2/...".
inline constexpr const char* kMusicBrainzServer = "https://musicbrainz.org";
/// The Cover Art Archive ("coverarchiveserver"); requests add "/release/<id>/front-500".
inline constexpr const char* kCoverArchiveServer = "https://coverartarchive.org";
/// The AccurateRip database ("arserver"); requests add "/accuraterip/...". The database answers
/// over plain http only; its files hold checksums, nothing that is run or trusted.
inline constexpr const char* kAccurateRipServer = "http://www.accuraterip.com";
/// The cover service's web address ("lastfmserver"); requests add "/2.0/?method=...".
inline constexpr const char* kLastFmServer = "https://ws.audioscrobbler.com";
/// The cover service key ("lastfmkey"). The program ships none: the user sets a key of 32
/// lower-case hexadecimal digits, and without one the cover download is skipped.
inline constexpr const char* kLastFmKey = "";
/// Where "version.txt" and "whatsnew.txt" are fetched from ("updateurl"); empty means next to the
/// branding home page.
inline constexpr const char* kUpdateUrl = "";

/// The name of the program's own folders (data, documents, temporary): "Ondrel" unless start-up
/// has set a safe branding name.
QString applicationFolderName();
/// Sets the folder name; ignored unless it is one safe path component (letters, digits, blank,
/// ".", "_", "-", no leading ".", at most 64 characters). Returns whether it was taken.
bool setApplicationFolderName(const QString& name);
/// True for a name that may name the program's folders.
bool isSafeFolderName(const QString& name);

/// The first-start temporary folder: the user's private cache folder + "/<name>/tmp/".
QString defaultTempFolder();
/// `DocumentsFolder`: the user's documents folder + "/<name>/", the default output folder.
QString defaultDocumentsFolder();
/// The user's documents folder itself (the first-start folder of the add-files dialog).
QString userDocumentsFolder();

/// The process-count list item for a machine: one process per logical processor, 1 to 16
/// (item = count - 1), so that a machine with 64 processors still selects an item.
int processCountItemFor(int logicalProcessors);
/// processCountItemFor the machine this runs on.
int defaultProcessCountItem();

} // namespace settingsdefaults
