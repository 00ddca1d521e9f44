#pragma once
// Runs many independent simulations over threads. Each index draws from its own random
// stream and writes its own slot, so the result does not depend on the thread count.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace lumentrace::eventfit {

inline int ThreadsToUse(int requested)
{
    if (requested > 0) return requested;
    const unsigned hardware = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(hardware, 1u, 8u));
}

// fn(index, worker) for index in [0, count); worker numbers the thread (0 is the caller)
// so that each can keep scratch space. The caller's thread reports progress as the
// shared counter advances. Returns false when cancelled.
inline bool RunIndexed(size_t count, int threads, const std::atomic<bool>* cancel,
                       const std::function<void(size_t, size_t)>& fn,
                       const std::function<void(double)>& progress)
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    auto work = [&](size_t worker) {
        for (;;) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            const size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count) return;
            fn(index, worker);
            done.fetch_add(1, std::memory_order_relaxed);
        }
    };
    const size_t helpers = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)) - 1,
                                            count > 0 ? count - 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work, t + 1);
    // The caller works too, reporting now and then.
    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        const size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count) break;
        fn(index, 0);
        const size_t finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
        if (progress && (finished & 63) == 0)
            progress(static_cast<double>(finished) / static_cast<double>(count));
    }
    for (std::thread& t : pool) t.join();
    return !(cancel && cancel->load());
}

}  // namespace lumentrace::eventfit
