#include "core/cp1252.h"

#include <gtest/gtest.h>

namespace lumentrace {
namespace {

TEST(Cp1252, PlusMinusIsByte177)
{
    EXPECT_EQ(Cp1252ToUtf8("\xB1" "0.01"), "\u00B1" "0.01");
    EXPECT_EQ(Utf8ToCp1252("\u00B1" "0.01"), "\xB1" "0.01");
    EXPECT_EQ(static_cast<unsigned char>(kPlusMinus), 177);
}

TEST(Cp1252, HighControlRangeMapsToItsCharacters)
{
    EXPECT_EQ(Cp1252ToUtf8("\x80\x96\x9F"), "\u20AC\u2013\u0178");
    EXPECT_EQ(Utf8ToCp1252("\u20AC\u2013\u0178"), "\x80\x96\x9F");
}

TEST(Cp1252, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, CharactersOutsideTheSetBecomeQuestionMarks)
{
    EXPECT_EQ(Utf8ToCp1252("a\u4E2Db"), "a?b");
    EXPECT_EQ(Utf8ToCp1252("x\xC3"), "x?");  // cut sequence
}

}  // namespace
}  // namespace lumentrace
