#pragma once

#include <QString>

/// The custom tag window: values that replace the entries' own tags for a whole job while
/// UseValuesBtn is checked. Only UseValuesBtn is stored ("customtag" in section "settings");
/// every start begins with the other values below.
struct CustomTags {
    bool UseValuesBtn = false;
    QString ArtistEdit = QStringLiteral(" ");
    QString AlbumEdit = QStringLiteral(" ");
    QString PerformerEdit = QStringLiteral(" ");
    QString GenreEdit = QStringLiteral(" ");
    QString DateEdit = QStringLiteral("2014"); ///< digits only, no bounds

    bool operator==(const CustomTags&) const = default;
};
