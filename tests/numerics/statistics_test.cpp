#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numerics/statistics.h"

namespace lumentrace::numerics {
namespace {

// The median's two paths (the small-set network and the selection) against a sort, for
// odd and even counts, ties, and sizes on both sides of the network's eight.
TEST(Statistics, MedianAgreesWithASortOnEveryPath)
{
    const std::vector<std::vector<double>> cases = {
        {3}, {2, 1}, {5, 1, 4}, {1, 1, 1, 2}, {9, 8, 7, 6, 5, 4, 3, 2},
        {4, 4, 4, 4, 4, 4, 4, 4, 1}, {10, -3, 7, 7, 0.5, 2, 8, -1, 6, 5, 1e9, -1e9},
    };
    for (std::vector<double> values : cases) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        const double expected = n % 2 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
        EXPECT_EQ(Median(values), expected) << n << " values";
    }
    std::vector<double> none;
    EXPECT_TRUE(std::isnan(Median(none)));
}

TEST(Statistics, ScatterQuantilesAndWidths)
{
    // Deviations 0, 1, 1, 2, 3 from 10: MAD 1.
    std::vector<double> values = {10, 11, 9, 12, 7};
    EXPECT_DOUBLE_EQ(MadSigma(values, 10), kSigmaPerMad);

    std::vector<float> ranks = {5, 1, 4, 2, 3};
    EXPECT_EQ(RankValue(ranks, 0.5), 3.0f);
    EXPECT_EQ(RankValue(ranks, 0.99), 4.0f); // rank floor(0.99 x 4) = 3

    const std::vector<double> sorted = {0, 10, 20};
    EXPECT_DOUBLE_EQ(SortedQuantile(sorted, 0.25), 5.0);
    EXPECT_DOUBLE_EQ(SortedQuantile(sorted, 1.0), 20.0);
    EXPECT_EQ(SortedQuantile({}, 0.5), 0.0);

    EXPECT_NEAR(kFwhmPerSigma, std::sqrt(8 * std::log(2.0)), 1e-15);
    EXPECT_DOUBLE_EQ(SigmaOfFwhm(FwhmOfSigma(1.7)), 1.7);
}

} // namespace
} // namespace lumentrace::numerics
