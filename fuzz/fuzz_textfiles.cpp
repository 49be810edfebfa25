// Fuzzes the readers of text files the program shows: the components list, a log file's bytes
// and a MediaInfo report as the information window builds its tree from it; and the bytes as a
// file name read from a folder.
// Checks: no crash; every row read has two fields without "|"; writing the rows and reading them
// back keeps them; the tree holds one node per line that is not empty; a file name is valid
// UTF-8 exactly when Qt's file name decoding and encoding keep it, and its escaped form is printable UTF-8
// from which every byte of the name can be read back.
#include "core/components.h"
#include "core/filereports.h"
#include "core/textdecode.h"

#include <QFile>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The bytes an escaped file name stands for: "\xHH" is one byte, everything else its UTF-8.
QByteArray unescape(const QString& shown)
{
    const QByteArray utf8 = shown.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\\') {
            // A backslash of the name itself is escaped too, so every one starts an escape.
            check(i + 3 < utf8.size() && utf8[i + 1] == 'x');
            out += char(QByteArray::fromHex(utf8.mid(i + 2, 2)).at(0));
            i += 3;
        } else {
            out += utf8[i];
        }
    }
    return out;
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

    check(IsUtf8FileName(bytes) == (QFile::encodeName(QFile::decodeName(bytes)) == bytes));
    const QString shown = EscapedFileName(bytes);
    check(IsUtf8FileName(shown.toUtf8()));
    for (const QChar c : shown)
        check(c.unicode() >= 0x20 && c.unicode() != 0x7F);
    check(unescape(shown) == bytes);
    return 0;
}
