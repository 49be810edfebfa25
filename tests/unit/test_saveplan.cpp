// Carrying out save plans on real files: every save leaves the old file or the new one. Only one
// changed run of at most 4 KiB inside one page is written into the existing file; everything else
// goes through a scratch file that is renamed over the old one, so a second name (a hard link) of
// the old file still shows the old bytes afterwards.
#include "tags/toolkit/saveplan.h"
#include "tags/toolkit/tagfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

using namespace ondrel::tags;

namespace {

Bytes readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void writeAll(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes pattern(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(seed + i * 7 + (i >> 8));
    return b;
}

SavePlan patches(std::vector<std::pair<std::uint64_t, Bytes>> list, std::optional<std::uint64_t> newSize = {})
{
    SavePlan p;
    p.kind = SavePlan::Kind::InPlace;
    p.patches = std::move(list);
    p.newSize = newSize;
    return p;
}

// The old bytes with a run changed: what a tag rewritten in its own space looks like.
Bytes changedCopy(const Bytes& old, std::uint64_t offset, std::size_t n)
{
    Bytes b(old.begin() + std::ptrdiff_t(offset), old.begin() + std::ptrdiff_t(offset + n));
    for (auto& c : b)
        c = std::uint8_t(c ^ 0x5A);
    return b;
}

TEST(SavePlan, OnlyOneSmallRunInsideAPageIsWrittenInPlace)
{
    const Bytes old = pattern(5 * 4096 + 100, 3);
    struct Case {
        const char* what;
        SavePlan plan;
        bool inPlace;
    };
    // A padded tag of 6000 bytes of which only the first 40 change: unchanged bytes are not written.
    Bytes padded = changedCopy(old, 4100, 40);
    padded.insert(padded.end(), old.begin() + 4140, old.begin() + 4100 + 6000);
    const Case cases[] = {
        { "40 bytes inside a page", patches({ { 4100, changedCopy(old, 4100, 40) } }), true },
        { "a whole page", patches({ { 8192, changedCopy(old, 8192, 4096) } }), true },
        { "a long region with a short change", patches({ { 4100, padded } }), true },
        { "nothing changes", patches({ { 100, Bytes(old.begin() + 100, old.begin() + 200) } }), true },
        { "across a page boundary", patches({ { 4090, changedCopy(old, 4090, 20) } }), false },
        { "more than 4 KiB", patches({ { 4096, changedCopy(old, 4096, 4097) } }), false },
        { "two runs", patches({ { 10, changedCopy(old, 10, 5) }, { 9000, changedCopy(old, 9000, 5) } }),
            false },
        { "appended at the end (APEv2)", patches({ { old.size(), pattern(300, 9) } }), false },
        { "replacing the end and growing", patches({ { old.size() - 50, pattern(3000, 1) } }), false },
        { "cut shorter", patches({ { 100, changedCopy(old, 100, 8) } }, old.size() - 1000), false },
        { "overlapping writes, the later wins",
            patches({ { 100, pattern(5000, 4) }, { 3000, pattern(10, 5) } }), false },
        { "a whole moov rewritten in its space", patches({ { 0, changedCopy(old, 0, old.size()) } }), false },
    };
    for (const Case& c : cases) {
        QTemporaryDir d;
        const std::string path = d.filePath("a.wv").toStdString();
        const std::string second = d.filePath("second-name").toStdString();
        writeAll(path, old);
        ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
        Bytes expected = old;
        ASSERT_TRUE(applySavePlan(expected, c.plan)) << c.what;

        TagFile f;
        ASSERT_EQ(f.open(path, true), IoError::None);
        ASSERT_EQ(applySavePlan(f, settleInPlace(f, c.plan)), IoError::None) << c.what;
        f.close();

        EXPECT_EQ(readAll(path), expected) << c.what;
        // In place, the second name sees the change; otherwise it still holds the old file whole.
        EXPECT_EQ(readAll(second), c.inPlace ? expected : old) << c.what;
        EXPECT_EQ(QDir(d.path()).entryList(QDir::Files).size(), 2) << c.what;
    }
}

TEST(SavePlan, SavesOfFormatsGoThroughTheSettledPlan)
{
    // The shared save path settles the plan: an APEv2 tag appended to a WavPack file leaves the
    // old file (under its second name) as it was.
    QTemporaryDir d;
    const std::string path = d.filePath("b.wv").toStdString();
    const std::string second = d.filePath("old").toStdString();
    const Bytes old = pattern(10000, 1);
    writeAll(path, old);
    ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
    const int rc = saveTagFile(
        path, always(1),
        [&](const ByteSource& src, SavePlan& plan) {
            plan = patches({ { src.size(), pattern(200, 3) } });
            return 0;
        },
        always(2));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(readAll(second), old);
    EXPECT_EQ(readAll(path).size(), 10200u);
}

} // namespace
