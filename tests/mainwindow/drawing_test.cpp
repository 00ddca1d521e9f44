#include <gtest/gtest.h>

#include <algorithm>

#include "support/fixture.h"

namespace lumentrace::test {
namespace {

using Op = SurfaceCall::Op;

// Raw = Work = 10 + i on rows 0..29, with a high row at 2 and a low row at 27 that lie in
// the five unscanned rows at either end.
std::vector<float> Ramp()
{
    std::vector<float> v(30);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 10 + static_cast<float>(i);
    v[2] = 1000;
    v[27] = -1000;
    return v;
}

TEST(Dynamic, FullViewScansRowsFiveToLastIndexMinusFive)
{
    Fixture f;
    f.SetProfile(Ramp());
    f.form.Dynamic(3);  // the centre does not matter in the full view
    EXPECT_EQ(f.form.ViewMin, 15);
    EXPECT_EQ(f.form.ViewMax, 34);
    const auto scale = f.surface.Filter(Op::SetScale).back();
    EXPECT_EQ(scale.a, 0);
    EXPECT_EQ(scale.b, 34);
    EXPECT_EQ(scale.c, 28);  // PlotWidth - 1
    EXPECT_EQ(scale.d, 15);
}

TEST(Dynamic, ZoomedViewClampsAtBothEnds)
{
    Fixture f;
    f.SetProfile(Ramp());
    f.form.PlotWidth = 10;
    f.form.Dynamic(4);  // lo = -1 -> 5, hi = 9
    EXPECT_EQ(f.form.ViewMin, 15);
    EXPECT_EQ(f.form.ViewMax, 19);
    f.form.Dynamic(26);  // lo = 21, hi = 31 -> 24
    EXPECT_EQ(f.form.ViewMin, 31);
    EXPECT_EQ(f.form.ViewMax, 34);
}

TEST(Dynamic, FollowsRawNotWork)
{
    Fixture f;
    f.SetProfile(Ramp());
    f.form.Samples[10].Work = 9999;
    f.form.Dynamic(0);
    EXPECT_EQ(f.form.ViewMax, 34);
}

TEST(Dynamic, NoRowScannedLeavesTheInvertedStartBounds)
{
    Fixture f;
    f.SetProfile(std::vector<float>(8, 5.0f));  // LastIndex 7: lo 5 > hi 2
    f.form.Dynamic(0);
    EXPECT_EQ(f.form.ViewMin, 65535);
    EXPECT_EQ(f.form.ViewMax, 0);
    const auto scale = f.surface.Filter(Op::SetScale).back();
    EXPECT_EQ(scale.b, 0);
    EXPECT_EQ(scale.d, 65535);
}

struct ProfileTest : ::testing::Test {
    Fixture f;
    void SetUp() override
    {
        f.SetProfile(Ramp());
        f.form.ViewMin = 100;
        f.form.ViewMax = 200;
        // Profile alone: moving the pan value would otherwise redraw and rescale.
        f.form.HScroll1.onChange = nullptr;
        f.form.HScroll1.SetMax(20);
    }
};

TEST_F(ProfileTest, DrawsVisibleRowsAsPolylineWithDots)
{
    f.form.PlotWidth = 3;
    f.form.HScroll1.SetValue(4);  // rows 4..7 visible
    f.surface.Reset();
    f.form.Profile();
    const auto& c = f.surface.calls;
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c[0].op, Op::Clear);
    const auto points = f.surface.Filter(Op::DrawPoint);
    const auto lines = f.surface.Filter(Op::DrawLine);
    ASSERT_EQ(points.size(), 4u);
    ASSERT_EQ(lines.size(), 3u);
    for (size_t k = 0; k < points.size(); ++k) {
        EXPECT_EQ(points[k].a, static_cast<float>(k));
        EXPECT_EQ(points[k].b, 14 + static_cast<float>(k));
        EXPECT_EQ(points[k].colour, kWhite);
        EXPECT_EQ(points[k].penWidth, 2);
    }
    EXPECT_EQ(lines[0].a, 0);
    EXPECT_EQ(lines[0].b, 14);
    EXPECT_EQ(lines[0].c, 1);
    EXPECT_EQ(lines[0].d, 15);
    EXPECT_EQ(lines[0].colour, kLightGrey);
    EXPECT_EQ(lines[0].penWidth, 1);
    // The first visible row gets a dot before any segment.
    EXPECT_EQ(c[2].op, Op::DrawPoint);
    EXPECT_EQ(f.surface.penWidth, 1);
}

TEST_F(ProfileTest, QuietWindowBarOnlyWithExactlyFourMarks)
{
    f.form.WindowStart = 8;
    f.form.WindowEnd = 12;
    f.form.HScroll1.SetValue(3);
    for (int marks : {3, 4, 5}) {
        f.form.MarkCount = static_cast<int16_t>(marks);
        f.surface.Reset();
        f.form.Profile();
        const auto lines = f.surface.Filter(Op::DrawLine);
        const bool bar = !lines.empty() && lines[0].colour == kMagenta;
        EXPECT_EQ(bar, marks == 4) << marks;
        if (bar) {
            EXPECT_EQ(lines[0].a, 5);
            EXPECT_EQ(lines[0].c, 9);
            EXPECT_FLOAT_EQ(lines[0].b, 102);  // 2 % above the bottom
            EXPECT_EQ(lines[0].penWidth, 5);
        }
    }
}

TEST_F(ProfileTest, ReferenceDotsNeedTheFourthLineAndInclusiveBounds)
{
    f.form.PlotWidth = 10;
    f.form.HScroll1.SetValue(5);  // rows 5..15 visible
    f.form.RefLine[1] = " 5.0    rest";
    f.form.RefLine[2] = " 15     rest";
    f.form.RefLine[3] = " 16";
    f.surface.Reset();
    f.form.Profile();
    EXPECT_TRUE(std::none_of(f.surface.calls.begin(), f.surface.calls.end(),
                             [](const SurfaceCall& c) { return c.colour == kRed; }));

    f.form.RefLine[4] = "x10.5";
    f.surface.Reset();
    f.form.Profile();
    std::vector<float> xs;
    for (const auto& c : f.surface.Filter(Op::DrawPoint))
        if (c.colour == kRed) {
            xs.push_back(c.a);
            EXPECT_EQ(c.penWidth, 5);
            EXPECT_FLOAT_EQ(c.b, 102);
        }
    EXPECT_EQ(xs, (std::vector<float>{0, 10, 5.5f}));
    EXPECT_EQ(f.surface.penWidth, 1);
}

TEST_F(ProfileTest, UnreadableReferenceLineDrawsAtSampleZero)
{
    f.form.PlotWidth = 10;
    f.form.RefLine[1] = "abc";
    f.form.RefLine[2] = f.form.RefLine[3] = f.form.RefLine[4] = " 99";
    f.surface.Reset();
    f.form.Profile();
    int red = 0;
    for (const auto& c : f.surface.Filter(Op::DrawPoint))
        if (c.colour == kRed) {
            ++red;
            EXPECT_EQ(c.a, 0);
        }
    EXPECT_EQ(red, 1);
}

TEST_F(ProfileTest, DrawMarkIsAGreenDotAndARingOfAFiftiethOfTheWidth)
{
    f.form.PlotWidth = 51;
    f.form.HScroll1.SetValue(10);
    f.surface.SetScale(0, 200, 50, 100);
    f.surface.Reset();
    f.form.DrawMark(12.5f, 150);
    ASSERT_EQ(f.surface.calls.size(), 4u);
    const auto dot = f.surface.calls[1];
    const auto ring = f.surface.calls[3];
    EXPECT_EQ(dot.op, Op::DrawPoint);
    EXPECT_EQ(dot.a, 2.5f);
    EXPECT_EQ(dot.b, 150);
    EXPECT_EQ(dot.colour, kGreen);
    EXPECT_EQ(dot.penWidth, 5);
    EXPECT_EQ(ring.op, Op::DrawCircle);
    EXPECT_EQ(ring.c, 1.0f);  // 50 / 50
    EXPECT_EQ(ring.colour, kLightGrey);
    EXPECT_EQ(ring.penWidth, 1);
}

}  // namespace
}  // namespace lumentrace::test
