#include "rules/cp1252.h"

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

TEST(Cp1252, TypedCharactersTakeTheirOwnByteOrTheNearestEquivalent)
{
    struct Case {
        char32_t typed;
        int byte;  // -1: refused
    };
    const Case cases[] = {
        {U'5', '5'},       {0xE4, 0xE4},      {0x2019, 0x92},  // own bytes, ’ among them
        {0x81, 0x81},                                           // unassigned, kept as itself
        {0x2212, '-'},     {0x2011, '-'},     {0xFF0D, '-'},    // minus and hyphens
        {0x2032, '\''},    {0x2033, '"'},     {0x201F, '"'},    // primes and odd quotes
        {0xFF15, '5'},     {0xFF1A, ':'},     {0xFF0E, '.'},    // fullwidth digit and signs
        {0x202F, 0xA0},    {0x2009, ' '},     {0x2236, ':'},
        {0x0416, -1},      {0x4E2D, -1},      {0x1F600, -1},    // Cyrillic, Han, emoji
    };
    for (const Case& c : cases)
        EXPECT_EQ(NearestCp1252Byte(c.typed), c.byte) << std::hex << static_cast<unsigned>(c.typed);
}

}  // namespace
}  // namespace lumentrace
