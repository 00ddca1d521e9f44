#pragma once
// Work split over threads for the trail library. Every use hands each part a contiguous
// range of independent items and merges the parts in range order afterwards, so that the
// results are the same to the bit whatever the number of threads and their timing.

#include <cstddef>
#include <functional>

namespace lumentrace::trail::parallel {

// Threads a loop may use, >= 1: the machine's cores, at most 8, unless set below.
int Threads();
// Sets the number of threads (for tests, and to compare against one thread); 0: the default.
void SetThreads(int threads);

// Parts that For() cuts `count` items into, each of `grain` items or more: one on one
// thread, else up to four per thread, so that a thread that wakes late leaves the rest of
// the work to the others instead of holding up the end.
size_t Parts(size_t count, size_t grain);

// Calls body(part, begin, end) for the Parts(count, grain) contiguous ranges that cover
// [0, count), in order of part; part 0 runs on the calling thread. Returns when all are done;
// an exception from a part is rethrown here (the first one by part).
void For(size_t count, size_t grain,
         const std::function<void(size_t part, size_t begin, size_t end)>& body);

} // namespace lumentrace::trail::parallel
