// The trimmer's rules without its window: the start stays before the end, opening an entry
// never keeps the previous entry's positions, and the texts of the time fields.
#include "core/trimrange.h"

#include <gtest/gtest.h>

TEST(TrimRange, TimeTexts)
{
    const struct {
        qint64 ms;
        const char* longForm;
        const char* shortForm;
    } cases[] = {
        { 0, "00:00:00.000", "00:00:00" },
        { 1, "00:00:00.001", "00:00:00.001" },
        { 1500, "00:00:01.500", "00:00:01.5" },
        { 1050, "00:00:01.050", "00:00:01.05" },
        { 2000, "00:00:02.000", "00:00:02" },
        { 62000, "00:01:02.000", "00:01:02" },
        { 7199999, "01:59:59.999", "01:59:59.999" },
        { 360000000, "100:00:00.000", "100:00:00" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TTrimRange::LongTimeText(c.ms).toStdString(), c.longForm) << c.ms;
        EXPECT_EQ(TTrimRange::ShortTimeText(c.ms).toStdString(), c.shortForm) << c.ms;
    }
}

TEST(TrimRange, OpeningAppliesTheRulesOnceToTheEntrysValues)
{
    const struct {
        qint64 start, end, length;
        qint64 expectStart, expectEnd;
    } cases[] = {
        { 0, 120000, 120000, 0, 120000 },
        { 1500, 62000, 120000, 1500, 62000 },
        // Stored values that break the rules: the start stops 1 ms before the end.
        { 5000, 3000, 10000, 2999, 3000 },
        { 4000, 4000, 10000, 3999, 4000 },
        // Values outside the length are clamped to it first.
        { -50, 999999, 10000, 0, 10000 },
        { 20000, 30000, 10000, 9999, 10000 },
        // The shortest entry that can be trimmed.
        { 0, 1, 1, 0, 1 },
        { 0, 0, 1, 0, 1 },
    };
    TTrimRange r;
    for (const auto& c : cases) {
        // Whatever was open before: a long entry with the start far to the right.
        r.Open(7000000, 7100000, 7200000);
        r.Open(c.start, c.end, c.length);
        EXPECT_TRUE(r.CanTrim());
        EXPECT_EQ(r.Start(), c.expectStart) << c.start << " " << c.end << " " << c.length;
        EXPECT_EQ(r.End(), c.expectEnd) << c.start << " " << c.end << " " << c.length;
        EXPECT_EQ(r.Length(), c.length);
    }
    r.Open(0, 0, 0);
    EXPECT_FALSE(r.CanTrim());
}

TEST(TrimRange, SlidersStopOneMillisecondApart)
{
    TTrimRange r;
    r.Open(0, 60000, 60000);
    EXPECT_EQ(r.MoveStart(1500), 1500);
    EXPECT_EQ(r.StartText(), "00:00:01.500");
    EXPECT_EQ(r.DurationText(), "00:00:58.500") << "long form after the start moved";
    EXPECT_EQ(r.MoveEnd(30250), 30250);
    EXPECT_EQ(r.EndText(), "00:00:30.25");
    EXPECT_EQ(r.DurationText(), "00:00:28.75") << "short form after the end moved";

    // Onto or past the end: the start stops 1 ms before it; the same for the end.
    EXPECT_EQ(r.MoveStart(30250), 30249);
    EXPECT_EQ(r.MoveStart(59000), 30249);
    EXPECT_EQ(r.DurationText(), "00:00:00.001");
    EXPECT_EQ(r.MoveEnd(100), 30250);
    EXPECT_EQ(r.MoveEnd(30249), 30250);
    EXPECT_EQ(r.End(), 30250);
    // Outside the length.
    EXPECT_EQ(r.MoveEnd(90000), 60000);
    EXPECT_EQ(r.MoveStart(-5), 0);
    EXPECT_EQ(r.LengthText(), "00:01:00");

    r.Reset();
    EXPECT_EQ(r.Start(), 0);
    EXPECT_EQ(r.End(), 60000);
    EXPECT_EQ(r.StartText(), "00:00:00.000");
    EXPECT_EQ(r.EndText(), "00:01:00");
    EXPECT_EQ(r.DurationText(), "00:01:00");
}
