// Card and option values read with '.' as the decimal point whatever the process locale,
// and exactly where a number ends, since the callers refuse what follows it.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/test_locale.h"
#include "trail/numbers.h"

namespace lumentrace::trail {
namespace {

struct NumberCase {
    const char* text;
    double value;
    const char* rest;  // what is left after the number; the whole text when none is read
};

TEST(NumbersC, ReadsANumberAndStopsAfterIt)
{
    const NumberCase cases[] = {
        {"40.5", 40.5, ""},      {"  60.0", 60.0, ""},  {"+1.5", 1.5, ""},
        {"-2.25 Z", -2.25, " Z"}, {"1e3", 1000.0, ""},  {"07.25Z", 7.25, "Z"},
        {"abc", 0.0, "abc"},     {"", 0.0, ""},         {"+-1", 0.0, "+-1"},
        {"1e999", 0.0, "1e999"},
    };
    for (const NumberCase& c : cases) {
        const char* end = nullptr;
        EXPECT_EQ(ParseNumberC(c.text, &end), c.value) << c.text;
        EXPECT_EQ(std::string(end), c.rest) << c.text;
    }
}

TEST(NumbersC, DecimalPointHoldsUnderADecimalCommaLocale)
{
    const test::TestLocaleFolder locales;
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no decimal-comma locale installed";
    const char* end = nullptr;
    const double v = ParseNumberC("40.5", &end);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(v, 40.5);
    EXPECT_EQ(std::string(end), "");
}

}  // namespace
}  // namespace lumentrace::trail
