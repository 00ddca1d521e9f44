#include <gtest/gtest.h>

#include <vector>

#include "support/fixture.h"

namespace lumentrace {
namespace {

struct FilterFixture : test::Fixture {
    std::vector<float> Work(int from, int to) const
    {
        std::vector<float> v;
        for (int i = from; i <= to; ++i) v.push_back(form.Samples[static_cast<size_t>(i)].Work);
        return v;
    }
};

TEST(Filter, SpikeInsideSpreadsOverTheKernel)
{
    FilterFixture f;
    std::vector<float> profile(21, 0.0f);
    profile[10] = 100;
    f.SetProfile(profile);
    f.form.Smooth.Click();

    // The kernel weights 0.07, 0.24, 0.38, 0.24, 0.07 times the spike height.
    const std::vector<float> got = f.Work(8, 12);
    const float expected[] = {7, 24, 38, 24, 7};
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(got[static_cast<size_t>(k)], expected[k]) << k;
    EXPECT_EQ(f.Work(0, 7), std::vector<float>(8, 0.0f));
    EXPECT_EQ(f.Work(13, 20), std::vector<float>(8, 0.0f));
    EXPECT_EQ(f.form.FilterOn, 1);
    EXPECT_EQ(f.form.Smooth.Background(), kFilterOnColour);
}

struct EdgeSpike {
    int row;
    std::vector<float> expected;  // rows 0..10 after smoothing a spike of 100
};

class FilterEdgeSpikes : public testing::TestWithParam<EdgeSpike> {};

TEST_P(FilterEdgeSpikes, OuterRowsKeepTheirValuesWhileNeighboursGetTheirShare)
{
    const EdgeSpike& c = GetParam();
    FilterFixture f;
    std::vector<float> profile(11, 0.0f);
    profile[static_cast<size_t>(c.row)] = 100;
    f.SetProfile(profile);
    // What an earlier, longer profile left above LastIndex: never read, never written.
    f.form.Samples[11].Raw = 1000;
    f.form.Samples[11].Work = 900;
    f.form.Samples[12].Work = 900;
    f.form.Smooth.Click();

    const std::vector<float> got = f.Work(0, 10);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << "row " << i;
    EXPECT_EQ(f.Work(11, 12), (std::vector<float>{900, 900}));

    f.form.Smooth.Click();
    EXPECT_EQ(f.Work(0, 10), profile);
    EXPECT_EQ(f.Work(11, 12), (std::vector<float>{900, 900}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FilterEdgeSpikes,
    testing::Values(EdgeSpike{0, {100, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}},
                    EdgeSpike{1, {0, 100, 24, 7, 0, 0, 0, 0, 0, 0, 0}},
                    EdgeSpike{9, {0, 0, 0, 0, 0, 0, 0, 7, 24, 100, 0}},
                    EdgeSpike{10, {0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 100}}),
    [](const testing::TestParamInfo<EdgeSpike>& p) { return "Row" + std::to_string(p.param.row); });

TEST(Filter, ConstantProfileStaysConstant)
{
    FilterFixture f;
    // 1234.567 is not a sum of few binary fractions, so a sloppy sum would show.
    f.SetProfile(std::vector<float>(50, 1234.567f));
    f.form.Smooth.Click();
    for (float v : f.Work(0, 49)) EXPECT_EQ(v, 1234.567f);
}

TEST(Filter, BelowFourRowsOnlyCopiesIntoScratch)
{
    FilterFixture f;
    f.SetProfile({1, 5, 2, 8});
    f.form.Smooth.Click();
    EXPECT_EQ(f.Work(0, 3), (std::vector<float>{1, 5, 2, 8}));
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(f.form.Samples[static_cast<size_t>(i)].Scratch,
                  f.form.Samples[static_cast<size_t>(i)].Work);
    EXPECT_EQ(f.form.FilterOn, 1);
    EXPECT_EQ(f.form.Smooth.Background(), kFilterOnColour);
}

TEST(Filter, SecondClickRestoresRawAndDiscardsNudges)
{
    FilterFixture f;
    std::vector<float> profile;
    for (int i = 0; i <= 30; ++i) profile.push_back(static_cast<float>((i * 37) % 11));
    f.SetProfile(profile);
    f.form.Samples[15].Work = 77;  // a keyboard nudge before switching on

    f.form.Smooth.Click();
    // Switching on smooths the nudged series and keeps it, unsmoothed, in Scratch.
    EXPECT_EQ(f.form.Samples[15].Scratch, 77.0f);
    EXPECT_GT(f.form.Samples[14].Work, 20.0f);  // 0.24 of the nudge spreads to the neighbour
    f.form.Samples[20].Work = 55;  // a nudge while on

    f.form.Smooth.Click();
    EXPECT_EQ(f.Work(0, 30), profile);
    EXPECT_EQ(f.form.FilterOn, 0);
    EXPECT_EQ(f.form.Smooth.Background(), kScrollBarColour);
}

TEST(Filter, WithoutAProfileNothingChanges)
{
    FilterFixture f;
    f.SetProfile({0, 0, 100, 0, 0, 0}, "");
    f.form.Samples[2].Work = 50;
    f.form.Smooth.Click();
    EXPECT_EQ(f.Work(0, 5), (std::vector<float>{0, 0, 50, 0, 0, 0}));
    EXPECT_EQ(f.form.FilterOn, 0);
    EXPECT_EQ(f.form.Smooth.Background(), kScrollBarColour);
    EXPECT_EQ(f.form.Samples[2].Scratch, 0.0f);
}

}  // namespace
}  // namespace lumentrace
