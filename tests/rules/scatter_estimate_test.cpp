#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/timed_trail.h"
#include "rules/scatter_estimate.h"

namespace lumentrace {
namespace {

using Series = std::array<float, kTableRows>;

// Background 10, trail 100 from row 100, occulted to 20 over rows 400..459, background
// again from row 1000, up to row 1200; 100 samples per second over the event.
Series CleanTrail()
{
    Series s{};
    for (int i = 0; i <= 1200; ++i)
        s[static_cast<size_t>(i)] = i < 100 ? 10 : i < 400 ? 100 : i < 460 ? 20 : i < 1000 ? 100 : 10;
    return s;
}

ScatterInputs CleanInputs()
{
    ScatterInputs in;
    in.marks = {100, 400, 460, 1000};
    in.disappearanceJD = 1721026.5 + 3.0 / 24;
    in.reappearanceJD = in.disappearanceJD + 0.6 / 86400;
    in.dropDepth = 80;
    in.markMode = 1;
    in.lastIndex = 1200;
    return in;
}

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
        // the bright row disturbs the windows from 110..250; 251..470 reach into the event
        {"windows reaching into the event left out", {100.3f, 400.6f, 460.2f, 1000.4f}, 0, 245,
         {140, 471, 610}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Series work = CleanTrail();
        if (c.bright) work[static_cast<size_t>(c.bright)] = 103;
        const Series before = work;
        Series residual{};
        ScatterInputs in = CleanInputs();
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
        ScatterInputs in = CleanInputs();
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

// Both forms agree to the bit, also on the rows past the profile that the injections
// leave lowered, and on a second run that starts from them.
TEST(TimingScatter, BothFormsGiveTheSameBits)
{
    const int samples = 1200;
    const std::vector<float> trail = test::NoisyTrail(samples, 60, 500, 540, 1198, 7u);
    Series work{};
    std::copy(trail.begin(), trail.end(), work.begin());
    ScatterInputs in = CleanInputs();
    in.marks = {60.3f, 500.6f, 539.8f, 1197.6f};
    in.lastIndex = samples - 1;
    Series residual[2] = {};
    Series series[2] = {work, work};
    const ScatterForm forms[2] = {ScatterForm::Literal, ScatterForm::Fast};
    for (int run = 0; run < 2; ++run) {
        ScatterResult r[2];
        for (int k = 0; k < 2; ++k) {
            r[k] = EstimateTimingScatter(series[k], residual[k], in, forms[k]);
            std::copy(r[k].rowsPastProfile.begin(), r[k].rowsPastProfile.end(),
                      series[k].begin() + samples);
        }
        ASSERT_TRUE(r[0].estimated);
        EXPECT_EQ(std::memcmp(&r[0].totalSeconds, &r[1].totalSeconds, sizeof(double)), 0);
        EXPECT_EQ(r[0].window.start, r[1].window.start);
        EXPECT_EQ(r[0].halfLevel, r[1].halfLevel);
        // Injections at up to 1188 lower rows up to 1203: 1200..1203 lie past the profile.
        EXPECT_EQ(r[0].rowsPastProfile.size(), 4u);
        EXPECT_EQ(std::memcmp(residual[0].data(), residual[1].data(), sizeof residual[0]), 0);
        EXPECT_EQ(std::memcmp(series[0].data(), series[1].data(), sizeof series[0]), 0);
    }
}

}  // namespace
}  // namespace lumentrace
