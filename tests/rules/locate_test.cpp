#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "mainwindow/state.h"
#include "rules/locate.h"

namespace lumentrace {
namespace {

using Series = std::array<float, kTableRows>;

Series With(const std::map<int, float>& rows)
{
    Series s{};
    for (const auto& [row, value] : rows) s[static_cast<size_t>(row)] = value;
    return s;
}

// Level a on rows 300..399, b at row 400, c on rows 401..499.
Series Step(float a, float b, float c)
{
    std::map<int, float> rows;
    for (int i = 300; i <= 399; ++i) rows[i] = a;
    rows[400] = b;
    for (int i = 401; i <= 499; ++i) rows[i] = c;
    return With(rows);
}

TEST(LocateEdge, WorkedStepsUnderBothCrossingRules)
{
    Series spiked = Step(100, 70, 20);
    spiked[403] = 90;  // a spike beside the step: pairs (402, 403) and (403, 404) cross too
    struct Case {
        const char* name;
        Series work;
        std::optional<double> strict;  // nothing: no crossing
        double inclusive;
    };
    const Case cases[] = {
        {"falling step", Step(100, 70, 20), 400.2, 400.2},  // 400 + (70 - 60) / (70 - 20)
        {"row at the half level", Step(100, 60, 20), std::nullopt, 400.0},
        {"rising step through the half level", Step(20, 60, 100), std::nullopt, 400.0},
        {"two crossings: the highest pair wins", spiked, 403 + 30.0 / 70.0, 403 + 30.0 / 70.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EdgeLocation strict = LocateEdge(c.work, 400.3, CrossingRule::Strict);
        ASSERT_TRUE(strict.inTable);
        EXPECT_EQ(strict.found, c.strict.has_value());
        EXPECT_DOUBLE_EQ(strict.position, c.strict.value_or(0));
        // Windows 392..396 and 404..408 either way.
        const float a = c.work[392], b = c.work[404];
        EXPECT_EQ(strict.leftLevel, a);
        EXPECT_EQ(strict.rightLevel, b);
        EXPECT_EQ(strict.level, (a + b) / 2.0);
        const EdgeLocation inclusive = LocateEdge(c.work, 400.3, CrossingRule::Inclusive);
        EXPECT_TRUE(inclusive.found);
        EXPECT_DOUBLE_EQ(inclusive.position, c.inclusive);
        EXPECT_EQ(inclusive.level, strict.level);
    }
}

TEST(LocateEdge, RowsOutsideTheSeriesAreNotRead)
{
    const Series flat{};
    // c - 8 .. c + 8 fits for 8 <= c <= 4088.
    for (const double p : {8.0, 4088.4}) {
        const EdgeLocation e = LocateEdge(flat, p, CrossingRule::Inclusive);
        EXPECT_TRUE(e.inTable) << p;
        EXPECT_FALSE(e.found) << p;
        EXPECT_EQ(e.position, 0) << p;
    }
    for (const double p : {7.4, 4088.5, -100.0, 5000.0, std::nan("")})
        EXPECT_FALSE(LocateEdge(flat, p, CrossingRule::Strict).inTable) << p;
}

TEST(LocateBump, WorkedBumps)
{
    struct Case {
        const char* name;
        std::map<int, float> rows;
        float point;
        bool found;
        double centre;
        float level;  // checked when found
    };
    const Case cases[] = {
        // flanks 398 + 20/30 and 401 + 10/30 at the level (0 + 0 + 90) / 3
        {"symmetric bump", {{398, 10}, {399, 40}, {400, 90}, {401, 40}, {402, 10}}, 400.3f, true,
         400.0, 30},
        // the right crossing lies in the unexamined pair (400, 401)
        {"narrow bump", {{399, 20}, {400, 90}, {401, 20}}, 400.3f, false, 0, 0},
        // the mirror image: the left flank's pairs end at (399, 400) and cross nothing
        {"no crossing on the left flank", {{399, 90}, {400, 20}, {401, 5}}, 399.3f, false, 0, 0},
        // peak 399, not 400: flanks 398 + 20/80 and 400 + 60/80
        {"equal maxima", {{398, 10}, {399, 90}, {400, 90}, {401, 10}}, 400.3f, true, 399.5, 30},
        // base windows from Floor(point): 391..395 and 405..409; the level takes row c = 401
        {"base windows from Floor(point)",
         {{391, 15}, {398, 10}, {399, 40}, {400, 90}, {401, 40}, {402, 10}}, 400.6f, true,
         ((398 + (43.0f / 3 - 10) / 30.0) + (401 + (40 - 43.0f / 3) / 30.0)) / 2, 43.0f / 3},
        {"no peak above 0", {{400, -5}}, 400.3f, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BumpLocation b = LocateBump(With(c.rows), c.point);
        ASSERT_TRUE(b.inTable);
        EXPECT_EQ(b.found, c.found);
        if (c.found) {
            EXPECT_NEAR(b.centre, c.centre, 1e-5);
            EXPECT_FLOAT_EQ(b.level, c.level);
        }
    }
    const BumpLocation based = LocateBump(With({{391, 15}}), 400.6f);
    EXPECT_EQ(based.leftBase, 3.0f);
    EXPECT_EQ(based.rightBase, 0.0f);
    EXPECT_FALSE(LocateBump(Series{}, 9.0f).inTable);     // c - 10 before row 0
    EXPECT_FALSE(LocateBump(Series{}, 4087.0f).inTable);  // c + 10 past the table
}

}  // namespace
}  // namespace lumentrace
