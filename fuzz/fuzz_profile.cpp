// Any bytes as a profile file: the load either succeeds with a sane state or is refused
// with the previous state intact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumentrace;
    static fuzz::Harness h;
    h.Write("p.csv", {reinterpret_cast<const char*>(data), size});
    const int16_t before = h.form.LastIndex;
    h.form.Label17.SetCaption("  p");
    const bool loaded = h.form.LoadProfile(h.folder, "p.csv");
    if (loaded) {
        if (h.form.LastIndex < 0 || h.form.LastIndex > kLastRow) std::abort();
        if (h.form.PlotWidth != h.form.LastIndex) std::abort();
        if (h.form.MarkCount != 0 || h.form.FilterOn != 0) std::abort();
    } else if (h.form.LastIndex != before) {
        std::abort();
    }
    return 0;
}
