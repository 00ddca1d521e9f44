#pragma once
// Numbers read from FITS cards and the command line. strtod follows the process locale,
// which Qt sets from the environment, so "40.5" would read as 40 under a decimal comma;
// these always take '.' as the decimal point.

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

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

// A header card's value that is a finite number and nothing else (blanks may trail it);
// nullopt for a missing card (nullptr), an empty value or any other text.
inline std::optional<double> CardNumber(const std::string* value)
{
    if (!value || value->empty()) return std::nullopt;
    const char* end = nullptr;
    const double x = ParseNumberC(value->c_str(), &end);
    if (end == value->c_str()) return std::nullopt; // blanks alone are no number
    while (end && *end == ' ')
        ++end;
    if (!end || *end != '\0' || !std::isfinite(x)) return std::nullopt;
    return x;
}

}  // namespace lumentrace::trail
