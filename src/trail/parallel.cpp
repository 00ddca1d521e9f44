#include "trail/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lumentrace::trail::parallel {

namespace {

std::atomic<int> chosenThreads{0};
constexpr int kMostThreads = 8; // more gains little on loops of a few milliseconds

int DefaultThreads()
{
    static const int cores = [] {
        const unsigned n = std::thread::hardware_concurrency();
        return std::clamp(static_cast<int>(n), 1, kMostThreads);
    }();
    return cores;
}

// Threads kept waiting for the parts of a loop: starting threads for every loop would cost
// more than many of the loops take. One loop at a time; a loop that finds the pool busy
// (another thread's, or one inside a part) runs its parts itself.
class Pool {
public:
    Pool()
    {
        for (int i = 1; i < DefaultThreads(); ++i) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break; // fewer helpers: the caller takes the parts left over
            }
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Runs task(0) .. task(parts - 1), some on the pool's threads; returns when all are done.
    void Run(size_t parts, const std::function<void(size_t)>& task)
    {
        std::unique_lock<std::mutex> loop(loop_, std::try_to_lock);
        if (!loop.owns_lock() || threads_.empty()) {
            for (size_t part = 0; part < parts; ++part)
                task(part);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = &task;
        parts_ = parts;
        next_ = 0;
        unfinished_ = parts;
        lock.unlock();
        wake_.notify_all();
        lock.lock();
        while (next_ < parts_) {
            const size_t part = next_++;
            lock.unlock();
            task(part);
            lock.lock();
            --unfinished_;
        }
        done_.wait(lock, [this] { return unfinished_ == 0; });
        task_ = nullptr;
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return quit_ || (task_ && next_ < parts_); });
            if (quit_) return;
            const size_t part = next_++;
            const std::function<void(size_t)>* task = task_;
            lock.unlock();
            (*task)(part);
            lock.lock();
            if (--unfinished_ == 0) done_.notify_all();
        }
    }

    std::mutex loop_; // held by the loop in progress
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* task_ = nullptr;
    size_t parts_ = 0, next_ = 0, unfinished_ = 0;
    bool quit_ = false;
    std::vector<std::thread> threads_;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

} // namespace

int Threads()
{
    const int chosen = chosenThreads.load(std::memory_order_relaxed);
    return chosen > 0 ? chosen : DefaultThreads();
}

void SetThreads(int threads)
{
    chosenThreads.store(std::max(0, threads), std::memory_order_relaxed);
}

size_t Parts(size_t count, size_t grain)
{
    if (count == 0) return 1;
    const size_t byGrain = std::max<size_t>(1, count / std::max<size_t>(1, grain));
    return std::min(byGrain, static_cast<size_t>(Threads()));
}

void For(size_t count, size_t grain,
         const std::function<void(size_t part, size_t begin, size_t end)>& body)
{
    const size_t parts = Parts(count, grain);
    if (parts == 1) {
        body(0, 0, count);
        return;
    }
    std::vector<std::exception_ptr> errors(parts);
    const std::function<void(size_t)> task = [&](size_t part) {
        try {
            body(part, count * part / parts, count * (part + 1) / parts);
        } catch (...) {
            errors[part] = std::current_exception();
        }
    };
    ThePool().Run(parts, task);
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

} // namespace lumentrace::trail::parallel
