#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "rules/cp1252.h"
#include "support/clean_trail.h"
#include "support/timed_trail.h"
#include "mainwindow/timing.h"

namespace lumentrace {
namespace {

using test::TimedTrail;

const std::string kPm(1, kPlusMinus);

// The clean trail of support/clean_trail.h, with the marks and day numbers of its inputs.
struct CleanTrail : TimedTrail {
    CleanTrail()
    {
        SetProfile(test::CleanTrailProfile());
        const ScatterInputs in = test::CleanTrailInputs();
        test::SetMarks(form, in.marks.start, in.marks.disappearance, in.marks.reappearance,
                       in.marks.end);
        form.DropDepth = in.dropDepth;
        form.DisJD = in.disappearanceJD;
        form.ReJD = in.reappearanceJD;
    }
    bool WorkEqualsRaw() const
    {
        for (int i = 0; i <= form.LastIndex; ++i)
            if (form.Samples[static_cast<size_t>(i)].Work !=
                form.Samples[static_cast<size_t>(i)].Raw)
                return false;
        return true;
    }
};

TEST(ScatterEstimate, CleanTrailTakesTheLeftmostWindowAndAddsNothing)
{
    CleanTrail fx;
    Form1& f = fx.form;
    f.EstimateScatter();
    // Floor((300 + 540) / 6) = 140; every candidate sums to 0, so the first, at 110, wins.
    EXPECT_EQ(f.WindowLen, 140);
    EXPECT_EQ(f.WindowStart, 110);
    EXPECT_EQ(f.WindowEnd, 249);
    EXPECT_EQ(f.Label13.Caption(), kPm + "0.01");
    EXPECT_EQ(f.Label14.Caption(), kPm + "0.01");
    EXPECT_TRUE(fx.WorkEqualsRaw());
    // The injections near the disappearance see the real edge too.
    EXPECT_NE(f.Residual[395], 0.0f);
    EXPECT_EQ(f.Residual[500], 0.0f);

    f.WindowShift = 140; // one press of the right-hand shift button
    f.EstimateScatter();
    EXPECT_EQ(f.WindowStart, 250);
    EXPECT_EQ(f.WindowEnd, 389);
}

TEST(ScatterEstimate, EachReadoutTakesItsOwnBox)
{
    CleanTrail fx;
    Form1& f = fx.form;
    f.Text3.SetText(kPm + "0.05");
    f.Text4.SetText(kPm + "0.5"); // its last four characters keep the ±, reading as 0
    f.EstimateScatter();
    EXPECT_EQ(f.Label13.Caption(), kPm + "0.05");
    EXPECT_EQ(f.Label14.Caption(), kPm + "0.00");
}

TEST(ScatterEstimate, SecondPassDepthFollowsTheMarkMode)
{
    // With a star bump of 150 at row 100 the two mark modes give different last levels (the
    // depths are TimingScatter's): the window hands on its mode and keeps the level.
    for (const auto& [markMode, halfLevel] :
         {std::pair<int16_t, float>{1, 55}, std::pair<int16_t, float>{2, 75}}) {
        SCOPED_TRACE(markMode);
        CleanTrail fx;
        fx.Fill(100, 100, 150);
        fx.form.MarkMode = markMode;
        fx.form.EstimateScatter();
        EXPECT_EQ(fx.form.HalfLevel, halfLevel);
        EXPECT_EQ(fx.form.Label13.Caption(), kPm + "0.01");
    }
}

TEST(ScatterEstimate, NoEstimateWhereTheInputsAllowNone)
{
    struct Case {
        const char* name;
        float startX, disX, reX, endX;
        int16_t windowShift;
    };
    const Case cases[] = {
        // refused before anything is injected, and after (with the shift the window hands on);
        // every refusal of the rule is in TimingScatter's table
        {"no drift rate", 100, 400, 400, 1000, 0},
        {"window shifted past the table", 100, 400, 460, 1000, 28000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanTrail fx;
        Form1& f = fx.form;
        fx.SetProfile(std::vector<float>(4097, 100));
        test::SetMarks(f, c.startX, c.disX, c.reX, c.endX);
        f.WindowShift = c.windowShift;
        f.EstimateScatter();
        EXPECT_EQ(f.Label13.Caption(), kNoEstimateText);
        EXPECT_EQ(f.Label14.Caption(), kNoEstimateText);
        EXPECT_TRUE(fx.WorkEqualsRaw());
    }
}

TEST(ScatterEstimate, RefusedEstimateKeepsTheLastWindowWhole)
{
    // Found by the randomized session: a refusal after the length was worked out used to
    // leave a new WindowLen beside the old WindowStart and WindowEnd.
    struct Case {
        const char* name;
        float startX, disX, reX, endX;
    };
    const Case cases[] = {
        {"marks out of order", 269.2f, 165.7f, 151.5f, 155.7f},  // length Floor(-99.3 / 6)
        {"no drift rate", 100, 400, 400, 1000},                   // length 150, rate 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanTrail fx;
        Form1& f = fx.form;
        f.EstimateScatter();
        ASSERT_EQ(f.WindowLen, 140);
        test::SetMarks(f, c.startX, c.disX, c.reX, c.endX);
        f.EstimateScatter();
        EXPECT_EQ(f.Label13.Caption(), kNoEstimateText);
        EXPECT_EQ(f.WindowLen, 140);
        EXPECT_EQ(f.WindowStart, 110);
        EXPECT_EQ(f.WindowEnd, 249);
    }
}

TEST(ScatterEstimate, UncertaintyTextAddsTheTotalToTheBox)
{
    struct Case {
        const char* box;
        double total; // seconds
        const char* shown;
    };
    const Case cases[] = {
        {"\xB1"
         "0.05",
         0.0234,
         "\xB1"
         "0.07"},
        {"\xB1"
         "0.5",
         0.0234,
         "\xB1"
         "0.02"}, // '±0.5' reads as 0
        {"\xB1"
         "0.01",
         0.005,
         "\xB1"
         "0.02"}, // halves round away from zero
        {"0.01", 0,
         "\xB1"
         "0.01"},
        {"", 0.1,
         "\xB1"
         "0.10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UncertaintyText(c.box, c.total), c.shown) << c.box;
}

// Recorded light curves made into trails; read only, and skipped where they are absent.
TEST(ScatterEstimate, FastFormMatchesTheLiteralOneOnRecordedTrails)
{
    // Recorded profiles beside the checkout, where the machine has them.
    const std::filesystem::path folder = LUMENTRACE_RECORDED;
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no recorded trails here";
    struct Case {
        const char* file;
        float start, dis, re, end; // mark positions as the folder's notes give them
    };
    const Case cases[] = {
        {"chariklo_20170622_onduruquea.csv", 179.5f, 1371.4f, 1516.5f, 2411.5f},
        {"chariklo_20170622_outeniqua.csv", 249.5f, 1052.7f, 1153.0f, 2249.5f},
        {"sora_example3_20180520_partial.csv", 109.5f, 142.8f, 165.6f, 207.5f},
        {"sora_example4_20200921_short.csv", 139.5f, 260.5f, 266.5f, 374.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ifstream in(folder / c.file);
        if (!in) GTEST_SKIP() << c.file << " is missing";
        std::vector<float> values;
        long index = 0;
        char comma = 0;
        float value = 0;
        while (in >> index >> comma >> value)
            values.push_back(value);
        ASSERT_GT(values.size(), 300u);

        TimedTrail literal(static_cast<int>(values.size()));
        TimedTrail fast(static_cast<int>(values.size()));
        for (TimedTrail* fx : {&literal, &fast}) {
            Form1& f = fx->form;
            fx->SetProfile(values);
            test::SetMarks(f, c.start, c.dis, c.re, c.end);
            // Five rows either side of the disappearance, as the edge locator measures.
            const auto at = [&](float x, int offset) {
                return values[static_cast<size_t>(static_cast<int>(x) + offset)];
            };
            f.DropDepth =
                (at(c.dis, -8) + at(c.dis, -7) + at(c.dis, -6) + at(c.dis, -5) + at(c.dis, -4) -
                 at(c.dis, 4) - at(c.dis, 5) - at(c.dis, 6) - at(c.dis, 7) - at(c.dis, 8)) /
                5;
            f.Text2.SetText("03:01:00.00");
        }
        ComputeTimesWith(literal.form, ScatterForm::Literal);
        ComputeTimesWith(fast.form, ScatterForm::Fast);
        ASSERT_NE(literal.form.Label13.Caption(), kNoEstimateText);
        EXPECT_EQ(fast.form.Label13.Caption(), literal.form.Label13.Caption());
        EXPECT_EQ(fast.form.Label14.Caption(), literal.form.Label14.Caption());
        EXPECT_EQ(fast.form.WindowStart, literal.form.WindowStart);
        EXPECT_EQ(std::memcmp(fast.form.Residual.data(), literal.form.Residual.data(),
                              sizeof fast.form.Residual),
                  0);
    }
}

} // namespace
} // namespace lumentrace
