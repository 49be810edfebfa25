#pragma once

#include <QString>

/// The merge tag window: the tags and artwork of a merged file. Only UseValuesBtn is stored
/// ("mergetag" in section "settings"); every start begins with the other values below.
struct MergeTags {
    bool UseValuesBtn = false;
    QString ArtistEdit = QStringLiteral(" ");
    QString AlbumEdit = QStringLiteral(" ");
    QString PerformerEdit = QStringLiteral(" ");
    QString GenreEdit = QStringLiteral(" ");
    QString DateEdit = QStringLiteral("2014");
    QString TitleEdit;
    QString ArtworkPathEdit;

    bool operator==(const MergeTags&) const = default;
};
