#include "rules/item_reader.h"

#include <cmath>

#include "rules/numeric.h"
#include "rules/table.h"

namespace lumentrace {

namespace {

constexpr int kEnd = std::char_traits<char>::eof();

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsLineEndByte(int c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ItemReader::ItemReader(std::istream& in) : in_(&in) {}

ItemReader::ItemReader(std::string_view bytes)
    : owned_(std::make_unique<std::istringstream>(std::string(bytes), std::ios::binary)),
      in_(owned_.get())
{
}

int ItemReader::Peek() { return in_->peek(); }

int ItemReader::Get()
{
    const int c = in_->get();
    // CR LF is one line end: the LF after a CR does not count again.
    if (c == '\r') {
        ++line_;
        if (in_->peek() == '\n') in_->get();
        return '\n';
    }
    if (c == '\n') ++line_;
    return c;
}

bool ItemReader::AtEnd() { return Peek() == kEnd; }

void ItemReader::SkipBlanks()
{
    while (IsBlank(Peek())) Get();
}

bool ItemReader::AtLineEndOrComma()
{
    const int c = Peek();
    return c == ',' || IsLineEndByte(c);
}

ItemEnd ItemReader::ReadTerminator()
{
    SkipBlanks();
    const int c = Peek();
    if (c == kEnd) return ItemEnd::EndOfData;
    if (c == ',') {
        Get();
        return ItemEnd::Comma;
    }
    if (IsLineEndByte(c)) {
        Get();
        return ItemEnd::LineEnd;
    }
    return ItemEnd::MoreText;
}

Item ItemReader::ReadItem(Kind kind)
{
    Item item;
    SkipBlanks();
    item.line = line_;
    if (Peek() == '"') {
        Get();
        item.quoted = true;
        for (;;) {
            const int c = Get();
            if (c == kEnd) {
                item.unclosedQuote = true;
                item.end = ItemEnd::EndOfData;
                return item;
            }
            if (c == '"') break;
            item.text.push_back(static_cast<char>(c));
        }
        item.end = ReadTerminator();
        return item;
    }
    for (;;) {
        const int c = Peek();
        if (c == kEnd || AtLineEndOrComma()) break;
        if (kind == Kind::Number && IsBlank(c)) break;
        item.text.push_back(static_cast<char>(Get()));
    }
    if (kind == Kind::Text) {
        while (!item.text.empty() && IsBlank(item.text.back())) item.text.pop_back();
    }
    item.end = ReadTerminator();
    return item;
}

Item ItemReader::ReadNumberItem() { return ReadItem(Kind::Number); }
Item ItemReader::ReadTextItem() { return ReadItem(Kind::Text); }

bool IsNumberItem(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    size_t i = 0;
    const size_t n = text.size();

    if (n >= 3 && text[0] == '&') {
        const char radix = text[1];
        if (radix != 'H' && radix != 'h' && radix != 'O' && radix != 'o') return false;
        const bool hex = radix == 'H' || radix == 'h';
        for (i = 2; i < n; ++i) {
            const char c = text[i];
            const bool ok = hex ? (IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                                : (c >= '0' && c <= '7');
            if (!ok) return false;
        }
        return true;
    }

    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < n && IsDigit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
            digits = true;
        }
    }
    if (!digits) return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        bool exponentDigits = false;
        while (i < n && IsDigit(text[i])) {
            ++i;
            exponentDigits = true;
        }
        if (!exponentDigits) return false;
    }
    return i == n;
}

namespace {

// One line of the profile as number items; only the first few are kept.
struct ProfileLine {
    int line = 1;
    int count = 0;
    Item first, second;
    bool unclosedQuote = false;
    bool anyNumber = false;
};

ProfileLine ReadProfileLine(ItemReader& reader)
{
    ProfileLine pl;
    for (;;) {
        Item item = reader.ReadNumberItem();
        if (pl.count == 0) pl.line = item.line;
        ++pl.count;
        // A number item ended by a blank (or tab) is followed on the same line by the next
        // item: "0 98" and "0\t98" are pairs as much as "0,98" is.
        if (item.unclosedQuote) pl.unclosedQuote = true;
        if (IsNumberItem(item.text)) pl.anyNumber = true;
        const ItemEnd end = item.end;
        if (pl.count == 1)
            pl.first = std::move(item);
        else if (pl.count == 2)
            pl.second = std::move(item);
        if (end == ItemEnd::LineEnd || end == ItemEnd::EndOfData) return pl;
    }
}

bool IsBlankLine(const ProfileLine& pl)
{
    return pl.count == 1 && !pl.first.quoted && pl.first.text.empty();
}

std::string Shown(const std::string& text)
{
    constexpr size_t kShownChars = 24;
    if (text.size() <= kShownChars) return "\"" + text + "\"";
    return "\"" + text.substr(0, kShownChars) + "...\"";
}

// Empty when the line is a pair of numbers, else what is wrong with it.
std::string PairFault(const ProfileLine& pl)
{
    const std::string rule =
        "; each line must hold a pixel index and an intensity, separated by a comma or blanks";
    if (pl.unclosedQuote) return "a quote is opened but never closed";
    if (!IsNumberItem(pl.first.text)) return Shown(pl.first.text) + " is not a number" + rule;
    if (pl.count >= 2 && !IsNumberItem(pl.second.text))
        return Shown(pl.second.text) + " is not a number" + rule;
    if (pl.count != 2) return "the line holds " + std::to_string(pl.count) + " items" + rule;
    if (!std::isfinite(static_cast<float>(NumberValue(pl.second.text))))
        return "the intensity " + Shown(pl.second.text) + " is too large";
    return {};
}

}  // namespace

ProfileRead ReadProfile(std::istream& in)
{
    ProfileRead result;
    result.intensities.reserve(kTableRows);
    auto fail = [&result](int line, std::string what) {
        result.hasProblem = true;
        result.problem = {line, std::move(what)};
        result.intensities.clear();
        return result;
    };

    ItemReader reader(in);
    if (reader.AtEnd()) {
        if (reader.ReadFailed()) return fail(0, "the file could not be read");
        return fail(0, "the file is empty");
    }

    int firstBlankLine = 0;  // the first blank line seen so far, 0 when none
    bool firstLine = true;
    while (!reader.AtEnd()) {
        const ProfileLine pl = ReadProfileLine(reader);
        if (firstLine) {
            firstLine = false;
            if (!pl.first.quoted && !pl.first.text.empty() && pl.first.text[0] == '#') {
                result.exportReport = true;
                return fail(pl.line, "the file is an exported report, not a profile");
            }
            // Spreadsheets and image-analysis tools put column names first.
            if (!IsBlankLine(pl) && !pl.anyNumber && !pl.unclosedQuote) continue;
        }
        if (IsBlankLine(pl)) {
            if (firstBlankLine == 0) firstBlankLine = pl.line;
            continue;
        }
        if (firstBlankLine != 0)
            return fail(firstBlankLine, "the line is blank, but more lines follow");
        if (std::string fault = PairFault(pl); !fault.empty()) return fail(pl.line, fault);
        if (static_cast<int>(result.intensities.size()) == kTableRows)
            return fail(pl.line, "the profile holds more than " + std::to_string(kTableRows) +
                                     " pairs, the most the table has room for");
        result.intensities.push_back(static_cast<float>(NumberValue(pl.second.text)));
    }
    if (reader.ReadFailed()) return fail(0, "the file could not be read to its end");
    if (result.intensities.empty()) return fail(0, "the file holds no pair of numbers");
    return result;
}

}  // namespace lumentrace
