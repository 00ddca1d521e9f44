#pragma once
// Reads the comma-separated items of the profile and information files: Windows-1252
// bytes, items separated by commas and line ends (CR LF, LF or CR), blanks in front of an
// item skipped, a quoted item running to the next quote.

#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lumentrace {

// What came right after an item.
enum class ItemEnd {
    Comma,      // a comma, consumed
    LineEnd,    // one line end, consumed
    EndOfData,  // nothing more to read
    MoreText,   // blanks and then more text on the same line, left for the next item
};

struct Item {
    std::string text;           // without the quotes of a quoted item
    int line = 1;               // line on which the item begins, counted from 1
    ItemEnd end = ItemEnd::EndOfData;
    bool quoted = false;
    bool unclosedQuote = false;  // a quote that no second quote ended; the item ran to the end
};

class ItemReader {
public:
    // Reads from a stream that outlives the reader; opened in binary mode for files.
    explicit ItemReader(std::istream& in);
    // Reads from its own copy of the bytes.
    explicit ItemReader(std::string_view bytes);

    // True when no byte is left: there is no further item.
    bool AtEnd();
    // True when the stream failed for another reason than its end (an unreadable file).
    bool ReadFailed() const { return in_->bad(); }
    // The line the next byte is on, counted from 1.
    int Line() const { return line_; }

    // A number item ends at a blank, a comma or a line end.
    Item ReadNumberItem();
    // A text item ends at a comma or a line end; blanks at its end are not part of it.
    Item ReadTextItem();

private:
    enum class Kind { Number, Text };
    Item ReadItem(Kind kind);
    int Peek();
    int Get();
    void SkipBlanks();
    // Consumes a comma or a line end after the item, or reports what follows.
    ItemEnd ReadTerminator();
    bool AtLineEndOrComma();

    std::unique_ptr<std::istringstream> owned_;
    std::istream* in_;
    int line_ = 1;
};

// A fault found in an input file: where and what, for the message to the user.
struct FileProblem {
    int line = 0;  // counted from 1; 0 when it concerns the file as a whole
    std::string what;
};

struct ProfileRead {
    std::vector<float> intensities;  // in file order, one per pair
    bool exportReport = false;       // the file is an exported report, not a profile
    bool hasProblem = false;
    FileProblem problem;
};

// Reads and checks a whole profile: pairs of pixel index (ignored) and intensity, one
// per line, separated by a comma or by blanks and tabs. A first line of column names
// without any number is skipped, blank lines after the last pair are ignored; anything else
// that is not a pair is a problem.
ProfileRead ReadProfile(std::istream& in);

// True when the item text is a whole number in the forms the conversion rules read:
// [sign] digits [. digits] [E|D [sign] digits], at least one digit, or &H / &O digits.
bool IsNumberItem(std::string_view text);

}  // namespace lumentrace
