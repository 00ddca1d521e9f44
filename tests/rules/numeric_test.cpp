#include "rules/numeric.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "support/test_locale.h"

namespace lumentrace {
namespace {

TEST(NumericRules, IntegerConversions)
{
    struct Case {
        double x, floor, trunc, roundEven;
    };
    // RoundEven's halves go to the even neighbour: 2.5 -> 2, 3.5 -> 4, 48.5 -> 48.
    const Case cases[] = {{2.7, 2, 2, 3},     {-2.3, -3, -2, -2}, {-2.7, -3, -2, -3},
                          {0.5, 0, 0, 0},     {1.5, 1, 1, 2},     {2.5, 2, 2, 2},
                          {3.5, 3, 3, 4},     {-1.5, -2, -1, -2}, {48.5, 48, 48, 48},
                          {4.5, 4, 4, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(Floor(c.x), c.floor) << c.x;
        EXPECT_EQ(Trunc(c.x), c.trunc) << c.x;
        EXPECT_EQ(RoundEven(c.x), c.roundEven) << c.x;
    }
    EXPECT_EQ(Floor(4.5 + 0.5), 5);
}

TEST(NumericRules, IntDivRoundsOperandsThenTruncates)
{
    EXPECT_EQ(IntDiv(7, 2), 3);
    EXPECT_EQ(IntDiv(-7, 2), -3);
    EXPECT_EQ(IntDiv(7.5, 2), 4);   // 7.5 -> 8
    EXPECT_EQ(IntDiv(6.5, 2), 3);   // 6.5 -> 6
    EXPECT_EQ(IntDiv(-7.5, 2), -4); // -7.5 -> -8
    EXPECT_EQ(IntDiv(-9, 7), -1);
    EXPECT_EQ(IntDiv(35000, 4), 8750);
}

TEST(NumericRules, ComparisonCountsMinusOne)
{
    EXPECT_EQ(5 + AsNumber(2 < 3), 4);
    EXPECT_EQ(12 * AsNumber(14 > 13.5), -12);
    EXPECT_EQ(AsNumber(false), 0);
}

TEST(NumericRules, Int16FieldsSaturateInsteadOfWrapping)
{
    EXPECT_EQ(ToInt16(2.5), 2);
    EXPECT_EQ(ToInt16(40000), 32767);
    EXPECT_EQ(ToInt16(-40000), -32768);
    EXPECT_EQ(ToInt16(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_TRUE(FitsInt16(32767.4));
    EXPECT_FALSE(FitsInt16(32767.5));  // rounds to 32768
}

TEST(NumberValue, ReadsTheLeadingNumber)
{
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"12", 12},        {" 0.01", 0.01},  {"5.78", 5.78},     {"12:34", 12},
        {"1.2.3", 1.2},    {"-0.5", -0.5},   {"1e3", 1000},      {"abc", 0},
        {"", 0},           {"1 2", 12},      {" 1 5 : 30", 15},  {"+5", 5},
        {"-", 0},          {"1D2", 100},     {"2.5e-1", 0.25},   {"&H1F", 31},
        {"&o17", 15},      {".5", 0.5},      {"7.", 7},          {"3e", 3},
        {"\xB1" "0.5", 0}, {"0.05", 0.05},   {"\t4\n2", 42},     {"1,5", 1},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumberValue(c.text), c.value) << c.text;
}

TEST(NumberValue, BeyondTheDoublesUnderflowToZeroOrASubnormalAndOverflowToInfinity)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double smallest = std::numeric_limits<double>::denorm_min();
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1e-400", 0},          {"-1e-400", 0},           {"0.000001e-320", 0},
        {"2.4e-324", 0},        {"3e-324", smallest},     {"4.9E-324", smallest},
        {"1D-99999999999", 0},  {"1e400", kInf},          {"-1e400", -kInf},
        {"1000e306", kInf},     {"0.001e-321", 0},        {"0e-99999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberValue(c.text), c.value) << c.text;
    EXPECT_EQ(NumberValue("2e-320"), 2e-320);
}

TEST(NumberText, IntegralValues)
{
    EXPECT_EQ(NumberText(4), "4");
    EXPECT_EQ(NumberText(123), "123");
    EXPECT_EQ(NumberText(-5), "-5");
    EXPECT_EQ(NumberText(0), "0");
    EXPECT_EQ(NumberText(-0.0), "0");
}

TEST(Substrings, NeverReadPastTheText)
{
    EXPECT_EQ(Left("ab", 3), "ab");
    EXPECT_EQ(Left("abc", 0), "");
    EXPECT_EQ(Mid("L12.5", 2, 7), "12.5");
    EXPECT_EQ(Mid("abc", 4, 2), "");
    EXPECT_EQ(Right("\xB1" "0.01", 4), "0.01");
    EXPECT_EQ(Right("0.5", 4), "0.5");
    EXPECT_EQ(Right("\xB1" "0.5", 4), "\xB1" "0.5");
}

TEST(PatternFormat, RoundsTheDecimalHalfAwayFromZero)
{
    struct Case {
        double value;
        bool single;
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {2.125, false, "0.00", "2.13"},
        {0.5, false, "0.00", "0.50"},
        {0.125, false, "0.00", "0.13"},
        // The single nearest 2.675 lies below it, yet its 7-digit decimal is 2.675.
        {2.675, true, "0.00", "2.68"},
        {1.2345, false, "0.000", "1.235"},
        {7, false, "00", "07"},
        {23, false, "00", "23"},
        {2.5, false, "00", "03"},
        {5.5, true, "00.00", "05.50"},
        {59.996, true, "00.00", "60.00"},
        {5.5, true, "00.000", "05.500"},
        {2.345, true, "0.00s", "2.35s"},
        {2.345, true, "0.00  seconds", "2.35  seconds"},
        {123, false, "X 0: ", "X 123: "},
        {0, false, "X 0: ", "X 0: "},
        {2.5, true, "00  ", "03  "},
        {7, false, "00  ", "07  "},
        {-3.2, true, "00  ", "-03  "},
        {421.368, true, "0.00", "421.37"},
        {999.996, false, "0.00", "1000.00"},
        {100.0005, false, "0.000", "100.001"},
        {12345.5, false, "00  ", "12346  "},
        {0.0234, false, "0.00", "0.02"},
        {1e-9, false, "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        const std::string text = c.single ? FormatSingle(static_cast<float>(c.value), c.pattern)
                                          : FormatDouble(c.value, c.pattern);
        EXPECT_EQ(text, c.text) << c.value << " with \"" << c.pattern << "\"";
    }
}

TEST(PatternFormat, SingleAndDoubleDifferInSignificantDigits)
{
    // 0.1f is 0.100000001490116...; as a single it is the decimal 0.1000000.
    EXPECT_EQ(FormatSingle(0.1f, "0.000"), "0.100");
    // A double keeps 15 digits, so 0.0049999999 stays below the half.
    EXPECT_EQ(FormatDouble(0.0049999999, "0.00"), "0.00");
    EXPECT_EQ(FormatSingle(0.0049999999f, "0.00"), "0.01");  // 7 digits: 0.005000000
}

TEST(PatternFormat, NeverPrintsNanOrInfinity)
{
    EXPECT_EQ(FormatDouble(std::numeric_limits<double>::quiet_NaN(), "0.00").find("nan"),
              std::string::npos);
    EXPECT_EQ(FormatDouble(std::numeric_limits<double>::infinity(), "0.00").find("inf"),
              std::string::npos);
}

TEST(NumberFormats, PointAsDecimalSeparatorUnderACommaLocale)
{
    // The program reads its own display texts back, so a machine whose locale writes
    // 3,25 must still see and write 3.25. Locale names differ between the C libraries.
    const test::TestLocaleFolder locales;
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German"};
    const char* chosen = nullptr;
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    if (!chosen) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string decimalPoint = std::localeconv()->decimal_point;

    EXPECT_DOUBLE_EQ(NumberValue("3.25"), 3.25);
    EXPECT_DOUBLE_EQ(NumberValue("3,25"), 3);
    EXPECT_EQ(FormatDouble(3.25, "0.00"), "3.25");
    EXPECT_EQ(FormatSingle(1234.5f, "0.000"), "1234.500");
    EXPECT_EQ(NumberText(1e20), "100000000000000000000");
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(decimalPoint, ",") << chosen;
}

}  // namespace
}  // namespace lumentrace
