// Any exposure start and end texts with four marks placed: the event time computation
// either refuses the text or shows numbers, never NaN, infinity or a wrapped hour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rules/cp1252.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumentrace;
    static fuzz::Harness h;
    static const bool ready = [] {
        for (int i = 0; i <= 1200; ++i) {
            const float v = (i > 100 && i < 1100) && !(i > 300 && i < 350) ? 1000.0f : 100.0f;
            h.form.Samples[static_cast<size_t>(i)].Raw = v;
            h.form.Samples[static_cast<size_t>(i)].Work = v;
        }
        h.form.LastIndex = 1200;
        h.form.PlotWidth = 96;
        h.form.Label17.SetCaption("  p");
        return true;
    }();
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    h.form.Text1.SetText(bytes.substr(0, split));
    h.form.Text2.SetText(split == std::string::npos ? std::string("03:00:10.00") : bytes.substr(split + 1));
    h.form.Text3.SetText(std::string(1, kPlusMinus) + "0.01");
    h.form.Text4.SetText(std::string(1, kPlusMinus) + "0.01");
    h.form.MarkCount = 4;
    h.form.MarkMode = 1;
    h.form.StartX = 100.5f;
    h.form.DisX = 300.5f;
    h.form.ReX = 350.5f;
    h.form.EndX = 1100.5f;
    h.form.DropDepth = 900;
    h.form.InfoLoaded = 0;
    h.form.ComputeTimes();
    fuzz::CheckReadouts(h.form);
    return 0;
}
