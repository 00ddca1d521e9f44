// Medians against a full sort: the selection must give the same value bit for bit, on
// noisy values, on many equal values (the least value repeated: the partition that must
// still shrink) and on sorted input, for odd and even sizes around the small-set and insertion
// limits.

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace
} // namespace lumentrace::trail
