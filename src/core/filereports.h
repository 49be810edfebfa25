#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

/// One node of the information window's MediaInfo tree.
struct ReportNode {
    QString Text;
    QList<ReportNode> Children;
    bool operator==(const ReportNode&) const = default;
};

/// The lines of a text report; lines end at LF, CR LF or a lone CR.
QStringList SplitReportLines(const QString& report);

/// The tree of a MediaInfo text report, line by line: a line without ":" that is not empty
/// starts a new top-level node (a section heading such as "Audio #2") and the lines after it
/// become its children; an empty line is skipped; a line "name : value" is split at its first
/// colon only and becomes "name:value" with the name's surrounding blanks removed and the value
/// kept as it is, as a child of the current heading (top-level before the first heading).
QList<ReportNode> BuildReportTree(const QStringList& lines);

/// The pages of the information window, in order.
enum class InfoPage { MediaInfo = 0, FFProbe = 1, Tags = 2 };

/// The file name the export proposes for a page: "mediainfo.txt", "ffprobe.txt", "tags.txt".
QString InfoExportFileName(InfoPage page);
/// The lines the "Tags" page exports: caption, ": ", value.
QStringList TagRowsExportLines(const QList<std::pair<QString, QString>>& rows);
/// An exported text file: the UTF-8 byte order mark, then every line followed by a line break.
QByteArray ExportTextBytes(const QStringList& lines);
