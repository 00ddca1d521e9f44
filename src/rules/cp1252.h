#pragma once
// Windows-1252 is the program's text encoding (files and controls); the window toolkit
// speaks UTF-8. These convert at that boundary only.

#include <filesystem>
#include <string>
#include <string_view>

namespace lumentrace {

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters without a Windows-1252 byte become '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// The Windows-1252 byte of a typed or pasted character, or of its nearest equivalent when
// the code page lacks it (U+2212 minus sign as '-', a prime as a plain quote, a fullwidth
// digit as the digit, a narrow no-break space as the no-break space); -1 when it has none.
int NearestCp1252Byte(char32_t cp);

// A native path as Windows-1252 text, for messages; letters outside Windows-1252 become
// '?'. Paths go to the file system as they are, never through this text.
std::string PathText(const std::filesystem::path& path);

// The plus-minus sign, one byte in Windows-1252.
inline constexpr char kPlusMinus = static_cast<char>(177);

}  // namespace lumentrace
