#pragma once
// What the command-line programs share: options whose value follows as the next word or
// after '=' ("--out BASE", "--out=BASE"), numbers read with '.' as the decimal point
// whatever the locale (Qt sets it from the environment), and the place a path names, for
// refusing an output that would replace an input.

#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace lumentrace::options {

// A whole word as a finite number: leading blanks and a '+' allowed, nothing after it.
inline bool ParseNumber(const std::string& text, double& value)
{
    const char* p = text.c_str();
    const char* last = p + text.size();
    while (p < last && *p == ' ') ++p;
    if (p < last && *p == '+' && p + 1 < last && p[1] != '-') ++p;
    const auto [end, error] = std::from_chars(p, last, value);
    return p < last && error == std::errc() && end == last && std::isfinite(value);
}

// Reads a command line word by word: the one splitter of an option's "=value".
class OptionReader {
public:
    // The words after the program's name.
    OptionReader(int argc, char** argv) : words_(argv + (argc > 0 ? 1 : 0), argv + argc) {}
    explicit OptionReader(std::vector<std::string> words) : words_(std::move(words)) {}

    // Moves on to the next word; false after the last. An option's "=value" is split off.
    bool Next()
    {
        if (++index_ >= words_.size()) return false;
        word_ = words_[index_];
        value_.reset();
        if (word_.rfind("--", 0) == 0) {
            if (const size_t eq = word_.find('='); eq != std::string::npos) {
                value_ = word_.substr(eq + 1);
                word_.resize(eq);
            }
        }
        return true;
    }

    // The word, less any "=value".
    const std::string& Word() const { return word_; }
    // The word as given.
    const std::string& Whole() const { return words_[index_]; }
    // What followed '=' in the word, if anything did.
    const std::optional<std::string>& InlineValue() const { return value_; }

    // The option's value: what followed '=', else the next word; false when there is none.
    bool Value(std::string& out)
    {
        if (value_) {
            out = *value_;
            return true;
        }
        if (index_ + 1 >= words_.size()) return false;
        out = words_[++index_];
        return true;
    }

    // "" or the problem: the option's value as a number; `what` names what it needs.
    std::string Number(const char* what, double& out)
    {
        std::string text;
        if (!Value(text)) return word_ + " needs " + what;
        if (!ParseNumber(text, out)) return word_ + " needs " + what + ", not \"" + text + "\"";
        return {};
    }

private:
    std::vector<std::string> words_;
    size_t index_ = static_cast<size_t>(-1);
    std::string word_;
    std::optional<std::string> value_;
};

// The place a path names, for comparing two paths; the file need not exist.
inline std::filesystem::path Place(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path.lexically_normal();
    const std::filesystem::path place = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : place;
}

}  // namespace lumentrace::options
