#pragma once

#include "core/tagtypes.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>

/// One row of the tag editor: its caption, the field of the tag record it shows and writes, and
/// whether only digits may be typed into it.
struct TagEditorField {
    const char* Caption;
    QString TTagInfo::*Field;
    bool DigitsOnly;
};

/// The tag editor's 18 rows in their fixed order. A row's position, not its caption, decides
/// which field it shows; ArtistSort is not among them.
const std::array<TagEditorField, 18>& tagEditorFields();

/// The 18 row captions in order ("Title", "Artist", ..., "AlbumComposer").
QStringList TagEditorCaptions();
/// The 18 values of a tag record in row order.
QStringList TagEditorValues(const TTagInfo& tags);
/// True for the captions whose in-place edit takes digits only: "Track", "Total Track", "Disc",
/// "Total Disc" and "Date".
bool IsDigitsOnlyCaption(const QString& caption);

/// The record after Apply: the 18 values (in row order) go into their fields, and FileTitle,
/// FileAlbum and FileArtist become StripFileNameChars of Title, Album and Artist. Every other field
/// (EntryKind, ArtistSort, CoverKind, the ReplayGain values, LosslessSource) keeps its value.
/// A list of the wrong length changes nothing.
[[nodiscard]] TTagInfo ApplyTagEditorValues(TTagInfo tags, const QStringList& values);

/// The rows of the information window's "Tags" page: the 18 tag editor rows, then
/// "Artwork type" with CoverKind.
QList<std::pair<QString, QString>> TagInfoRows(const TTagInfo& tags);

/// What the in-place edit of a digits-only row accepts while the user types: digits may be added
/// and any character removed, but no character other than a digit may be added to what the row
/// held when the edit opened ("2014-05" may become "2014" or "201405", never "2014-05x").
bool AcceptsDigitsEdit(const QString& original, const QString& edited);

/// A text shown on one line: line breaks, tabs and other control characters become visible
/// symbols (U+2400 and up), so a value with a line break cannot change a row's height. The
/// value itself is never changed by this.
QString SingleLineDisplay(const QString& text);
