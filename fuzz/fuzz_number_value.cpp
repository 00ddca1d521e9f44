// NumberValue on any text, and the patterns on whatever it returns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rules/numeric.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace lumentrace;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const double value = NumberValue(text);
    for (const char* pattern : {"0.00", "0.000", "00", "00.00", "00.000", "0.00s", "00  ", "X 0: "}) {
        if (fuzz::LooksLikeNonNumber(FormatDouble(value, pattern))) std::abort();
        if (fuzz::LooksLikeNonNumber(FormatSingle(static_cast<float>(value), pattern))) std::abort();
    }
    (void)ToInt16(value);
    (void)NumberText(RoundEven(value));
    return 0;
}
