// Any bytes as an in-memory FITS file, through reading, finding and extraction: every
// outcome is a result or a refusal with a reason, never a crash, and a profile that is
// made fits what LOAD takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "trail/open_image.h"
#include "threads/runner.h"
#include "trail/trail.h"

// A header may ask cfitsio for petabytes (a table of absurd size); cfitsio checks for a
// failed allocation and reports it, so a failed allocation is an answer here, not a fault.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

// One thread: how work is split over threads depends on the machine's cores, and a fixed
// seed must give the same runs everywhere.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lumentrace::threads::SetThreads(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumentrace::trail;
    // cfitsio 4.2.0 (Debian 12) can crash on a damaged tile-compressed header or tiles; the
    // programs read such images in a child process only, so they are left out here by the
    // same byte test, and the reader's own guard refuses any the test would let through.
    if (IsTileCompressedImage(data, size)) return 0;
    ReadOptions options;
    options.refuseCompressed = true;
    options.maxPixels = 4'000'000; // keeps each run within the fuzzer's memory
    const ReadResult read = ReadImageFromMemory(data, size, "fuzz.fits", options);
    if (!read.ok) {
        if (read.problem.empty()) std::abort();
        return 0;
    }
    const Image& image = read.image;
    if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
        std::abort();

    TrailOptions choices[2];
    choices[1].find.near = std::pair<double, double>(image.width / 2.0, image.height / 2.0);
    choices[1].extract.method = Method::Aperture;
    choices[1].extract.reverse = true;
    choices[1].extract.bin = 3;
    for (const TrailOptions& choice : choices) {
        const TrailResult result = MakeTrailProfile(image, choice);
        if (!result.ok) {
            if (result.problem.empty()) std::abort();
            continue;
        }
        const Extraction& ex = result.extraction;
        if (ex.samples.empty() || ex.samples.size() > static_cast<size_t>(lumentrace::kTableRows))
            std::abort();
        const std::string profile = ProfileText(ex);
        if (profile.find("nan") != std::string::npos || profile.find("inf") != std::string::npos)
            std::abort();
        const std::string info = InformationText(result.times, result.uncertainty);
        if (result.times.start.size() != 11 || result.times.end.size() != 11) std::abort();
        (void)info;
        (void)Summary(result);
    }
    return 0;
}
