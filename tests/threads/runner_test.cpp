#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "threads/runner.h"

namespace lumentrace::threads {
namespace {

// Each form hands its items on once; RunInOrder in the order given, whatever the threads.
TEST(Runner, EveryItemOnceAndInOrder)
{
    for (unsigned jobs : {1u, 3u, 64u}) {
        std::vector<size_t> order;
        std::atomic<int> worked{0};
        RunInOrder(17, jobs, [&](size_t) { ++worked; }, [&](size_t i) { order.push_back(i); });
        EXPECT_EQ(worked, 17);
        std::vector<size_t> expected(17);
        for (size_t i = 0; i < 17; ++i) expected[i] = i;
        EXPECT_EQ(order, expected) << jobs << " jobs";

        std::vector<int> hits(1000, 0);
        EXPECT_TRUE(RunIndexed(hits.size(), static_cast<int>(jobs), nullptr,
                               [&](size_t i, size_t) { ++hits[i]; }));
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), 1000) << jobs << " jobs";
    }
}

// The pooled loop's ranges depend on the thread setting alone, never on timing.
TEST(Runner, PooledLoopCoversItsRangeInParts)
{
    SetThreads(4);
    std::vector<std::pair<size_t, size_t>> ranges(Parts(1000, 10));
    For(1000, 10, [&](size_t part, size_t begin, size_t end) { ranges[part] = {begin, end}; });
    SetThreads(0);
    ASSERT_EQ(ranges.size(), 16u);
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().second, 1000u);
    for (size_t p = 1; p < ranges.size(); ++p) EXPECT_EQ(ranges[p].first, ranges[p - 1].second);
}

// An exception on a helper thread reaches the caller, for every form, and ends the run
// instead of the process.
TEST(Runner, ExceptionOnAHelperThreadReachesTheCaller)
{
    const std::thread::id caller = std::this_thread::get_id();
    // Throws only off the calling thread, so the test proves the hand-over, not the caller's
    // own throw; the last index is run by a helper whenever there is one.
    const auto throwOffCaller = [&] {
        if (std::this_thread::get_id() != caller) throw std::runtime_error("helper failed");
    };

    std::atomic<bool> helperRan{false};
    try {
        RunIndexed(4000, 4, nullptr, [&](size_t, size_t worker) {
            if (worker != 0) {
                helperRan = true;
                throwOffCaller();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
        EXPECT_FALSE(helperRan) << "a helper ran and threw, yet nothing reached the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "helper failed");
    }

    EXPECT_THROW(RunInOrder(8, 4, [&](size_t i) {
                     if (i == 5) throw std::runtime_error("item 5 failed");
                 }, [](size_t) {}),
                 std::runtime_error);

    SetThreads(4);
    EXPECT_THROW(For(1000, 10, [&](size_t part, size_t, size_t) {
                     if (part == 7) throw std::runtime_error("part 7 failed");
                 }),
                 std::runtime_error);
    SetThreads(0);
}

TEST(Runner, CancelStopsTheRun)
{
    std::atomic<bool> cancel{false};
    std::atomic<int> ran{0};
    const bool finished = RunIndexed(100000, 4, &cancel, [&](size_t, size_t) {
        if (++ran == 100) cancel = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_LT(ran.load(), 100000);
}

// A window's task runs beside the caller, then says so from its own thread; what it
// throws is kept, not the end of the program.
TEST(Runner, BackgroundTaskRunsBesideTheCallerAndKeepsWhatItThrows)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn, finishedOn;
    {
        Background task([&] { ranOn = std::this_thread::get_id(); },
                        [&] { finishedOn = std::this_thread::get_id(); });
        task.Wait();
        task.Wait();
        EXPECT_EQ(task.Error(), nullptr);
    }
    EXPECT_NE(ranOn, caller);
    EXPECT_EQ(finishedOn, ranOn);

    bool finished = false;
    Background failing([] { throw std::runtime_error("read failed"); }, [&] { finished = true; });
    failing.Wait();
    EXPECT_TRUE(finished) << "the window hears of a task that failed too";
    ASSERT_NE(failing.Error(), nullptr);
    EXPECT_THROW(std::rethrow_exception(failing.Error()), std::runtime_error);
}

} // namespace
} // namespace lumentrace::threads
