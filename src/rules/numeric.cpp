#include "rules/numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace lumentrace {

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

// Power of ten of the first non-zero digit of "digits[.digits][e[sign]digits]"; the
// exponent saturates far beyond any double, so only its sign and size matter.
long long DecimalOrder(std::string_view number)
{
    const size_t e = number.find('e');
    const std::string_view mantissa = number.substr(0, e);
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    long long order = 0;
    bool found = false;
    for (size_t k = 0; k < mantissa.size() && !found; ++k) {
        if (k == point || mantissa[k] == '0') continue;
        order =
            k < point ? static_cast<long long>(point - k) - 1 : -static_cast<long long>(k - point);
        found = true;
    }
    long long exponent = 0;
    if (e != std::string_view::npos) {
        size_t j = e + 1;
        const bool down = j < number.size() && number[j] == '-';
        if (j < number.size() && (number[j] == '-' || number[j] == '+')) ++j;
        for (; j < number.size(); ++j)
            exponent = std::min(exponent * 10 + (number[j] - '0'), 1000000LL);
        if (down) exponent = -exponent;
    }
    return order + exponent;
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
    // Out of range means beyond the largest double or closer to 0 than half the smallest
    // subnormal (smaller ones come back as subnormals): the order of magnitude tells which.
    if (result.ec == std::errc::result_out_of_range)
        value = DecimalOrder(number) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

std::string NumberText(double value)
{
    if (!std::isfinite(value)) return "0";
    if (std::fabs(value) < 1e18) {
        char digits[24];
        const auto written =
            std::to_chars(digits, digits + sizeof digits, static_cast<long long>(RoundEven(value)));
        return std::string(digits, written.ptr);
    }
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

// |value| as a decimal of `significant` digits, rounded half away from zero to `decimals`
// places: integer digits (no leading zeros but one) and exactly `decimals` fraction digits.
// Fixed buffers: readouts and every exported pixel's time go through here.
struct Decimal {
    char digits[360];  // a double's integer part has at most 309 digits
    int integerStart = 0;
    int pointPos = 0;  // index of the first fraction digit
};

void DecimalParts(double magnitude, int significant, int decimals, Decimal& d)
{
    // Scientific text of exactly `significant` digits: d.dddddde±XX
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, magnitude,
                                       std::chars_format::scientific, significant - 1);
    const char* e = std::find(text, written.ptr, 'e');
    const char* exponentText = e + 1;
    if (exponentText < written.ptr && *exponentText == '+') ++exponentText;
    int exponent = 0;
    std::from_chars(exponentText, written.ptr, exponent);

    char raw[24];
    int rawLength = 0;
    for (const char* c = text; c < e; ++c)
        if (IsDigit(*c)) raw[rawLength++] = *c;
    int pointPos = exponent + 1;  // digits before the decimal point
    // A first digit two or more places past the last decimal cannot round up to it.
    if (magnitude == 0.0 || exponent <= -(decimals + 2)) {
        raw[0] = '0';
        rawLength = 1;
        pointPos = 1;
    }
    const int lead = pointPos < 1 ? 1 - pointPos : 0;
    if (pointPos < 1) pointPos = 1;
    const int needed = pointPos + decimals;  // digits kept

    // digits[0] is a spare place for a carry out of the first digit.
    char* out = d.digits + 1;
    int length = 0;
    for (int k = 0; k < lead; ++k) out[length++] = '0';
    for (int k = 0; k < rawLength; ++k) out[length++] = raw[k];
    while (length < needed + 1) out[length++] = '0';
    const bool roundUp = out[needed] >= '5';
    int start = 1;
    if (roundUp) {
        int k = needed - 1;
        for (; k >= 0 && out[k] == '9'; --k) out[k] = '0';
        if (k >= 0) {
            ++out[k];
        } else {
            d.digits[0] = '1';
            start = 0;
            ++pointPos;
        }
    }
    const int firstFraction = 1 + needed - decimals;  // index into d.digits
    int integerStart = start;
    while (integerStart < firstFraction - 1 && d.digits[integerStart] == '0') ++integerStart;
    d.integerStart = integerStart;
    d.pointPos = firstFraction;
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
    Decimal d;
    DecimalParts(std::fabs(value), significant, decimals, d);
    const std::string_view digitsOfInteger(d.digits + d.integerStart,
                                           static_cast<size_t>(d.pointPos - d.integerStart));
    const char* fraction = d.digits + d.pointPos;
    const int integerLength = static_cast<int>(digitsOfInteger.size());
    // Leading zeros fill the pattern's integer places; longer parts keep every digit.
    const int padding = zerosBefore > integerLength ? zerosBefore - integerLength : 0;
    const int extra = integerLength + padding - zerosBefore;  // digits beyond the places

    std::string out;
    out.reserve(pattern.size() + static_cast<size_t>(integerLength) + 2);
    if (value < 0) out.push_back('-');
    if (zerosBefore == 0 && digitsOfInteger != "0") out.append(digitsOfInteger);

    // Walk the pattern: the first integer place takes every extra leading digit, each
    // later place one digit; the point and the fraction follow in place.
    int integerIndex = 0;  // over padding zeros then digits
    auto integerDigit = [&](int index) {
        return index < padding ? '0' : digitsOfInteger[static_cast<size_t>(index - padding)];
    };
    int fractionIndex = 0;
    bool firstIntegerPlace = true;
    for (size_t k = 0; k < pattern.size(); ++k) {
        const char c = pattern[k];
        const bool inFraction = point != std::string_view::npos && k > point;
        if (c == '0' && !inFraction) {
            const int count = firstIntegerPlace ? extra + 1 : 1;
            for (int n = 0; n < count; ++n) out.push_back(integerDigit(integerIndex++));
            firstIntegerPlace = false;
        } else if (c == '0') {
            out.push_back(fraction[fractionIndex++]);
        } else if (k == point) {
            out.push_back('.');
        } else {
            out.push_back(c);
        }
    }
    return out;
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
