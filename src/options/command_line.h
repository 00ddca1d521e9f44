#pragma once
// What the command-line programs share: options whose value follows as the next word or
// after '=' ("--out BASE", "--out=BASE"), numbers read with '.' as the decimal point
// whatever the locale (Qt sets it from the environment), the check that refuses an
// output that would replace an input or another output, and the check of standard output.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>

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

// A file a run reads or writes, with the words that name it in a refusal.
struct NamedFile {
    std::string what; // "the profile run.csv", "the report"
    std::filesystem::path path;
};

// True when both paths lead to one existing file: the same device and inode. That also
// catches two names of one file on a case-blind file system, and links.
inline bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    struct stat x {}, y {};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// True when writing `path` replaces what is there: nothing yet, a regular file or a folder.
// A device or a pipe is written through in place and replaces nothing.
inline bool ReplacedByWriting(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// "" or the refusal, naming both files, when an output is an input or an earlier output, by
// identity or by the place its name leads to.
inline std::string Clash(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs)
{
    for (size_t k = 0; k < outputs.size(); ++k) {
        const NamedFile& out = outputs[k];
        if (!ReplacedByWriting(out.path)) continue;
        const std::filesystem::path place = Place(out.path);
        auto clashes = [&](const NamedFile& other) {
            return SameFile(out.path, other.path) || Place(other.path) == place;
        };
        const NamedFile* hit = nullptr;
        for (const NamedFile& in : inputs)
            if (!hit && clashes(in)) hit = &in;
        for (size_t j = 0; j < k && !hit; ++j)
            if (clashes(outputs[j])) hit = &outputs[j];
        if (hit) return out.path.string() + ": " + out.what + " would be written over " + hit->what;
    }
    return {};
}

// Flushes and closes standard output: `code`, or 1 after a message on standard error when
// what was printed did not all get there (a full disk, a closed descriptor must not pass
// for a result).
inline int EndStandardOutput(const char* program, int code)
{
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const int flushError = errno;
    errno = 0;
    const bool closed = std::fclose(stdout) == 0;
    if (flushed && closed) return code;
    const int error = !flushed ? flushError : errno;
    std::fprintf(stderr, "%s: the standard output cannot be written%s%s\n", program,
                 error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
    return code == 0 ? 1 : code;
}

}  // namespace lumentrace::options
