#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "rules/event_time_rule.h"
#include "rules/scatter_estimate.h"
#include "support/clean_trail.h"
#include "support/timed_trail.h"

namespace lumentrace {
namespace {

using Series = std::array<float, kTableRows>;

// The clean trail of support/clean_trail.h over the whole table.
Series CleanTrail()
{
    Series s{};
    const std::vector<float> profile = test::CleanTrailProfile();
    std::copy(profile.begin(), profile.end(), s.begin());
    return s;
}

using test::CleanTrailInputs;

TEST(TimingScatter, QuietWindowOnTheWorkedTrail)
{
    struct Case {
        const char* name;
        MarkPositions marks;
        int16_t shift;
        int bright;  // row given 103 in place of 100; 0: none
        QuietWindow window;
    };
    const Case cases[] = {
        // Floor((300 + 540) / 6) = 140; every candidate sums to 0: the first, at 110, wins
        {"leftmost of equal windows", {100, 400, 460, 1000}, 0, 0, {140, 110, 249}},
        {"shifted once to the right", {100, 400, 460, 1000}, 140, 0, {140, 250, 389}},
        // the bright row disturbs the injections at 237..253, so every window from 110..250;
        // 251..470 reach into the event, 470 too, since the bound is 470.2, not 470
        {"windows reaching into the event left out", {100.3f, 400.6f, 460.2f, 1000.4f}, 0, 245,
         {140, 471, 610}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Series work = CleanTrail();
        if (c.bright) work[static_cast<size_t>(c.bright)] = 103;
        const Series before = work;
        Series residual{};
        ScatterInputs in = CleanTrailInputs();
        in.marks = c.marks;
        in.windowShift = c.shift;
        const ScatterResult r = EstimateTimingScatter(work, residual, in, ScatterForm::Fast);
        ASSERT_TRUE(r.estimated);
        EXPECT_EQ(r.totalSeconds, 0);
        EXPECT_EQ(r.window.length, c.window.length);
        EXPECT_EQ(r.window.start, c.window.start);
        EXPECT_EQ(r.window.end, c.window.end);
        // Trail edges: the second pass's depth is Work(118) - Work(82) = 90.
        ASSERT_TRUE(r.halfLevel);
        EXPECT_EQ(*r.halfLevel, 55);
        EXPECT_NE(residual[395], 0.0f);  // these injections see the real edge too
        EXPECT_TRUE(r.rowsPastProfile.empty());
        EXPECT_EQ(std::memcmp(work.data(), before.data(), sizeof work), 0);
    }
}

TEST(TimingScatter, SecondPassDepthFollowsTheMarkMode)
{
    struct Case {
        int16_t markMode;
        float halfLevel;  // left by the last injection: 100 - depth / 2
    };
    // Trail edges: Work(118) - Work(82) = 100 - 10 = 90 (WindowLen / 8 = 17.5).
    // Star bump: Work(100) - Work(120) = 150 - 100 = 50.
    const Case cases[] = {{1, 55}, {2, 75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markMode);
        Series work = CleanTrail();
        work[100] = 150;
        Series residual{};
        ScatterInputs in = CleanTrailInputs();
        in.markMode = c.markMode;
        const ScatterResult r = EstimateTimingScatter(work, residual, in, ScatterForm::Fast);
        ASSERT_TRUE(r.estimated);
        EXPECT_LT(r.totalSeconds, 0.005);  // a box of 0.01 still reads 0.01
        ASSERT_TRUE(r.halfLevel);
        EXPECT_EQ(*r.halfLevel, c.halfLevel);
    }
}

TEST(TimingScatter, NoEstimateWhereTheInputsAllowNone)
{
    struct Case {
        const char* name;
        MarkPositions marks;
        int16_t shift;
        QuietWindow window;  // what the window fields then hold; the last run left 140, 110, 249
    };
    const QuietWindow last{140, 110, 249};
    const Case cases[] = {
        {"window shorter than a sample", {100, 102, 1000, 1003}, 0, last},  // Floor(5 / 6) = 0
        {"marks out of order", {269.2f, 165.7f, 151.5f, 155.7f}, 0, last},
        {"no drift rate", {100, 400, 400, 1000}, 0, last},
        {"trail start step before row 0", {5, 400, 460, 1000}, 0, {140, 110, 249}},
        {"injection past the table", {100, 3000, 3100, 4092}, 0, last},
        // the window is placed, then found outside the table
        {"window shifted before row 0", {100, 400, 460, 1000}, -140, {140, -30, 109}},
        {"window shifted past the table", {100, 400, 460, 1000}, 28000, {140, 28110, 28249}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Series work{};
        work.fill(100);
        Series residual{};
        ScatterInputs in = CleanTrailInputs();
        in.marks = c.marks;
        in.windowShift = c.shift;
        in.lastIndex = kLastRow;
        in.previous = last;
        const ScatterResult r = EstimateTimingScatter(work, residual, in, ScatterForm::Fast);
        EXPECT_FALSE(r.estimated);
        EXPECT_EQ(r.window.length, c.window.length);
        EXPECT_EQ(r.window.start, c.window.start);
        EXPECT_EQ(r.window.end, c.window.end);
    }
}

TEST(TimingScatter, QuietestWindowSearch)
{
    struct Case {
        const char* name;
        double centre; // |Residual(k)| = |k - centre|; 0: a flat series of 1
        int first, last, windowLen;
        float skipAbove, skipBelow;
        int expected; // -1: none
    };
    // Starts 251..470 reach into the event (skip bounds 250.6 and 470.2, window 140).
    const Case cases[] = {
        {"best just before the event", 400, 110, 850, 140, 250.6f, 470.2f, 250},
        {"best just after the event", 440, 110, 850, 140, 250.6f, 470.2f, 471},
        {"equal sums: the leftmost", 0, 110, 850, 140, 250.6f, 470.2f, 110},
        {"every start left out", 0, 300, 400, 140, 250.6f, 470.2f, -1},
        {"empty range", 0, 300, 299, 10, 0, 0, -1},
    };
    for (const ScatterForm form : {ScatterForm::Literal, ScatterForm::Fast}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            std::array<float, kTableRows> residual{};
            for (size_t k = 0; k < residual.size(); ++k)
                residual[k] =
                    c.centre == 0 ? 1.0f : static_cast<float>(static_cast<double>(k) - c.centre);
            const std::optional<int> start = QuietestWindow(residual, c.first, c.last, c.windowLen,
                                                            c.skipAbove, c.skipBelow, form);
            EXPECT_EQ(start.value_or(-1), c.expected);
        }
    }
    // Sums of 1000000 s or more never count as a window.
    std::array<float, kTableRows> loud{};
    loud.fill(1e5f);
    EXPECT_FALSE(QuietestWindow(loud, 0, 100, 10, 0, 0, ScatterForm::Fast));
    EXPECT_FALSE(QuietestWindow(loud, 0, 100, 10, 0, 0, ScatterForm::Literal));
}

// Both forms agree to the bit, also on the rows past the profile that the injections
// leave lowered, and on a second run that starts from them and from the residuals of the
// first. The day numbers are those of an exposure from 03:00:00.00 to 03:00:41.00.
TEST(TimingScatter, BothFormsGiveTheSameBits)
{
    struct Case {
        const char* name;
        int samples, start, dis, re, end;
        int16_t markMode, windowShift;
        std::optional<size_t> rowsPast;  // rows past the profile the injections reach
    };
    const Case cases[] = {
        {"mid-profile", 1500, 120, 700, 760, 1380, 1, 0, std::nullopt},
        // injections at up to 1188 lower rows up to 1203: 1200..1203 lie past the profile
        {"injection past the last sample", 1200, 60, 500, 540, 1198, 1, 0, 4},
        {"whole table, marks near both ends", 4097, 25, 2000, 2040, 4078, 2, 0, std::nullopt},
        {"shifted window", 1500, 120, 700, 760, 1380, 1, -150, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> trail =
            test::NoisyTrail(c.samples, c.start, c.dis, c.re, c.end, 7u);
        Series work{};
        std::copy(trail.begin(), trail.end(), work.begin());
        ScatterInputs in = CleanTrailInputs();
        in.marks = {static_cast<float>(c.start) + 0.3f, static_cast<float>(c.dis) + 0.6f,
                    static_cast<float>(c.re) - 0.2f, static_cast<float>(c.end) - 0.4f};
        const EventTimes times =
            ComputeEventTimes(4, in.marks, {"03:00:00.00", "03:00:41.00"}, {});
        ASSERT_EQ(times.outcome, EventTimesOutcome::Computed);
        in.disappearanceJD = times.disappearanceJD;
        in.reappearanceJD = times.reappearanceJD;
        in.markMode = c.markMode;
        in.windowShift = c.windowShift;
        in.lastIndex = static_cast<int16_t>(c.samples - 1);
        Series residual[2] = {};
        Series series[2] = {work, work};
        const ScatterForm forms[2] = {ScatterForm::Literal, ScatterForm::Fast};
        for (int run = 0; run < 2; ++run) {
            ScatterResult r[2];
            for (int k = 0; k < 2; ++k) {
                r[k] = EstimateTimingScatter(series[k], residual[k], in, forms[k]);
                std::copy(r[k].rowsPastProfile.begin(), r[k].rowsPastProfile.end(),
                          series[k].begin() + c.samples);
            }
            ASSERT_TRUE(r[0].estimated);
            EXPECT_TRUE(r[1].estimated);
            EXPECT_EQ(std::memcmp(&r[0].totalSeconds, &r[1].totalSeconds, sizeof(double)), 0);
            EXPECT_EQ(r[0].window.start, r[1].window.start);
            EXPECT_EQ(r[0].window.end, r[1].window.end);
            EXPECT_EQ(r[0].halfLevel, r[1].halfLevel);
            if (c.rowsPast) {
                EXPECT_EQ(r[0].rowsPastProfile.size(), *c.rowsPast);
            }
            EXPECT_EQ(std::memcmp(residual[0].data(), residual[1].data(), sizeof residual[0]), 0);
            EXPECT_EQ(std::memcmp(series[0].data(), series[1].data(), sizeof series[0]), 0);
        }
    }
}

}  // namespace
}  // namespace lumentrace
