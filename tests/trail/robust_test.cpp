// Medians against a full sort: the selection must give the same value bit for bit, on
// noisy values, on many equal values (the least value repeated: the partition that must
// still shrink) and on sorted input, for odd and even sizes around the small-set and insertion
// limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "trail/robust.h"

namespace lumentrace::trail {
namespace {

double SortedMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

TEST(RobustMedian, EqualsTheSortedMiddle)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(100.0, 15.0);
    std::uniform_int_distribution<int> few(0, 2);
    for (size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 24u, 25u, 96u, 97u, 181u, 1000u, 4096u}) {
        std::vector<double> gaussian(n), ties(n), sorted(n);
        for (size_t i = 0; i < n; ++i) {
            gaussian[i] = noise(random);
            ties[i] = few(random) == 0 ? 5.0 : static_cast<double>(few(random) + 5);
            sorted[i] = static_cast<double>(i / 3);
        }
        for (const auto& values : {gaussian, ties, sorted}) {
            std::vector<double> work = values;
            EXPECT_EQ(robust::Median(work), SortedMedian(values)) << "n = " << n;
            std::vector<double> all = values;
            std::sort(all.begin(), all.end());
            std::sort(work.begin(), work.end());
            EXPECT_EQ(work, all) << "values lost, n = " << n;
        }
    }
}

// Lists gathered in parts, one per bin: each bin's mean is the one of all its values in
// part order, bit for bit, and a bin no part filled is NaN.
TEST(RobustJoinedClippedMeans, AreTheMeansOfThePartsJoinedInOrder)
{
    std::mt19937 random(11);
    std::normal_distribution<double> noise(10.0, 2.0);
    const size_t bins = 40, emptyBin = 17;
    std::vector<std::vector<std::vector<double>>> parts(3, std::vector<std::vector<double>>(bins));
    std::vector<std::vector<double>> joined(bins);
    for (auto& part : parts)
        for (size_t b = 0; b < bins; ++b) {
            if (b == emptyBin) continue;
            for (size_t k = 0; k < 1 + b % 5; ++k) {
                part[b].push_back(noise(random) + (k == 3 ? 1000.0 : 0.0)); // an outlier
                joined[b].push_back(part[b].back());
            }
        }
    const std::vector<double> means = robust::JoinedClippedMeans(parts, bins, 3.0);
    ASSERT_EQ(means.size(), bins);
    for (size_t b = 0; b < bins; ++b) {
        if (b == emptyBin) {
            EXPECT_TRUE(std::isnan(means[b]));
            continue;
        }
        EXPECT_EQ(means[b], robust::ClippedMean(joined[b], 3.0)) << "bin " << b;
    }
}

} // namespace
} // namespace lumentrace::trail
