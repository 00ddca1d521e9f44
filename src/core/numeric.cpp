#include "core/numeric.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lumentrace {

double Floor(double x) { return std::floor(x); }

double Trunc(double x) { return std::trunc(x); }

double RoundEven(double x) { return std::nearbyint(x); }  // default mode: ties to even

double IntDiv(double a, double b)
{
    const double d = RoundEven(b);
    if (d == 0.0) return 0.0;
    return Trunc(RoundEven(a) / d);
}

bool FitsInt16(double x)
{
    const double r = RoundEven(x);
    return r >= -32768.0 && r <= 32767.0;
}

int16_t ToInt16(double x)
{
    if (std::isnan(x)) return 0;
    const double r = RoundEven(x);
    if (r < -32768.0) return std::numeric_limits<int16_t>::min();
    if (r > 32767.0) return std::numeric_limits<int16_t>::max();
    return static_cast<int16_t>(r);
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

double ReadRadixInteger(const std::string& s, size_t pos, int radix)
{
    double value = 0.0;
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= radix) break;
        value = value * radix + digit;
    }
    return value;
}

}  // namespace

double NumberValue(std::string_view text)
{
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n') s.push_back(c);

    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'H' || s[1] == 'h') return ReadRadixInteger(s, 2, 16);
        if (s[1] == 'O' || s[1] == 'o') return ReadRadixInteger(s, 2, 8);
        return 0.0;
    }

    // Collect the longest prefix of the form [sign] digits [. digits] [E|D [sign] digits].
    std::string number;
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        number.push_back(s[i]);
        anyDigit = true;
    }
    if (i < s.size() && s[i] == '.') {
        number.push_back('.');
        ++i;
        for (; i < s.size() && IsDigit(s[i]); ++i) {
            number.push_back(s[i]);
            anyDigit = true;
        }
    }
    if (!anyDigit) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
        bool expDigit = false;
        for (; j < s.size() && IsDigit(s[j]); ++j) {
            exponent.push_back(s[j]);
            expDigit = true;
        }
        if (expDigit) number += exponent;
    }
    if (number.front() == '.') number.insert(number.begin(), '0');
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

std::string NumberText(double value)
{
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    std::string text = buffer;
    if (text == "-0") text = "0";
    return text;
}

std::string Left(std::string_view t, long n)
{
    if (n <= 0) return {};
    return std::string(t.substr(0, static_cast<size_t>(n)));
}

std::string Mid(std::string_view t, long p, long n)
{
    if (p < 1 || n <= 0 || static_cast<size_t>(p) > t.size()) return {};
    return std::string(t.substr(static_cast<size_t>(p - 1), static_cast<size_t>(n)));
}

std::string Right(std::string_view t, long n)
{
    if (n <= 0) return {};
    if (static_cast<size_t>(n) >= t.size()) return std::string(t);
    return std::string(t.substr(t.size() - static_cast<size_t>(n)));
}

namespace {

// Formats |value| given as a decimal of `significant` digits, rounded half away from
// zero to `decimals` places; returns integer digits and fraction digits separately.
void DecimalParts(double magnitude, int significant, int decimals, std::string& integerPart,
                  std::string& fraction)
{
    // Scientific text of exactly `significant` digits: d.ddddde±XX
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);
    std::string text = buffer;
    const size_t ePos = text.find('e');
    int exponent = std::stoi(text.substr(ePos + 1));
    std::string digits;
    for (size_t k = 0; k < ePos; ++k)
        if (IsDigit(text[k])) digits.push_back(text[k]);
    // digits represents 0.d1d2d3... × 10^(exponent + 1)
    int pointPos = exponent + 1;  // number of digits before the decimal point
    if (magnitude == 0.0) {
        digits = "0";
        pointPos = 1;
    }
    // Left-pad so that the point lies at or after the first digit.
    if (pointPos < 1) {
        digits.insert(0, static_cast<size_t>(1 - pointPos), '0');
        pointPos = 1;
    }
    // Right-pad so that all requested decimals exist.
    const int needed = pointPos + decimals;
    if (static_cast<int>(digits.size()) < needed + 1)
        digits.append(static_cast<size_t>(needed + 1 - static_cast<int>(digits.size())), '0');
    const bool roundUp = digits[static_cast<size_t>(needed)] >= '5';
    digits.resize(static_cast<size_t>(needed));
    if (roundUp) {
        int k = needed - 1;
        for (; k >= 0; --k) {
            if (digits[static_cast<size_t>(k)] == '9') {
                digits[static_cast<size_t>(k)] = '0';
            } else {
                ++digits[static_cast<size_t>(k)];
                break;
            }
        }
        if (k < 0) {
            digits.insert(digits.begin(), '1');
            ++pointPos;
        }
    }
    integerPart = digits.substr(0, static_cast<size_t>(pointPos));
    fraction = digits.substr(static_cast<size_t>(pointPos));
    // Strip leading zeros of the integer part, keeping one.
    const size_t firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);
}

std::string FormatWith(double value, int significant, std::string_view pattern)
{
    if (!std::isfinite(value)) return "?";
    const size_t point = pattern.find('.');
    int zerosBefore = 0;
    int decimals = 0;
    for (size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] != '0') continue;
        if (point == std::string_view::npos || k < point) ++zerosBefore;
        else ++decimals;
    }
    std::string integerPart;
    std::string fraction;
    DecimalParts(std::fabs(value), significant, decimals, integerPart, fraction);
    if (static_cast<int>(integerPart.size()) < zerosBefore)
        integerPart.insert(0, static_cast<size_t>(zerosBefore) - integerPart.size(), '0');
    const bool negative = value < 0;

    // Walk the pattern: the first integer digit place emits all extra leading digits,
    // every later digit place one digit; the point and the fraction follow in place.
    std::string out;
    size_t intIndex = 0;
    size_t fracIndex = 0;
    const size_t extra = integerPart.size() - static_cast<size_t>(zerosBefore);
    bool firstIntegerPlace = true;
    if (zerosBefore == 0) out += integerPart == "0" ? "" : integerPart;
    for (size_t k = 0; k < pattern.size(); ++k) {
        const char c = pattern[k];
        const bool inFraction = point != std::string_view::npos && k > point;
        if (c == '0' && !inFraction) {
            if (firstIntegerPlace) {
                out += integerPart.substr(0, extra + 1);
                intIndex = extra + 1;
                firstIntegerPlace = false;
            } else {
                out.push_back(integerPart[intIndex++]);
            }
        } else if (c == '0') {
            out.push_back(fraction[fracIndex++]);
        } else if (k == point) {
            out.push_back('.');
        } else {
            out.push_back(c);
        }
    }
    return negative ? "-" + out : out;
}

}  // namespace

std::string FormatSingle(float value, std::string_view pattern)
{
    return FormatWith(static_cast<double>(value), 7, pattern);
}

std::string FormatDouble(double value, std::string_view pattern)
{
    return FormatWith(value, 15, pattern);
}

}  // namespace lumentrace
