#include "threads/runner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lumentrace::threads {

namespace {

std::atomic<int> chosenThreads{0};
constexpr int kMostThreads = 8; // more gains little on loops of a few milliseconds

// Threads kept waiting for the parts of a loop: starting threads for every loop would cost
// more than many of the loops take. After a loop the threads watch for the next one for a
// millisecond before they sleep, and the caller watches for the last part to finish:
// waking a sleeping thread can take a good part of a millisecond on a virtual machine,
// and finding and extraction run their loops one after another in quick succession.
// One loop at a time; a loop that finds the pool busy (another thread's, or one inside a
// part) runs its parts itself.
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
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Runs task(0) .. task(parts - 1), some on the pool's threads; returns when all are done.
    void Run(size_t parts, const std::function<void(size_t)>& task)
    {
        if (threads_.empty() || busy_.exchange(true, std::memory_order_acquire)) {
            for (size_t part = 0; part < parts; ++part)
                task(part);
            return;
        }
        bool anyAsleep = false;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            task_ = &task;
            parts_ = parts;
            next_ = 0;
            unfinished_.store(parts, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
            anyAsleep = asleep_ > 0;
        }
        if (anyAsleep) wake_.notify_all();
        TakeParts();
        while (unfinished_.load(std::memory_order_acquire) != 0)
            std::this_thread::yield();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            task_ = nullptr;
        }
        busy_.store(false, std::memory_order_release);
    }

private:
    // Runs parts of the current loop until none is left.
    void TakeParts()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (task_ && next_ < parts_) {
            const size_t part = next_++;
            const std::function<void(size_t)>* task = task_;
            lock.unlock();
            (*task)(part);
            unfinished_.fetch_sub(1, std::memory_order_acq_rel);
            lock.lock();
        }
    }

    void Work()
    {
        uint64_t seen = 0;
        while (true) {
            // Watch for a while, then sleep.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (generation_.load(std::memory_order_acquire) == seen &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++asleep_;
                wake_.wait(lock, [&] {
                    return quit_ || generation_.load(std::memory_order_relaxed) != seen;
                });
                --asleep_;
                if (quit_) return;
                seen = generation_.load(std::memory_order_relaxed);
            }
            TakeParts();
        }
    }

    std::atomic<bool> busy_{false}; // a loop is in progress
    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void(size_t)>* task_ = nullptr; // the loop's, while it runs
    size_t parts_ = 0, next_ = 0;
    int asleep_ = 0;                      // threads waiting on wake_
    bool quit_ = false;                   // the pool is being taken down
    std::atomic<uint64_t> generation_{0}; // counts the loops started
    std::atomic<size_t> unfinished_{0};   // parts of the current loop not yet done
    std::vector<std::thread> threads_;
};

Pool& ThePool()
{
    static Pool pool;
    return pool;
}

// The first exception of a run by index, and a flag that stops the run taking new work.
class FirstError {
public:
    void Keep(size_t index)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!error_ || index < index_) {
            error_ = std::current_exception();
            index_ = index;
        }
        stop_.store(true, std::memory_order_relaxed);
    }
    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }
    void RethrowIfAny()
    {
        if (error_) std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr error_;
    size_t index_ = 0;
    std::atomic<bool> stop_{false};
};

// Starts up to `count` helper threads running body(worker) with worker 1, 2, ...; fewer
// when the system refuses more (the others take the work left over).
std::vector<std::thread> StartHelpers(size_t count, const std::function<void(size_t)>& body)
{
    std::vector<std::thread> helpers;
    helpers.reserve(count);
    for (size_t t = 0; t < count; ++t) {
        try {
            helpers.emplace_back(body, t + 1);
        } catch (const std::system_error&) {
            break;
        }
    }
    return helpers;
}

void JoinAll(std::vector<std::thread>& helpers)
{
    for (std::thread& t : helpers)
        t.join();
}

} // namespace

int DefaultThreads()
{
    static const int cores = [] {
        const unsigned n = std::thread::hardware_concurrency();
        return std::clamp(static_cast<int>(n), 1, kMostThreads);
    }();
    return cores;
}

int ThreadsToUse(int requested)
{
    return requested > 0 ? requested : DefaultThreads();
}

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
    const int threads = Threads();
    return std::min(byGrain, threads == 1 ? size_t(1) : 4 * static_cast<size_t>(threads));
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

bool RunIndexed(size_t count, int threads, const std::atomic<bool>* cancel,
                const std::function<void(size_t index, size_t worker)>& fn,
                const std::function<void(double)>& progress)
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    FirstError error;
    const auto cancelled = [&] {
        return error.Stopped() || (cancel && cancel->load(std::memory_order_relaxed));
    };
    // Runs one index; false when there is none left or the run stops.
    const auto step = [&](size_t worker, size_t& finished) {
        if (cancelled()) return false;
        const size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count) return false;
        try {
            fn(index, worker);
        } catch (...) {
            error.Keep(index);
            return false;
        }
        finished = done.fetch_add(1, std::memory_order_relaxed) + 1;
        return true;
    };
    const size_t helperCount = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)) - 1,
                                                count > 0 ? count - 1 : 0);
    std::vector<std::thread> helpers = StartHelpers(helperCount, [&](size_t worker) {
        size_t finished = 0;
        while (step(worker, finished)) {
        }
    });
    // The caller works too, reporting now and then.
    size_t finished = 0;
    while (step(0, finished))
        if (progress && (finished & 63) == 0)
            progress(static_cast<double>(finished) / static_cast<double>(count));
    JoinAll(helpers);
    error.RethrowIfAny();
    return !(cancel && cancel->load());
}

void RunInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& done)
{
    if (count == 0) return;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<char> ready(count, 0);
    FirstError error;
    const auto worker = [&](size_t) {
        for (size_t i = next++; i < count && !error.Stopped(); i = next++) {
            try {
                work(i);
            } catch (...) {
                error.Keep(i);
            }
            {
                const std::lock_guard lock(mutex);
                ready[i] = 1;
            }
            finished.notify_all();
        }
        // Wakes the caller when this worker stopped early and left items unfinished.
        finished.notify_all();
    };
    std::vector<std::thread> helpers = StartHelpers(std::min<size_t>(threads, count), worker);
    if (helpers.empty()) worker(0);
    // Handed on in the order given, each as soon as it and all before it are done.
    for (size_t i = 0; i < count && !error.Stopped(); ++i) {
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return ready[i] != 0 || error.Stopped(); });
        }
        if (error.Stopped()) break;
        done(i);
    }
    JoinAll(helpers);
    error.RethrowIfAny();
}

Background::Background(std::function<void()> work, std::function<void()> finished)
    : work_(std::move(work)), finished_(std::move(finished))
{
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        Run();
    }
}

Background::~Background()
{
    Wait();
}

void Background::Wait()
{
    if (thread_.joinable()) thread_.join();
}

void Background::Run()
{
    try {
        work_();
    } catch (...) {
        error_ = std::current_exception();
    }
    if (finished_) finished_();
}

} // namespace lumentrace::threads
