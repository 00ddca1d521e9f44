// The report written from random but loadable states: marks anywhere on a random profile,
// any time texts. The file never holds NaN, infinity or a pixel outside the profile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "rules/cp1252.h"
#include "fuzz/harness.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint16_t U16()
    {
        uint16_t v = 0;
        for (int k = 0; k < 2; ++k) v = static_cast<uint16_t>(v << 8 | (pos < size ? data[pos++] : 0));
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumentrace;
    static fuzz::Harness h;
    Reader in{data, size};
    const int last = in.U16() % kTableRows;
    uint32_t seed = in.U16() * 2654435761u + 1;
    for (int i = 0; i <= last; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float v = static_cast<float>(seed >> 16) / 16.0f - 1000.0f;
        h.form.Samples[static_cast<size_t>(i)].Raw = v;
        h.form.Samples[static_cast<size_t>(i)].Work = v;
    }
    h.form.LastIndex = static_cast<int16_t>(last);
    h.form.PlotWidth = static_cast<int16_t>(last);
    h.form.Label17.SetCaption("  r");
    float marks[4];
    for (float& m : marks) m = static_cast<float>(in.U16() % (last + 21)) - 10.0f + (in.U16() % 100) / 100.0f;
    h.form.StartX = marks[0];
    h.form.DisX = marks[1];
    h.form.ReX = marks[2];
    h.form.EndX = marks[3];
    h.form.MarkMode = static_cast<int16_t>(1 + in.U16() % 2);
    h.form.DropDepth = static_cast<float>(in.U16());
    h.form.WindowShift = static_cast<int16_t>(static_cast<int>(in.U16() % 200) - 100);
    const std::string rest(reinterpret_cast<const char*>(data) + std::min(in.pos, size),
                           size - std::min(in.pos, size));
    const size_t split = rest.find('\n');
    h.form.Text1.SetText(rest.substr(0, split));
    h.form.Text2.SetText(split == std::string::npos ? std::string("03:00:10.00") : rest.substr(split + 1));
    h.form.Text3.SetText(std::string(1, kPlusMinus) + "0.01");
    h.form.Text4.SetText(std::string(1, kPlusMinus) + "0.01");
    h.form.MarkCount = 4;
    h.form.ComputeTimes();
    fuzz::CheckReadouts(h.form);

    h.form.ExportPath = h.folder / "r Export.csv";
    std::filesystem::remove(h.form.ExportPath);
    h.form.Export_Click();
    std::ifstream file(h.form.ExportPath, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        // The typed time texts are copied into the header as they stand; only what the
        // program computes is checked there.
        std::string computed = line;
        if (!line.empty() && line[0] == '#') {
            const size_t pixel = line.rfind(",Pixel ");
            if (line.rfind("#Drift rate", 0) == 0 || line.rfind("#Occultation duration", 0) == 0)
                computed = line;
            else if (pixel != std::string::npos)
                computed = line.substr(pixel);
            else
                computed.clear();
        }
        if (fuzz::LooksLikeNonNumber(computed)) std::abort();
        if (line.empty() || line[0] == '#') continue;
        const long pixel = std::strtol(line.c_str(), nullptr, 10);
        if (pixel < 0 || pixel > last) std::abort();
    }
    return 0;
}
