#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "fitreport/profile_fit.h"

namespace lumentrace::fitreport {

void RunInParallel(size_t count, unsigned jobs, const std::function<void(size_t)>& work,
                   const std::function<void(size_t)>& done)
{
    if (count == 0) return;
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    const size_t threads = std::min<size_t>(jobs, count);
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> ready(count, 0);
    auto worker = [&] {
        for (size_t i = next++; i < count; i = next++) {
            work(i);
            {
                std::lock_guard lock(mutex);
                ready[i] = 1;
            }
            finished.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    // Handed on in the order given, each as soon as it and all before it are done.
    for (size_t i = 0; i < count; ++i) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return ready[i] != 0; });
        }
        done(i);
    }
    for (std::thread& t : pool) t.join();
}

}  // namespace lumentrace::fitreport
