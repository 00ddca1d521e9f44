#pragma once
// Numbers read from FITS cards and the command line. strtod follows the process locale,
// which Qt sets from the environment, so "40.5" would read as 40 under a decimal comma;
// these always take '.' as the decimal point.

#include <charconv>
#include <cstring>

namespace lumentrace::trail {

// Reads a number at the start of `text` (leading blanks and a '+' allowed) and sets `end`
// just past it; with no number there, `end` is `text` and the result is 0.
inline double ParseNumberC(const char* text, const char** end)
{
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p == '+' && p[1] != '-') ++p;
    double value = 0;
    const auto [stop, error] = std::from_chars(p, p + std::strlen(p), value);
    if (error != std::errc()) {
        *end = text;
        return 0;
    }
    *end = stop;
    return value;
}

}  // namespace lumentrace::trail
