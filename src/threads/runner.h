#pragma once
// The one place that starts worker threads. Every form splits the work so that the results
// do not depend on the number of threads or their timing: each index or range writes its
// own slot, and parts are merged in order. An exception thrown on any thread stops the
// run from taking new work and is rethrown to the caller (the first one by index or part).

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <thread>

namespace lumentrace::threads {

// Threads a run may use when none is asked for, >= 1: the machine's cores, at most 8.
int DefaultThreads();

// `requested` when positive, else DefaultThreads().
int ThreadsToUse(int requested);

// --- The pooled loop, for the many short loops of finding and extracting a trail.

// Threads the pooled loop uses, >= 1: DefaultThreads() unless set below.
int Threads();
// Sets the pooled loop's threads (for tests, and to compare against one thread); 0: default.
void SetThreads(int threads);

// Parts that For() cuts `count` items into, each of `grain` items or more: one on one
// thread, else up to four per thread, so that a thread that wakes late leaves the rest of
// the work to the others instead of holding up the end.
size_t Parts(size_t count, size_t grain);

// Calls body(part, begin, end) for the Parts(count, grain) contiguous ranges that cover
// [0, count), in order of part; part 0 runs on the calling thread. Returns when all are done.
void For(size_t count, size_t grain,
         const std::function<void(size_t part, size_t begin, size_t end)>& body);

// --- Runs of independent items, on threads started for the run.

// fn(index, worker) for index in [0, count) on up to `threads` threads; worker numbers the
// thread (0 is the caller) so that each can keep scratch space. The caller reports
// progress (0..1) now and then. Returns false when cancelled before every index ran.
bool RunIndexed(size_t count, int threads, const std::atomic<bool>* cancel,
                const std::function<void(size_t index, size_t worker)>& fn,
                const std::function<void(double)>& progress = {});

// work(i) for i in [0, count) on up to `threads` threads (0: one per core, unbounded), and
// done(i) on the caller's thread in the order of i, each as soon as it and all before it
// are done.
void RunInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& done);

// --- One task beside a window's own thread.

// Runs `work` on a thread of its own, then `finished` on that thread (a window posts itself
// a message from it), also when `work` threw; the exception is kept for Error(). Where no
// thread can be started, both run at once on the caller's. The destructor waits.
class Background {
public:
    Background(std::function<void()> work, std::function<void()> finished = {});
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background();

    // Returns once the task and its `finished` have run; again at once.
    void Wait();
    // What `work` threw, after Wait(); null when it returned.
    std::exception_ptr Error() const { return error_; }

private:
    void Run();

    std::function<void()> work_;
    std::function<void()> finished_;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace lumentrace::threads
