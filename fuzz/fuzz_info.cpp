// Any bytes as the information file beside a valid profile: the load always goes through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumentrace;
    static fuzz::Harness h;
    static const bool profileWritten = [] {
        std::string profile;
        for (int i = 0; i < 64; ++i) profile += std::to_string(i) + "," + std::to_string(100 + i % 7) + "\r\n";
        h.Write("p.csv", profile);
        return true;
    }();
    (void)profileWritten;
    h.Write("p.txt", {reinterpret_cast<const char*>(data), size});
    h.form.Label17.SetCaption("  p");
    if (!h.form.LoadProfile(h.folder, "p.csv")) std::abort();
    if (h.form.InfoLoaded != 0 && h.form.InfoLoaded != 1) std::abort();
    if (h.form.Text1.Text().size() > 11 || h.form.Text3.Text().size() > 5) std::abort();
    return 0;
}
