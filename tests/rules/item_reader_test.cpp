#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rules/item_reader.h"

namespace lumentrace {
namespace {

struct Got {
    std::string text;
    int line;
    ItemEnd end;
    friend bool operator==(const Got&, const Got&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Got& g)
    {
        return os << '{' << '"' << g.text << "\", line " << g.line << ", end "
                  << static_cast<int>(g.end) << '}';
    }
};

enum class Read { Numbers, Texts };

std::vector<Got> ReadAll(std::string_view bytes, Read how)
{
    ItemReader reader(bytes);
    std::vector<Got> got;
    while (!reader.AtEnd()) {
        const Item item = how == Read::Numbers ? reader.ReadNumberItem() : reader.ReadTextItem();
        got.push_back({item.text, item.line, item.end});
    }
    return got;
}

constexpr ItemEnd kComma = ItemEnd::Comma;
constexpr ItemEnd kLine = ItemEnd::LineEnd;
constexpr ItemEnd kEnd = ItemEnd::EndOfData;
constexpr ItemEnd kMore = ItemEnd::MoreText;

struct ReaderCase {
    const char* name;
    std::string bytes;
    Read how;
    std::vector<Got> expected;
};

class ReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, ItemsLinesAndEnds)
{
    const ReaderCase& c = GetParam();
    EXPECT_EQ(ReadAll(c.bytes, c.how), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ReaderCases,
    testing::Values(
        // The three line ends count one line each; a CR LF is one, not two.
        ReaderCase{"CrLf", "1,2\r\n3,4\r\n", Read::Numbers,
                   {{"1", 1, kComma}, {"2", 1, kLine}, {"3", 2, kComma}, {"4", 2, kLine}}},
        ReaderCase{"LfAlone", "1,2\n3,4", Read::Numbers,
                   {{"1", 1, kComma}, {"2", 1, kLine}, {"3", 2, kComma}, {"4", 2, kEnd}}},
        ReaderCase{"CrAlone", "1,2\r3,4\r", Read::Numbers,
                   {{"1", 1, kComma}, {"2", 1, kLine}, {"3", 2, kComma}, {"4", 2, kLine}}},
        // A number ends at a blank; what follows on the line is left for the next item.
        ReaderCase{"NumberEndsAtBlank", "  10 20 ,30\r\n", Read::Numbers,
                   {{"10", 1, kMore}, {"20", 1, kComma}, {"30", 1, kLine}}},
        // A text item keeps inner blanks and loses those in front and at its end.
        ReaderCase{"TextKeepsInnerBlanks", "  P 250.00   ref  \r\nnext", Read::Texts,
                   {{"P 250.00   ref", 1, kLine}, {"next", 2, kEnd}}},
        // Commas inside quotes belong to the item, and the quotes are dropped.
        ReaderCase{"QuotedKeepsCommas", "\"a, b\" ,c\r\n", Read::Texts,
                   {{"a, b", 1, kComma}, {"c", 1, kLine}}},
        // A blank line is one empty item; a comma before the line end gives an empty item.
        ReaderCase{"BlankLineIsAnEmptyItem", "a\r\n\r\nb,\r\n", Read::Texts,
                   {{"a", 1, kLine}, {"", 2, kLine}, {"b", 3, kComma}, {"", 3, kLine}}},
        // A quoted item runs to the next quote across a line end; the line count goes on.
        ReaderCase{"QuoteAcrossLines", "\"x\r\ny\",z\r\nw", Read::Texts,
                   {{"x\ny", 1, kComma}, {"z", 2, kLine}, {"w", 3, kEnd}}}),
    [](const testing::TestParamInfo<ReaderCase>& p) { return std::string(p.param.name); });

TEST(ItemReader, UnclosedQuoteRunsToTheEndAndSaysSo)
{
    ItemReader reader(std::string_view("\"abc,\r\ndef"));
    const Item item = reader.ReadTextItem();
    EXPECT_TRUE(item.unclosedQuote);
    EXPECT_EQ(item.text, "abc,\ndef");
    EXPECT_TRUE(reader.AtEnd());
}

TEST(ItemReader, ReadsFromAStreamAndKeepsHighBytes)
{
    std::istringstream in(std::string("\xB1" "0.01\r\n"), std::ios::binary);
    ItemReader reader(in);
    EXPECT_EQ(reader.ReadTextItem().text, "\xB1" "0.01");
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.ReadFailed());
}

TEST(IsNumberItem, AcceptsTheFormsTheConversionReads)
{
    for (const char* yes : {"0", "-12", "+3.5", ".5", "5.", "1e3", "2.5D-2", "&H1F", "&o17", " 7 "})
        EXPECT_TRUE(IsNumberItem(yes)) << yes;
    for (const char* no : {"", " ", "-", ".", "1e", "2O", "1,2", "10 20", "X", "&H", "&HZ", "&O8", "#3"})
        EXPECT_FALSE(IsNumberItem(no)) << no;
}

}  // namespace
}  // namespace lumentrace
