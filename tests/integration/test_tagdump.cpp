// The tagdump program: what it prints for files whose layout the readers treat in a special way.
#include "testutil.h"

#include "tags/riff/wavtag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

QString fixture(const char* name) { return testutil::sourceDir() + "/tests/fixtures/" + name; }

} // namespace

// Two LIST/INFO chunks that repeat identifiers: the reader keeps the first value of a name, the
// dump lists every item with its own value, in file order.
TEST(TagDump, EveryWavInfoItemWithItsOwnValue)
{
    const QString wav = fixture("two-info-lists.wav");
    ondrel::tags::TWAVTag tag;
    ASSERT_EQ(tag.LoadFromFile(wav.toStdString()), ondrel::tags::wavOk);
    EXPECT_EQ(tag.GetText("INAM"), "First title");

    const auto r = testutil::run(testutil::binDir() + "/tagdump", { wav });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject dump = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(dump.value("kind").toString(), "wav");
    QStringList fields;
    for (const auto& f : dump.value("fields").toArray())
        fields << f.toArray().at(0).toString() + "=" + f.toArray().at(1).toString();
    EXPECT_EQ(fields,
        QStringList({ "INAM=First title", "IART=First artist", "INAM=Second title", "IART=Second artist",
            "ICMT=Only in the second list" }));
}
