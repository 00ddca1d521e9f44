#pragma once
// The program's conversion rules between numbers, and between numbers and texts. Every
// readout and every text read back goes through these, so both sides always agree.
// Texts are Windows-1252 bytes held in std::string.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumentrace {

// Inline: the locators and the scatter estimate call these thousands of times per click.
// Largest whole number not above x.
inline double Floor(double x) { return std::floor(x); }
// Integer part of x, toward zero.
inline double Trunc(double x) { return std::trunc(x); }
// Nearest whole number; exact halves go to the even neighbour (the default rounding mode).
inline double RoundEven(double x) { return std::nearbyint(x); }
// Both operands rounded to whole numbers first, then the quotient cut toward zero.
// A zero divisor gives 0 (the program never divides by zero here).
double IntDiv(double a, double b);
// A comparison used inside arithmetic: -1 when true, 0 when false.
constexpr int AsNumber(bool condition) { return condition ? -1 : 0; }

// RoundEven into a 16-bit field. Values beyond the 16-bit range saturate at its ends,
// and NaN gives 0, so a stored field never holds an undefined value.
int16_t ToInt16(double x);
// True when RoundEven(x) fits a 16-bit signed integer.
bool FitsInt16(double x);

// The program's only conversion from text to number: blanks, tabs and line feeds are
// ignored anywhere, then sign, digits, fraction, exponent (E or D), or &H / &O integers;
// reading stops at the first character that does not fit.
double NumberValue(std::string_view text);
// Decimal text of an integral value: "4", "-5", "0".
std::string NumberText(double value);

// Substrings with 1-based positions; they never read past the text.
std::string Left(std::string_view t, long n);
std::string Mid(std::string_view t, long p, long n);
std::string Right(std::string_view t, long n);

// Pattern formatting ("0.00", "00  ", "X 0: ", "0.00  seconds" ...). A single is taken
// as a decimal of 7 significant digits and a double of 15, then rounded half away from
// zero to the pattern's decimals.
std::string FormatSingle(float value, std::string_view pattern);
std::string FormatDouble(double value, std::string_view pattern);

}  // namespace lumentrace
