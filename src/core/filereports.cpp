/*
 * Prepares the information window's texts. SplitReportLines turns a report into lines, and
 * BuildReportTree turns those lines into a two-level MediaInfo tree. For export,
 * InfoExportFileName proposes a file name per page, TagRowsExportLines formats the tag rows, and
 * ExportTextBytes writes any line list as UTF-8 with a byte order mark.
 */
#include "core/filereports.h"

QStringList SplitReportLines(const QString& report)
{
    if (report.isEmpty())
        return {};
    QString text = report;
    // CR LF must be replaced before a lone CR. In the other order, each CR LF would become two
    // breaks and add an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A report that ends with a line break has no further line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QList<ReportNode> BuildReportTree(const QStringList& lines)
{
    QList<ReportNode> top;
    // Index in top of the latest heading. It stays -1 until a heading appears, so name/value lines
    // before the first heading become top-level nodes.
    qsizetype parent = -1;
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0) {
            if (line.isEmpty())
                continue;
            top.append(ReportNode { line, {} });
            parent = top.size() - 1;
            continue;
        }
        // Only the name is trimmed. "Format   : AAC LC" becomes "Format: AAC LC", with the blank
        // after the colon kept as part of the value.
        ReportNode node { line.left(colon).trimmed() + u':' + line.mid(colon + 1), {} };
        if (parent >= 0)
            top[parent].Children.append(std::move(node));
        else
            top.append(std::move(node));
    }
    return top;
}

QString InfoExportFileName(InfoPage page)
{
    switch (page) {
    case InfoPage::MediaInfo:
        return QStringLiteral("mediainfo.txt");
    case InfoPage::FFProbe:
        return QStringLiteral("ffprobe.txt");
    case InfoPage::Tags:
        return QStringLiteral("tags.txt");
    }
    return {};
}

QStringList TagRowsExportLines(const QList<std::pair<QString, QString>>& rows)
{
    QStringList out;
    for (const auto& [caption, value] : rows)
        out << caption + QStringLiteral(": ") + value;
    return out;
}

QByteArray ExportTextBytes(const QStringList& lines)
{
    // These three bytes are the UTF-8 byte order mark, written once before the first line.
    QByteArray out("\xEF\xBB\xBF");
    for (const QString& l : lines)
        out += l.toUtf8() + '\n';
    return out;
}
