// Fuzzes the readers of text files the program shows: the components list, a log file's bytes
// and a MediaInfo report as the information window builds its tree from it.
// Checks: no crash; every row read has two fields without "|"; writing the rows and reading them
// back keeps them; the tree holds one node per line that is not empty.
#include "core/components.h"
#include "core/filereports.h"
#include "core/textdecode.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

qsizetype nodes(const QList<ReportNode>& tree)
{
    qsizetype n = 0;
    for (const ReportNode& node : tree)
        n += 1 + nodes(node.Children);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QList<TComponent> rows = ParseComponents(bytes);
    for (const TComponent& r : rows)
        check(!r.Name.contains(u'|') && !r.Version.contains(u'|'));
    // Written and read again, every row stays one row; after one such trip (which turns text that
    // UTF-8 cannot hold, such as a lone surrogate, into replacement characters) nothing changes.
    const QList<TComponent> again = ParseComponents(FormatComponents(rows));
    check(again.size() == rows.size());
    check(ParseComponents(FormatComponents(again)) == again);

    const QString text = DecodeTextBytes(bytes);
    const QStringList lines = SplitReportLines(text);
    qsizetype empty = 0;
    for (const QString& l : lines) {
        check(!l.contains(u'\n') && !l.contains(u'\r'));
        empty += l.isEmpty();
    }
    // Every line is one node of the tree, except the empty lines, which are skipped.
    check(nodes(BuildReportTree(lines)) == lines.size() - empty);
    return 0;
}
